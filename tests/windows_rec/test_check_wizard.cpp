// The environment check wizard with the real workers and commands against
// loopback names: when it shows, how its pages are confirmed, what they run
// and how it hands over to the recording window.
#include "core/userMgr.h"
#include "diag/cmdProbe.h"
#include "ui/windows/check/checkSteps.h"
#include "ui/windows/check/checkWnd.h"
#include "ui/windows/netinfo/cmdWnd.h"
#include "ui/windows/netinfo/newNetInfoWnd.h"
#include "windowsRecSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTextEdit>
#include <QtTest>

namespace {

const int kMarkerEvent = 99;
const char *const kViewers[] = { "gedit", "mousepad", "kate", "xed", "xmessage" };

bool viewerRunning()
{
    for (const char *name : kViewers) {
        for (const diagChild &child : diagChildProcesses()) {
            if (child.name == QLatin1String(name) && child.state != 'Z')
                return true;
        }
    }
    return false;
}

bool shownOnPage(checkStep *page, QWidget *w)
{
    return !w->isHidden() && w->isVisibleTo(page);
}

} // namespace

class TestCheckWizard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void withoutPendingCheckShowsRecordingWindow();
    void pendingCheckShowsFirstStep_data();
    void pendingCheckShowsFirstStep();
    void nextButtonFollowsCheckBox();
    void timedStepsWaitTheirWholeTime_data();
    void timedStepsWaitTheirWholeTime();
    void websiteWalkthrough();
    void otherFormWalkthroughStartsAgain();
    void unsafeTargetHostsRunNothing_data();
    void unsafeTargetHostsRunNothing();
    void stepWaitsForAnswerThatDoesNotCome();
    void answersOfWrongKind_data();
    void answersOfWrongKind();

private:
    void confirm(checkStep *page);
    void stillLockedAt(checkStep *page, const QElapsedTimer &sinceShown, int ms);
    void waitForMarker(msgThread *worker);

    std::unique_ptr<RecStubBin> stubs;
    std::unique_ptr<RecIpEcho> echo;
    newNetInfoWnd *info = nullptr;
    checkWnd *wizard = nullptr;
    cmdWnd *cmd = nullptr;
    RecEventLog *log = nullptr;
    userMgr *session = nullptr;
};

void TestCheckWizard::initTestCase()
{
    QVERIFY2(recLinkResources(), "the pictures under res/ are missing");
    RecMessages::instance().install();
    recConnectWorkers();

    // Nothing may leave the machine: the public IP comes from a loopback echo
    // and the name-server probe from a stub; the task manager is a stub that
    // notes its start (a real one would outlive the test, being detached).
    stubs.reset(new RecStubBin);
    stubs->add("gnome-system-monitor", "echo \"started with $# arguments\" >> \"$LOG\"");
    stubs->add("nslookup", "printf 'Server:\\t\\t127.0.0.53\\nAddress:\\t127.0.0.53#53\\n'");
    echo.reset(new RecIpEcho("Current IP Address: [198.51.100.7]\n"));
    qputenv("PELMAR_IP_ECHO_URL", echo->url().toUtf8());

    session = userMgr::instance();
    const RecWindowSet windows = recRegisterWindows();
    info = windows.info;
    wizard = windows.wizard;
    cmd = windows.cmd;
    log = windows.log;
}

void TestCheckWizard::init()
{
    log->clear();
    log->probe = nullptr;
    RecMessages::instance().shown.clear();
    session->targetHost = QStringLiteral("localhost");
    session->targetUrl.clear();
    session->pingText.clear();
    session->tracertText.clear();
}

void TestCheckWizard::cleanup()
{
    wizard->hide();
    info->hide();
    info->refreshTimer()->stop();
    info->durationTimer()->stop();
    infoThread::instance()->cancel();
    tracertThread::instance()->cancel();
}

void TestCheckWizard::cleanupTestCase()
{
    recKillChildren("xmessage");
}

void TestCheckWizard::confirm(checkStep *page)
{
    QVERIFY(shownOnPage(page, page->checkBox()));
    QTest::mouseClick(page->checkBox(), Qt::LeftButton);
    QVERIFY(page->checkBox()->isChecked());
    QVERIFY(shownOnPage(page, page->nextButton()));
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
}

// The page must not be confirmable yet `ms` after its start. A machine so
// slow that the wait is already nearly over skips the look rather than
// mistake a late look for an early box.
void TestCheckWizard::stillLockedAt(checkStep *page, const QElapsedTimer &sinceShown, int ms)
{
    if (sinceShown.elapsed() < ms)
        QTest::qWait(static_cast<int>(ms - sinceShown.elapsed()));
    if (sinceShown.elapsed() < ms + 500)
        QVERIFY(page->checkBox()->isHidden());
}

void TestCheckWizard::waitForMarker(msgThread *worker)
{
    const int before = log->count(kMarkerEvent);
    worker->post(recMarkerRequest(kMarkerEvent));
    QTRY_VERIFY_WITH_TIMEOUT(log->count(kMarkerEvent) > before, 15000);
}

void TestCheckWizard::withoutPendingCheckShowsRecordingWindow()
{
    session->checkPending = false;
    session->recordForm = 1;
    checkStep8 *last = static_cast<checkStep8 *>(wizard->step(7));
    last->outputBox()->setPlainText(QStringLiteral("before"));
    QString lastPageAt19;
    bool infoShownAt19 = false;
    log->probe = [&](int type) {
        if (type == WND_EVENT_TYPE_SHOW_NET_INFO) {
            lastPageAt19 = last->outputBox()->toPlainText();
            infoShownAt19 = info->isVisible();
        }
    };

    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CHECK);

    QVERIFY(info->isVisible());
    QVERIFY(!wizard->isVisible());
    QCOMPARE(session->dialogParent, static_cast<QWidget *>(info));
    // 19 goes out (and the recording window is up) before the pages see 20.
    QCOMPARE(log->types(), QVector<int>({ WND_EVENT_TYPE_SHOW_NET_INFO, WND_EVENT_TYPE_SHOW_CHECK }));
    QVERIFY(infoShownAt19);
    QCOMPARE(lastPageAt19, QStringLiteral("before"));
    QCOMPARE(last->outputBox()->toPlainText(), QString::fromUtf8("tracert命令较为耗时，读取中，请稍后..."));
}

void TestCheckWizard::pendingCheckShowsFirstStep_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("tracerts");
    QTest::newRow("website") << 0 << 1;
    QTest::newRow("other") << 1 << 0;
}

void TestCheckWizard::pendingCheckShowsFirstStep()
{
    QFETCH(int, form);
    QFETCH(int, tracerts);
    RecWorkerStop stop { { "traceroute" } };
    session->recordForm = form;
    session->checkPending = true;

    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CHECK);

    QVERIFY(wizard->isVisible());
    QVERIFY(!info->isVisible());
    QVERIFY(!session->checkPending);
    QCOMPARE(session->dialogParent, static_cast<QWidget *>(wizard));
    QCOMPARE(wizard->currentIndex(), 0);
    for (int i = 0; i < wizard->stepCount(); ++i)
        QCOMPARE(wizard->step(i)->isVisibleTo(wizard), i == 0);
    QCOMPARE(log->count(WND_EVENT_TYPE_SHOW_NET_INFO), 0);
    QCOMPARE(wizard->activeStepCount(), form == 0 ? 8 : 6);

    // Whatever the wizard posted to the tracert worker is answered before the
    // marker that follows it.
    tracertThread::instance()->start();
    waitForMarker(tracertThread::instance());
    QCOMPARE(log->count(WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT), tracerts);
    if (tracerts) {
        const CVarList answer = log->events[log->indexOf(WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT)].args;
        QVERIFY2(QString::fromStdString(answer.GetStringValue(1)).contains("127.0.0.1"),
            answer.GetStringValue(1).c_str());
    }

    // A failed push hides the wizard wherever it stands.
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_CHECK);
    QVERIFY(!wizard->isVisible());
}

void TestCheckWizard::nextButtonFollowsCheckBox()
{
    for (int i = 0; i < wizard->stepCount(); ++i) {
        checkStep *page = wizard->step(i);
        page->checkBox()->show();
        page->checkBox()->setChecked(true);
        QVERIFY2(!page->nextButton()->isHidden(), qPrintable(QString::number(i + 1)));
        page->checkBox()->setChecked(false);
        QVERIFY2(page->nextButton()->isHidden(), qPrintable(QString::number(i + 1)));
    }
    // Showing a page again clears its box (pages that start nothing).
    for (int i : { 0, 2, 3, 7 }) {
        checkStep *page = wizard->step(i);
        page->checkBox()->setChecked(true);
        page->show();
        QVERIFY(!page->checkBox()->isChecked());
        QVERIFY(page->nextButton()->isHidden());
    }
}

void TestCheckWizard::timedStepsWaitTheirWholeTime_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("task manager") << 1 << checkStep2::kWaitSeconds * 1000;
    QTest::newRow("hosts file") << 4 << checkStep5::kWaitSeconds * 1000;
}

// The page is looked at every 50 ms, the tick called by hand as well, so a
// wait counted in whole seconds of the wall clock (which may turn just after
// the start) shows the box up to a second early and fails here.
void TestCheckWizard::timedStepsWaitTheirWholeTime()
{
    QFETCH(int, index);
    QFETCH(int, waitMs);
    RecWorkerStop stop { { "xmessage" } };
    checkStep *page = wizard->step(index);
    QElapsedTimer beforeShow; // never shorter than the page's own wait
    beforeShow.start();
    page->show();
    QVERIFY(page->checkBox()->isHidden());
    while (page->checkBox()->isHidden() && beforeShow.elapsed() < waitMs + 3000) {
        QTest::qWait(50);
        QMetaObject::invokeMethod(page, "timeUpdate");
    }
    QVERIFY2(!page->checkBox()->isHidden(), "the wait never ended");
    QVERIFY2(beforeShow.elapsed() >= waitMs, qPrintable(QString::number(beforeShow.elapsed())));
    QVERIFY(!page->checkBox()->isChecked());
}

void TestCheckWizard::websiteWalkthrough()
{
    RecWorkerStop stop { { "ping", "traceroute", "xmessage" } };
    stubs->clearLog("gnome-system-monitor");
    session->recordForm = 0;
    session->checkPending = true;
    int pageAtTracert = -1;
    bool lastPageReadyAtTracert = false;
    log->probe = [&](int type) {
        if (type == WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT) {
            pageAtTracert = wizard->currentIndex();
            lastPageReadyAtTracert = !wizard->step(7)->checkBox()->isHidden();
        }
    };
    // What each page showed and when it was confirmed, for the manifest.
    QList<QJsonObject> checks;
    checkWnd::setCheckSink([&checks](const QJsonObject &check) { checks << check; });
    // The tracert worker starts only at step 3, so its answer lands there.
    infoThread::instance()->start();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CHECK);
    QVERIFY(QTest::qWaitForWindowExposed(wizard));

    // 1: introduction.
    confirm(wizard->step(0));
    QElapsedTimer sinceShown; // started just after the page's start action
    sinceShown.start();
    QCOMPARE(wizard->currentIndex(), 1);

    // 2: the task manager opens; confirmable after 3 s.
    checkStep *taskPage = wizard->step(1);
    QTRY_COMPARE_WITH_TIMEOUT(stubs->logLines("gnome-system-monitor"),
        QStringList({ "started with 0 arguments" }), kRecStubStartMs);
    QVERIFY(taskPage->checkBox()->isHidden());
    stillLockedAt(taskPage, sinceShown, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!taskPage->checkBox()->isHidden(), 4000);
    QVERIFY(!taskPage->checkBox()->isChecked());
    confirm(taskPage);

    // 3: the tracert posted when the wizard showed is answered here and fills
    // the last page before it is reached.
    QCOMPARE(wizard->currentIndex(), 2);
    tracertThread::instance()->start();
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT) == 1, 30000);
    QCOMPARE(pageAtTracert, 2);
    QVERIFY(lastPageReadyAtTracert);
    auto *tracePage = static_cast<checkStep8 *>(wizard->step(7));
    QVERIFY2(tracePage->outputBox()->toPlainText().contains("127.0.0.1"),
        qPrintable(tracePage->outputBox()->toPlainText()));
    QCOMPARE(session->tracertText, tracePage->outputBox()->toPlainText());
    confirm(wizard->step(2));

    // 4: hosts file instructions.
    confirm(wizard->step(3));
    sinceShown.restart();

    // 5: the hosts file is shown for 5 s, then its viewer is closed.
    auto *hostsPage = static_cast<checkStep5 *>(wizard->step(4));
    QVERIFY(hostsPage->viewer() != nullptr);
    QVERIFY(viewerRunning());
    QVERIFY(hostsPage->checkBox()->isHidden());
    stillLockedAt(hostsPage, sinceShown, 4000);
    QVERIFY(viewerRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!hostsPage->checkBox()->isHidden(), 4000);
    QVERIFY(hostsPage->viewer() == nullptr);
    QVERIFY(!viewerRunning());
    confirm(hostsPage);

    // 6: ipconfig; confirmable once its answer is there.
    auto *ipPage = static_cast<checkStep6 *>(wizard->step(5));
    QCOMPARE(ipPage->outputBox()->toPlainText(), QString::fromUtf8("读取中，请稍后..."));
    QVERIFY(ipPage->checkBox()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_CHECK_GET_INFO_IPCONFIG) == 1, 20000);
    QVERIFY(ipPage->outputBox()->toPlainText().contains("127.0.0.1"));
    QVERIFY(ipPage->outputBox()->toPlainText().contains("DNS servers"));
    confirm(ipPage);

    // 7: ten pings of the target host.
    auto *pingPage = static_cast<checkStep7 *>(wizard->step(6));
    QCOMPARE(pingPage->outputBox()->toPlainText(), QString::fromUtf8("读取中，请稍后..."));
    QVERIFY(pingPage->checkBox()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_CHECK_GET_INFO_PING) == 1, 30000);
    QVERIFY2(pingPage->outputBox()->toPlainText().contains("10 packets transmitted"),
        qPrintable(pingPage->outputBox()->toPlainText()));
    QCOMPARE(session->pingText, pingPage->outputBox()->toPlainText());
    confirm(pingPage);

    // 8: already answered, cleared check box; the last next hands over.
    QCOMPARE(wizard->currentIndex(), 7);
    QVERIFY(!tracePage->checkBox()->isChecked());
    QVERIFY(tracePage->nextButton()->isHidden());
    confirm(tracePage);
    QVERIFY(!wizard->isVisible());
    QCOMPARE(log->count(WND_EVENT_TYPE_SHOW_NET_INFO), 1);
    QVERIFY(info->isVisible());

    checkWnd::setCheckSink(nullptr);
    QCOMPARE(checks.size(), 8);
    QDateTime before;
    for (int i = 0; i < checks.size(); ++i) {
        QCOMPARE(checks[i].value("page").toInt(), i + 1);
        const QDateTime at
            = QDateTime::fromString(checks[i].value("confirmedUtc").toString(), Qt::ISODateWithMs);
        QVERIFY(at.isValid() && (!before.isValid() || at >= before));
        before = at;
    }
    QFile hosts(hostsFilePath());
    QVERIFY(hosts.open(QIODevice::ReadOnly));
    const QByteArray hostsBytes = hosts.readAll();
    QCOMPARE(checks[4].value("hostsSha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash(hostsBytes, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(checks[4].value("hostsText").toString(), QString::fromLocal8Bit(hostsBytes));
    QVERIFY(checks[5].value("output").toString().contains("DNS servers"));
    QCOMPARE(checks[6].value("output").toString(), session->pingText);
    QCOMPARE(checks[7].value("output").toString(), session->tracertText);
}

void TestCheckWizard::otherFormWalkthroughStartsAgain()
{
    RecWorkerStop stop { { "xmessage" } };
    session->recordForm = 1;
    session->checkPending = true;
    infoThread::instance()->start();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CHECK);

    QCOMPARE(wizard->currentIndex(), 0);
    QVERIFY(!wizard->step(0)->checkBox()->isChecked());
    for (int i = 0; i < 6; ++i) {
        checkStep *page = wizard->step(i);
        QCOMPARE(wizard->currentIndex(), i);
        if (i == 5) {
            // The wait text again while ipconfig runs anew.
            QCOMPARE(static_cast<checkStep6 *>(page)->outputBox()->toPlainText(),
                QString::fromUtf8("读取中，请稍后..."));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!page->checkBox()->isHidden(), 20000);
        confirm(page);
    }
    QVERIFY(!wizard->isVisible());
    QCOMPARE(log->count(WND_EVENT_TYPE_SHOW_NET_INFO), 1);
    QVERIFY(!wizard->step(6)->isVisibleTo(wizard));

    // No tracert was posted for this form.
    tracertThread::instance()->start();
    waitForMarker(tracertThread::instance());
    QCOMPARE(log->count(WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT), 0);
}

void TestCheckWizard::unsafeTargetHostsRunNothing_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("spaces and a second command") << "localhost; touch %1";
    QTest::newRow("command substitution") << "$(touch %1)";
    QTest::newRow("separator without spaces") << "localhost;touch${IFS}%1";
    QTest::newRow("back quotes") << "`touch${IFS}%1`";
    QTest::newRow("option instead of host") << "-f";
}

void TestCheckWizard::unsafeTargetHostsRunNothing()
{
    QFETCH(QString, host);
    RecWorkerStop stop { { "ping" } };
    const QString witness = QDir::current().absoluteFilePath("witness");
    session->targetHost = host.arg(witness);
    auto *pingPage = static_cast<checkStep7 *>(wizard->step(6));
    infoThread::instance()->start();

    pingPage->show();
    QTRY_VERIFY_WITH_TIMEOUT(log->count(WND_EVENT_TYPE_CHECK_GET_INFO_PING) == 1, 20000);

    QVERIFY(!QFileInfo::exists(witness));
    // The step got an answer (what ping or the command check said) and can
    // be left; nothing else ran.
    QVERIFY(pingPage->outputBox()->toPlainText() != QString::fromUtf8("读取中，请稍后..."));
    QVERIFY(!pingPage->checkBox()->isHidden());
    QVERIFY(!diagHasChildNamed("touch"));
}

void TestCheckWizard::stepWaitsForAnswerThatDoesNotCome()
{
    // ipconfig that never ends: the step stays locked while it runs.
    RecStubBin hung;
    hung.add("ip", "echo \"$*\" >> \"$LOG\"; exec sleep 60");
    RecWorkerStop stop { { "ip", "sleep" } };
    auto *ipPage = static_cast<checkStep6 *>(wizard->step(5));
    infoThread::instance()->start();
    ipPage->show();
    // The stub says itself that it runs: a busy machine may take a while.
    QTRY_COMPARE_WITH_TIMEOUT(hung.logLines("ip"), QStringList { "addr show" }, kRecStubStartMs);
    QTest::qWait(1500);
    QVERIFY(ipPage->checkBox()->isHidden());
    QCOMPARE(ipPage->outputBox()->toPlainText(), QString::fromUtf8("读取中，请稍后..."));
    QCOMPARE(log->count(WND_EVENT_TYPE_CHECK_GET_INFO_IPCONFIG), 0);
}

void TestCheckWizard::answersOfWrongKind_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("shape");
    const int events[] = { WND_EVENT_TYPE_CHECK_GET_INFO_IPCONFIG, WND_EVENT_TYPE_CHECK_GET_INFO_PING,
        WND_EVENT_TYPE_CHECK_GET_INFO_TRACERT };
    for (int event : events) {
        QTest::addRow("%d, number instead of text", event) << event << 0;
        QTest::addRow("%d, text at index 0 only", event) << event << 1;
        QTest::addRow("%d, nested list", event) << event << 2;
    }
}

void TestCheckWizard::answersOfWrongKind()
{
    QFETCH(int, event);
    QFETCH(int, shape);
    const int page = event == WND_EVENT_TYPE_CHECK_GET_INFO_IPCONFIG ? 5
        : event == WND_EVENT_TYPE_CHECK_GET_INFO_PING                ? 6
                                                                     : 7;
    auto *box = wizard->step(page)->findChild<QTextEdit *>("outputBox");
    QVERIFY(box);
    box->setPlainText(QStringLiteral("earlier"));

    wndMgr *hub = wndMgr::instance();
    CVarList args;
    if (shape == 0) {
        args.Add(event).Add(7);
        hub->onRecvTheardMsg(args);
    } else if (shape == 1) {
        // Sent directly, with the text where a direct event would carry it.
        args.Add("no index one");
        hub->sendEvent(static_cast<WND_EVENT_TYPE>(event), args);
    } else {
        // A text ending in the list's end mark travels as a nested list.
        args.Add(event).Add("begin!2!r!nx!end");
        hub->onRecvTheardMsg(args);
    }
    // The getters' empty text replaces the box; nothing else happens.
    QCOMPARE(box->toPlainText(), QString());

    // A worker message without an event number reaches nobody.
    box->setPlainText(QStringLiteral("earlier"));
    CVarList untyped;
    untyped.Add("27").Add("text");
    hub->onRecvTheardMsg(untyped);
    QCOMPARE(box->toPlainText(), QStringLiteral("earlier"));
}

QTEST_MAIN(TestCheckWizard)
#include "test_check_wizard.moc"
