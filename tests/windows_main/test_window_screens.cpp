// The windows on a real X server (Xvfb): screenshots of every window and
// page for people to look at (<build>/tests/windows_main_screens), checks
// that no control is cut or overlaps another, the QR code read back from the
// screen, and a push to a live server that is not there.
#include "windowsMainSupport.h"

#include "capture/videoMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cEditBox.h"
#include "ui/widgets/cImg.h"
#include "ui/widgets/cPageBtns.h"
#include "ui/widgets/cQWHTimimg.h"
#include "ui/windows/login/QRCode.h"
#include "ui/windows/main/tidecastCap.h"
#include "ui/windows/main/tidecastUI.h"
#include "ui/windows/record/tidecastRecord.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTcpServer>
#include <QTextEdit>

namespace {
// Controls that may lie on top of another on purpose.
bool overlapAllowed(const QWidget *a, const QWidget *b)
{
    // The pairs go by object name, not by pointer, and the loop tests both orders, so it does not
    // matter which of the two controls the caller passes first.
    const QStringList pairs[] = {
        { "qrCode", "qrFrame" }, // the code is drawn over its frame
    };
    for (const QStringList &p : pairs) {
        if ((a->objectName() == p[0] && b->objectName() == p[1])
            || (a->objectName() == p[1] && b->objectName() == p[0]))
            return true;
    }
    return false;
}

// Plain container widgets do not count, so a panel lying behind its buttons is never reported as
// an overlap.
bool isControl(const QWidget *w)
{
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w)
        || qobject_cast<const cEditBox *>(w) || qobject_cast<const QProgressBar *>(w)
        || qobject_cast<const QTextEdit *>(w) || qobject_cast<const QAbstractItemView *>(w);
}

// Every visible control of `root` lies inside the picture, shows its whole
// text, and covers no sibling control. Problems are returned as text.
QStringList layoutProblems(QWidget *root)
{
    QStringList problems;
    QWidget *content = root;
    // For a baseWnd the allowed area is its background widget rather than the whole window.
    // Without a background, or for another kind of widget, it is all of root.
    if (auto *wnd = qobject_cast<baseWnd *>(root))
        content = wnd->backgroundWidget() ? static_cast<QWidget *>(wnd->backgroundWidget()) : root;
    const QRect area(content->mapTo(root, QPoint(0, 0)), content->size());
    QList<QWidget *> controls;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // isVisibleTo(root) also skips controls whose own page is hidden, so only the page on
        // display is judged.
        if (!w->isVisibleTo(root) || !isControl(w) || w == content)
            continue;
        // Inside table cells, editors and edit boxes, the parts lay out for
        // themselves.
        bool inside = false;
        // The walk starts at the parent, so a table or text editor is still checked itself while
        // everything within it is left out.
        for (QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget())
            inside = inside || qobject_cast<QAbstractScrollArea *>(p) || qobject_cast<cEditBox *>(p);
        if (inside)
            continue;
        controls << w;
        const QString name = QString("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
        const QRect box(w->mapTo(root, QPoint(0, 0)), w->size());
        // Both rectangles are in root's coordinates, and touching the edge still counts as inside.
        // A control of zero width and height gives a null rectangle, which contains() refuses, so
        // it is reported here too.
        if (!area.contains(box))
            problems << name + " outside the window";
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // Wrapped text can continue on the next line, and the text() of a rich text label
            // includes its markup, so a single-line width would mean nothing for either.
            if (!label->text().isEmpty() && !label->wordWrap() && label->textFormat() != Qt::RichText
                && label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
                problems << name + " text cut: " + label->text();
            if (label->fontMetrics().height() > label->height() && !label->text().isEmpty())
                problems << name + " text too low: " + label->text();
        }
        if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            if (radio->sizeHint().width() > radio->width())
                problems << name + " text cut: " + radio->text();
        }
    }
    // Starting j at i + 1 visits each pair once: three controls give (0,1), (0,2) and (1,2).
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget *a = controls[i];
            QWidget *b = controls[j];
            // geometry() is relative to the parent, so only siblings can be compared.
            if (a->parentWidget() != b->parentWidget() || overlapAllowed(a, b))
                continue;
            // A picture may carry controls placed wholly on it.
            if ((qobject_cast<cImg *>(a) && a->geometry().contains(b->geometry()))
                || (qobject_cast<cImg *>(b) && b->geometry().contains(a->geometry())))
                continue;
            // Neighbours that merely touch pass: x ranges 0..9 and 10..19 share no pixel. A
            // control only partly on a picture gets this far and is reported.
            if (a->geometry().intersects(b->geometry()))
                problems << QString("%1 overlaps %2").arg(a->objectName(), b->objectName());
        }
    }
    return problems;
}
} // namespace

// The slots run in the order they are declared and build on each other: the later ones need the
// windows from initTestCase, the login made in mainWindowPages and the page it left open. A slot
// run alone or moved will not find that state.
class TestWindowScreens : public QObject
{
    Q_OBJECT

    WinSet w;
    NetStandin standin;

    // The window as the X server shows it, saved for people to look at.
    void shoot(QWidget *window, const QString &name)
    {
        // The picture is taken from the screen, so a window lying above this one would show up in
        // it. The wait keeps the event loop running so that painting can finish.
        window->raise();
        QTest::qWait(250);
        QScreen *screen = QGuiApplication::primaryScreen();
        const QRect g = window->frameGeometry();
        const QPixmap shot = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
        QVERIFY(shot.save(winScreenshotDir() + "/" + name + ".png"));
        // The picture is saved before the layout is judged, so a failed check still leaves it to
        // look at. A failing QVERIFY here returns only from shoot; the calling slot carries on,
        // though the test is marked failed.
        const QStringList problems = layoutProblems(window);
        QVERIFY2(problems.isEmpty(), qPrintable(name + ": " + problems.join("; ")));
    }
    void hideAll()
    {
        // Handlers that are not a baseWnd give null in the cast and are passed over.
        for (wndEventHandler *handler : wndMgr::instance()->registeredWindows())
            if (auto *wnd = dynamic_cast<baseWnd *>(handler))
                wnd->hide();
    }

private slots:
    void initTestCase()
    {
        w = winCreateWindows();
        QVERIFY(standin.start(qEnvironmentVariable("PELMAR_TEST_WORK") + "/standin"));
        // Fifteen recordings named an hour apart, growing from 1000 to 981000 bytes. The last, i =
        // 14, is 1552024000 + 50400 = 1552074400, the name recordWindows uses for its download.
        for (int i = 0; i < 15; ++i) {
            QFile f(standin.recordDir() + QString("/42_3_%1.flv").arg(1552024000 + i * 3600));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000 + i * 70000, 'x'));
        }
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_LOGIN);
    }

    void loginWindow()
    {
        shoot(w.login, "login_password");
        winClick(winChild<QWidget>(w.login, "ewmBtn"));
        // The token is not there right after the click; a picture taken earlier could lack the
        // code that is decoded below.
        QVERIFY(winWaitFor([&] { return !w.login->qrToken().isEmpty(); }));
        shoot(w.login, "login_qr");
        // The code read back from the screen is the token.
        QCOMPARE(winDecodeQr(winScreenshotDir() + "/login_qr.png"), QStringList { w.login->qrToken() });
        winClick(winChild<QWidget>(w.login, "showNorLoginBtn"));
    }

    void mainWindowPages()
    {
        netMgr::instance()->login("13800138000", "pelmar123", 1, "123456");
        QVERIFY(winWaitFor([&] { return w.main->isVisible(); }));
        tidecastUI *shell = w.main->shell();
        shoot(w.main, "main_intro");
        winClick(shell->leftButtons().at(1));
        shoot(w.main, "main_capture");
        winClick(winChild<QRadioButton>(shell->capPage(), "otherBtn"));
        shoot(w.main, "main_capture_other");
        winClick(winChild<QRadioButton>(shell->capPage(), "websiteBtn"));
        shell->capPage()->addressEditor()->setPlainText("www.example.com/evidence/page.html");
        winClick(shell->leftButtons().at(0));
        // The list is filled later than the click. A cell widget in row 10 means the table has
        // reached its eleventh row.
        QVERIFY(winWaitFor([&] { return shell->recordPage()->table()->cellWidget(10, 0) != nullptr; }));
        shoot(w.main, "main_records");
        shell->recordPage()->pager()->goToPage(2, true);
        shoot(w.main, "main_records_page2");
        // A long name in the header.
        userMgr::instance()->userName = QString::fromUtf8("张三丰与他的很长很长的名字");
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_USER_INFO);
        shoot(w.main, "main_long_user_name");
    }

    void recordWindows()
    {
        tidecastRecord *records = w.main->shell()->recordPage();
        // The previous slot left the table on page 2.
        records->pager()->goToPage(1, true);
        winClick(records->table()->cellWidget(0, 3)->findChildren<cButton *>().value(0));
        QVERIFY(w.commit->isVisible());
        shoot(w.commit, "commit_empty");
        w.commit->titleBox()->setText(QString::fromUtf8("某网站侵权页面取证"));
        w.commit->descriptionBox()->setText(
            QString::fromUtf8("2019年3月8日对目标网站的录屏取证。\n第二行说明。"));
        shoot(w.commit, "commit_filled");
        winClick(winChild<QWidget>(w.commit, "closeBtn"));

        QTest::mouseClick(records->table()->cellWidget(0, 0)->findChild<QLabel *>(), Qt::LeftButton);
        QVERIFY(winWaitFor([&] { return w.fileList->isVisible(); }));
        shoot(w.fileList, "file_list");
        winClick(winChild<QWidget>(w.fileList, "closeBtn"));

        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_DOWNLOAD, CVarList().Add("42_3_1552074400.flv"));
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_DOWNLOAD_PROGRESS, CVarList().Add(40));
        shoot(w.download, "download");
        // The name comes to 16 + 90 + 4 = 110 characters, which puts the cut-text check in shoot
        // to work.
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_DOWNLOAD,
            CVarList().Add(("42_3_1552074400_" + QString(90, 'a') + ".flv").toStdString()));
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_DOWNLOAD_PROGRESS, CVarList().Add(75));
        shoot(w.download, "download_long_name");
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_DOWNLOAD);
    }

    void countdownAndFailedPush()
    {
        // A live server address where nothing listens.
        QTcpServer probe;
        // Port 0 lets the system pick a free port. Closing the probe then leaves a port number
        // with no listener behind it.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        qputenv("PELMAR_LIVE_BASE", QString("rtmp://127.0.0.1:%1/pelmarrecord/").arg(port).toLatin1());
        videoMgr *pipeline = videoMgr::instance();
        pipeline->init();
        // Connected before the thread starts, so that no early message is lost.
        connect(pipeline, &videoMgr::sendMsgToMain, wndMgr::instance(), &wndMgr::onRecvTheardMsg);
        // Naming QThread explicitly keeps any start() declared in videoMgr from being chosen
        // instead.
        pipeline->QThread::start();

        tidecastUI *shell = w.main->shell();
        winClick(shell->leftButtons().at(1));
        winClick(winChild<QRadioButton>(shell->capPage(), "otherBtn"));
        // Emptied so that the count of 1 awaited below covers this push alone.
        w.events->events.clear();
        winClick(shell->capPage()->beginButton());
        QVERIFY(w.timing->isVisible());
        // Together with the wait in shoot, the picture is taken at least 850 ms after the click.
        QTest::qWait(600);
        shoot(w.timing, "countdown");
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen->grabWindow(0).save(winScreenshotDir() + "/countdown_screen.png"));

        // 13 starts the push; the pipeline finds no server and reports 14.
        QVERIFY(winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_PUSH_CREATE_FAILED) == 1; }, 15000));
        QCOMPARE(NetMessageRecorder::instance()->texts().filter(QString::fromUtf8("推流创建失败")).size(), 1);
        QVERIFY(w.main->isVisible());
        QVERIFY(shell->capPage()->beginButton()->isVisible());
        QVERIFY(!shell->capPage()->stopButton()->isVisible());
        shoot(w.main, "main_after_failed_push");
    }

    void cleanupTestCase()
    {
        hideAll();
        standin.stop();
    }
};

// QTEST_MAIN creates the QApplication that the widgets need before any slot runs.
QTEST_MAIN(TestWindowScreens)
#include "test_window_screens.moc"
