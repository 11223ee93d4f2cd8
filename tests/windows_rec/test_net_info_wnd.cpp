// The recording information window and the command output window, with the
// real workers and command runner. Programs that would reach beyond this
// machine (ping and tracert of a web host, the name-server lookup) are stubs
// on PATH that note their arguments; the public IP comes from a loopback echo
// and the remote capture goes to a loopback HTTP peer.
#include "core/userMgr.h"
#include "core/utils.h"
#include "diag/cmdProbe.h"
#include "netTestSupport.h"
#include "ui/windows/check/checkStep.h"
#include "ui/windows/check/checkWnd.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/netinfo/cmdWnd.h"
#include "ui/windows/netinfo/newNetInfoWnd.h"
#include "windowsRecSupport.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QScreen>
#include <QTextEdit>
#include <QtTest>

namespace {

// Event number used as a fence: a request carrying it is queued on a worker behind the requests
// already there. Once its answer is in the log, the earlier requests have been dealt with, so a
// count of zero for another event is final and not just read too early.
const int kMarkerEvent = 99;
// What the ping and tracert views show between a jump and its answer. The command window and the
// wizard pages use a different waiting text, so the two are not interchangeable in comparisons.
const QString kReading = QString::fromUtf8("正在读取中...");
// Start text of both the MAC and the DNS label. A DNS label that still shows it has had no answer
// yet.
const QString kPlaceholder = QStringLiteral("MAC：xxxxxxxx");

} // namespace

// The tests share one set of windows, made once in initTestCase(), so whatever a test leaves in a
// label, an editor or the collapsed state is there for the next one. Qt Test runs the slots in the
// order of their declaration; init() and cleanup() reset the session, logs, timers and workers in
// between, but not the texts in the window.
class TestNetInfoWnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Has to stay the first test: it checks the window as its constructor left it, and it counts
    // the answers to requests the constructor queued. A worker started by an earlier test would
    // have used those up.
    void startsCollapsedAndFillsTheInformationRow();
    void showSequence_data();
    void showSequence();
    void badAddressesRunNothing_data();
    void badAddressesRunNothing();
    void browserThatFailsRunsNothing();
    void periodicPingOnlyInWebsiteForm();
    void newPingCancelsTheOlderOne();
    void secondRecordingKeepsTheWizardsRequests();
    void durationWrapsAfter24Hours_data();
    void durationWrapsAfter24Hours();
    void stopClearsTracertButKeepsPing();
    void collapsedAndExpandedKeepTheEditors();
    void hostsButtonStartsOneViewer();
    void processButtonStartsTaskManager();
    void everyRecordingStartsEmpty();
    void stopClosesWhatTheRecordingOpened();
    void sitsAtTheCornerInBothForms();
    void stopCaptionStops();
    void ipconfigButtonShowsOutput();
    void ipconfigThatNeverEndsIsCut();
    void captureButton();
    void answersOfWrongKind_data();
    void answersOfWrongKind();

private:
    void waitForMarker(msgThread *worker);
    void showWindow(int form, const QString &address);
    // The three lookups go by object name and type, so the names in the tests must match those the
    // window gives its children; findChild returns null when either differs.
    QLabel *label(const char *name) const { return info->findChild<QLabel *>(name); }
    QTextEdit *editor(const char *name) const { return info->findChild<QTextEdit *>(name); }
    cButton *button(const char *name) const { return info->findChild<cButton *>(name); }

    // Kept for the whole run, since the stub programs and the loopback echo must be reachable
    // whenever a worker runs a command.
    std::unique_ptr<RecStubBin> stubs;
    std::unique_ptr<RecIpEcho> echo;
    // These pointers come from recRegisterWindows() and userMgr::instance(); the test class only
    // borrows them and deletes none.
    newNetInfoWnd *info = nullptr;
    checkWnd *wizard = nullptr;
    cmdWnd *cmd = nullptr;
    RecEventLog *log = nullptr;
    userMgr *session = nullptr;
    // The time in seconds that the clock hooks return. It is a member because the hooks capture
    // this and read it at each call, so a test moves time on just by changing the value.
    qint64 fakeNow = 0;
};

void TestNetInfoWnd::initTestCase()
{
    QVERIFY2(recLinkResources(), "the pictures under res/ are missing");
    RecMessages::instance().install();
    recConnectWorkers();
    netMgr::instance()->init();

    stubs.reset(new RecStubBin);
    // ping and traceroute answer with their arguments; a file "<name>.delay"
    // beside the log makes them take that many seconds.
    const QString answerer = QStringLiteral("echo \"$*\" >> \"$LOG\"\n"
                                            "[ -f \"$LOG.delay\" ] && sleep \"$(cat \"$LOG.delay\")\"\n"
                                            "echo \"stub %1 #$(wc -l < \"$LOG\") $*\"");
    // The stub appends its arguments to the log before it waits and prints its answer only
    // afterwards. A new log line therefore means the command has started, the answer text that it
    // has ended. The number after # is the count of log lines, so the first call prints "stub ping
    // #1" and the second "stub ping #2", which tells the answers apart.
    stubs->add("ping", answerer.arg("ping"));
    stubs->add("traceroute", answerer.arg("traceroute"));
    stubs->add("nslookup", "printf 'Server:\\t\\t127.0.0.53\\nAddress:\\t127.0.0.53#53\\n'");
    stubs->add("gnome-system-monitor", "echo \"started with $# arguments\" >> \"$LOG\"");
    echo.reset(new RecIpEcho("Current IP Address: [198.51.100.7]\n"));
    qputenv("PELMAR_IP_ECHO_URL", echo->url().toUtf8());

    session = userMgr::instance();
    // The stubs and the echo address are set up before the windows are registered, because the
    // information window queues requests as early as its constructor.
    const RecWindowSet windows = recRegisterWindows();
    info = windows.info;
    wizard = windows.wizard;
    cmd = windows.cmd;
    log = windows.log;
}

void TestNetInfoWnd::init()
{
    log->clear();
    // A probe captures locals of its test by reference, so it must be gone before an event of the
    // next test reaches the log.
    log->probe = nullptr;
    RecMessages::instance().shown.clear();
    // An emptied log also restarts the stub's numbering at #1, which the expected texts rely on. A
    // leftover delay file would slow every later ping and upset tests that count on a quick
    // answer.
    for (const char *name : { "ping", "traceroute", "gnome-system-monitor" }) {
        stubs->clearLog(name);
        QFile::remove(stubs->logPath(name) + ".delay");
    }
    session->targetUrl.clear();
    session->targetHost.clear();
    session->pingText.clear();
    session->tracertText.clear();
    // The form without a target is the default, so a test gets pings and tracerts only if it asks
    // for the website form.
    session->recordForm = 1;
}

// A failed check returns from its test at once, so the shared state is put back here and not at
// the end of each test. Without this, a fake clock, an active timer or a slow command would run on
// into the next test.
void TestNetInfoWnd::cleanup()
{
    setClockHook(nullptr);
    info->hide();
    cmd->hide();
    info->refreshTimer()->stop();
    info->durationTimer()->stop();
    infoThread::instance()->cancel();
    tracertThread::instance()->cancel();
}

void TestNetInfoWnd::cleanupTestCase()
{
    recKillChildren("xmessage");
}

// Waits until the worker has worked through its queue. The worker must have been started, or the
// marker is never answered and the wait runs into its 15 seconds.
void TestNetInfoWnd::waitForMarker(msgThread *worker)
{
    // The count is taken before posting and compared with "greater than", because one test may use
    // several markers and the log keeps the earlier ones.
    const int before = log->count(kMarkerEvent);
    worker->post(recMarkerRequest(kMarkerEvent));
    QTRY_VERIFY_WITH_TIMEOUT(log->count(kMarkerEvent) > before, 15000);
}

// The session is filled in before the event goes out, since the window reads the form and the
// address while it handles that event. In the website form a usable address also makes it jump:
// open the browser, then queue a ping and a tracert.
void TestNetInfoWnd::showWindow(int form, const QString &address)
{
    session->recordForm = form;
    session->targetUrl = address;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_NET_INFO);
}

void TestNetInfoWnd::startsCollapsedAndFillsTheInformationRow()
{
    QVERIFY(info->collapsed());
    QCOMPARE(info->contentSize(), QSize(440, 80));
    QVERIFY(!button("moreButton")->isHidden());
    QVERIFY(button("retractButton")->isHidden());
    QVERIFY(!info->isVisible());
    QVERIFY(!info->durationTimer()->isActive());
    QVERIFY(!info->refreshTimer()->isActive());
    QVERIFY(info->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(label("ipLabel")->text(), QString::fromUtf8("网络：127.0.0.1"));
    QCOMPARE(label("macLabel")->text(), kPlaceholder);
    QCOMPARE(label("dnsLabel")->text(), kPlaceholder);

    // The requests queued by the constructor are answered once the workers
    // run (they do while a recording is pushed): IP, DNS, MAC in that order,
    // and the DNS label keeps its placeholder until its own answer.
    QString dnsAtIp, dnsAtMac;
    // Looks at the DNS label at the moment of the IP answer, which a check after all three answers
    // could no longer do.
    log->probe = [&](int type) {
        if (type == WND_EVENT_TYPE_GET_INFO_IP)
            dnsAtIp = label("dnsLabel")->text();
    };
    RecWorkerStop stop;
    infoThread::instance()->start();
    // MAC is the last of the three answers, so waiting for it covers the other two. The full list
    // of types is then compared, which also shows that no ping or tracert was queued at start.
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_GET_INFO_MAC) == 1, 20000);
    QCOMPARE(log->types(),
        QVector<int>(
            { WND_EVENT_TYPE_GET_INFO_IP, WND_EVENT_TYPE_GET_INFO_DNS, WND_EVENT_TYPE_GET_INFO_MAC }));
    QCOMPARE(dnsAtIp, kPlaceholder);
    QCOMPARE(label("ipLabel")->text(), QString::fromUtf8("本机IP地址：198.51.100.7"));
    QCOMPARE(label("dnsLabel")->text(), QString::fromUtf8("DNS地址：127.0.0.53"));
    // The expected value is asked of the same helper the program has, so the test holds on any
    // machine.
    QCOMPARE(label("macLabel")->text(), QString::fromUtf8("MAC地址：") + getMacAddress());

    // The 10-second refresh asks again.
    log->clear();
    // The slot is called directly to save the wait for the timer. As before, the MAC answer marks
    // the end of the round.
    info->onTimeRefresh();
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_GET_INFO_MAC) == 1, 20000);
    QCOMPARE(log->count(WND_EVENT_TYPE_GET_INFO_IP), 1);
    QCOMPARE(log->count(WND_EVENT_TYPE_GET_INFO_DNS), 1);
}

void TestNetInfoWnd::showSequence_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: no browser
    QTest::addColumn<QString>("host"); // empty: no ping, no tracert
    QTest::addColumn<QString>("message");

    QTest::newRow("website, bare host") << 0 << "www.pelmar.com"
                                        << "http://www.pelmar.com"
                                        << "www.pelmar.com" << QString();
    // An address that has a scheme goes to the browser unchanged. The host is the part between
    // "://" and the next slash, so path and query never reach ping.
    QTest::newRow("website, scheme and path") << 0 << "https://evidence.pelmar.com/a/b?c=1"
                                              << "https://evidence.pelmar.com/a/b?c=1"
                                              << "evidence.pelmar.com" << QString();
    QTest::newRow("website, host and path") << 0 << "www.pelmar.cn/a"
                                            << "http://www.pelmar.cn/a"
                                            << "www.pelmar.cn" << QString();
    // An empty address has a message of its own, different from the one for a malformed address,
    // and the window stays open behind it.
    QTest::newRow("website, empty address")
        << 0 << QString() << QString() << QString() << QString::fromUtf8("请输入待取证的目标网址");
    // The other form has no target: the box starts empty whatever the
    // capture page's address was.
    QTest::newRow("other form") << 1 << "www.pelmar.com" << QString() << QString() << QString();
}

// Checks in two stages what showing the window sets off: first what has changed when sendEvent()
// returns, then, with the workers started, what the queued requests bring back.
void TestNetInfoWnd::showSequence()
{
    QFETCH(int, form);
    QFETCH(QString, address);
    QFETCH(QString, opened);
    QFETCH(QString, host);
    QFETCH(QString, message);
    RecWorkerStop stop;
    RecBrowser browser;
    // Distinct texts show where the views get their content. If nothing is probed, the views must
    // show exactly these; after a jump they must have given way to the reading text.
    session->pingText = QStringLiteral("ping kept by the wizard");
    session->tracertText = QStringLiteral("tracert kept by the wizard");
    label("durationLabel")->setText(QStringLiteral("stale"));
    bool visibleAtMessage = false;
    // Replaces the usual message hook to note whether the window was already visible when the
    // message came. It still adds to the shared list, so the checks on texts and parents work as
    // elsewhere.
    setInfoHook([&](QWidget *parent, const QString &text) {
        RecMessages::instance().shown.append({ parent, text });
        visibleAtMessage = info->isVisible();
    });

    showWindow(form, address);
    // The hook above writes to a local variable, so the shared one goes back in straight after the
    // call and before the first check that could return.
    RecMessages::instance().install();

    QVERIFY(info->isVisible());
    QCOMPARE(session->dialogParent, static_cast<QWidget *>(info));
    QCOMPARE(label("durationLabel")->text(), QString::fromUtf8("录制时长：00:00:00"));
    QCOMPARE(editor("urlEdit")->toPlainText(), form == 0 ? address : QString());
    // Holds for both forms: in the form without a target the box is empty, yet the session keeps
    // the address.
    QCOMPARE(session->targetUrl, address);
    QVERIFY(info->refreshTimer()->isActive());
    QCOMPARE(info->refreshTimer()->interval(), newNetInfoWnd::kRefreshIntervalMs);
    QCOMPARE(browser.opened, opened.isEmpty() ? QStringList() : QStringList { opened });
    if (message.isEmpty()) {
        QVERIFY(RecMessages::instance().shown.isEmpty());
    } else {
        QCOMPARE(RecMessages::instance().texts(), QStringList { message });
        QCOMPARE(RecMessages::instance().shown[0].parent, static_cast<QWidget *>(info));
        QVERIFY(visibleAtMessage);
    }

    // The workers start only after the direct checks, so no answer can have changed the window
    // before those are made.
    infoThread::instance()->start();
    tracertThread::instance()->start();
    if (host.isEmpty()) {
        QCOMPARE(editor("pingView")->toPlainText(), session->pingText);
        QCOMPARE(editor("tracertView")->toPlainText(), session->tracertText);
        // Both queues are run empty before the counts of zero are read; otherwise a ping that was
        // merely late would pass as one never sent.
        waitForMarker(infoThread::instance());
        waitForMarker(tracertThread::instance());
        QCOMPARE(log->count(WND_EVENT_TYPE_GET_INFO_PING), 0);
        QCOMPARE(log->count(WND_EVENT_TYPE_GET_INFO_TRACERT), 0);
        QVERIFY(stubs->logLines("ping").isEmpty());
        return;
    }
    QCOMPARE(session->targetHost, host);
    QCOMPARE(info->pingHost(), host);
    QCOMPARE(editor("pingView")->toPlainText(), kReading);
    QCOMPARE(editor("tracertView")->toPlainText(), kReading);
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_GET_INFO_PING) == 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_GET_INFO_TRACERT) == 1, 10000);
    QCOMPARE(stubs->logLines("ping"), QStringList { "-c 4 " + host });
    // Numeric hops, 1 s a probe, 20 hops: a trace ends within about a minute.
    QCOMPARE(stubs->logLines("traceroute"), QStringList { "-n -w 1 -m 20 " + host });
    QCOMPARE(editor("pingView")->toPlainText().trimmed(), "stub ping #1 -c 4 " + host);
    // The cursor is at the start, so long output is shown from its first line and not scrolled to
    // its end.
    QCOMPARE(editor("pingView")->textCursor().position(), 0);
    QCOMPARE(editor("tracertView")->toPlainText().trimmed(), "stub traceroute #1 -n -w 1 -m 20 " + host);
    // The session keeps the address as typed, without the added scheme.
    QCOMPARE(session->targetUrl, address);
}

// In rows with %1 the mark is replaced by the path of a witness file. If a shell ever read the
// address as a command, touch would create that file. ${IFS} stands for a blank in the shell, so
// those rows contain no space and can't be refused for one.
void TestNetInfoWnd::badAddressesRunNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("spaces") << "www.pelmar.com rm";
    QTest::newRow("separator") << "www.pelmar.com;touch${IFS}%1";
    QTest::newRow("substitution") << "$(touch${IFS}%1).pelmar.com";
    QTest::newRow("back quotes") << "`touch${IFS}%1`.com";
    QTest::newRow("port") << "www.pelmar.com:8080";
    QTest::newRow("scheme and port") << "http://www.pelmar.com:8080/x";
    QTest::newRow("loopback name") << "localhost";
    // A host that starts with a dash would be read by ping as an option, so it has to be refused
    // even without shell characters.
    QTest::newRow("option") << "-f.pelmar.com";
    QTest::newRow("not Latin") << QString::fromUtf8("取证.com");
    QTest::newRow("line break") << "www.pelmar.com\ntouch";
}

void TestNetInfoWnd::badAddressesRunNothing()
{
    QFETCH(QString, address);
    RecWorkerStop stop;
    RecBrowser browser;
    const QString witness = QDir::current().absoluteFilePath("witness");
    // Shown directly and not through the event, so that the only jump is the one from the button
    // below.
    info->show();
    editor("pingView")->setPlainText(QStringLiteral("earlier ping"));
    editor("tracertView")->setPlainText(QStringLiteral("earlier tracert"));
    // The path is filled in only where the mark exists, because QString::arg() warns when there is
    // nothing to replace.
    editor("urlEdit")->setPlainText(address.contains("%1") ? address.arg(witness) : address);
    const QString hostBefore = info->pingHost();

    QTest::mouseClick(button("jumpButton"), Qt::LeftButton);

    // One message and nothing else: the address is checked before the browser opens, before the
    // views change and before the ping host is set, so a refused address leaves the earlier
    // results standing.
    QCOMPARE(
        RecMessages::instance().texts(), QStringList { QString::fromUtf8("网址错误，请检查网址是否正确") });
    QVERIFY(browser.opened.isEmpty());
    QCOMPARE(editor("pingView")->toPlainText(), QStringLiteral("earlier ping"));
    QCOMPARE(editor("tracertView")->toPlainText(), QStringLiteral("earlier tracert"));
    QCOMPARE(info->pingHost(), hostBefore);
    infoThread::instance()->start();
    tracertThread::instance()->start();
    waitForMarker(infoThread::instance());
    waitForMarker(tracertThread::instance());
    QCOMPARE(log->count(WND_EVENT_TYPE_GET_INFO_PING), 0);
    QCOMPARE(log->count(WND_EVENT_TYPE_GET_INFO_TRACERT), 0);
    // The stub logs are checked besides the event counts, as they would also reveal a command that
    // ran without its answer being reported.
    QVERIFY(stubs->logLines("ping").isEmpty());
    QVERIFY(stubs->logLines("traceroute").isEmpty());
    QVERIFY(!QFileInfo::exists(witness));
}

// The browser is tried before anything is probed. If it can't open the page, the earlier ping text
// stays and no ping is queued.
void TestNetInfoWnd::browserThatFailsRunsNothing()
{
    RecWorkerStop stop;
    RecBrokenBrowser browser;
    info->show();
    editor("pingView")->setPlainText(QStringLiteral("earlier ping"));
    editor("urlEdit")->setPlainText(QStringLiteral("www.pelmar.com"));
    QTest::mouseClick(button("jumpButton"), Qt::LeftButton);
    QCOMPARE(RecMessages::instance().texts(), QStringList { QString::fromUtf8("网页打开失败") });
    QCOMPARE(editor("pingView")->toPlainText(), QStringLiteral("earlier ping"));
    infoThread::instance()->start();
    waitForMarker(infoThread::instance());
    QVERIFY(stubs->logLines("ping").isEmpty());
}

void TestNetInfoWnd::periodicPingOnlyInWebsiteForm()
{
    RecWorkerStop stop;
    RecBrowser browser;
    fakeNow = 1700000000;
    // The hook is in place before the recording starts, so that the start and the later ticks are
    // measured on the same clock.
    setClockHook([this] { return fakeNow; });
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000000"));
    QVERIFY(info->durationTimer()->isActive());
    QCOMPARE(info->durationTimer()->interval(), newNetInfoWnd::kDurationIntervalMs);
    showWindow(0, QStringLiteral("www.pelmar.com"));
    infoThread::instance()->start();
    tracertThread::instance()->start();
    // This first ping comes from the jump on showing the window, not from the clock. The table
    // below counts it.
    QTRY_COMPARE_WITH_TIMEOUT(stubs->logLines("ping").size(), 1, kRecStubStartMs);

    struct tick
    {
        int second;
        int pings; // pings started so far
    };
    // Pings follow every 30 seconds of recording. At 29 s there is still just the one from the
    // jump, at 30 s the second starts, 31 s and 59 s add none, and 60 s brings the third.
    const tick website[] = { { 1, 1 }, { 29, 1 }, { 30, 2 }, { 31, 2 }, { 59, 2 }, { 60, 3 } };
    const qint64 start = fakeNow;
    for (const tick &t : website) {
        fakeNow = start + t.second;
        info->timeUpdate();
        // The tick only queues a request, so the worker must have caught up before the log is
        // counted.
        waitForMarker(infoThread::instance());
        QCOMPARE(stubs->logLines("ping").size(), t.pings);
    }
    QTRY_VERIFY_WITH_TIMEOUT(editor("pingView")->toPlainText().startsWith("stub ping #3"), kRecStubStartMs);

    // The other form never pings, however long it runs.
    session->recordForm = 1;
    // 90, 120 and 3600 are multiples of 30, so each would start a ping in the website form. The
    // count staying at 3 is thus due to the form and not to the moment chosen.
    for (int second : { 90, 120, 3600 }) {
        fakeNow = start + second;
        info->timeUpdate();
    }
    waitForMarker(infoThread::instance());
    QCOMPARE(stubs->logLines("ping").size(), 3);
}

void TestNetInfoWnd::newPingCancelsTheOlderOne()
{
    RecWorkerStop stop { { "ping", "sleep" } };
    RecBrowser browser;
    fakeNow = 1700000000;
    setClockHook([this] { return fakeNow; });
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000000"));
    showWindow(0, QStringLiteral("www.pelmar.com"));
    infoThread::instance()->start();
    // The first ping must be over before the delay file is written, so that only the second and
    // third are slow.
    QTRY_VERIFY(log->count(WND_EVENT_TYPE_GET_INFO_PING) == 1);

    // A slow ping is still running when the next round comes: its answer
    // must not arrive after (and overwrite) the newer one.
    QFile delay(stubs->logPath("ping") + ".delay");
    QVERIFY(delay.open(QIODevice::WriteOnly));
    delay.write("2");
    delay.close();
    fakeNow += 30;
    info->timeUpdate();
    // The stub logs before it sleeps, so two lines mean that the second ping is running and not
    // yet answered, which is the state the next round has to meet.
    QTRY_COMPARE_WITH_TIMEOUT(stubs->logLines("ping").size(), 2, kRecStubStartMs);
    fakeNow += 30;
    info->timeUpdate();
    // Three pings start but two answers arrive: #1 and #3. The count is taken again after the
    // marker, because a late answer of #2 would raise it to 3.
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_GET_INFO_PING) == 2, 10000);
    waitForMarker(infoThread::instance());
    QCOMPARE(log->count(WND_EVENT_TYPE_GET_INFO_PING), 2);
    QVERIFY2(editor("pingView")->toPlainText().startsWith("stub ping #3"),
        qPrintable(editor("pingView")->toPlainText()));
}

void TestNetInfoWnd::secondRecordingKeepsTheWizardsRequests()
{
    // Two website recordings in one run, with a ping that takes its time:
    // the recording window's periodic ping must neither take the second
    // wizard's requests nor the ones it posts beside the window's own pings.
    RecWorkerStop stop { { "ping", "sleep", "traceroute" } };
    RecBrowser browser;
    fakeNow = 1700000000;
    setClockHook([this] { return fakeNow; });
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000000"));
    showWindow(0, QStringLiteral("www.pelmar.com"));
    infoThread::instance()->start();
    tracertThread::instance()->start();
    QTRY_VERIFY(log->count(WND_EVENT_TYPE_GET_INFO_PING) == 1);
    QCOMPARE(info->pingHost(), QStringLiteral("www.pelmar.com"));
    info->onClickBtnStop();
    // Stopping must clear the ping host. A host left over from the first recording would make the
    // ticks of the second one ping, and so cancel, while the wizard is still working.
    QVERIFY(info->pingHost().isEmpty());

    QFile delay(stubs->logPath("ping") + ".delay");
    QVERIFY(delay.open(QIODevice::WriteOnly));
    delay.write("2");
    delay.close();
    session->checkPending = true;
    session->targetHost = QStringLiteral("www.pelmar.com");
    fakeNow += 600;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000600"));
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CHECK);
    QVERIFY(wizard->isVisible());
    wizard->showStep(6); // the ping page
    checkStep *pingPage = wizard->step(6);
    QTRY_COMPARE_WITH_TIMEOUT(stubs->logLines("ping").size(), 2, kRecStubStartMs);
    // Three ticks of 30 seconds, each of which would ping if the window had a host. They run while
    // the wizard's slow ping is under way, so a cancel not limited to the window's own requests
    // would show as a missing answer below.
    for (int i = 0; i < 3; ++i) {
        fakeNow += 30;
        info->timeUpdate();
    }
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_CHECK_GET_INFO_PING) == 1, 15000);
    QVERIFY(!pingPage->checkBox()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT) == 1, 15000);
    // No jump yet in this recording: the window had nothing to ping.
    QCOMPARE(stubs->logLines("ping").size(), 2);

    // Shown, the window pings the new target; a wizard request posted while
    // its ping runs survives the next round's cancel of that ping.
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_NET_INFO);
    QTRY_COMPARE_WITH_TIMEOUT(stubs->logLines("ping").size(), 3, kRecStubStartMs);
    // The ipconfig request now waits on the same worker behind the window's ping #3. The next tick
    // cancels #3 and queues #4; the wizard's request in between must be left alone.
    wizard->showStep(5); // the ipconfig page
    fakeNow += 30;
    info->timeUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_CHECK_GET_INFO_IPCONFIG) == 1, 15000);
    // The log has not been cleared since the first recording, so the two window pings are #1 from
    // then and #4 from now. #3 was cancelled, and #2 was the wizard's, which is answered under
    // another event.
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_GET_INFO_PING) == 2, 15000);
    waitForMarker(infoThread::instance());
    QCOMPARE(log->count(WND_EVENT_TYPE_GET_INFO_PING), 2);
    QVERIFY2(editor("pingView")->toPlainText().startsWith("stub ping #4"),
        qPrintable(editor("pingView")->toPlainText()));
    // cleanup() doesn't hide the wizard, so the one test here that shows it does so itself.
    wizard->hide();
}

// The label shows the elapsed seconds modulo one day. 90123 - 86400 = 3723, which is 1 hour, 2
// minutes and 3 seconds, hence the same text as for 3723 itself.
void TestNetInfoWnd::durationWrapsAfter24Hours_data()
{
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("start") << 0 << "00:00:00";
    QTest::newRow("a minute less a second") << 59 << "00:00:59";
    QTest::newRow("an hour and a bit") << 3723 << "01:02:03";
    QTest::newRow("last second of a day") << 86399 << "23:59:59";
    QTest::newRow("a whole day") << 86400 << "00:00:00";
    QTest::newRow("a day and an hour and a bit") << 90123 << "01:02:03";
}

void TestNetInfoWnd::durationWrapsAfter24Hours()
{
    QFETCH(int, elapsed);
    QFETCH(QString, shown);
    fakeNow = 1700000000;
    setClockHook([this] { return fakeNow; });
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000000"));
    fakeNow += elapsed;
    info->timeUpdate();
    QCOMPARE(label("durationLabel")->text(), QString::fromUtf8("录制时长：") + shown);
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    QVERIFY(!info->durationTimer()->isActive());
}

void TestNetInfoWnd::stopClearsTracertButKeepsPing()
{
    RecWorkerStop stop { { "ping", "sleep" } };
    RecBrowser browser;
    QFile delay(stubs->logPath("ping") + ".delay");
    QVERIFY(delay.open(QIODevice::WriteOnly));
    delay.write("2");
    delay.close();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1"));
    // What the wizard of this recording kept.
    session->pingText = QStringLiteral("P");
    // Set after the start of the recording, because a start empties what the session kept from the
    // one before.
    session->tracertText = QStringLiteral("T");
    showWindow(0, QStringLiteral("www.pelmar.com"));
    infoThread::instance()->start();
    QTRY_COMPARE_WITH_TIMEOUT(stubs->logLines("ping").size(), 1, kRecStubStartMs); // a ping runs now
    // Emptied so that the exact list below holds only what the click sends: first the stop, then
    // the main window.
    log->clear();

    QTest::mouseClick(button("stopButton"), Qt::LeftButton);

    QCOMPARE(log->types(), QVector<int>({ WND_EVENT_TYPE_RECORD_STOP, WND_EVENT_TYPE_SHOW_MAIN }));
    QVERIFY(!info->isVisible());
    // The two texts are treated differently on stop: tracert is dropped, while ping stays until
    // the next recording starts.
    QVERIFY(session->tracertText.isEmpty());
    QCOMPARE(session->pingText, QStringLiteral("P"));
    QVERIFY(!info->durationTimer()->isActive());
    QVERIFY(!info->refreshTimer()->isActive());
    // The running ping was cancelled: its answer never shows.
    waitForMarker(infoThread::instance());
    QCOMPARE(log->count(WND_EVENT_TYPE_GET_INFO_PING), 0);
}

void TestNetInfoWnd::collapsedAndExpandedKeepTheEditors()
{
    info->show();
    editor("urlEdit")->setPlainText(QStringLiteral("www.pelmar.com/evidence"));
    editor("pingView")->setPlainText(QStringLiteral("ping lines"));
    editor("tracertView")->setPlainText(QStringLiteral("tracert lines"));
    int logoWidth = 0;
    // The logo is found by its picture path. Its width is measured because the collapsed layout
    // puts the duration label 20 pixels to the right of it, while the expanded layout has fixed
    // positions.
    for (cImg *picture : info->findChildren<cImg *>()) {
        if (picture->imagePath() == QLatin1String("res/check/logo.png"))
            logoWidth = picture->width();
    }
    QVERIFY(logoWidth > 0);

    QTest::mouseClick(button("moreButton"), Qt::LeftButton);
    QVERIFY(!info->collapsed());
    QCOMPARE(info->contentSize(), QSize(760, 480));
    QVERIFY(button("moreButton")->isHidden());
    QVERIFY(!button("retractButton")->isHidden());
    QCOMPARE(label("durationLabel")->x(), 320);
    QCOMPARE(button("stopButton")->x(), 550);
    QVERIFY(editor("urlEdit")->isVisible());

    QTest::mouseClick(button("retractButton"), Qt::LeftButton);
    QVERIFY(info->collapsed());
    QCOMPARE(info->contentSize(), QSize(440, 80));
    QVERIFY(!button("moreButton")->isHidden());
    // In the collapsed form the stop button is set from the right edge, 10 pixels in from the 440
    // of the content width, so its place depends on its own width.
    QCOMPARE(button("stopButton")->x(), 440 - button("stopButton")->width() - 10);
    QCOMPARE(label("durationLabel")->x(), 20 + logoWidth + 20);

    QCOMPARE(editor("urlEdit")->toPlainText(), QStringLiteral("www.pelmar.com/evidence"));
    QCOMPARE(editor("pingView")->toPlainText(), QStringLiteral("ping lines"));
    QCOMPARE(editor("tracertView")->toPlainText(), QStringLiteral("tracert lines"));
    // No jump was made here, so the session takes over the address, and the host cut from it,
    // without one.
    QCOMPARE(session->targetUrl, QStringLiteral("www.pelmar.com/evidence"));
    QCOMPARE(session->targetHost, QStringLiteral("www.pelmar.com"));
}

void TestNetInfoWnd::hostsButtonStartsOneViewer()
{
    auto viewers = [] {
        int n = 0;
        for (const diagChild &child : diagChildProcesses()) {
            // Counts running viewers under any of the names, since which one opens depends on the
            // machine. Zombies are left out: a closed viewer stays in the process table until it
            // is collected.
            for (const char *name : { "gedit", "mousepad", "kate", "xed", "xmessage" })
                n += child.name == QLatin1String(name) && child.state != 'Z' ? 1 : 0;
        }
        return n;
    };
    info->show();
    QTest::mouseClick(button("hostButton"), Qt::LeftButton);
    QVERIFY(info->hostsProcess());
    QProcess *first = info->hostsProcess();
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(first->arguments().contains("/etc/hosts"));
    QCOMPARE(viewers(), 1);

    QTest::mouseClick(button("hostButton"), Qt::LeftButton);
    // The same process object, not just the same number of viewers: a second click must neither
    // start another nor replace the running one.
    QCOMPARE(info->hostsProcess(), first);
    QCOMPARE(viewers(), 1);

    // Once the user has closed it, the next click opens it again.
    first->kill();
    // Waiting here lets QProcess notice the end; until then it would still report the viewer as
    // running.
    QVERIFY(first->waitForFinished(5000));
    QTest::mouseClick(button("hostButton"), Qt::LeftButton);
    QVERIFY(info->hostsProcess());
    QCOMPARE(info->hostsProcess()->state(), QProcess::Running);
    QCOMPARE(viewers(), 1);
    // Closed here, or this viewer would stay open and be counted by later checks.
    info->hostsProcess()->kill();
    info->hostsProcess()->waitForFinished(5000);
}

void TestNetInfoWnd::processButtonStartsTaskManager()
{
    info->show();
    QTest::mouseClick(button("procButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(
        stubs->logLines("gnome-system-monitor"), QStringList { "started with 0 arguments" }, kRecStubStartMs);
}

void TestNetInfoWnd::ipconfigButtonShowsOutput()
{
    RecWorkerStop stop;
    infoThread::instance()->start();
    info->show();
    QTest::mouseClick(button("ipconfigButton"), Qt::LeftButton);
    QVERIFY(cmd->isVisible());
    // Messages shown while the output window is open belong to it, so the dialog parent moves
    // there from the information window.
    QCOMPARE(session->dialogParent, static_cast<QWidget *>(cmd));
    QTRY_VERIFY_WITH_TIMEOUT(cmd->outputView()->toPlainText().contains("127.0.0.1"), 20000);
    const QString text = cmd->outputView()->toPlainText();
    QVERIFY2(text.contains("127.0.0.1") && text.contains("DNS servers"), qPrintable(text));

    // A later one replaces the text; the close button hides the window.
    CVarList args;
    // Text travels in the argument list as UTF-8 bytes, so the test passes and compares it with
    // non-Latin characters.
    args.Add(QString::fromUtf8("以太网适配器 second").toUtf8().toStdString());
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CMD, args);
    QCOMPARE(cmd->outputView()->toPlainText(), QString::fromUtf8("以太网适配器 second"));
    QTest::mouseClick(cmd->findChild<cButton *>("closeButton"), Qt::LeftButton);
    QVERIFY(!cmd->isVisible());
}

void TestNetInfoWnd::ipconfigThatNeverEndsIsCut()
{
    RecWorkerStop stop { { "sleep" } };
    RecStubBin hung;
    // With exec the shell becomes the sleep itself, so ending the child ends the sleep and leaves
    // no orphan behind.
    hung.add("ip", "exec sleep 60");
    infoThread::instance()->start();
    info->setCommandTimeoutMs(1500);
    info->show();
    QTest::mouseClick(button("ipconfigButton"), Qt::LeftButton);
    // Put back right after the click, which works only if the request takes its time limit along
    // when it is posted. The shared window keeps the normal limit for later tests even if a check
    // below fails.
    info->setCommandTimeoutMs(kCmdTimeoutMs);
    // The command runs on the worker: the windows stay live meanwhile and
    // the output window says it is reading.
    QVERIFY(cmd->isVisible());
    QCOMPARE(cmd->outputView()->toPlainText(), QString::fromUtf8("读取中，请稍后..."));
    QVERIFY(info->durationTimer() != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(
        cmd->outputView()->toPlainText(), QStringLiteral("ipconfig/all:time out"), 20000);
    // The time-out must end the command as well as report it; a sleep still running would have
    // been merely abandoned.
    QTRY_VERIFY_WITH_TIMEOUT(!diagHasChildNamed("sleep"), 5000);
}

void TestNetInfoWnd::captureButton()
{
    NetRawServer peer;
    qputenv("PELMAR_WEB_EVIDENCE_BASE", peer.base().toUtf8());
    info->show();
    editor("urlEdit")->clear();
    QTest::mouseClick(button("capButton"), Qt::LeftButton);
    QCOMPARE(RecMessages::instance().texts(), QStringList { QString::fromUtf8("请输入域名") });
    // Nothing can signal that no request was sent, so the event loop runs for a moment to give one
    // the chance to arrive.
    QTest::qWait(200);
    QVERIFY(peer.pending.isEmpty());

    RecMessages::instance().shown.clear();
    editor("urlEdit")->setPlainText(QStringLiteral("https://www.pelmar.com/page?id=7"));
    QTest::mouseClick(button("capButton"), Qt::LeftButton);
    QTRY_COMPARE(peer.pending.size(), 1);
    const QByteArray request = peer.pending[0].request;
    QVERIFY(request.startsWith("POST /saveEvidence/s_sendWebQzRequest "));
    // The body begins after the blank line that ends the HTTP headers, hence the 4 characters
    // skipped.
    const QJsonObject body = QJsonDocument::fromJson(request.mid(request.indexOf("\r\n\r\n") + 4)).object();
    // The address is sent as Base64 over DES text. The test undoes both steps and compares the
    // plain address, so it doesn't depend on the look of the sealed form.
    const std::string sealed = base64Decode(body.value("webUrl").toString().toStdString());
    QCOMPARE(QString::fromStdString(desDecrypt(sealed, kTextCipherKey)),
        QStringLiteral("https://www.pelmar.com/page?id=7"));
    // The request is answered so that it is finished before the peer goes out of scope.
    peer.answer(0, R"({"code":0,"des":"","data":{}})");
    QTRY_VERIFY(peer.pending[0].answered);
    qunsetenv("PELMAR_WEB_EVIDENCE_BASE");
}

void TestNetInfoWnd::answersOfWrongKind_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ping") << int(WND_EVENT_TYPE_GET_INFO_PING) << "pingView" << QString();
    QTest::newRow("tracert") << int(WND_EVENT_TYPE_GET_INFO_TRACERT) << "tracertView" << QString();
    QTest::newRow("ip") << int(WND_EVENT_TYPE_GET_INFO_IP) << "ipLabel" << QString::fromUtf8("本机IP地址：");
    QTest::newRow("dns") << int(WND_EVENT_TYPE_GET_INFO_DNS) << "dnsLabel" << QString::fromUtf8("DNS地址：");
    QTest::newRow("mac") << int(WND_EVENT_TYPE_GET_INFO_MAC) << "macLabel" << QString::fromUtf8("MAC地址：");
}

// Each answer is handed straight to the hub, without a worker. Where the text is missing or of
// another kind, the getter gives an empty string, so the views turn empty and the labels keep only
// their caption.
void TestNetInfoWnd::answersOfWrongKind()
{
    QFETCH(int, event);
    QFETCH(QString, widget);
    QFETCH(QString, shown);
    auto text = [&] {
        if (auto *l = info->findChild<QLabel *>(widget))
            return l->text();
        return info->findChild<QTextEdit *>(widget)->toPlainText();
    };
    const CVarList shapes[] = {
        CVarList().Add(event).Add(7), // a number
        CVarList().Add(event), // no text at all
        CVarList().Add(event).Add("begin!2!r!nx!end"), // text that travels as a nested list
    };
    for (const CVarList &args : shapes) {
        wndMgr::instance()->onRecvTheardMsg(args);
        QCOMPARE(text(), shown);
    }
}

void TestNetInfoWnd::everyRecordingStartsEmpty()
{
    // A website recording leaves its target, a failed ping and its facts in
    // the window; the next recording, of the other form, runs no probe of any
    // target, so none of that may show in its video.
    RecWorkerStop stop;
    RecBrowser browser;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000000"));
    session->pingText = QStringLiteral("ping: www.pelmar.com: Name or service not known");
    session->tracertText = QStringLiteral("tracert of the first recording");
    showWindow(0, QStringLiteral("www.pelmar.com"));
    // No worker runs in this test, so the answers of the first recording are fed in by hand; the
    // requests queued meanwhile stay unanswered and can't fill the window again.
    wndMgr::instance()->onRecvTheardMsg(
        CVarList().Add(static_cast<int>(WND_EVENT_TYPE_GET_INFO_PING)).Add("old ping failure"));
    wndMgr::instance()->onRecvTheardMsg(
        CVarList().Add(static_cast<int>(WND_EVENT_TYPE_GET_INFO_IP)).Add("203.0.113.9"));
    info->onClickBtnStop();

    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000100"));
    session->recordForm = 1; // the wizard of the other form runs no ping or tracert
    // Sent without showWindow(), which would overwrite the session's address; that it survives is
    // checked below.
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_NET_INFO);
    QCOMPARE(editor("urlEdit")->toPlainText(), QString());
    // Stop alone keeps the ping text, and this form shows what the session holds, so an empty view
    // means that the second start cleared it.
    QCOMPARE(editor("pingView")->toPlainText(), QString());
    QCOMPARE(editor("tracertView")->toPlainText(), QString());
    QCOMPARE(label("ipLabel")->text(), QString::fromUtf8("本机IP地址："));
    QCOMPARE(info->pingHost(), QString());
    // The address of the capture page stays for a later website recording.
    QCOMPARE(session->targetUrl, QStringLiteral("www.pelmar.com"));
    info->onClickBtnStop();
}

void TestNetInfoWnd::stopClosesWhatTheRecordingOpened()
{
    // A task manager that stays open until it is closed: a real program
    // under the first candidate's name.
    RecStubBin monitor;
    // The shared stub ends at once and would leave nothing to close, so this test needs a program
    // that stays open and is found under the same name.
    QVERIFY(QFile::link(QStringLiteral("/usr/bin/xterm"), monitor.path() + "/gnome-system-monitor"));
    // Searches whole command lines (-f), since the process behind the link need not carry the
    // link's name. pgrep exits with 0 when it finds at least one match. It searches the entire
    // machine, so a task manager already open there counts too.
    auto running = [] {
        QProcess pgrep;
        pgrep.start(
            QStringLiteral("pgrep"), { QStringLiteral("-f"), QStringLiteral("gnome-system-monitor") });
        pgrep.waitForFinished(5000);
        return pgrep.exitCode() == 0;
    };
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000200"));
    info->show();
    QTest::mouseClick(button("hostButton"), Qt::LeftButton);
    QVERIFY(info->hostsProcess());
    QCOMPARE(info->hostsProcess()->state(), QProcess::Running);
    QTest::mouseClick(button("procButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(running(), kRecStubStartMs);

    info->onClickBtnStop();
    // The window may drop the process object or keep it in its ended state; either will do, as
    // long as no viewer runs on.
    QVERIFY(!info->hostsProcess() || info->hostsProcess()->state() == QProcess::NotRunning);
    QTRY_VERIFY_WITH_TIMEOUT(!running(), 10000);
}

void TestNetInfoWnd::sitsAtTheCornerInBothForms()
{
    RecWorkerStop stop;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000300"));
    showWindow(1, QString());
    // Top-right of the work area, clear of the page being recorded.
    const QRect placed = info->geometry();
    // The edge may be up to 40 pixels inside the work area but not beyond it, which leaves room
    // for a margin and the window frame.
    QVERIFY2(placed.right() <= area.right() && placed.right() >= area.right() - 40,
        qPrintable(QStringLiteral("right edge %1 of %2").arg(placed.right()).arg(area.right())));
    QVERIFY2(placed.top() >= area.top() && placed.top() <= area.top() + 40,
        qPrintable(QString::number(placed.top())));
    // Expanding keeps the corner where it is; so does collapsing after the
    // user has moved the window.
    info->onClickBtnMore();
    QVERIFY(!info->collapsed());
    // The larger form grows to the left and downwards: the top right corner is the fixed point, so
    // the left edge has to move by the difference in width.
    QCOMPARE(info->geometry().topRight(), placed.topRight());
    QVERIFY(info->width() > placed.width());
    // Moved away from the first corner, so that collapsing back to the original place instead of
    // the current one would be noticed.
    info->move(info->x() - 300, info->y() + 200);
    const QPoint moved = info->geometry().topRight();
    info->onClickBtnRetract();
    QCOMPARE(info->geometry().topRight(), moved);
    info->onClickBtnStop();
}

void TestNetInfoWnd::stopCaptionStops()
{
    RecWorkerStop stop;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add("42_3_1700000400"));
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_ENABLE_STOP);
    showWindow(1, QString());
    info->onClickBtnMore(); // the caption shows in the larger form
    const int stopsBefore = log->count(WND_EVENT_TYPE_RECORD_STOP);
    QLabel *caption = label("stopCaption");
    QVERIFY(caption && caption->isVisible());
    QTest::mouseClick(caption, Qt::LeftButton);
    // Exactly one stop more: the click on the caption must work like the button, yet not be
    // handled twice.
    QCOMPARE(log->count(WND_EVENT_TYPE_RECORD_STOP), stopsBefore + 1);
    QVERIFY(!info->isVisible());
    // Returns the shared window to its small form, in which the tests expect to find it.
    info->onClickBtnRetract();
}

// The Q_OBJECT class is declared in a source file and not in a header, so the moc output has to be
// included after it; without that the test slots could not be linked or found.
QTEST_MAIN(TestNetInfoWnd)
#include "test_net_info_wnd.moc"
