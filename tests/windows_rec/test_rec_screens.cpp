// Pictures of every check wizard page with its real output and of the
// recording window in both forms while a recording runs, written to
// <build>/tests/windows_rec_screens for a person to look at, and checked
// here for text that does not fit, controls cut off and controls that
// overlap.
#include "core/userMgr.h"
#include "ui/windows/check/checkSteps.h"
#include "ui/windows/check/checkWnd.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/netinfo/cmdWnd.h"
#include "ui/windows/netinfo/newNetInfoWnd.h"
#include "windowsRecSupport.h"

#include <QTextEdit>
#include <QtTest>

// Qt Test runs these slots in the order declared, with initTestCase first and cleanupTestCase
// last, and they share one set of windows. wizardPages and recordingWindow both end by hiding the
// recording window, so moving a slot changes the state the next one starts from.
class TestRecScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void wizardPages();
    void recordingWindow();
    void commandOutputWindow();

private:
    void save(QWidget *window, const QString &name);
    void checkLayout(QWidget *root, const QRect &area, const QString &what);

    std::unique_ptr<RecStubBin> stubs;
    std::unique_ptr<RecIpEcho> echo;
    // Borrowed from the set recRegisterWindows returns; the test does not delete them.
    newNetInfoWnd *info = nullptr;
    checkWnd *wizard = nullptr;
    cmdWnd *cmd = nullptr;
    RecEventLog *log = nullptr;
    userMgr *session = nullptr;
    QDir out;
};

// A failed check in here makes Qt Test skip the slots that follow, so they can rely on the
// pictures, the stub commands and the window pointers being in place.
void TestRecScreens::initTestCase()
{
    QVERIFY2(recLinkResources(), "the pictures under res/ are missing");
    RecMessages::instance().install();
    recConnectWorkers();
    out.setPath(QStringLiteral(PELMAR_BINARY_DIR "/tests/windows_rec_screens"));
    QVERIFY(out.mkpath("."));

    // The recording window pings a web host: here it gets the real output of
    // the loopback address instead, so nothing leaves the machine.
    stubs.reset(new RecStubBin);
    // PATH is narrowed for the lookup alone, so that command -v finds the system's ping and not
    // this script of the same name, which would call itself without end.
    stubs->add("ping", "exec \"$(PATH=/usr/bin:/bin command -v ping)\" -c 4 127.0.0.1");
    // The full path serves the same purpose as the lookup in the ping stub.
    stubs->add("traceroute", "exec /usr/sbin/traceroute 127.0.0.1");
    stubs->add("nslookup", "printf 'Server:\\t\\t127.0.0.53\\nAddress:\\t127.0.0.53#53\\n'");
    stubs->add("gnome-system-monitor", "exit 0");
    echo.reset(new RecIpEcho("Current IP Address: [198.51.100.7]\n"));
    // Set before either test starts the worker threads.
    qputenv("PELMAR_IP_ECHO_URL", echo->url().toUtf8());

    session = userMgr::instance();
    const RecWindowSet windows = recRegisterWindows();
    info = windows.info;
    wizard = windows.wizard;
    cmd = windows.cmd;
    log = windows.log;
}

void TestRecScreens::cleanupTestCase()
{
    setClockHook(nullptr);
    recKillChildren("xmessage");
}

// QVERIFY returns from this helper alone: after a failed save the calling slot still goes on to
// its next picture, though the test counts as failed. A file of the same name from an earlier run
// is overwritten.
void TestRecScreens::save(QWidget *window, const QString &name)
{
    QTest::qWait(100); // let the last paint land
    const QImage image = window->grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(out.filePath(name + ".png")));
}

// The problems are joined into one message, so a single failure names all that was found in the
// window. The text in what tells which page or form it was.
void TestRecScreens::checkLayout(QWidget *root, const QRect &area, const QString &what)
{
    const QStringList problems = recLayoutProblems(root, area);
    QVERIFY2(problems.isEmpty(), qPrintable(what + ": " + problems.join("; ")));
}

void TestRecScreens::wizardPages()
{
    // A failed check returns from the slot early, so the stop is tied to the scope and not to a
    // last statement.
    RecWorkerStop stop { { "ping", "traceroute", "xmessage" } };
    session->recordForm = 0;
    session->targetHost = QStringLiteral("localhost");
    session->checkPending = true;
    infoThread::instance()->start();
    tracertThread::instance()->start();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CHECK);
    QVERIFY(QTest::qWaitForWindowExposed(wizard));
    // Measured inside the background widget, so the area starts at 0,0 and leaves out the shadow.
    checkLayout(wizard->backgroundWidget(), QRect(QPoint(0, 0), wizard->contentSize()), "wizard header");

    for (int i = 0; i < wizard->stepCount(); ++i) {
        checkStep *page = wizard->step(i);
        // Proves that the click on Next at the end of the previous round moved on by exactly one
        // page, and that the wizard opens on page 0.
        QCOMPARE(wizard->currentIndex(), i);
        // Each page is taken once it may be confirmed: its wait is over or its
        // output has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!page->checkBox()->isHidden(), 40000);
        QTest::mouseClick(page->checkBox(), Qt::LeftButton);
        // The page lies inside the picture, away from its edges.
        const QRect picture(QPoint(wizard->shadowWidth(), wizard->shadowWidth()), wizard->contentSize());
        QVERIFY(picture.contains(page->geometry()));
        QCOMPARE(page->geometry().center().x(), picture.center().x());
        checkLayout(page, page->rect(), QStringLiteral("step %1").arg(i + 1));
        save(wizard, QStringLiteral("wizard_step%1").arg(i + 1));
        QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    }
    // Next on the last page has to close the wizard.
    QVERIFY(!wizard->isVisible());
    info->hide();
}

// Starts a recording through the hub, waits for one round of network results, then takes the
// collapsed and expanded forms healthy and again with a broken upload.
void TestRecScreens::recordingWindow()
{
    RecWorkerStop stop { { "ping", "traceroute" } };
    RecBrowser browser;
    qint64 now = 1700000000;
    // The clock stands still until the test moves now, so the time shown does not depend on how
    // long the waits below take.
    setClockHook([&now] { return now; });
    session->recordForm = 0;
    session->targetUrl = QStringLiteral("https://www.pelmar.com/evidence/page?id=20240501");
    infoThread::instance()->start();
    tracertThread::instance()->start();

    wndMgr *hub = wndMgr::instance();
    hub->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000000"));
    hub->sendEvent(WND_EVENT_TYPE_ENABLE_STOP);
    // Cleared before the window is shown, so the counts below start from zero and a count of 1
    // means one round of ping and of traceroute.
    log->clear();
    hub->sendEvent(WND_EVENT_TYPE_SHOW_NET_INFO);
    QVERIFY(QTest::qWaitForWindowExposed(info));
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_GET_INFO_PING) == 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_GET_INFO_TRACERT) == 1, 30000);
    info->onTimeRefresh();
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_GET_INFO_MAC) >= 1, 20000);
    // The writer has sent 2.4 Mbit in the last second.
    newNetInfoWnd::pushHealth sent;
    // Captured by reference: changing sent later changes what the window reads. The first
    // timeUpdate sees 0 bytes, the second 300000, which is 2.4 million bits.
    newNetInfoWnd::setHealthSource([&sent] { return sent; });
    info->timeUpdate();
    sent.bytesWritten = 300000;
    // 3723 s is 1 h 2 min 3 s, which puts a different non-zero number in each part of the
    // duration.
    now += 3723;
    info->timeUpdate();

    // Collapsed, as it starts.
    QVERIFY(info->collapsed());
    checkLayout(info->backgroundWidget(), QRect(QPoint(0, 0), info->contentSize()), "collapsed");
    save(info, "netinfo_collapsed");

    info->findChild<cButton *>("moreButton")->click();
    QVERIFY(!info->collapsed());
    checkLayout(info->backgroundWidget(), QRect(QPoint(0, 0), info->contentSize()), "expanded");
    save(info, "netinfo_expanded");

    // The upload broke and the local copy failed: both in red.
    CVarList health;
    health.Add(static_cast<int>(WND_EVENT_TYPE_PUSH_HEALTH)).Add(2).Add(1);
    hub->onRecvTheardMsg(health);
    // The notices are children of the window, so they are removed before its layout is checked and
    // its picture taken.
    qDeleteAll(info->findChildren<QWidget *>(QStringLiteral("healthNotice")));
    checkLayout(info->backgroundWidget(), QRect(QPoint(0, 0), info->contentSize()), "expanded, broken");
    save(info, "netinfo_expanded_broken");
    info->findChild<cButton *>("retractButton")->click();
    checkLayout(info->backgroundWidget(), QRect(QPoint(0, 0), info->contentSize()), "collapsed, broken");
    save(info, "netinfo_collapsed_broken");
    // The source refers to sent, a local of this slot, so it is taken out before the slot ends.
    newNetInfoWnd::setHealthSource(nullptr);

    hub->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    qDeleteAll(info->findChildren<QWidget *>(QStringLiteral("healthNotice")));
    info->hide();
}

// The recording window is hidden by now, so its button is triggered by a direct click() call and
// not by a simulated mouse press.
void TestRecScreens::commandOutputWindow()
{
    info->findChild<cButton *>("ipconfigButton")->click();
    QVERIFY(QTest::qWaitForWindowExposed(cmd));
    checkLayout(cmd, cmd->rect(), "command output");
    const QRect button(cmd->findChild<cButton *>("closeButton")->geometry());
    const QRect picture(QPoint(cmd->shadowWidth(), cmd->shadowWidth()), cmd->contentSize());
    QVERIFY(picture.contains(button));
    // Compared as a difference, so a failure prints by how many pixels the button is off centre.
    QCOMPARE(button.center().x() - picture.center().x(), 0);
    save(cmd, "cmdwnd");
    cmd->hide();
}

QTEST_MAIN(TestRecScreens)
#include "test_rec_screens.moc"
