// The recording window's health line and notices, driven by the pipeline's
// health event (38), its final report (39) and a fake reading of the writer,
// and the commit window's question for a recording whose live upload broke,
// in this run or in an earlier one (from the manifest on disk).
#include "core/dirMgr.h"
#include "core/userMgr.h"
#include "core/wndEvent.h"
#include "ui/widgets/cEditBox.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/netinfo/uploadHealthLine.h"
#include "ui/windows/record/commitWnd.h"
#include "windowsRecSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextEdit>
#include <QtTest>

namespace {

const QString kUploadBroken = QString::fromUtf8("直播上传中断，本地录像继续保存");
const QString kLocalFailed = QString::fromUtf8("本地录像保存失败，直播上传继续");

CVarList healthEvent(int upload, bool localFailed)
{
    CVarList args;
    args.Add(static_cast<int>(WND_EVENT_TYPE_PUSH_HEALTH)).Add(upload).Add(localFailed ? 1 : 0);
    return args;
}

// The report with the writer's own figures: bytes a second and the capture
// time of the last packet the server accepted.
CVarList healthEvent(int upload, bool localFailed, int bytesPerSecond, int lastAcceptedMs)
{
    CVarList args = healthEvent(upload, localFailed);
    args.Add(bytesPerSecond).Add(lastAcceptedMs);
    return args;
}

CVarList endedEvent(const char *name, int upload, int breakMs, bool manifestWritten = true,
    const QString &manifestPath = QString())
{
    CVarList args;
    args.Add(static_cast<int>(WND_EVENT_TYPE_PUSH_ENDED))
        .Add(name)
        .Add(upload)
        .Add(breakMs)
        .Add(0)
        .Add(manifestWritten ? 1 : 0)
        .Add(manifestPath.toUtf8().toStdString());
    return args;
}

// A manifest as a recording of an earlier run left it beside its copy.
void writeManifest(const QString &name, const QByteArray &upload)
{
    QDir().mkpath(dirMgr::instance()->getVideoDir());
    QFile file(dirMgr::instance()->getVideoDir() + "/" + name + ".json");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"format\": \"pelmar-evidence-manifest\", \"videoName\": \"" + name.toLatin1()
        + "\", \"upload\": " + upload + "}");
}

} // namespace

class TestPushHealth : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void line_data();
    void line();
    void rateFromBytesPerSecond();
    void noticesOnceEachWithoutBlocking();
    void stopTellsWhatReachedTheService();
    void nothingAfterTheStop();
    void drainThatLeftPacketsIsABreak();
    void pushThatNeverOpenedIsNotABreakNotice();
    void windowTextsGoToTheManifest();
    void stopSaysWhenTheTimestampIsPending_data();
    void stopSaysWhenTheTimestampIsPending();
    void commitAsksWhenTheUploadBroke_data();
    void commitAsksWhenTheUploadBroke();

private:
    QStringList notices() const
    {
        QStringList out;
        for (QMessageBox *box : info->findChildren<QMessageBox *>(QStringLiteral("healthNotice")))
            out << box->text();
        return out;
    }
    // The boxes told after a stop, over the window the user is left with.
    QStringList stopNotices() const
    {
        QStringList out;
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->objectName() == QLatin1String("stopNotice"))
                out << box->text();
        }
        return out;
    }
    void clearStopNotices()
    {
        for (QWidget *widget : QApplication::allWidgets()) {
            if (qobject_cast<QMessageBox *>(widget) && widget->objectName() == QLatin1String("stopNotice"))
                widget->deleteLater();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Which parts of the line are alarms (white on red): the upload's, the
    // local copy's.
    QVector<bool> redParts() const
    {
        return { info->healthLine()->uploadAlarm(), info->healthLine()->localAlarm() };
    }
    void startRecording(const char *name)
    {
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, CVarList().Add(name));
    }

    newNetInfoWnd *info = nullptr;
    commitWnd *commit = nullptr;
    qint64 fakeNow = 1000;
    newNetInfoWnd::pushHealth reading;
};

void TestPushHealth::initTestCase()
{
    QVERIFY2(recLinkResources(), "the pictures under res/ are missing");
    RecMessages::instance().install();
    netMgr::instance()->init();
    dirMgr::instance()->init();
    info = recRegisterWindows().info;
    commit = new commitWnd(nullptr);
    wndMgr::instance()->addWnd(commit);
}

void TestPushHealth::init()
{
    fakeNow = 1000;
    setClockHook([this] { return fakeNow; });
    reading = newNetInfoWnd::pushHealth();
    newNetInfoWnd::setHealthSource([this] { return reading; });
    RecMessages::instance().shown.clear();
    evidenceRoom::instance()->clear();
    clearStopNotices();
}

void TestPushHealth::cleanup()
{
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    QCoreApplication::processEvents(); // a stop notice is put up from the event loop
    clearStopNotices();
    qDeleteAll(info->findChildren<QMessageBox *>(QStringLiteral("healthNotice")));
    setQuestionHook(nullptr);
    setClockHook(nullptr);
    newNetInfoWnd::setHealthSource(nullptr);
    info->durationTimer()->stop();
}

void TestPushHealth::line_data()
{
    QTest::addColumn<QVector<int>>("events"); // upload state, local failed; pairs in order
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<bool>>("red");
    QTest::newRow("healthy") << QVector<int> { 0, 0 } << QString::fromUtf8("上传正常　本地录像正常")
                             << QVector<bool> { false, false };
    QTest::newRow("stalled") << QVector<int> { 1, 0 } << QString::fromUtf8("上传停滞　本地录像正常")
                             << QVector<bool> { false, false };
    QTest::newRow("stalled, then going again")
        << QVector<int> { 1, 0, 0, 0 } << QString::fromUtf8("上传正常　本地录像正常")
        << QVector<bool> { false, false };
    QTest::newRow("connecting") << QVector<int> { 3, 0 } << QString::fromUtf8("连接中　本地录像正常")
                                << QVector<bool> { false, false };
    QTest::newRow("broken") << QVector<int> { 2, 0 } << QString::fromUtf8("上传中断　本地录像正常")
                            << QVector<bool> { true, false };
    // The writer sends nothing after a break: a later report cannot mend it.
    QTest::newRow("broken stays broken")
        << QVector<int> { 1, 0, 2, 0, 0, 0 } << QString::fromUtf8("上传中断　本地录像正常")
        << QVector<bool> { true, false };
    QTest::newRow("local copy failed")
        << QVector<int> { 0, 1, 0, 0 } << QString::fromUtf8("上传正常　本地录像失败")
        << QVector<bool> { false, true };
    QTest::newRow("both") << QVector<int> { 2, 1 } << QString::fromUtf8("上传中断　本地录像失败")
                          << QVector<bool> { true, true };
}

void TestPushHealth::line()
{
    QFETCH(QVector<int>, events);
    QFETCH(QString, text);
    QFETCH(QVector<bool>, red);
    newNetInfoWnd::setHealthSource(nullptr); // no rate
    startRecording("42_3_1000");
    for (int i = 0; i + 1 < events.size(); i += 2)
        wndMgr::instance()->onRecvTheardMsg(healthEvent(events[i], events[i + 1] != 0));
    QCOMPARE(info->healthText(), text);
    QCOMPARE(redParts(), red);
    // The next recording starts afresh: connecting, nothing of the last one.
    startRecording("42_3_1001");
    QCOMPARE(info->healthText(), QString::fromUtf8("连接中　本地录像正常"));
    QCOMPARE(redParts(), (QVector<bool> { false, false }));
}

void TestPushHealth::rateFromBytesPerSecond()
{
    startRecording("42_3_1000");
    QCOMPARE(info->healthText(), QString::fromUtf8("连接中　本地录像正常"));
    wndMgr::instance()->onRecvTheardMsg(healthEvent(0, false));
    QVERIFY(info->durationTimer()->isActive());
    QCOMPARE(info->durationTimer()->interval(), newNetInfoWnd::kDurationIntervalMs);
    reading.bytesWritten = 100000;
    fakeNow += 1;
    info->timeUpdate();
    reading.bytesWritten += 250000; // 2 Mbit in the next second
    fakeNow += 1;
    info->timeUpdate();
    QCOMPARE(info->healthText(), QString::fromUtf8("上传正常 · 2.0 Mbit/s　本地录像正常"));
    wndMgr::instance()->onRecvTheardMsg(healthEvent(1, false));
    QCOMPARE(info->healthText(), QString::fromUtf8("上传停滞　本地录像正常"));
    // The duration timer's own tick redraws the line as well.
    wndMgr::instance()->onRecvTheardMsg(healthEvent(0, false));
    reading.bytesWritten += 62500;
    QTRY_COMPARE_WITH_TIMEOUT(
        info->healthText(), QString::fromUtf8("上传正常 · 0.5 Mbit/s　本地录像正常"), 5000);
    // Reports with the writer's own rate take the place of the reading.
    wndMgr::instance()->onRecvTheardMsg(healthEvent(0, false, 375000, 9000));
    QCOMPARE(info->healthText(), QString::fromUtf8("上传正常 · 3.0 Mbit/s　本地录像正常"));
    reading.bytesWritten += 62500;
    fakeNow += 1;
    info->timeUpdate();
    QCOMPARE(info->healthText(), QString::fromUtf8("上传正常 · 3.0 Mbit/s　本地录像正常"));
}

void TestPushHealth::noticesOnceEachWithoutBlocking()
{
    info->show();
    startRecording("42_3_1000");
    wndMgr::instance()->onRecvTheardMsg(healthEvent(1, false));
    QVERIFY(notices().isEmpty()); // a stall is only shown in the line
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, false));
    QCOMPARE(notices(), QStringList { kUploadBroken });
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, true));
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, true));
    QCOMPARE(notices().size(), 2);
    QVERIFY(notices().contains(kLocalFailed));
    for (QMessageBox *box : info->findChildren<QMessageBox *>(QStringLiteral("healthNotice"))) {
        QTRY_VERIFY(box->isVisible());
        QVERIFY(!box->isModal());
        QCOMPARE(box->windowTitle(), QString::fromUtf8("信息"));
    }
    // Nothing waits on the notices: the recording window goes on counting and
    // its stop button still answers.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(info->durationTimer()->isActive());
    QVERIFY(RecMessages::instance().shown.isEmpty());
    info->hide();
}

void TestPushHealth::stopTellsWhatReachedTheService()
{
    QWidget mainWindow;
    userMgr::instance()->dialogParent = &mainWindow;
    startRecording("42_3_1000");
    fakeNow += 12;
    // The server accepted the recording up to 10.4 s of capture time.
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, false, 0, 10400));
    QCOMPARE(info->uploadBreakSeconds(), qint64(10));
    QCOMPARE(evidenceRoom::instance()->uploadOf(QStringLiteral("42_3_1000.flv")).keptMs, qint64(10400));
    qDeleteAll(info->findChildren<QMessageBox *>(QStringLiteral("healthNotice")));

    fakeNow += 20;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    const QString told = QString::fromUtf8("直播上传在 00:00:10 中断，服务器上的证据只到此时");
    // Told over the window the user is left with, not under it.
    QTRY_COMPARE(stopNotices(), QStringList { told });
    QMessageBox *box = mainWindow.findChild<QMessageBox *>(QStringLiteral("stopNotice"));
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    // The final report of the same break tells nothing new.
    wndMgr::instance()->onRecvTheardMsg(endedEvent("42_3_1000", 2, 10400));
    QTest::qWait(50);
    QCOMPARE(stopNotices(), QStringList { told });
    clearStopNotices();

    // An upload that broke before anything went out kept nothing.
    startRecording("42_3_1040");
    fakeNow += 7;
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, false, -1, -1));
    QCOMPARE(evidenceRoom::instance()->uploadOf(QStringLiteral("42_3_1040")).keptMs, qint64(0));
    userMgr::instance()->dialogParent = nullptr;
}

void TestPushHealth::nothingAfterTheStop()
{
    // A healthy recording ends without a word; what the closing push reports
    // after the stop in its health line tells the user nothing either.
    startRecording("42_3_1000");
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    wndMgr::instance()->onRecvTheardMsg(healthEvent(2, true, 0, 5000));
    wndMgr::instance()->onRecvTheardMsg(endedEvent("42_3_1000", 0, -1));
    QTest::qWait(50);
    QVERIFY(notices().isEmpty());
    QVERIFY(stopNotices().isEmpty());
    QVERIFY(!evidenceRoom::instance()->uploadOf(QStringLiteral("42_3_1000")).broken);
}

void TestPushHealth::drainThatLeftPacketsIsABreak()
{
    // Stopped while the upload stalled: what the server had not taken by the
    // end of the drain is missing there. The final report says so, and the
    // user is told, once, after the stop.
    QWidget mainWindow;
    userMgr::instance()->dialogParent = &mainWindow;
    startRecording("42_3_1000");
    wndMgr::instance()->onRecvTheardMsg(healthEvent(1, false, 0, 54700));
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    QTest::qWait(50);
    QVERIFY(stopNotices().isEmpty());
    wndMgr::instance()->onRecvTheardMsg(endedEvent("42_3_1000", 2, 54700));
    QTRY_COMPARE(
        stopNotices(), QStringList { QString::fromUtf8("直播上传在 00:00:54 中断，服务器上的证据只到此时") });
    QCOMPARE(evidenceRoom::instance()->uploadOf(QStringLiteral("42_3_1000")).keptMs, qint64(54700));
    // Another recording's report is not this one's.
    clearStopNotices();
    wndMgr::instance()->onRecvTheardMsg(endedEvent("42_3_0999", 2, 1000));
    QTest::qWait(50);
    QVERIFY(stopNotices().isEmpty());
    userMgr::instance()->dialogParent = nullptr;
}

void TestPushHealth::pushThatNeverOpenedIsNotABreakNotice()
{
    // The live server was never reached: the main window says the push could
    // not be created; the recording window adds no break notice of its own,
    // though the record knows the service has none of it.
    QWidget mainWindow;
    userMgr::instance()->dialogParent = &mainWindow;
    startRecording("42_3_1000");
    CVarList failed;
    failed.Add(static_cast<int>(WND_EVENT_TYPE_PUSH_CREATE_FAILED));
    wndMgr::instance()->onRecvTheardMsg(failed);
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    wndMgr::instance()->onRecvTheardMsg(endedEvent("42_3_1000", 2, 0));
    QTest::qWait(50);
    QVERIFY(stopNotices().isEmpty());
    QVERIFY(notices().isEmpty());
    const evidenceRoom::uploadOutcome upload
        = evidenceRoom::instance()->uploadOf(QStringLiteral("42_3_1000"));
    QVERIFY(upload.broken && upload.neverConnected);
    QCOMPARE(upload.keptMs, qint64(0));
    userMgr::instance()->dialogParent = nullptr;
}

void TestPushHealth::stopSaysWhenTheTimestampIsPending_data()
{
    QTest::addColumn<QString>("stampedManifest"); // the manifest the result is about
    QTest::addColumn<int>("stamped");
    QTest::addColumn<bool>("told");
    const QString own = QStringLiteral("/videos/42_3_1000.json");
    QTest::newRow("pending") << own << 0 << true;
    QTest::newRow("stamped") << own << 1 << false;
    QTest::newRow("another recording's pending") << QStringLiteral("/videos/42_3_0999.json") << 0 << false;
}

void TestPushHealth::stopSaysWhenTheTimestampIsPending()
{
    // The manifest the recording left goes to be stamped; when the authority
    // cannot stamp it, the stop says the time stamp is pending.
    QFETCH(QString, stampedManifest);
    QFETCH(int, stamped);
    QFETCH(bool, told);
    QWidget mainWindow;
    userMgr::instance()->dialogParent = &mainWindow;
    QStringList toStamp;
    evidenceRoom::instance()->setManifestSink([&toStamp](const QString &path) { toStamp << path; });
    const QString manifest = QStringLiteral("/videos/42_3_1000.json");
    startRecording("42_3_1000");
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    wndMgr::instance()->onRecvTheardMsg(endedEvent("42_3_1000", 0, -1, true, manifest));
    QCOMPARE(toStamp, QStringList { manifest });
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_TIMESTAMP,
        CVarList().Add(stampedManifest.toStdString()).Add(stamped).Add("the authority cannot be reached"));
    if (told) {
        QTRY_COMPARE(stopNotices(),
            QStringList { QString::fromUtf8("可信时间戳暂未取得（时间戳服务不可用），证据清单已保存，"
                                            "下次启动客户端时将自动重试") });
    } else {
        QTest::qWait(50);
        QVERIFY(stopNotices().isEmpty());
    }
    evidenceRoom::instance()->setManifestSink(nullptr);
    userMgr::instance()->dialogParent = nullptr;
}

void TestPushHealth::windowTextsGoToTheManifest()
{
    // What the recording window shows of the network facts and probes is
    // what its manifest records; the addresses as shown, trimmed.
    QList<QPair<int, QString>> got;
    evidenceRoom::instance()->setWindowTextSink([&](int event, const QString &text) {
        got.append({ event, text });
    });
    const struct
    {
        WND_EVENT_TYPE event;
        const char *text;
        const char *kept;
    } answers[] = {
        { WND_EVENT_TYPE_GET_INFO_IP, " 198.51.100.7\n", "198.51.100.7" },
        { WND_EVENT_TYPE_GET_INFO_DNS, "127.0.0.53 ", "127.0.0.53" },
        { WND_EVENT_TYPE_GET_INFO_PING, "PING x\n", "PING x\n" },
        { WND_EVENT_TYPE_GET_INFO_TRACERT, " hop 1\n", " hop 1\n" },
        // A failed probe: the manifest keeps the output as printed and
        // finds the reason itself; the window shows the reason beside it.
        { WND_EVENT_TYPE_GET_INFO_PING, "ping: x.invalid: Name or service not known\n",
            "ping: x.invalid: Name or service not known\n" },
        { WND_EVENT_TYPE_GET_INFO_MAC, "00:11:22:33:44:55", nullptr }, // not a text of the manifest's
    };
    QList<QPair<int, QString>> want;
    for (const auto &a : answers) {
        wndMgr::instance()->onRecvTheardMsg(CVarList().Add(static_cast<int>(a.event)).Add(a.text));
        if (a.kept)
            want.append({ static_cast<int>(a.event), QString::fromUtf8(a.kept) });
    }
    evidenceRoom::instance()->setWindowTextSink(nullptr);
    QCOMPARE(got, want);
    QCOMPARE(info->findChild<QTextEdit *>(QStringLiteral("pingView"))->toPlainText(),
        QString::fromUtf8("ping: x.invalid: Name or service not known\n\n说明：无法解析目标域名：DNS "
                          "没有给出该主机的地址（域名错误、DNS 服务器不可用或本机未联网）"));
}

void TestPushHealth::commitAsksWhenTheUploadBroke_data()
{
    QTest::addColumn<QString>("source"); // what knows of the break: "run", "manifest" or ""
    QTest::addColumn<QByteArray>("upload"); // the manifest's "upload" member
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question"); // empty: none asked
    QTest::addColumn<bool>("committed");
    const QString at75
        = QString::fromUtf8("这段录像的直播上传在 00:01:15 中断，服务器上的证据只到此时。仍要提交存证吗？");
    QTest::newRow("upload whole: no question") << "" << QByteArray() << false << QString() << true;
    QTest::newRow("broke in this run, the user goes on") << "run" << QByteArray() << true << at75 << true;
    QTest::newRow("broke in this run, the user declines") << "run" << QByteArray() << false << at75 << false;
    // A recording of an earlier run of the program: its manifest is all that
    // is left of what happened.
    QTest::newRow("manifest says broken")
        << "manifest" << QByteArray("{\"state\": \"broken\", \"breakMs\": 75000}") << false << at75 << false;
    QTest::newRow("manifest says broken, time unknown")
        << "manifest" << QByteArray("{\"state\": \"broken\"}") << true
        << QString::fromUtf8("这段录像的直播上传中断过，服务器上的证据不完整。仍要提交存证吗？") << true;
    QTest::newRow("manifest says healthy")
        << "manifest" << QByteArray("{\"state\": \"healthy\"}") << false << QString() << true;
    QTest::newRow("manifest unreadable") << "manifest" << QByteArray("[broken") << false << QString() << true;
}

void TestPushHealth::commitAsksWhenTheUploadBroke()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, upload);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(bool, committed);
    QFile::remove(dirMgr::instance()->getVideoDir() + "/42_3_1552024000.json");
    if (source == "run") {
        startRecording("42_3_1552024000");
        wndMgr::instance()->onRecvTheardMsg(healthEvent(2, false, 0, 75000));
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
        clearStopNotices();
    } else if (source == "manifest") {
        writeManifest(QStringLiteral("42_3_1552024000"), upload);
    }
    QStringList asked;
    setQuestionHook([&](QWidget *, const QString &text) {
        asked << text;
        return answer;
    });
    netMgr::instance()->responseTimer->stop();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_COMMIT, CVarList().Add("42_3_1552024000.flv"));
    commit->titleBox()->setText(QStringLiteral("t"));
    commit->descriptionBox()->setText(QStringLiteral("d"));
    QTest::mouseClick(commit->findChild<cButton *>(QStringLiteral("commitBtn")), Qt::LeftButton);

    QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList { question });
    // A commit sent is a request waiting for its answer.
    QCOMPARE(netMgr::instance()->responseTimer->isActive(), committed);
    // Declined: the window stays with what was typed.
    QCOMPARE(commit->titleBox()->text(), QStringLiteral("t"));
    netMgr::instance()->responseTimer->stop();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_COMMIT);
}

QTEST_MAIN(TestPushHealth)
#include "test_push_health.moc"
