// The live server fails in the middle of a push (it stalls, closes the
// connection, or dies), the video folder is full or unusable, and a long
// push runs frame after frame. The push must end when asked, keep its local
// copy complete and decodable, say clearly what it could not write, and
// give back every descriptor and all its memory.
#include "capture/videoMgr.h"
#include "core/CVarList.h"
#include "core/dirMgr.h"
#include "core/streamDigest.h"
#include "core/wndEvent.h"
#include "faultHttpPeer.h"
#include "nginxRtmpFixture.h"
#include "scriptedScreenSource.h"
#include "stallingProxy.h"

#include "pushEvents.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>

namespace {

const int kWidth = 640;
const int kHeight = 360;

// How long the UI may wait in stop() while the server misbehaves.
const qint64 kStopBudgetMs = 2000;

// Frames in a raw H.264 file, counted by decoding it; -1 when it does not
// decode cleanly.
int decodedFrames(const QString &path)
{
    QProcess p;
    p.start("ffprobe",
        { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames",
            "-of", "default=nw=1:nk=1", "-f", "h264", path });
    if (!p.waitForFinished(60000) || p.exitCode() != 0 || !p.readAllStandardError().trimmed().isEmpty())
        return -1;
    return p.readAllStandardOutput().trimmed().toInt();
}

qint64 nginxPid(const capturetest::NginxRtmp &server)
{
    // The fixture keeps nginx's pid file beside its recordings.
    QFile f(QFileInfo(server.recording("x")).dir().absolutePath() + "/../nginx.pid");
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

// Frames of an FLV recording, counted by decoding it; -1 when it does not decode.
int decodedFlvFrames(const QString &path)
{
    QProcess p;
    p.start("ffprobe",
        { "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames",
            "-of", "default=nw=1:nk=1", path });
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toInt();
}

// The presentation times (ms) of the video packets of an FLV recording.
QVector<qint64> flvPtsMs(const QString &path)
{
    QProcess p;
    p.start("ffprobe",
        { "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts", "-of", "csv=p=0", path });
    QVector<qint64> pts;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return pts;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            pts << line.trimmed().toLongLong();
    }
    return pts;
}

// Where the first video tag at or after `fromMs` begins in an FLV file.
qint64 flvVideoTagAt(const QString &path, qint64 fromMs)
{
    QProcess p;
    p.start("ffprobe",
        { "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts,pos", "-of", "csv=p=0",
            path });
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 2 && fields[0].toLongLong() >= fromMs)
            return fields[1].toLongLong();
    }
    return -1;
}

// The upload states the push reported to the windows, in order of change.
QVector<int> healthEvents(const QSignalSpy &events, int field = 1)
{
    return pushevents::healthChanges(events, field);
}

QString localCopy(const QString &name)
{
    return dirMgr::instance()->getVideoDir() + "/" + name;
}

QByteArray logText()
{
    QFile f(dirMgr::instance()->getAppDir() + "/log.txt");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Frames of noise, pushed as the pipeline takes them, so that the stream
// carries as much as its bit rate allows.
class NoiseFeed
{
public:
    explicit NoiseFeed(scriptedScreenSource *backend)
        : m_backend(backend)
    {
    }
    void feedFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            while (m_pushed - m_backend->grabCalls() < 3) {
                scriptedScreenSource::step step = m_backend->solidFrame(0);
                // Noise in the top quarter: enough to fill the stream's bit
                // rate, not so much that the local copy's slow preset crawls.
                for (size_t i = 0; i + 4 <= step.image.size() / 4; i += 4) {
                    m_state ^= m_state << 13;
                    m_state ^= m_state >> 17;
                    m_state ^= m_state << 5;
                    memcpy(step.image.data() + i, &m_state, 4);
                }
                m_backend->push(step);
                ++m_pushed;
            }
            QTest::qWait(10);
        }
    }

private:
    scriptedScreenSource *m_backend;
    int m_pushed = 0;
    uint32_t m_state = 2463534242u;
};

} // namespace

class TestPushFaults : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<videoMgr> makePipeline()
    {
        auto *backend = new scriptedScreenSource(kWidth, kHeight);
        for (int i = 0; i < 8; ++i)
            backend->push(backend->solidFrame(0xFF000000u | uint32_t(i * 0x1F2E3D)));
        backend->repeatLast = true; // a desktop that keeps changing
        std::unique_ptr<videoMgr> vm(new videoMgr(scriptedSources(backend)));
        vm->init();
        vm->setQuality("baseline");
        vm->QThread::start();
        return vm;
    }
    static bool waitPushEnd(videoMgr &vm, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (vm.pushing() && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        return !vm.pushing();
    }
    // Runs a push of `name` for `ms` (and up to 20 s more until `until`, if
    // given, is true), stops it and waits for its end.
    static bool pushFor(videoMgr &vm, const capturetest::NginxRtmp &server, const QString &name, int ms,
        const std::function<bool()> &until = {})
    {
        vm.setUrl(server.url(name, "K1").toStdString());
        vm.start(name.toStdString());
        QTest::qWait(ms);
        // The caller checks what it waited for.
        if (until)
            (void)QTest::qWaitFor(until, 20000);
        vm.stop();
        return waitPushEnd(vm, 20000);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<CVarList>("CVarList");
        dirMgr::instance()->init();
        QVERIFY(QDir(dirMgr::instance()->getVideoDir()).exists());
    }

    // The live server stops reading while the connection stays open: the
    // upload is marked stalled after ten seconds, the capture and the local
    // copy go on, and stop() returns at once. A server that reads again gets
    // what waited; one that does not is given up at the end of the push.
    void liveServerStopsReading_data()
    {
        QTest::addColumn<bool>("comesBack");
        QTest::addColumn<bool>("waitForStalled"); // stop only once the upload is told stalled
        QTest::newRow("reads again") << true << true;
        QTest::newRow("until the stop") << false << true;
        // The user stops while the upload is stalled, before anything said so.
        QTest::newRow("stopped during the stall") << false << false;
    }
    void liveServerStopsReading()
    {
        QFETCH(bool, comesBack);
        QFETCH(bool, waitForStalled);
        capturetest::NginxRtmp server;
        QVERIFY(server.start());
        capturetest::StallingProxy proxy(server.port());
        QVERIFY(proxy.port() != 0);
        auto *backend = new scriptedScreenSource(kWidth, kHeight);
        backend->repeatLast = true;
        NoiseFeed noise(backend);
        std::unique_ptr<videoMgr> vm(new videoMgr(scriptedSources(backend)));
        vm->init();
        vm->setQuality("baseline");
        vm->QThread::start();
        QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
        const QString name = comesBack ? "1001_3_stall_back"
            : waitForStalled           ? "1001_3_stall_gone"
                                       : "1001_3_stall_stopped";
        vm->setUrl(QString("rtmp://127.0.0.1:%1/app/%2?key=K1").arg(proxy.port()).arg(name).toStdString());
        vm->start(name.toStdString());
        QElapsedTimer started;
        started.start();
        while (vm->lastPushStats().packets < 20 && started.elapsed() < 15000)
            noise.feedFor(100);
        QVERIFY(vm->lastPushStats().packets >= 20);
        QCOMPARE(int(vm->uploadStatus().state), int(uploadState::healthy));

        proxy.stall();
        noise.feedFor(1000);
        const int64_t passesAtStall = vm->lastPushStats().passes;
        const int64_t forwardedAtStall = proxy.forwarded();
        if (waitForStalled) {
            QElapsedTimer stalled;
            stalled.start();
            while (vm->uploadStatus().state != uploadState::stalled && stalled.elapsed() < 12000)
                noise.feedFor(200);
            const uploadState during = vm->uploadStatus();
            QCOMPARE(int(during.state), int(uploadState::stalled));
            QVERIFY(during.packetsWaiting > 0);
            QTRY_COMPARE_WITH_TIMEOUT(healthEvents(events), QVector<int>({ uploadState::stalled }), 2000);
        } else {
            // Long enough that the socket's buffers are full and packets wait.
            while (vm->uploadStatus().packetsWaiting < 20 && vm->lastPushStats().passes < passesAtStall + 200)
                noise.feedFor(200);
            QVERIFY(vm->uploadStatus().packetsWaiting >= 20);
        }
        // The writer is stuck; capture and encoding are not.
        QCOMPARE(proxy.forwarded(), forwardedAtStall);
        QVERIFY2(vm->lastPushStats().passes >= passesAtStall + 10,
            qPrintable(
                QString("%1 passes, %2 at the stall").arg(vm->lastPushStats().passes).arg(passesAtStall)));

        if (comesBack) {
            proxy.resume();
            QElapsedTimer back;
            back.start();
            while (vm->uploadStatus().state != uploadState::healthy && back.elapsed() < 12000)
                noise.feedFor(200);
            QCOMPARE(int(vm->uploadStatus().state), int(uploadState::healthy));
            noise.feedFor(500);
            QTRY_COMPARE_WITH_TIMEOUT(
                healthEvents(events), QVector<int>({ uploadState::stalled, uploadState::healthy }), 2000);
            QVERIFY(proxy.forwarded() > forwardedAtStall);
            QCOMPARE(vm->uploadStatus().packetsDropped, int64_t(0));
        }

        QElapsedTimer t;
        t.start();
        vm->stop();
        const qint64 stopMs = t.elapsed();
        QVERIFY(waitPushEnd(*vm, 30000));
        const qint64 endMs = t.elapsed();
        qInfo("stop returned after %lld ms, push ended after %lld ms", stopMs, endMs);
        QVERIFY2(stopMs < 1000, qPrintable(QString("stop() blocked %1 ms").arg(stopMs)));
        QVERIFY2(endMs < 15000, qPrintable(QString("the push took %1 ms to end").arg(endMs)));
        const videoMgr::PassStats stats = vm->lastPushStats();
        QVERIFY(stats.localFrames > 0);
        QCOMPARE(decodedFrames(localCopy(name)), int(stats.localFrames));
        QVERIFY(!vm->localCopyFailed());
        server.stop();
        // What reached the server is a recording of its own.
        QVERIFY(QFileInfo(server.recording(name)).size() > 0);
        if (comesBack)
            QVERIFY(decodedFlvFrames(server.recording(name)) >= int(stats.packets) - 10);

        // What did not reach the server by the end of the drain is a break:
        // the end of the push says so, with the capture time the server has
        // the recording up to, and the manifest agrees.
        QTRY_COMPARE_WITH_TIMEOUT(pushevents::ofType(events, WND_EVENT_TYPE_PUSH_ENDED).size(), 1, 2000);
        const CVarList ended = pushevents::ofType(events, WND_EVENT_TYPE_PUSH_ENDED).at(0);
        QCOMPARE(QString::fromStdString(ended.GetStringValue(1)), name);
        QCOMPARE(ended.GetIntValue(4), 0);
        QCOMPARE(ended.GetIntValue(5), 1);
        const QString manifestPath = QString::fromStdString(ended.GetStringValue(6));
        QCOMPARE(manifestPath, localCopy(name) + ".json");
        QFile manifestFile(manifestPath);
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
        const QJsonObject upload = manifest.value("upload").toObject();
        const qint64 durationMs = qint64(manifest.value("durationMs").toDouble());
        QCOMPARE(qint64(upload.value("breakMs").toDouble()), qint64(ended.GetIntValue(3)));
        if (comesBack) {
            QCOMPARE(ended.GetIntValue(2), int(uploadState::healthy));
            QCOMPARE(ended.GetIntValue(3), -1);
            QCOMPARE(upload.value("state").toString(), QString("healthy"));
            // The service's recording holds every second the push sent.
            const serverCheck intact = checkServerRecording(server.recording(name), manifestPath);
            QVERIFY2(intact.compared, qPrintable(intact.problem));
            QVERIFY2(intact.comparison.allMatch(),
                qPrintable(QString("missing %1, differing %2, extra %3")
                               .arg(streamComparison::ranges(intact.comparison.missing),
                                   streamComparison::ranges(intact.comparison.differing),
                                   streamComparison::ranges(intact.comparison.extra))));
        } else {
            QCOMPARE(ended.GetIntValue(2), int(uploadState::broken));
            QCOMPARE(upload.value("state").toString(), QString("broken"));
            // The server has what went out before the stall, not the seconds
            // captured after it.
            QVERIFY2(ended.GetIntValue(3) >= 0 && ended.GetIntValue(3) <= durationMs - 1000,
                qPrintable(QString("break at %1 ms of %2").arg(ended.GetIntValue(3)).arg(durationMs)));
        }
    }

    // A live server that takes seconds to answer the connection: the
    // recording starts at once all the same, the stream waits in the queue,
    // and the server then gets it from the first frame on. The window says
    // "connecting" meanwhile, not that all is well.
    void slowHandshakeLosesNothing()
    {
        capturetest::NginxRtmp server;
        QVERIFY(server.start());
        capturetest::StallingProxy proxy(server.port());
        QVERIFY(proxy.port() != 0);
        proxy.stall(); // the handshake gets no answer until resume()
        auto vm = makePipeline();
        QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
        const QString name = "1001_3_slow_handshake";
        vm->setUrl(QString("rtmp://127.0.0.1:%1/app/%2?key=K1").arg(proxy.port()).arg(name).toStdString());
        vm->start(name.toStdString());
        // Capture, both encoders and the queue run while nothing reaches the server.
        QTRY_VERIFY_WITH_TIMEOUT(vm->lastPushStats().packets >= 60, 20000);
        QVERIFY(vm->lastPushStats().localFrames > 0);
        QCOMPARE(int(vm->uploadStatus().state), int(uploadState::connecting));
        QVERIFY(vm->uploadStatus().packetsWaiting >= 60);
        QVERIFY(proxy.forwarded() < 4096); // the handshake's first bytes at most
        const QVector<CVarList> reports = pushevents::ofType(events, WND_EVENT_TYPE_PUSH_HEALTH);
        QVERIFY(!reports.isEmpty());
        for (const CVarList &report : reports)
            QCOMPARE(report.GetIntValue(1), int(uploadState::connecting));

        proxy.resume();
        QTRY_COMPARE_WITH_TIMEOUT(int(vm->uploadStatus().state), int(uploadState::healthy), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(vm->uploadStatus().packetsWaiting < 5, 15000);
        QTest::qWait(1000);
        vm->stop();
        QVERIFY(waitPushEnd(*vm, 30000));
        const videoMgr::PassStats stats = vm->lastPushStats();
        server.stop();

        // Every packet reached the server, the first one carrying the time
        // of the first frame captured: the start of the recording is there.
        const QVector<qint64> pts = flvPtsMs(server.recording(name));
        QCOMPARE(pts.size(), int(stats.packets));
        QVERIFY2(pts.first() <= 100, qPrintable(QString("first packet at %1 ms").arg(pts.first())));
        QTRY_COMPARE_WITH_TIMEOUT(pushevents::ofType(events, WND_EVENT_TYPE_PUSH_ENDED).size(), 1, 2000);
        const CVarList ended = pushevents::ofType(events, WND_EVENT_TYPE_PUSH_ENDED).at(0);
        QCOMPARE(ended.GetIntValue(2), int(uploadState::healthy));
        QCOMPARE(ended.GetIntValue(5), 1);
        QFile manifestFile(QString::fromStdString(ended.GetStringValue(6)));
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
        const QJsonArray times = manifest.value("localCopy").toObject().value("frameTimesMs").toArray();
        QVERIFY(!times.isEmpty());
        QVERIFY2(times.first().toDouble() <= 100, qPrintable(QString::number(times.first().toDouble())));
        QCOMPARE(manifest.value("upload").toObject().value("state").toString(), QString("healthy"));
    }

    // A live server that accepts the connection and never answers it: the
    // push fails as before, but what was recorded meanwhile is kept with its
    // manifest, which says the server has none of it.
    void handshakeNeverCompletesKeepsLocalCopy()
    {
        capturetest::NginxRtmp server;
        QVERIFY(server.start());
        capturetest::StallingProxy proxy(server.port());
        QVERIFY(proxy.port() != 0);
        proxy.stall();
        auto vm = makePipeline();
        QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
        const QString name = "1001_3_no_handshake";
        vm->setUrl(QString("rtmp://127.0.0.1:%1/app/%2?key=K1").arg(proxy.port()).arg(name).toStdString());
        vm->start(name.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(vm->lastPushStats().localFrames >= 5, 20000);
        // The connection ends without an answer, as the output's time limit would end it.
        proxy.cut(false);
        QTRY_COMPARE_WITH_TIMEOUT(
            pushevents::ofType(events, WND_EVENT_TYPE_PUSH_CREATE_FAILED).size(), 1, 40000);
        QVERIFY(waitPushEnd(*vm, 30000));
        server.stop();
        const QVector<CVarList> ended = pushevents::ofType(events, WND_EVENT_TYPE_PUSH_ENDED);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).GetIntValue(2), int(uploadState::broken));
        QCOMPARE(ended.at(0).GetIntValue(3), 0);
        QCOMPARE(ended.at(0).GetIntValue(5), 1);
        const int frames = decodedFrames(localCopy(name));
        QVERIFY2(frames >= 5, qPrintable(QString::number(frames)));
        QFile manifestFile(localCopy(name) + ".json");
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
        QCOMPARE(manifest.value("end").toString(), QString("push failure"));
        QCOMPARE(manifest.value("upload").toObject().value("state").toString(), QString("broken"));
        QCOMPARE(manifest.value("upload").toObject().value("breakMs").toDouble(), 0.0);
        QCOMPARE(manifest.value("localCopy").toObject().value("frameTimesMs").toArray().size(), frames);
    }

    // A still desktop sends a few kilobytes a second: a server that no
    // longer takes anything shows in what it acknowledges long before the
    // socket's buffer would fill and packets would wait.
    void stillDesktopStallIsSeen()
    {
        capturetest::NginxRtmp server;
        QVERIFY(server.start());
        // Once the proxy stops reading, its kernel takes a few kilobytes more.
        capturetest::StallingProxy proxy(server.port(), 2048);
        QVERIFY(proxy.port() != 0);
        auto *backend = new scriptedScreenSource(kWidth, kHeight);
        backend->push(backend->solidFrame(0xFF336699u));
        backend->repeatLast = true;
        std::unique_ptr<videoMgr> vm(new videoMgr(scriptedSources(backend)));
        vm->init();
        vm->setQuality("baseline");
        vm->QThread::start();
        QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
        const QString name = "1001_3_still_stall";
        vm->setUrl(QString("rtmp://127.0.0.1:%1/app/%2?key=K1").arg(proxy.port()).arg(name).toStdString());
        vm->start(name.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(
            vm->lastPushStats().packets >= 20 && vm->uploadStatus().lastAcceptedCaptureMs >= 0, 15000);
        QCOMPARE(int(vm->uploadStatus().state), int(uploadState::healthy));
        QVERIFY(vm->uploadStatus().lastAcceptedCaptureMs >= 0);

        proxy.stall();
        QElapsedTimer stalled;
        stalled.start();
        QTRY_COMPARE_WITH_TIMEOUT(int(vm->uploadStatus().state), int(uploadState::stalled), 15000);
        qInfo("stalled after %lld ms with %lld packets queued", static_cast<long long>(stalled.elapsed()),
            static_cast<long long>(vm->uploadStatus().packetsWaiting));
        QTRY_COMPARE_WITH_TIMEOUT(healthEvents(events), QVector<int>({ uploadState::stalled }), 2000);
        // The reports carry what the server took: nothing a second now.
        QCOMPARE(pushevents::ofType(events, WND_EVENT_TYPE_PUSH_HEALTH).last().GetIntValue(3), 0);

        vm->stop();
        QVERIFY(waitPushEnd(*vm, 20000));
        QTRY_COMPARE_WITH_TIMEOUT(pushevents::ofType(events, WND_EVENT_TYPE_PUSH_ENDED).size(), 1, 2000);
        const CVarList ended = pushevents::ofType(events, WND_EVENT_TYPE_PUSH_ENDED).at(0);
        QCOMPARE(ended.GetIntValue(2), int(uploadState::broken));
        QVERIFY(ended.GetIntValue(3) >= 0);
        server.stop();
    }

    void serverFailsMidPush_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("stalls") << int(SIGSTOP);
        QTest::newRow("closes the connection") << int(SIGTERM);
        QTest::newRow("dies") << int(SIGKILL);
    }
    void serverFailsMidPush()
    {
        QFETCH(int, signal);
        capturetest::NginxRtmp server;
        QVERIFY(server.start());
        const qint64 pid = nginxPid(server);
        QVERIFY(pid > 0);
        auto vm = makePipeline();
        QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
        const QString name = QStringLiteral("1001_3_fault%1").arg(signal);
        vm->setUrl(server.url(name, "K1").toStdString());
        vm->start(name.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(
            vm->lastPushStats().packets >= 10 && vm->uploadStatus().lastAcceptedCaptureMs >= 0, 15000);

        ::kill(static_cast<pid_t>(pid), signal);
        const int64_t passesAtFault = vm->lastPushStats().passes;
        QTest::qWait(3000);
        // A closed connection breaks the upload, and the windows hear of it;
        // a server that merely stops for a few seconds loses nothing yet.
        if (signal != SIGSTOP) {
            QTRY_COMPARE_WITH_TIMEOUT(int(vm->uploadStatus().state), int(uploadState::broken), 12000);
            QTRY_COMPARE_WITH_TIMEOUT(healthEvents(events), QVector<int>({ uploadState::broken }), 2000);
            QVERIFY(!vm->uploadStatus().error.empty());
            QCOMPARE(vm->uploadStatus().packetsWaiting, int64_t(0));
        } else {
            QCOMPARE(int(vm->uploadStatus().state), int(uploadState::healthy));
        }

        QElapsedTimer t;
        t.start();
        vm->stop();
        const qint64 stopMs = t.elapsed();
        QVERIFY(waitPushEnd(*vm, 30000));
        const qint64 endMs = t.elapsed();
        if (signal == SIGSTOP)
            ::kill(static_cast<pid_t>(pid), SIGCONT);
        server.kill();

        const videoMgr::PassStats stats = vm->lastPushStats();
        qInfo("stop returned after %lld ms, push ended after %lld ms; %lld passes (%lld at the fault)",
            stopMs, endMs, static_cast<long long>(stats.passes), static_cast<long long>(passesAtFault));
        QVERIFY2(stopMs < kStopBudgetMs, qPrintable(QString("stop() blocked %1 ms").arg(stopMs)));
        QVERIFY2(endMs < 15000, qPrintable(QString("the push took %1 ms to end").arg(endMs)));
        // Capture went on through the fault, and the local copy has every
        // frame that was given to it, readable to the end.
        QVERIFY(stats.passes > passesAtFault);
        QCOMPARE(decodedFrames(localCopy(name)), int(stats.localFrames));
        if (signal == SIGSTOP)
            QCOMPARE(pushevents::actions(events).size(), 0);
        QVERIFY(!vm->localCopyFailed());
        if (signal != SIGSTOP)
            QVERIFY2(logText().contains("]qxdbg live upload broken: "), logText().right(600).constData());
    }

    // Something between the client and the live server ends the connection,
    // in order or with a reset: the upload is broken at once and says so,
    // the capture and the local copy go on, and what the server kept plays.
    void connectionCutMidPush_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("proxy closes") << false;
        QTest::newRow("proxy resets") << true;
    }
    void connectionCutMidPush()
    {
        QFETCH(bool, reset);
        capturetest::NginxRtmp server;
        QVERIFY(server.start());
        capturetest::StallingProxy proxy(server.port());
        QVERIFY(proxy.port() != 0);
        auto vm = makePipeline();
        QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
        const QString name = reset ? "1001_3_cut_reset" : "1001_3_cut_close";
        vm->setUrl(QString("rtmp://127.0.0.1:%1/app/%2?key=K1").arg(proxy.port()).arg(name).toStdString());
        vm->start(name.toStdString());
        // Some seconds on the server before the cut.
        QTRY_VERIFY_WITH_TIMEOUT(vm->uploadStatus().lastAcceptedCaptureMs >= 2500, 20000);

        proxy.cut(reset);
        const int64_t passesAtCut = vm->lastPushStats().passes;
        QTRY_COMPARE_WITH_TIMEOUT(int(vm->uploadStatus().state), int(uploadState::broken), 12000);
        QTRY_COMPARE_WITH_TIMEOUT(healthEvents(events), QVector<int>({ uploadState::broken }), 2000);
        QVERIFY(!vm->uploadStatus().error.empty());
        QTest::qWait(1000);

        QElapsedTimer t;
        t.start();
        vm->stop();
        const qint64 stopMs = t.elapsed();
        QVERIFY(waitPushEnd(*vm, 30000));
        QVERIFY2(stopMs < kStopBudgetMs, qPrintable(QString("stop() blocked %1 ms").arg(stopMs)));
        const videoMgr::PassStats stats = vm->lastPushStats();
        QVERIFY(stats.passes > passesAtCut);
        QCOMPARE(decodedFrames(localCopy(name)), int(stats.localFrames));
        QVERIFY(!vm->localCopyFailed());
        server.stop();
        QVERIFY(decodedFlvFrames(server.recording(name)) > 0);
        QVERIFY2(logText().contains("]qxdbg live upload broken: "), logText().right(600).constData());

        // The service's recording against what the push sent: every second
        // before the cut there, the rest missing; the manifest's break time
        // is where the server's recording ends.
        const QString manifest = localCopy(name) + ".json";
        const serverCheck cut = checkServerRecording(server.recording(name), manifest);
        QVERIFY2(cut.compared, qPrintable(cut.problem));
        const streamComparison &c = cut.comparison;
        QVERIFY2(c.differing.isEmpty() && c.extra.isEmpty(),
            qPrintable(streamComparison::ranges(c.differing) + " / " + streamComparison::ranges(c.extra)));
        QVERIFY(c.matching.size() >= 2 && c.matching.first() == 0);
        QVERIFY(!c.missing.isEmpty());
        // The proxy took packets it never passed on: the second of the cut
        // may be short on the server.
        const int64_t lastThere = c.cutShort.isEmpty() ? c.matching.last() : c.cutShort.first();
        QVERIFY(c.cutShort.size() <= 1 && (c.cutShort.isEmpty() || lastThere == c.matching.last() + 1));
        QCOMPARE(c.missing.first(), lastThere + 1);
        QCOMPARE(c.missing.last() - c.missing.first() + 1, int64_t(c.missing.size()));
        const QVector<qint64> pts = flvPtsMs(server.recording(name));
        QVERIFY2(qAbs(cut.breakMs - pts.last()) <= 1000,
            qPrintable(QString("break at %1 ms, the server's last packet at %2 ms")
                           .arg(cut.breakMs)
                           .arg(pts.last())));

        // One byte changed in a video packet of second 1 names that second.
        QFile original(server.recording(name));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QByteArray bytes = original.readAll();
        const qint64 tag = flvVideoTagAt(server.recording(name), 1000);
        QVERIFY(tag > 0 && tag + 30 < bytes.size());
        bytes[int(tag + 11 + 5 + 4 + 2)] = char(bytes[int(tag + 11 + 5 + 4 + 2)] ^ 0x40);
        const QString changed = server.recording(name) + ".changed.flv";
        QFile out(changed);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        const serverCheck flipped = checkServerRecording(changed, manifest);
        QVERIFY2(flipped.compared, qPrintable(flipped.problem));
        QCOMPARE(flipped.comparison.differing, QList<int64_t>({ 1 }));
    }

    // The local copy cannot be written: the push streams on, nothing
    // crashes, and the log says which file could not be written and why.
    void videoFolderUnusable_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("disk full") << "full";
        QTest::newRow("folder replaced by a file") << "file";
    }
    void videoFolderUnusable()
    {
        QFETCH(QString, fault);
        const QString videoDir = dirMgr::instance()->getVideoDir();
        const QString name = "1001_3_disk_" + fault;
        if (fault != "full") {
            QVERIFY(QDir(videoDir).removeRecursively());
            QFile blocker(videoDir);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        capturetest::NginxRtmp server;
        QVERIFY(server.start());
        auto vm = makePipeline();
        QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
        // A full disk, the way the kernel says it: with SIGXFSZ ignored, a
        // write past the file size limit fails as it would with no space
        // left. Set after nginx started, so that only this process has it;
        // the log starts empty so that its lines still fit.
        rlimit before {};
        getrlimit(RLIMIT_FSIZE, &before);
        if (fault == "full") {
            signal(SIGXFSZ, SIG_IGN);
            QFile::remove(dirMgr::instance()->getAppDir() + "/log.txt");
            rlimit limited = before;
            limited.rlim_cur = 4 * 1024;
            QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        }
        // A busy machine encodes few frames of the still desktop, so the
        // copy may take a while to outgrow the limit.
        const bool pushed = pushFor(*vm, server, name, 2500, [&] { return vm->localCopyFailed(); });
        setrlimit(RLIMIT_FSIZE, &before);
        QVERIFY(pushed);
        server.stop();

        // Restore the folder for the next cases.
        if (fault == "full") {
            QFile::remove(localCopy(name));
        } else {
            QFile::remove(videoDir);
            QDir().mkpath(videoDir);
        }
        // The copy is known failed at once; the upload is not touched.
        QCOMPARE(healthEvents(events, 2), QVector<int>({ 1 }));
        QCOMPARE(healthEvents(events, 1), QVector<int>({ uploadState::healthy }));
        QVERIFY(vm->localCopyFailed());
        QVERIFY(vm->lastPushStats().packets > 0);
        QVERIFY(QFileInfo(server.recording(name)).size() > 0);
        const QByteArray log = logText();
        QVERIFY2(log.contains("qxdbg local copy cannot be written (" + localCopy(name).toUtf8() + ")"),
            log.right(600).constData());
    }

    // Frame after frame, push after push: the descriptors and the memory of
    // the process come back to where they were. PELMAR_SOAK_SECONDS makes the
    // long push longer (20 frames a second); past about four minutes QtTest's
    // own limit needs raising too (QTEST_FUNCTION_TIMEOUT, in ms).
    void longPushLeaksNothing()
    {
        const int soakS = qEnvironmentVariableIsSet("PELMAR_SOAK_SECONDS")
            ? qEnvironmentVariableIntValue("PELMAR_SOAK_SECONDS")
            : 20;
        capturetest::NginxRtmp server;
        QVERIFY(server.start());
        auto vm = makePipeline();
        // The first push loads what every later one reuses.
        QVERIFY(pushFor(*vm, server, "1001_3_warm", 2000));
        const int fdsBefore = faultProc::openFds();
        const long rssBefore = faultProc::rssKb();

        vm->setUrl(server.url("1001_3_long", "K1").toStdString());
        vm->start("1001_3_long");
        long rssQuarter = 0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < soakS * 1000) {
            QTest::qWait(200);
            if (!rssQuarter && t.elapsed() >= soakS * 250)
                rssQuarter = faultProc::rssKb();
        }
        const long rssLate = faultProc::rssKb();
        vm->stop();
        QVERIFY(waitPushEnd(*vm, 20000));
        const int64_t frames = vm->lastPushStats().passes;
        for (int i = 0; i < 5; ++i)
            QVERIFY(pushFor(*vm, server, QStringLiteral("1001_3_short%1").arg(i), 600));

        const int fdsAfter = faultProc::openFds();
        const long rssAfter = faultProc::rssKb();
        qInfo("%lld frames in %d s; descriptors %d -> %d; resident %ld KiB -> %ld KiB (%ld KiB at a quarter "
              "of the "
              "push, %ld KiB at its end)",
            static_cast<long long>(frames), soakS, fdsBefore, fdsAfter, rssBefore, rssAfter, rssQuarter,
            rssLate);
        QVERIFY(frames >= soakS * 10);
        QCOMPARE(fdsAfter, fdsBefore);
        // Within a push memory stays flat from its first quarter on; across
        // pushes it does not grow.
        QVERIFY2(rssLate - rssQuarter < 8 * 1024, "memory grows with the frames of a push");
        QVERIFY2(rssAfter - rssBefore < 16 * 1024, "memory grows with every push");
    }
};

QTEST_GUILESS_MAIN(TestPushFaults)
#include "test_push_faults.moc"
