// The manifest a real push leaves beside its local copy: against a live
// server (nginx with the RTMP module), with a scripted desktop that changes,
// then idles, or is lost.
#include "capture/timedExport.h"
#include "capture/videoMgr.h"
#include "captureFixtures.h"
#include "core/dirMgr.h"
#include "core/evidenceManifest.h"
#include "core/recordingJournal.h"
#include "core/settings.h"
#include "core/wndEvent.h"
#include "logCapture.h"
#include "nginxRtmpFixture.h"
#include "scriptedScreenSource.h"

#include "pushEvents.h"
#include <QSignalSpy>
#include <QtTest>

namespace {

const char kToken[] = "tok-3b9e1f0c5d";
const char kStreamKey[] = "sk-905874";

QJsonObject readManifest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(f.readAll()).object();
}

QString sha256sum(const QString &path)
{
    QProcess p;
    p.start("sha256sum", { path });
    p.waitForFinished(30000);
    return QString::fromLatin1(p.readAllStandardOutput()).section(' ', 0, 0);
}

QString videoDir()
{
    return dirMgr::instance()->getVideoDir();
}

} // namespace

class TestEvidencePush : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pushLeavesManifestOfItsCopy();
    void manifestSurvivesCaptureFailure();
    void nextStartKeepsEachPushItsOwnManifest();

private:
    std::unique_ptr<videoMgr> makePipeline(scriptedScreenSource *backend)
    {
        std::unique_ptr<videoMgr> vm(new videoMgr(scriptedSources(backend)));
        vm->init();
        vm->QThread::start();
        return vm;
    }
};

void TestEvidencePush::initTestCase()
{
    qRegisterMetaType<CVarList>("CVarList");
    dirMgr::instance()->init();
    QVERIFY(!videoDir().isEmpty());
}

void TestEvidencePush::pushLeavesManifestOfItsCopy()
{
    LogCapture log;
    capturetest::NginxRtmp server(kStreamKey);
    QVERIFY(server.start());
    // A second of a busy desktop, then an idle one: two frames a second.
    auto *backend = new scriptedScreenSource(320, 240);
    for (int i = 0; i < 20; ++i)
        backend->push(backend->solidFrame(0xFF000000u | uint32_t(i * 0x0A0B0C)));
    backend->emptyWaitMs = 500;
    auto vm = makePipeline(backend);
    const QString name = "1001_3_evidence";
    vm->setUrl(server.url(name, kStreamKey).toStdString());
    vm->setQuality("main");
    vm->setEvidenceContext("www.example.com", 0,
        QString(R"({"ip":"127.0.0.1","mac":"02:00:00:00:00:01","name":"desk-1","token":"%1"})").arg(kToken),
        { kToken, kStreamKey });
    const QDateTime beginPressed = QDateTime::currentDateTimeUtc().addSecs(-3);
    vm->setEvidenceAccount(1001, "qrcode", beginPressed);
    vm->start(name.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(vm->lastPushStats().packets > 0, 10000);
    vm->setWindowText(WND_EVENT_TYPE_GET_INFO_IP, "127.0.0.1");
    vm->addWizardCheck({ { "page", 6 }, { "output", QString("ipconfig ?key=%1").arg(kStreamKey) } });
    vm->setWindowText(WND_EVENT_TYPE_GET_INFO_DNS, "127.0.0.53");
    vm->setWindowText(WND_EVENT_TYPE_GET_INFO_PING, "PING www.example.com (127.0.0.1) 56(84) bytes of data.");
    vm->setWindowText(
        WND_EVENT_TYPE_GET_INFO_TRACERT, QString("1  localhost  0.1 ms ?key=%1").arg(kStreamKey));
    QTest::qWait(3500);
    const QDateTime beforeStop = QDateTime::currentDateTimeUtc();
    vm->stop();
    const QDateTime afterStop = QDateTime::currentDateTimeUtc();
    QTRY_VERIFY_WITH_TIMEOUT(!vm->pushing(), 20000);
    server.stop();

    const QString copy = videoDir() + "/" + name;
    const QString manifestPath = copy + ".json";
    // The manifest replaced the journal kept while recording.
    QVERIFY(!QFileInfo::exists(recordingJournal::pathFor(copy)));
    QFile raw(manifestPath);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    for (const char *secret : { kToken, kStreamKey })
        QVERIFY2(!text.contains(secret), secret);
    const QJsonObject m = QJsonDocument::fromJson(text).object();
    const QJsonObject local = m.value("localCopy").toObject();

    // Every field is there.
    for (const char *key : { "videoName", "localCopy", "startUtc", "stopUtc", "utcOffset", "durationMs",
             "packetsSent", "frameWidth", "frameHeight", "quality", "form", "target", "pushUrl", "device",
             "recordingWindow", "clientVersion", "upload", "end" })
        QVERIFY2(m.contains(key), key);
    QCOMPARE(m.value("videoName").toString(), name);
    QCOMPARE(local.value("file").toString(), name);
    QCOMPARE(m.value("frameWidth").toInt(), 320);
    QCOMPARE(m.value("quality").toString(), QString("main"));
    QCOMPARE(m.value("target").toString(), QString("www.example.com"));
    QCOMPARE(m.value("pushUrl").toString(), server.url(name, "***"));
    QCOMPARE(m.value("device").toObject().value("name").toString(), QString("desk-1"));
    QCOMPARE(m.value("recordingWindow").toObject().value("dns").toString(), QString("127.0.0.53"));
    QVERIFY(m.value("recordingWindow").toObject().value("tracert").toString().endsWith("?key=***"));
    QCOMPARE(m.value("clientVersion").toString(), QString(PELMAR_VERSION_TEXT));
    QCOMPARE(m.value("upload").toObject().value("state").toString(), QString("healthy"));
    QCOMPARE(m.value("end").toString(), QString("stopped"));
    // The token the application asks for once this is written.
    QCOMPARE(m.value("timestamp").toObject().value("authority").toString(), settings::tsaUrl());
    QCOMPARE(m.value("timestamp").toObject().value("token").toString(), name + ".tsr");
    const QDateTime start = QDateTime::fromString(m.value("startUtc").toString(), Qt::ISODateWithMs);
    const QDateTime stop = QDateTime::fromString(m.value("stopUtc").toString(), Qt::ISODateWithMs);
    const qint64 durationMs = qint64(m.value("durationMs").toDouble());
    QVERIFY(start.isValid() && qAbs(start.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    // The stop is the clock's reading at the end of the capture: it agrees
    // with the steady duration while nobody sets the clock.
    QVERIFY2(qAbs(start.msecsTo(stop) - durationMs) <= 50,
        qPrintable(QString("%1 ms between start and stop, %2 ms captured")
                       .arg(start.msecsTo(stop))
                       .arg(durationMs)));
    // The wizard's pages confirmed while it ran, scrubbed like every text.
    QCOMPARE(m.value("wizard").toArray(),
        QJsonArray({ QJsonObject({ { "page", 6 }, { "output", "ipconfig ?key=***" } }) }));
    // Who recorded, and the clock when begin and stop were pressed.
    QCOMPARE(m.value("account").toObject().value("id").toInt(), 1001);
    QCOMPARE(m.value("account").toObject().value("loginMethod").toString(), QString("qrcode"));
    QCOMPARE(QDateTime::fromString(m.value("beginPressedUtc").toString(), Qt::ISODateWithMs), beginPressed);
    const QDateTime stopPressed
        = QDateTime::fromString(m.value("stopPressedUtc").toString(), Qt::ISODateWithMs);
    QVERIFY2(stopPressed >= beforeStop && stopPressed <= afterStop,
        qPrintable(m.value("stopPressedUtc").toString()));
    QVERIFY2(durationMs >= 3500 && durationMs < 10000, qPrintable(QString::number(durationMs)));

    // The hash is that of the file as it lies on the disk.
    QCOMPARE(local.value("sha256").toString(), sha256sum(copy));
    QCOMPARE(qint64(local.value("bytes").toDouble()), QFileInfo(copy).size());
    QVERIFY(log.contents().contains(local.value("sha256").toString().toLatin1()));
    // The copy as the pipeline wrote it passes every check of verify,
    // its frames counted from the file included.
    const evidenceCheck check = verifyEvidence(copy);
    QVERIFY2(check.ok, qPrintable(check.lines.join('\n')));

    // One time per frame of the copy, in order, within the recording; the
    // idle second shows as gaps of about 500 ms.
    const QJsonObject probe = capturetest::probe(copy, { "-count_frames" });
    const int frames = capturetest::firstVideoStream(probe).value("nb_read_frames").toString().toInt();
    const QJsonArray times = local.value("frameTimesMs").toArray();
    // (The local copy may skip frames on a busy machine; it keeps several.)
    QVERIFY2(frames >= 5, qPrintable(QString::number(frames)));
    QCOMPARE(times.size(), frames);
    QCOMPARE(local.value("frames").toInt(), frames);
    std::vector<int64_t> timesMs;
    qint64 widestGap = 0;
    for (int i = 0; i < times.size(); ++i) {
        timesMs.push_back(int64_t(times[i].toDouble()));
        if (i > 0) {
            QVERIFY2(timesMs[size_t(i)] > timesMs[size_t(i) - 1], qPrintable(QString("frame %1").arg(i)));
            widestGap = qMax<qint64>(widestGap, timesMs[size_t(i)] - timesMs[size_t(i) - 1]);
        }
    }
    QVERIFY(timesMs.front() >= 0 && timesMs.back() <= durationMs);
    QVERIFY2(widestGap >= 400, qPrintable(QString::number(widestGap)));

    // Every packet the live server recorded was counted as sent.
    const QJsonObject flv = capturetest::probe(server.recording(name), { "-show_packets" });
    const QJsonArray packets = flv.value("packets").toArray();
    QCOMPARE(qint64(m.value("packetsSent").toDouble()), qint64(packets.size()));

    // Exported with its times, the copy lasts as long as the recording, within
    // one frame, and its last frame is where the live stream's last one is.
    const QString exported = QDir(videoDir()).filePath(name + ".mkv");
    QString error;
    QVERIFY2(exportTimedCopy(copy, timesMs, durationMs, exported, &error), qPrintable(error));
    const QJsonObject out = capturetest::probe(exported, { "-show_packets", "-show_format" });
    const double seconds = out.value("format").toObject().value("duration").toString().toDouble();
    QVERIFY2(qAbs(seconds * 1000 - durationMs) <= 50,
        qPrintable(QString("%1 s, %2 ms").arg(seconds).arg(durationMs)));
    const QJsonArray outPackets = out.value("packets").toArray();
    QCOMPARE(outPackets.size(), frames);
    const double lastMs = outPackets.last().toObject().value("pts_time").toString().toDouble() * 1000;
    const double flvLastMs = packets.last().toObject().value("pts_time").toString().toDouble() * 1000;
    // The stream stamps a frame with the end of its 50 ms slot.
    QVERIFY2(lastMs < flvLastMs && lastMs >= flvLastMs - 50,
        qPrintable(QString("local %1 ms, stream %2 ms").arg(lastMs).arg(flvLastMs)));
    QFile::remove(exported);
}

void TestEvidencePush::manifestSurvivesCaptureFailure()
{
    LogCapture log;
    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    auto *backend = new scriptedScreenSource(320, 240);
    for (int i = 0; i < 15; ++i)
        backend->push(backend->solidFrame(0xFF000000u | uint32_t(i * 0x0A0B0C)));
    scriptedScreenSource::step lost;
    lost.result = platform::grabResult::lost;
    backend->push(lost);
    auto vm = makePipeline(backend);
    QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
    const QString name = "1001_3_lost_evidence";
    const QString manifestPath = videoDir() + "/" + name + ".json";
    QFile::remove(manifestPath);
    vm->setUrl(server.url(name, "K1").toStdString());
    vm->setQuality("baseline");
    vm->setEvidenceContext(QString(), 1, QString(), {});
    vm->start(name.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(pushevents::actions(events).size() == 1, 20000);
    QCOMPARE(pushevents::actions(events).at(0).GetIntValue(0), int(WND_EVENT_TYPE_CAPTURE_INTERRUPTED));
    // What the windows do then: stop, and the program ends (to restart); its
    // end waits for the push to close.
    vm->stop();
    QVERIFY(vm->finishPush(videoMgr::kQuitWaitMs));
    const QJsonObject m = readManifest(manifestPath);
    QCOMPARE(m.value("end").toString(), QString("capture failure"));
    QCOMPARE(m.value("form").toString(), QString("other"));
    const QJsonObject local = m.value("localCopy").toObject();
    QCOMPARE(local.value("sha256").toString(), sha256sum(videoDir() + "/" + name));
    QCOMPARE(local.value("frames").toInt(), int(vm->lastPushStats().localFrames));
    QCOMPARE(local.value("frameTimesMs").toArray().size(), local.value("frames").toInt());
    // Nothing left half-written beside it.
    const QStringList left = QDir(videoDir()).entryList({ "." + name + "*" }, QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
}

// A new recording started while the last one is still closing its local copy
// (the user stops and begins again at once) leaves that one's manifest as it
// was: its own target, window texts and secrets kept out.
void TestEvidencePush::nextStartKeepsEachPushItsOwnManifest()
{
    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    auto *backend = new scriptedScreenSource(320, 240);
    for (int i = 0; i < 40; ++i)
        backend->push(backend->solidFrame(0xFF000000u | uint32_t(i * 0x0A0B0C)));
    backend->emptyWaitMs = 100;
    auto vm = makePipeline(backend);
    vm->setQuality("main");
    struct push
    {
        QString name, target, token, dns;
    };
    const push pushes[] = { { "1001_3_first", "first.example.com", "tok-first-5e1", "192.0.2.1" },
        { "1001_3_second", "second.example.com", "tok-second-a40", "192.0.2.2" } };
    for (const push &p : pushes) {
        QFile::remove(videoDir() + "/" + p.name + ".json");
        vm->setUrl(server.url(p.name, "K1").toStdString());
        vm->setEvidenceContext(p.target, 0, QString(R"({"token":"%1"})").arg(p.token), { p.token });
        // Started right after the stop of the one before, which is still ending.
        vm->start(p.name.toStdString());
        vm->setWindowText(WND_EVENT_TYPE_GET_INFO_DNS, p.dns);
        // Under way once the live server records it.
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(server.recording(p.name)), qPrintable(p.name), 20000);
        QTest::qWait(300);
        vm->stop();
    }
    QVERIFY(vm->finishPush(videoMgr::kQuitWaitMs));
    server.stop();

    for (const push &p : pushes) {
        QFile file(videoDir() + "/" + p.name + ".json");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(p.name));
        const QByteArray text = file.readAll();
        const QJsonObject m = QJsonDocument::fromJson(text).object();
        QCOMPARE(m.value("videoName").toString(), p.name);
        QCOMPARE(m.value("target").toString(), p.target);
        QCOMPARE(m.value("recordingWindow").toObject().value("dns").toString(), p.dns);
        for (const push &other : pushes)
            QVERIFY2(!text.contains(other.token.toLatin1()), qPrintable(p.name + ": " + other.token));
    }
}

QTEST_MAIN(TestEvidencePush)
#include "test_evidence_push.moc"
