// The main window, its capture shell and the capture page with the
// countdown: page switching, the two question boxes, logout, the begin
// checks, the video name and push address, quality and recording time, the
// order of the countdown's events and a failed push.
#include "windowsMainSupport.h"

#include "capture/videoMgr.h"
#include "core/settings.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cEditBox.h"
#include "ui/widgets/cQWHTimimg.h"
#include "ui/windows/main/tidecastCap.h"
#include "ui/windows/main/tidecastIntro.h"
#include "ui/windows/main/tidecastUI.h"
#include "ui/windows/record/tidecastRecord.h"

#include <QButtonGroup>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

namespace {
const char *const kListPath = "/vqa/saveEvidence/s_getVideoFileListRequest";
const char *const kDevicePath = "/vqa/saveEvidence/s_saveDeviceInfoRequest";
// The clock value, in seconds, that the clock hook returns; it reappears as the last part of the
// video names.
const qint64 kSecond = 1552024000;
} // namespace

// One logged-in session, one set of windows and one service process serve all cases, which QtTest
// runs in the order they are declared. init() empties the records before each case, and cleanup()
// ends a countdown or recording and shows the main window again. The open page, the quality and
// the signed-in user do carry over: layout() needs the instructions page of a fresh start,
// quality() a configuration nobody has changed yet, and the cases after the logout run as the
// second user.
class TestMainWindow : public QObject
{
    Q_OBJECT

    WinSet w;
    NetStandin standin;
    // Answers the yes/no questions with `answer` in place of real boxes and keeps their texts and
    // parents.
    WinQuestions questions;

    tidecastUI *shell() { return w.main->shell(); }
    tidecastCap *cap() { return shell()->capPage(); }
    // Needed wherever a case leaves the countdown running: it would otherwise reach its end during
    // a later case and broadcast the start of a recording there.
    void stopCountdown()
    {
        // The countdown has no stop of its own; its tick timer is its clock.
        for (QTimer *t : w.timing->countdown()->findChildren<QTimer *>())
            t->stop();
        w.timing->hide();
    }
    // Signs in through the service client without the login window. The client has to be logged
    // out before the call, because the wait ends as soon as the user id is not 0. A failing
    // QVERIFY leaves only this helper, so callers check the outcome themselves.
    void loginAs(const char *phone, const char *password)
    {
        NetMessageRecorder::instance()->messages.clear();
        // The third argument is the subject type: 2, legal person, for the second account and 1,
        // natural person, for the others.
        netMgr::instance()->login(phone, password, QString(phone) == "13900139000" ? 2 : 1, "123456");
        QVERIFY(winWaitFor([&] { return userMgr::instance()->userId != 0; }));
    }
    // Changing the text also updates userMgr's targetUrl, as beginChecks() verifies.
    void setAddress(const QString &text) { cap()->addressEditor()->setPlainText(text); }
    // Runs `action` inside the application's event loop; the loop's exit
    // code, or -1 when nothing ended it within `waitMs`. (The application's
    // own loop, because quitting marks the thread for every later local loop
    // until that loop has run again.)
    int loopCodeAfter(std::function<void()> action, int waitMs = 300)
    {
        // The action is queued, not called, because an exit() before exec() has started would be
        // lost.
        QTimer::singleShot(0, action);
        // Dies with this call, so it cannot end a later loop.
        QTimer fallback;
        fallback.setSingleShot(true);
        // The code -1 keeps running out of time apart from a quit by the application, which ends
        // the loop with 0.
        connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        fallback.start(waitMs);
        return QCoreApplication::exec();
    }

private slots:
    void initTestCase()
    {
        w = winCreateWindows();
        QVERIFY(standin.start(qEnvironmentVariable("PELMAR_TEST_WORK") + "/standin"));
        loginAs("13800138000", "pelmar123");
        QVERIFY(w.main->isVisible());
        // From here on the logout and quit buttons get their answer from `questions`; a real modal
        // box would block the test.
        questions.install();
    }

    void init()
    {
        // Lets replies and events caused by the previous cleanup() arrive before the records are
        // emptied.
        QTest::qWait(30);
        standin.clearRequests();
        NetMessageRecorder::instance()->messages.clear();
        w.events->events.clear();
        questions.asked.clear();
        questions.parents.clear();
        // Returns to the real clock. A case that failed halfway may have left a hook that refers
        // to its own local variable.
        setClockHook(nullptr);
    }

    void cleanup()
    {
        // The order matters: first the countdown, so that it cannot start a recording any more,
        // then the recording itself, and the main window last. QtTest calls this after a failed
        // case too.
        stopCountdown();
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_MAIN);
    }

    void layout()
    {
        QCOMPARE(shell()->size(), QSize(910, 470));
        QCOMPARE(shell()->pos(), QPoint(0, 115));
        QCOMPARE(shell()->currentPage(), int(tidecastUI::PageIntro));
        QVERIFY(shell()->introPage()->isVisible());
        QVERIFY(!shell()->recordPage()->isVisible());
        QVERIFY(!shell()->capPage()->isVisible());
        const QList<cButton *> &left = shell()->leftButtons();
        QCOMPARE(left.size(), 3);
        QCOMPARE(left.at(0)->pos(), QPoint(7, 7));
        // The buttons form a column in which each starts 7 pixels below the lower edge of the one
        // above.
        QCOMPARE(left.at(1)->y(), left.at(0)->y() + left.at(0)->height() + 7);
        QCOMPARE(left.at(2)->y(), left.at(1)->y() + left.at(1)->height() + 7);
        QVERIFY(left.at(2)->isChecked());
        // The three pages lie on the same spot to the right of the buttons; switching only changes
        // which one is visible.
        for (QWidget *page : { static_cast<QWidget *>(shell()->recordPage()),
                 static_cast<QWidget *>(shell()->capPage()), static_cast<QWidget *>(shell()->introPage()) })
            QCOMPARE(page->pos(), QPoint(110, 0));
        const QString text = winChild<QTextEdit>(shell()->introPage(), "introText")->toPlainText();
        QCOMPARE(text.split('\n').size(), 15);
        QVERIFY(text.startsWith(QString::fromUtf8("1、关于“画质”")));
        QVERIFY(winChild<cButton>(w.main, "topCapBtn")->isChecked());
    }

    void leftBarSwitching()
    {
        const QList<cButton *> &left = shell()->leftButtons();
        // Reads the state of all three buttons at once, so each comparison also shows that the
        // others are released.
        auto checked = [&] {
            QVector<bool> out;
            for (cButton *b : left)
                out << b->isChecked();
            return out;
        };
        QCOMPARE(w.main->pageTitle(), QString::fromUtf8("使用说明"));
        winClick(left.at(0));
        QCOMPARE(shell()->currentPage(), int(tidecastUI::PageRecord));
        // The header names the open page.
        QCOMPARE(w.main->pageTitle(), QString::fromUtf8("取证记录"));
        QVERIFY(shell()->recordPage()->isVisible());
        QVERIFY(!shell()->introPage()->isVisible());
        QCOMPARE(checked(), QVector<bool>({ true, false, false }));
        QVERIFY(winWaitFor([&] { return standin.requestsTo(kListPath).size() == 1; }));

        // The selected button again: still selected, nothing reloaded.
        winClick(left.at(0));
        QCOMPARE(checked(), QVector<bool>({ true, false, false }));
        // Time for an unwanted second request to arrive; without it the count would be read too
        // early to prove anything.
        QTest::qWait(300);
        QCOMPARE(standin.requestsTo(kListPath).size(), 1);

        winClick(left.at(1));
        QCOMPARE(shell()->currentPage(), int(tidecastUI::PageCap));
        QCOMPARE(w.main->pageTitle(), QString::fromUtf8("录屏取证"));
        QVERIFY(cap()->isVisible());
        QCOMPARE(checked(), QVector<bool>({ false, true, false }));
        winClick(left.at(2));
        QVERIFY(shell()->introPage()->isVisible());
        QCOMPARE(checked(), QVector<bool>({ false, false, true }));
        winClick(left.at(0));
        // Coming back from another page does load the list again, which makes two requests in all.
        QVERIFY(winWaitFor([&] { return standin.requestsTo(kListPath).size() == 2; }));
        QTest::qWait(100);
        QCOMPARE(standin.requestsTo(kListPath).size(), 2);
        // Back to the instructions, so that the window shown again by the next
        // test does not list the records.
        QVERIFY(winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_FILE_LIST) == 2; }));
        winClick(left.at(2));
    }

    void answeringNoChangesNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("question");
        QTest::newRow("log out") << "logoutBtn" << QString::fromUtf8("确定要退出登录么？");
        QTest::newRow("quit") << "closeBtn" << QString::fromUtf8("确定要退出么？");
    }
    void answeringNoChangesNothing()
    {
        QFETCH(QString, button);
        QFETCH(QString, question);
        // Every question is answered with no, so the click may not change the session, the windows
        // or the event loop.
        questions.answer = false;
        const qint32 userId = userMgr::instance()->userId;
        const QString token = userMgr::instance()->token;
        // The click runs inside the application's loop because quitting shows only there: code 0
        // would mean that the loop was ended in spite of the answer.
        const int code
            = loopCodeAfter([&] { winClick(winChild<QWidget>(w.main, button.toLatin1().constData())); });
        QCOMPARE(code, -1); // the event loop was not ended
        QCOMPARE(questions.asked, QStringList { question });
        // The question box is opened without a parent window.
        QCOMPARE(questions.parents.first(), static_cast<QWidget *>(nullptr));
        QVERIFY(w.main->isVisible());
        QVERIFY(!w.login->isVisible());
        QCOMPARE(userMgr::instance()->userId, userId);
        QCOMPARE(userMgr::instance()->token, token);
        // Not a single event may be broadcast, not even one without visible effect.
        QCOMPARE(w.events->events.size(), 0);
    }

    void quitOnYesEndsTheEventLoop()
    {
        questions.answer = true;
        const int code = loopCodeAfter([&] { winClick(winChild<QWidget>(w.main, "closeBtn")); });
        // 0 is the code of a regular quit; the fallback timer would have returned -1.
        QCOMPARE(code, 0);
    }

    void logoutClearsTheSessionAndShowsTheLogin()
    {
        // Records on screen, then log out from the record page.
        winClick(shell()->leftButtons().at(2));
        // Coming from the instructions makes this a real page switch, so the list is requested
        // whichever page was open before.
        winClick(shell()->leftButtons().at(0));
        QVERIFY(winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_FILE_LIST) == 1; }));
        // Set only after the service's own list has arrived, which would otherwise replace it. The
        // single record gives row 0 the cell widget that has to be gone after the logout.
        userMgr::instance()->videoFileList = { winRecord("42_3_1552024000.flv") };
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_FILE_LIST);
        QVERIFY(shell()->recordPage()->table()->cellWidget(0, 0));
        // The device information and the frame rate set below have to survive the logout, unlike
        // everything that belongs to the user.
        const QString deviceInfo = userMgr::instance()->deviceInfo;
        userMgr::instance()->fpsValue = 20;
        // What this user typed and recorded, and what the login window held.
        setAddress(QStringLiteral("www.private-target.com"));
        // 3723 seconds are 1 hour, 2 minutes and 3 seconds, so the label differs clearly from the
        // zero time expected later.
        cap()->durationLabel()->setText(tidecastCap::durationText(3723));
        userMgr::instance()->pingText = QStringLiteral("ping of the last target");
        userMgr::instance()->tracertText = QStringLiteral("tracert of the last target");
        cEditBox *account = winChild<cEditBox>(w.login, "accountBox");
        cEditBox *password = winChild<cEditBox>(w.login, "passwordBox");
        cEditBox *code = winChild<cEditBox>(w.login, "codeBox");
        account->setText(QStringLiteral("13800138000"));
        password->setText(QStringLiteral("pelmar123"));
        code->setText(QStringLiteral("123456"));
        // Drops the list events from the preparation, so that the comparison below sees only what
        // the logout broadcasts.
        w.events->events.clear();

        questions.answer = true;
        winClick(winChild<QWidget>(w.main, "logoutBtn"));
        QVERIFY(!w.main->isVisible());
        QVERIFY(w.login->isVisible());
        QCOMPARE(userMgr::instance()->dialogParent, static_cast<QWidget *>(w.login));
        QCOMPARE(userMgr::instance()->userId, 0);
        QVERIFY(userMgr::instance()->userName.isEmpty());
        QVERIFY(userMgr::instance()->token.isEmpty());
        QVERIFY(userMgr::instance()->videoFileList.isEmpty());
        QCOMPARE(userMgr::instance()->deviceInfo, deviceInfo);
        QCOMPARE(userMgr::instance()->fpsValue, 20);
        // The next user does not see the last one's records.
        QVERIFY(!shell()->recordPage()->table()->cellWidget(0, 0));
        // The logout sends this one event and no HIDE_MAIN, although the main window is hidden.
        QCOMPARE(w.events->types(), QVector<int>({ WND_EVENT_TYPE_SHOW_LOGIN }));
        // Nor the last one's target, recording time, probe outputs or secrets.
        QVERIFY(cap()->addressEditor()->toPlainText().isEmpty());
        // Emptying the editor is not enough: the copies of the address in userMgr have to go as
        // well.
        QVERIFY(userMgr::instance()->targetUrl.isEmpty());
        QVERIFY(userMgr::instance()->targetHost.isEmpty());
        QCOMPARE(cap()->durationLabel()->text(), tidecastCap::durationText(0));
        QVERIFY(userMgr::instance()->pingText.isEmpty());
        QVERIFY(userMgr::instance()->tracertText.isEmpty());
        QVERIFY(password->text().isEmpty());
        QVERIFY(code->text().isEmpty());
        // The account name stays as a convenience for the next login, while the password and the
        // code are emptied.
        QCOMPARE(account->text(), QStringLiteral("13800138000"));

        // Signing in again shows the new user's name, and the record page,
        // still the open one, lists the new user's records at once.
        const int listsBefore = standin.requestsTo(kListPath).size();
        // The second account stays signed in for all later cases.
        loginAs("13900139000", "legal2019");
        QVERIFY(winWaitFor([&] { return w.main->isVisible(); }));
        QVERIFY(!w.login->isVisible());
        QCOMPARE(w.main->userName(), userMgr::instance()->userName);
        // The logout does not change the page. As the record page is still open, the login itself
        // has to cause the list request checked next.
        QCOMPARE(shell()->currentPage(), int(tidecastUI::PageRecord));
        QVERIFY(winWaitFor([&] { return standin.requestsTo(kListPath).size() == listsBefore + 1; }));
        // Leaves the record page, so that later cases do not request the list whenever the main
        // window is shown.
        winClick(shell()->leftButtons().at(2));
    }

    void userNameLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << QString::fromUtf8("张三");
        QTest::newRow("long") << QString::fromUtf8("一个非常非常非常长的用户名字ABCDEFGHIJ");
        QTest::newRow("emoji and controls") << QString::fromUtf8("😀\t\x01名");
        QTest::newRow("empty") << QString();
    }
    // Puts the name straight into userMgr and announces it with USER_INFO, the event that makes
    // the main window read it again.
    void userNameLabel()
    {
        QFETCH(QString, name);
        const QString saved = userMgr::instance()->userName;
        userMgr::instance()->userName = name;
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_USER_INFO);
        QLabel *label = winChild<QLabel>(w.main, "userNameLabel");
        // userName() has to return the full name even when the label shows a shortened one.
        QCOMPARE(w.main->userName(), name);
        QCOMPARE(label->width(), 80);
        // Whatever the name, the label shows what fits, and the tooltip the rest.
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= 80);
        // The tooltip is required only if the label could not show the whole name.
        if (label->text() != name)
            QCOMPARE(label->toolTip(), name);
        userMgr::instance()->userName = saved;
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_USER_INFO);
    }

    // `parented` tells whether the message box belongs to the capture page: the one for an empty
    // address does, the one for a wrong address has no parent.
    void beginChecks_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message"); // empty: the recording begins
        QTest::addColumn<bool>("parented");
        const QString empty = QString::fromUtf8("请输入待取证的目标网址");
        const QString wrong = QString::fromUtf8("网址错误，请检查网址是否正确");
        QTest::newRow("website, empty") << "websiteBtn" << QString() << empty << true;
        // Spaces are not taken for an empty address, so the message is the one for a wrong
        // address.
        QTest::newRow("website, spaces") << "websiteBtn"
                                         << "   " << wrong << false;
        QTest::newRow("website, no domain") << "websiteBtn"
                                            << "hello" << wrong << false;
        // A dotted name is not enough; the last part has to be a domain ending the check knows.
        QTest::newRow("website, unknown tld") << "websiteBtn"
                                              << "www.example.qqqq" << wrong << false;
        QTest::newRow("website, chinese")
            << "websiteBtn" << QString::fromUtf8("网站。中国") << wrong << false;
        QTest::newRow("website, emoji") << "websiteBtn" << QString::fromUtf8("www.😀.com") << wrong << false;
        QTest::newRow("website, controls")
            << "websiteBtn" << QString("www.exa\x01mple.com") << wrong << false;
        // Has a valid ending, so the refusal comes from the length of the name: 5000 characters
        // before ".com".
        QTest::newRow("website, very long") << "websiteBtn" << QString(5000, 'a') + ".com" << wrong << false;
        QTest::newRow("website, valid") << "websiteBtn"
                                        << "www.example.com/page?q=1" << QString() << false;
        QTest::newRow("website, scheme") << "websiteBtn"
                                         << "https://www.example.com" << QString() << false;
        // The address is not looked at for this form. Neither an empty text nor garbage keeps the
        // recording from beginning.
        QTest::newRow("other, empty") << "otherBtn" << QString() << QString() << false;
        QTest::newRow("other, garbage") << "otherBtn" << QString::fromUtf8("😀\x01 ") << QString() << false;
    }
    void beginChecks()
    {
        QFETCH(QString, form);
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(bool, parented);
        winClick(shell()->leftButtons().at(1));
        winClick(winChild<QRadioButton>(cap(), form.toLatin1().constData()));
        setAddress(address);
        QCOMPARE(userMgr::instance()->targetUrl, address);
        // The address can be entered only for the website form. isVisibleTo() asks about the
        // widget's own state within the page, whether or not the window is on screen.
        QCOMPARE(cap()->addressEditor()->isVisibleTo(cap()), form == "websiteBtn");
        w.events->events.clear();
        // Reset so that the value read after the click was set by that click and not by an earlier
        // row.
        userMgr::instance()->checkPending = false;

        winClick(cap()->beginButton());
        NetMessageRecorder *boxes = NetMessageRecorder::instance();
        if (!message.isEmpty()) {
            QCOMPARE(boxes->texts(), QStringList { message });
            QCOMPARE(boxes->messages.first().parent, parented ? static_cast<QWidget *>(cap()) : nullptr);
            QVERIFY(cap()->beginButton()->isVisible());
            QVERIFY(!cap()->stopButton()->isVisibleTo(cap()));
            QVERIFY(w.main->isVisible());
            QVERIFY(!w.timing->isVisible());
            // A refused address stops everything before the first broadcast, so no other window
            // has reacted.
            QCOMPARE(w.events->events.size(), 0);
            QVERIFY(!userMgr::instance()->checkPending);
            return;
        }
        QCOMPARE(boxes->texts(), QStringList());
        // The click only hides the main window and shows the countdown. RECORD_START is not among
        // the events, because it follows when the countdown is over.
        QCOMPARE(w.events->types(), QVector<int>({ WND_EVENT_TYPE_HIDE_MAIN, WND_EVENT_TYPE_SHOW_TIMING }));
        QVERIFY(!w.main->isVisible());
        QVERIFY(w.timing->isVisible());
        QVERIFY(w.timing->countdown()->isRunning());
        QVERIFY(!cap()->beginButton()->isVisibleTo(cap()));
        QVERIFY(cap()->stopButton()->isVisibleTo(cap()));
        // The stop button replaces the begin button at once but stays disabled until ENABLE_STOP
        // arrives after the countdown.
        QVERIFY(!cap()->stopButton()->isEnabled());
        QVERIFY(userMgr::instance()->checkPending);
        // The website form is stored as 0 and the other form as 2.
        QCOMPARE(userMgr::instance()->recordForm, form == "websiteBtn" ? 0 : 2);
        QVERIFY(
            userMgr::instance()->videoName.startsWith(QString::number(userMgr::instance()->userId) + "_3_"));
    }

    void videoNameAndPushAddress()
    {
        winClick(shell()->leftButtons().at(1));
        winClick(winChild<QRadioButton>(cap(), "otherBtn"));
        const qint32 saved = userMgr::instance()->userId;
        // The id and the clock are replaced to get a predictable name: "1024", "_3_" and
        // "1552024000". The name is put together during the click, so the real id can return right
        // after it.
        userMgr::instance()->userId = 1024;
        setClockHook([] { return kSecond; });
        winClick(cap()->beginButton());
        userMgr::instance()->userId = saved;
        QCOMPARE(userMgr::instance()->videoName, QString("1024_3_1552024000"));
        const std::string expected
            = (settings::liveBase() + "1024_3_1552024000?key=" + settings::streamKey()).toStdString();
        // The push address is already set when the countdown starts, not only when it ends.
        QCOMPARE(videoMgr::instance()->url(), expected);
        // The same rule with every part written out: the base address, the name, "?key=" and the
        // key, with nothing added between base and name.
        QCOMPARE(tidecastCap::pushUrl("rtmp://h:6666/pelmarrecord/", "1024_3_1552024000", "905874"),
            QString("rtmp://h:6666/pelmarrecord/1024_3_1552024000?key=905874"));
    }

    void quality()
    {
        // A fresh configuration: the first quality, checked and used.
        QCOMPARE(cap()->qualityGroup()->checkedId(), 0);
        winClick(winChild<QRadioButton>(cap(), "mainstreamBtn"));
        QCOMPARE(userMgr::instance()->qualityProfile, QString("main"));
        // Reads the file itself, not configMgr, to show that the click has written the choice to
        // disk at once.
        QFile file(configMgr::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("quality").toInt(), 1);
        file.close();
        winClick(winChild<QRadioButton>(cap(), "hdBtn"));
        QCOMPARE(userMgr::instance()->qualityProfile, QString("high444"));
        // The default of -1 would give a missing entry away.
        QCOMPARE(configMgr::instance()->getInt("quality", -1), 2);
    }

    void qualityAtStartUp_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("checked");
        QTest::addColumn<QString>("profile");
        QTest::newRow("none") << QVariant() << 0 << "baseline";
        QTest::newRow("mainstream") << QVariant(1) << 1 << "main";
        QTest::newRow("high") << QVariant(2) << 2 << "high444";
        // Stored values outside 0 to 2, such as 7 or -1, fall back to the first quality as if
        // nothing were stored.
        QTest::newRow("out of range") << QVariant(7) << 0 << "baseline";
        QTest::newRow("negative") << QVariant(-1) << 0 << "baseline";
    }
    void qualityAtStartUp()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, checked);
        QFETCH(QString, profile);
        configMgr *config = configMgr::instance();
        // The configuration is shared with the page on display, so the whole map is copied here
        // and put back at the end.
        const QVariantMap saved = config->values;
        if (stored.isValid())
            config->values.insert("quality", stored);
        else
            config->values.remove("quality");
        const qint32 form = userMgr::instance()->recordForm;
        // A second page plays the next start of the program: its constructor reads the stored
        // quality. It also changes the form and the profile in userMgr, which is why both are put
        // back below.
        tidecastCap page;
        QCOMPARE(page.qualityGroup()->checkedId(), checked);
        QCOMPARE(userMgr::instance()->qualityProfile, profile);
        QCOMPARE(page.formGroup()->checkedId(), 0);
        config->values = saved;
        userMgr::instance()->recordForm = form;
        // The value quality() left behind, so that userMgr agrees again with the button checked on
        // the page on display.
        userMgr::instance()->qualityProfile = QString("high444");
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("start") << qint64(0) << "00:00:00";
        QTest::newRow("65 s") << qint64(65) << "00:01:05";
        // 3659 seconds: one hour, no full minute and 59 seconds.
        QTest::newRow("hour") << qint64(3600 + 59) << "01:00:59";
        QTest::newRow("last second of a day") << qint64(86399) << "23:59:59";
        // Whole days are dropped: 86402 - 86400 leaves 2 seconds.
        QTest::newRow("a day wraps") << qint64(86400 + 2) << "00:00:02";
        // A negative time, possible when the system clock is set back during a recording, is shown
        // as zero.
        QTest::newRow("clock went back") << qint64(-5) << "00:00:00";
    }
    void durationText()
    {
        QFETCH(qint64, elapsed);
        QFETCH(QString, shown);
        QCOMPARE(tidecastCap::durationText(elapsed), QString::fromUtf8("录制时长：") + shown);
    }

    void recordingTimeOnTheLabel()
    {
        qint64 now = kSecond;
        // The hook refers to `now`, so assigning to it moves the clock. For the same reason it has
        // to be removed before the function returns.
        setClockHook([&now] { return now; });
        // Starts the page's recording state directly, without the countdown and without a
        // pipeline.
        cap()->startRecording("42_3_1552024000");
        QVERIFY(cap()->durationTimerActive());
        now = kSecond + 65;
        // A tick by hand: the label shows the clock minus the start, here 65 seconds or 00:01:05.
        cap()->timeUpdate();
        QLabel *label = cap()->durationLabel();
        QCOMPARE(label->text(), QString::fromUtf8("录制时长：00:01:05"));
        QVERIFY(label->width() >= label->sizeHint().width());
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
        QVERIFY(!cap()->durationTimerActive());
        // Stopping keeps the final time on the label; it is not set back to zero.
        QCOMPARE(label->text(), QString::fromUtf8("录制时长：00:01:05"));
        QVERIFY(cap()->beginButton()->isVisibleTo(cap()));
        setClockHook(nullptr);
    }

    void countdownBroadcastsInOrder()
    {
        winClick(shell()->leftButtons().at(1));
        winClick(winChild<QRadioButton>(cap(), "websiteBtn"));
        setAddress("www.example.com");
        w.events->events.clear();
        QElapsedTimer clock;
        clock.start();
        winClick(cap()->beginButton());
        // The count stands at 3 as soon as the click returns, before any tick.
        QCOMPARE(w.timing->countdown()->currentCount(), 3);
        QVERIFY(winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_SHOW_CHECK) == 1; }, 6000));
        const qint64 tookMs = clock.elapsed();
        // Counting down from 3 takes about three seconds. The lower limit allows for timers that
        // fire slightly early, the upper one for a slow machine.
        QVERIFY2(tookMs >= 2900 && tookMs < 4500, qPrintable(QString::number(tookMs)));
        // RECORD_START comes before ENABLE_STOP, so the user cannot stop a recording that has not
        // been announced yet.
        QCOMPARE(w.events->types(),
            QVector<int>({ WND_EVENT_TYPE_HIDE_MAIN, WND_EVENT_TYPE_SHOW_TIMING, WND_EVENT_TYPE_RECORD_START,
                WND_EVENT_TYPE_ENABLE_STOP, WND_EVENT_TYPE_SHOW_CHECK }));
        // The third event of the list just compared is RECORD_START; its first argument carries
        // the video name.
        const NetEvent &start = w.events->events.at(2);
        QCOMPARE(QString::fromStdString(start.args.GetStringValue(0)), userMgr::instance()->videoName);
        QVERIFY(!w.timing->isVisible());
        QVERIFY(cap()->stopButton()->isEnabled());
        QVERIFY(cap()->durationTimerActive());
        // The start of the recording is reported with the device information.
        QVERIFY(winWaitFor([&] { return standin.requestsTo(kDevicePath).size() == 1; }));
        const QJsonObject body
            = QJsonDocument::fromJson(netCapturedBody(standin.requestsTo(kDevicePath).first())).object();
        QCOMPARE(body.value("videoName").toString(), userMgr::instance()->videoName);

        // Stop: back to the begin button, the main window stays hidden until
        // the information window's stop brings it back.
        w.events->events.clear();
        winClick(cap()->stopButton());
        // Only the stop is broadcast. A SHOW_MAIN here would bring the main window back too early.
        QCOMPARE(w.events->types(), QVector<int>({ WND_EVENT_TYPE_RECORD_STOP }));
        QVERIFY(cap()->beginButton()->isVisibleTo(cap()));
        QVERIFY(!cap()->stopButton()->isVisibleTo(cap()));
        QVERIFY(!cap()->durationTimerActive());
    }

    void failedPushBringsTheMainWindowBack()
    {
        winClick(shell()->leftButtons().at(1));
        winClick(winChild<QRadioButton>(cap(), "otherBtn"));
        winClick(cap()->beginButton());
        // Stops the clock and calls the end of the countdown by hand, which saves the three
        // seconds and leads to the same state.
        stopCountdown();
        w.timing->onTimeOver();
        // Makes sure that the main window is hidden now, so that finding it visible at the end is
        // the result of the failed push.
        QVERIFY(!w.main->isVisible());

        // What the pipeline thread sends when the live server cannot be
        // reached; the order of events is seen from inside the message box.
        QVector<int> eventsAtMessage;
        // Stands in for the box: it records the message as usual and also copies the events
        // broadcast up to that moment.
        setInfoHook([&](QWidget *parent, const QString &text) {
            NetMessageRecorder::instance()->messages.append({ parent, text });
            eventsAtMessage = w.events->types();
        });
        w.events->events.clear();
        CVarList msg;
        // The first value of the list is the event type, as an int.
        msg.Add(static_cast<int>(WND_EVENT_TYPE_PUSH_CREATE_FAILED));
        // Queued, so the slot runs from the event loop as it does for a message from another
        // thread. The slot is looked up by this string at run time, so its spelling has to match
        // the declaration; a difference would not stop the build.
        QMetaObject::invokeMethod(
            wndMgr::instance(), "onRecvTheardMsg", Qt::QueuedConnection, Q_ARG(CVarList, msg));
        QVERIFY(winWaitFor([&] { return w.events->count(WND_EVENT_TYPE_PUSH_CREATE_FAILED) == 1; }));
        // Puts the usual recorder back, since the hook above refers to local variables.
        winRecordMessages();
        QCOMPARE(NetMessageRecorder::instance()->texts(),
            QStringList { QString::fromUtf8("推流创建失败，请检查网络或服务器是否可用") });
        QCOMPARE(NetMessageRecorder::instance()->messages.first().parent, static_cast<QWidget *>(nullptr));
        // The recorder is registered last: it sees the main window's nested
        // broadcasts before the outer one reaches it.
        QCOMPARE(eventsAtMessage, QVector<int>({ WND_EVENT_TYPE_RECORD_STOP }));
        // Compared with the list copied inside the box, this shows that HIDE_CHECK follows only
        // after the message has been dismissed.
        QCOMPARE(w.events->types(),
            QVector<int>({ WND_EVENT_TYPE_RECORD_STOP, WND_EVENT_TYPE_HIDE_CHECK,
                WND_EVENT_TYPE_PUSH_CREATE_FAILED }));
        QVERIFY(w.main->isVisible());
        QVERIFY(cap()->beginButton()->isVisible());
        QVERIFY(!cap()->stopButton()->isVisibleTo(cap()));
        QVERIFY(!cap()->durationTimerActive());
    }

    // The service client's messages in the real box, wired as the client
    // wires them: titled "信息", one OK button, the parent the client gives.
    void serviceMessagesInRealBox()
    {
        showServiceMessages();
        // With both hooks removed the messages go through the wiring of showServiceMessages() to
        // real QMessageBoxes.
        netMgr::setMessageHook(nullptr);
        setInfoHook(nullptr);
        QWidget *const previousParent = userMgr::instance()->dialogParent;
        QWidget dialogParent;
        userMgr::instance()->dialogParent = &dialogParent;
        // What the closer reads from a box while it is open; `found` stays false if no box
        // appeared.
        struct Seen
        {
            QString title, text;
            QWidget *parent = nullptr;
            int buttons = 0;
            bool found = false;
        } seen;
        // A modal box blocks the call that opened it but runs an event loop of its own. This timer
        // keeps firing in there, and without its click on OK the test would hang.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Copied before the click, because the box may be gone once it is closed.
            seen = { box->windowTitle(), box->text(), box->parentWidget(), box->buttons().size(), true };
            box->button(QMessageBox::Ok)->click();
        });
        closer.start(20);

        netMgr::instance()->onTimeout();
        // The call has returned, so its box is closed. Its data are kept apart and `seen` is
        // emptied, so that the second box cannot pass with values from the first.
        const Seen timeout = seen;
        seen = Seen();
        // A reply with a code other than 0 makes the client show the text in "des".
        netMgr::instance()->finishedPostSlot(new NetFakeReply(
            QStringLiteral("https://api.test.invalid/vqa/user/u_login"), QByteArray("{\"code\":5,\"des\":\"出错\"}")));
        closer.stop();
        // Put back before the checks below: a failing one returns at once and would leave userMgr
        // pointing at a widget that no longer exists.
        userMgr::instance()->dialogParent = previousParent;
        winRecordMessages();

        QVERIFY(timeout.found);
        QCOMPARE(timeout.title, QString::fromUtf8("信息"));
        QCOMPARE(timeout.text, QString::fromUtf8("服务器响应超时"));
        // The timeout message has no parent although dialogParent is set; the service's own
        // message below does use it.
        QCOMPARE(timeout.parent, static_cast<QWidget *>(nullptr));
        QCOMPARE(timeout.buttons, 1);
        QVERIFY(seen.found);
        QCOMPARE(seen.text, QString::fromUtf8("出错"));
        QCOMPARE(seen.parent, &dialogParent);
    }

    void cleanupTestCase()
    {
        // The hooks are global and could otherwise still be called while the program shuts down.
        setQuestionHook(nullptr);
        setClockHook(nullptr);
        standin.stop();
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
