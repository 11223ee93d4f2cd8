// The streaming pipeline against a real live server (nginx with the RTMP
// module) and a real X server with a changing picture.
#include "capture/videoMgr.h"
#include "core/dirMgr.h"
#include "core/wndEvent.h"
#include "logCapture.h"
#include "nginxRtmpFixture.h"
#include "platform/platformLog.h"
#include "scriptedScreenSource.h"

#include "pushEvents.h"
#include <QSignalSpy>
#include <QtTest>
#include <X11/Xlib.h>
#include <atomic>
#include <thread>

namespace {

// A window whose colour changes every 40 ms, so that every capture pass
// has a new frame.
class ChangingPicture
{
public:
    ChangingPicture()
    {
        m_thread = std::thread([this] {
            Display *dpy = XOpenDisplay(nullptr);
            if (!dpy)
                return;
            XSetWindowAttributes attrs;
            attrs.override_redirect = True;
            const Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 200, 150, 800, 500, 0, CopyFromParent,
                InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
            XMapRaised(dpy, w);
            for (unsigned long i = 0; !m_done; ++i) {
                XSetWindowBackground(dpy, w, (i * 0x1F3D5B) & 0xFFFFFF);
                XClearWindow(dpy, w);
                XFlush(dpy);
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
            XCloseDisplay(dpy);
        });
    }
    ~ChangingPicture()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

struct Packets
{
    QVector<qint64> ptsMs;
    QString profile;
    QString codec;
    int width = 0;
    int height = 0;
    int videoStreams = 0;
    int streams = 0;
};

// A push that could not reach its server left its local copy and a
// manifest that says so: ended by the push, nothing on the server.
bool pushFailureKept(const QString &copy)
{
    QFile file(copy + ".json");
    if (!QFileInfo(copy).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject upload = manifest.value("upload").toObject();
    return manifest.value("end").toString() == "push failure" && upload.value("state").toString() == "broken"
        && upload.value("breakMs").toDouble(-1) == 0;
}

Packets readFlv(const QString &path)
{
    Packets p;
    const QJsonObject probe = capturetest::probe(path, { "-show_packets" });
    const QJsonArray streams = probe.value("streams").toArray();
    p.streams = streams.size();
    for (const auto &s : streams) {
        const QJsonObject o = s.toObject();
        if (o.value("codec_type").toString() != "video")
            continue;
        ++p.videoStreams;
        p.codec = o.value("codec_name").toString();
        p.profile = o.value("profile").toString();
        p.width = o.value("width").toInt();
        p.height = o.value("height").toInt();
    }
    for (const auto &pk : probe.value("packets").toArray())
        p.ptsMs << pk.toObject().value("pts").toVariant().toLongLong();
    return p;
}

int localFrames(const QString &path)
{
    const QJsonObject s = capturetest::firstVideoStream(capturetest::probe(path, { "-count_frames" }));
    return s.value("codec_name").toString() == "h264" ? s.value("nb_read_frames").toString().toInt() : -1;
}

// The local copy: a raw H.264 stream that FFmpeg decodes without a word,
// with exactly one slice per frame. Returns the number of frames.
int checkLocalCopy(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", { "-v", "error", "-nostdin", "-f", "h264", "-i", path, "-f", "null", "-" });
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed on %s", qPrintable(path));
        return -1;
    }
    const QByteArray errors = ffmpeg.readAllStandardError().trimmed();
    if (!errors.isEmpty()) {
        qWarning("%s: %s", qPrintable(path), errors.constData());
        return -1;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = f.readAll();
    int slices = 0;
    for (int i = 0; (i = data.indexOf(QByteArray("\0\0\1", 3), i)) >= 0 && i + 3 < data.size(); i += 3) {
        const int type = data[i + 3] & 0x1F;
        if (type == 1 || type == 5)
            ++slices;
    }
    const int frames = localFrames(path);
    if (slices != frames) {
        qWarning("%s: %d slices in %d frames", qPrintable(path), slices, frames);
        return -1;
    }
    return frames;
}

// The grid: strictly increasing multiples of 50 ms.
void checkGrid(const QVector<qint64> &pts)
{
    QVERIFY(!pts.isEmpty());
    for (int i = 0; i < pts.size(); ++i) {
        QVERIFY2(pts[i] % 50 == 0, qPrintable(QString("packet %1 at %2 ms").arg(i).arg(pts[i])));
        if (i > 0)
            QVERIFY2(pts[i] > pts[i - 1], qPrintable(QString("packet %1 at %2 ms").arg(i).arg(pts[i])));
    }
}

QString videoDir()
{
    return dirMgr::instance()->getVideoDir();
}

} // namespace

class TestPipeline : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pushesEachQuality_data();
    void pushesEachQuality();
    void unreachableServerThenWorks();
    void refusedKeyAndOddUrls_data();
    void refusedKeyAndOddUrls();
    void serverKilledDuringPush();
    void captureLostEndsCleanly();
    void desktopAwayIsNotedInTheManifest_data();
    void desktopAwayIsNotedInTheManifest();
    void fallbackCaptureWritesNoSnapshot();
    void videoNameStaysInVideoFolder();
    void stopDuringStart_data();
    void duplicationBusyIsANotice();
    void sourceOverride_data();
    void sourceOverride();
    void stopDuringStart();

private:
    // Over the scripted source, or the platform's own sources.
    std::unique_ptr<videoMgr> makePipeline(scriptedScreenSource *source = nullptr)
    {
        std::unique_ptr<videoMgr> vm(
            new videoMgr(source ? scriptedSources(source)
                                : platform::sourceFactory(platform::createPlatformScreenSource)));
        vm->init();
        vm->QThread::start();
        return vm;
    }
    static bool waitPushEnd(videoMgr &vm, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (vm.pushing() && t.elapsed() < timeoutMs)
            QTest::qWait(50);
        return !vm.pushing();
    }
};

void TestPipeline::initTestCase()
{
    qRegisterMetaType<CVarList>("CVarList");
    dirMgr::instance()->init();
    QVERIFY(!videoDir().isEmpty());
}

void TestPipeline::pushesEachQuality_data()
{
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("seconds");
    QTest::newRow("baseline") << "baseline"
                              << "Constrained Baseline" << 5;
    QTest::newRow("main") << "main"
                          << "Main" << 3;
    QTest::newRow("high444") << "high444"
                             << "High 4:4:4 Predictive" << 3;
}

void TestPipeline::pushesEachQuality()
{
    QFETCH(QString, quality);
    QFETCH(QString, profile);
    QFETCH(int, seconds);

    capturetest::NginxRtmp server("K1");
    QVERIFY(server.start());
    ChangingPicture picture;
    auto vm = makePipeline();
    QVERIFY(!vm->usesGdi());
    QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
    const QString name = "1001_3_" + quality;
    vm->setUrl(server.url(name, "K1").toStdString());
    vm->setQuality(quality);
    vm->setDrawMouse(true);
    vm->start(name.toStdString());

    QTRY_VERIFY_WITH_TIMEOUT(vm->lastPushStats().packets > 0, 5000);
    QTest::qWait(seconds * 1000);
    QElapsedTimer stopTimer;
    stopTimer.start();
    vm->stop(); // only asks: the push ends on its own thread
    const qint64 passesAtStop = vm->lastPushStats().passes;
    QVERIFY2(stopTimer.elapsed() < 1000, qPrintable(QString::number(stopTimer.elapsed())));
    QVERIFY(waitPushEnd(*vm, 10000));
    QVERIFY(vm->lastPushStats().passes <= passesAtStop + 1);
    QCOMPARE(pushevents::actions(events).size(), 0);

    server.stop(); // closes the recording
    const Packets flv = readFlv(server.recording(name));
    QCOMPARE(flv.streams, 1);
    QCOMPARE(flv.videoStreams, 1);
    QCOMPARE(flv.codec, QString("h264"));
    QCOMPARE(flv.width, 1920);
    QCOMPARE(flv.height, 1080);
    // The fastest preset uses no tool beyond Constrained Baseline, and x264
    // signals the smallest profile that covers what it used.
    QVERIFY2(flv.profile == profile || flv.profile == "Constrained Baseline", qPrintable(flv.profile));
    checkGrid(flv.ptsMs);
    const videoMgr::PassStats stats = vm->lastPushStats();
    QCOMPARE(flv.ptsMs.size(), int(stats.packets));
    // The first packet takes the slot after the moment it was stamped: 50 ms
    // when the first pass took less than that.
    QCOMPARE(flv.ptsMs.first(), (stats.firstPacketElapsedUs / 50000 + 1) * 50);
    QVERIFY(flv.ptsMs.last() >= (seconds - 1) * 1000);

    // The live stream has a key frame at least every two seconds.
    QVERIFY2(stats.keyFrames >= (flv.ptsMs.last() - flv.ptsMs.first()) / 2000 + 1,
        qPrintable(QString("%1 key frames in %2 ms").arg(stats.keyFrames).arg(flv.ptsMs.last())));

    // The local copy has every frame it was given, one slice each, and
    // decodes cleanly; it may skip frames, never the stream.
    QVERIFY(stats.localFrames > 0);
    QCOMPARE(stats.localFrames + stats.localSkipped, stats.passes);
    QCOMPARE(checkLocalCopy(videoDir() + "/" + name), int(stats.localFrames));
}

void TestPipeline::unreachableServerThenWorks()
{
    const quint16 port = capturetest::freePort(); // nothing listens there
    auto vm = makePipeline();
    QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
    const QString name = "1001_3_unreachable";
    vm->setUrl(QString("rtmp://127.0.0.1:%1/app/%2?key=K1").arg(port).arg(name).toStdString());
    vm->setQuality("baseline");
    vm->start(name.toStdString());
    QVERIFY(waitPushEnd(*vm, 10000));
    QCOMPARE(pushevents::actions(events).size(), 1);
    QCOMPARE(pushevents::actions(events).at(0).GetIntValue(0), int(WND_EVENT_TYPE_PUSH_CREATE_FAILED));
    // What was captured while it tried is kept, and says the server has none of it.
    QVERIFY(pushFailureKept(videoDir() + "/" + name));

    // The next start against a running server works.
    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    const QString second = "1001_3_second";
    vm->setUrl(server.url(second, "K1").toStdString());
    vm->start(second.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(
        vm->lastPushStats().packets >= 5 && vm->uploadStatus().lastAcceptedCaptureMs >= 0, 10000);
    vm->stop();
    QVERIFY(waitPushEnd(*vm, 10000));
    QCOMPARE(pushevents::actions(events).size(), 1);
    server.stop();
    QVERIFY(readFlv(server.recording(second)).ptsMs.size() >= 5);
    QVERIFY(localFrames(videoDir() + "/" + second) >= 1);
}

void TestPipeline::refusedKeyAndOddUrls_data()
{
    QTest::addColumn<QString>("url"); // PORT: the port of a server that wants key K1
    QTest::addColumn<bool>("pushes");
    QTest::newRow("key refused") << "rtmp://127.0.0.1:PORT/app/refused?key=K2" << false;
    // FFmpeg reads a space as the start of librtmp-style options and refuses them.
    QTest::newRow("space") << "rtmp://127.0.0.1:PORT/app/a b?key=K1" << false;
    QTest::newRow("quotes, percent and unicode")
        << QString::fromUtf8("rtmp://127.0.0.1:PORT/app/'q\"%zz证据?key=K1&x=%00") << true;
    QTest::newRow("a local file") << "file:///tmp/pelmar-odd-url.flv" << false;
    QTest::newRow("no scheme") << "odd-url.flv" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPipeline::refusedKeyAndOddUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, pushes);
    capturetest::NginxRtmp server("K1");
    QVERIFY(server.start());
    auto vm = makePipeline();
    QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
    const QString name = "1001_3_odd";
    QFile::remove(videoDir() + "/" + name);
    QFile::remove(videoDir() + "/" + name + ".json");
    vm->setUrl(QString(url).replace("PORT", QString::number(server.port())).toUtf8().toStdString());
    vm->setQuality("baseline");
    vm->start(name.toStdString());
    QTest::qWait(1500);
    vm->stop();
    QVERIFY(waitPushEnd(*vm, 15000));
    if (pushes) {
        QCOMPARE(pushevents::actions(events).size(), 0);
        QVERIFY(localFrames(videoDir() + "/" + name) > 0);
    } else {
        QCOMPARE(pushevents::actions(events).size(), 1);
        QCOMPARE(pushevents::actions(events).at(0).GetIntValue(0), int(WND_EVENT_TYPE_PUSH_CREATE_FAILED));
        QVERIFY(pushFailureKept(videoDir() + "/" + name));
    }
    QVERIFY(!QFile::exists("/tmp/pelmar-odd-url.flv"));
    QVERIFY(!QFile::exists("odd-url.flv"));
}

void TestPipeline::serverKilledDuringPush()
{
    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    ChangingPicture picture;
    auto vm = makePipeline();
    QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
    const QString name = "1001_3_killed";
    vm->setUrl(server.url(name, "K1").toStdString());
    vm->setQuality("baseline");
    vm->start(name.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(
        vm->lastPushStats().packets >= 5 && vm->uploadStatus().lastAcceptedCaptureMs >= 0, 10000);
    server.kill();
    const int64_t passesAtKill = vm->lastPushStats().passes;
    // The writer sees the closed connection; capture and the local copy go on.
    QTRY_COMPARE_WITH_TIMEOUT(int(vm->uploadStatus().state), int(uploadState::broken), 12000);
    QTest::qWait(1000);
    QElapsedTimer t;
    t.start();
    vm->stop();
    QVERIFY(waitPushEnd(*vm, 15000));
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
    const videoMgr::PassStats stats = vm->lastPushStats();
    QVERIFY2(
        stats.passes >= passesAtKill + 5, qPrintable(QString("%1 %2").arg(stats.passes).arg(passesAtKill)));
    // The windows are told that the upload broke (once: it stays broken) and
    // nothing else changed; nothing for them to act on.
    QTRY_COMPARE_WITH_TIMEOUT(
        pushevents::healthChanges(events), QVector<int>({ int(uploadState::broken) }), 2000);
    QCOMPARE(pushevents::healthChanges(events, 2), QVector<int>({ 0 }));
    QCOMPARE(pushevents::actions(events).size(), 0);
    // The end says the same: broken, with the time the server has the
    // recording up to, before the end of the capture.
    QTRY_COMPARE_WITH_TIMEOUT(pushevents::ofType(events, WND_EVENT_TYPE_PUSH_ENDED).size(), 1, 2000);
    const CVarList ended = pushevents::ofType(events, WND_EVENT_TYPE_PUSH_ENDED).at(0);
    QCOMPARE(QString::fromStdString(ended.GetStringValue(1)), name);
    QCOMPARE(ended.GetIntValue(2), int(uploadState::broken));
    QVERIFY2(ended.GetIntValue(3) >= 0 && ended.GetIntValue(3) < stats.passes * 50 + 1000,
        qPrintable(QString::number(ended.GetIntValue(3))));
    QCOMPARE(ended.GetIntValue(4), 0);
    QCOMPARE(localFrames(videoDir() + "/" + name), int(stats.localFrames));
}

void TestPipeline::captureLostEndsCleanly()
{
    LogCapture log;
    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    auto *backend = new scriptedScreenSource(320, 240);
    for (int i = 0; i < 30; ++i)
        backend->push(backend->solidFrame(0xFF000000u | uint32_t(i * 0x0A0B0C)));
    scriptedScreenSource::step lost;
    lost.result = platform::grabResult::lost;
    backend->push(lost);
    backend->emptyWaitMs = 500; // what the real one does without a change
    auto vm = makePipeline(backend);
    QVERIFY(!vm->usesGdi());
    QCOMPARE(vm->frameWidth(), 320);
    QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
    const QString name = "1001_3_lost";
    vm->setUrl(server.url(name, "K1").toStdString());
    vm->setQuality("main");
    vm->start(name.toStdString());
    QVERIFY(waitPushEnd(*vm, 20000));
    QCOMPARE(pushevents::actions(events).size(), 1);
    QCOMPARE(pushevents::actions(events).at(0).GetIntValue(0), int(WND_EVENT_TYPE_CAPTURE_INTERRUPTED));
    QVERIFY(log.contents().contains("]qxdbg m_DuplMgr.GetFrame error ret=1\r\n"));
    QCOMPARE(backend->grabCalls(), 31); // nothing captured after the loss

    const videoMgr::PassStats stats = vm->lastPushStats();
    QCOMPARE(stats.packets, int64_t(30)); // the 31st encode was dropped
    server.stop();
    const Packets flv = readFlv(server.recording(name));
    QCOMPARE(flv.ptsMs.size(), 30);
    checkGrid(flv.ptsMs);
    QCOMPARE(flv.ptsMs.first(), (stats.firstPacketElapsedUs / 50000 + 1) * 50);
    // Every frame went to the local copy or was skipped for it alone, in order.
    QCOMPARE(stats.localFrames + stats.localSkipped, int64_t(30));
    QCOMPARE(localFrames(videoDir() + "/" + name), int(stats.localFrames));

    // The first path leaves its last frame in the application folder.
    QFile bmp(dirMgr::instance()->getAppDir() + "/save.bmp");
    QVERIFY(bmp.open(QIODevice::ReadOnly));
    const QByteArray data = bmp.readAll();
    QCOMPARE(data.size(), 320 * 240 * 4 + 54);
    QCOMPARE(data.left(2), QByteArray("BM"));
    int32_t height = 0;
    memcpy(&height, data.constData() + 22, 4);
    QCOMPARE(height, -240);
    uint32_t pixel = 0;
    memcpy(&pixel, data.constData() + 54, 4);
    QCOMPARE(pixel, 0xFF000000u | uint32_t(29 * 0x0A0B0C));
    QFile::remove(bmp.fileName());
}

void TestPipeline::desktopAwayIsNotedInTheManifest_data()
{
    QTest::addColumn<bool>("fallback");
    QTest::newRow("duplication") << false;
    QTest::newRow("fallback capture") << true;
}

void TestPipeline::desktopAwayIsNotedInTheManifest()
{
    // The source kept its last picture while the desktop was away (a lock
    // screen, a desktop switch) and says so once it is back: the recording
    // goes on, and its manifest places each gap in the recording's time.
    // What the source had before the recording is not the recording's.
    QFETCH(bool, fallback);
    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    auto *backend = new scriptedScreenSource(64, 48);
    backend->push(backend->solidFrame(0xFF203040u));
    backend->repeatLast = true;
    scriptedScreenSource *duplication = backend;
    if (fallback) {
        duplication = new scriptedScreenSource(64, 48);
        duplication->openAnswer = platform::openResult::expectedFailure;
    }
    std::unique_ptr<videoMgr> vm(new videoMgr(scriptedSources(duplication, fallback ? backend : nullptr)));
    vm->init();
    QCOMPARE(vm->usesGdi(), fallback);
    vm->QThread::start();
    backend->addGap({ platform::monotonicMs() - 5000, 1000 }); // before the recording
    const QString name = fallback ? "1001_3_gaps_gdi" : "1001_3_gaps";
    vm->setUrl(server.url(name, "K1").toStdString());
    vm->setQuality("baseline");
    QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
    const uint64_t startCall = platform::monotonicMs();
    vm->start(name.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(vm->lastPushStats().packets >= 10, 10000);
    QTest::qWait(1500);
    // Away since 2 s before the start until at most 300 ms into it (the
    // source came back once the recording ran), and from 1 s before now
    // for 700 ms.
    backend->addGap({ startCall - 2000, 2300 });
    const uint64_t now = platform::monotonicMs();
    const qint64 runMs = QDateTime::currentMSecsSinceEpoch();
    backend->addGap({ now - 1000, 700 });
    vm->stop();
    QVERIFY(waitPushEnd(*vm, 10000));
    server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(pushevents::ofType(events, WND_EVENT_TYPE_PUSH_ENDED).size(), 1, 2000);
    QFile file(videoDir() + "/" + name + ".json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(manifest.value("end").toString(), QString("stopped"));
    const QJsonArray gaps = manifest.value("captureGaps").toArray();
    QCOMPARE(gaps.size(), 2);
    // The one that began before the start counts from the start.
    QCOMPARE(gaps.at(0).toObject().value("atMs").toDouble(), 0.0);
    const double firstLength = gaps.at(0).toObject().value("lengthMs").toDouble();
    QVERIFY2(firstLength > 0 && firstLength <= 300, qPrintable(QString::number(firstLength)));
    const qint64 startMs
        = QDateTime::fromString(manifest.value("startUtc").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
    const qint64 expectedAtMs = runMs - 1000 - startMs;
    const qint64 atMs = qint64(gaps.at(1).toObject().value("atMs").toDouble());
    QVERIFY2(qAbs(atMs - expectedAtMs) <= 100,
        qPrintable(QString("at %1 ms, %2 expected").arg(atMs).arg(expectedAtMs)));
    QCOMPARE(gaps.at(1).toObject().value("lengthMs").toDouble(), 700.0);
    QVERIFY(atMs + 700 <= manifest.value("durationMs").toDouble());
}

void TestPipeline::fallbackCaptureWritesNoSnapshot()
{
    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    auto *backend = new scriptedScreenSource(320, 240);
    backend->openAnswer
        = platform::openResult::expectedFailure; // no duplication: the monitor capture is used
    auto vm = makePipeline(backend);
    QVERIFY(vm->usesGdi());
    QCOMPARE(vm->frameWidth(), 1920);
    QCOMPARE(vm->frameHeight(), 1080);
    QFile::remove(dirMgr::instance()->getAppDir() + "/save.bmp");
    const QString name = "1001_3_gdi";
    vm->setUrl(server.url(name, "K1").toStdString());
    vm->setQuality("baseline");
    vm->start(name.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(
        vm->lastPushStats().packets >= 3 && vm->uploadStatus().lastAcceptedCaptureMs >= 0, 10000);
    vm->stop();
    QVERIFY(waitPushEnd(*vm, 10000));
    server.stop();
    const Packets flv = readFlv(server.recording(name));
    QCOMPARE(flv.width, 1920);
    checkGrid(flv.ptsMs);
    QVERIFY(!QFile::exists(dirMgr::instance()->getAppDir() + "/save.bmp"));
}

void TestPipeline::videoNameStaysInVideoFolder()
{
    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    auto *backend = new scriptedScreenSource(64, 48);
    for (int i = 0; i < 3; ++i)
        backend->push(backend->solidFrame(0xFF203040u));
    backend->emptyWaitMs = 100;
    auto vm = makePipeline(backend);
    vm->setUrl(server.url("escape", "K1").toStdString());
    vm->setQuality("baseline");
    vm->start("../../escape");
    QTRY_VERIFY_WITH_TIMEOUT(
        vm->lastPushStats().packets >= 3 && vm->uploadStatus().lastAcceptedCaptureMs >= 0, 10000);
    vm->stop();
    QVERIFY(waitPushEnd(*vm, 10000));
    QCOMPARE(localFrames(videoDir() + "/.._.._escape"), int(vm->lastPushStats().localFrames));
    QVERIFY(!QFile::exists(QFileInfo(videoDir() + "/../../escape").absoluteFilePath()));
}

void TestPipeline::stopDuringStart_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("before the push is taken on") << 0;
    QTest::newRow("while the output is opened") << 400;
}

void TestPipeline::stopDuringStart()
{
    QFETCH(int, delayMs);
    // A live server that takes the connection and never answers: the
    // connection would wait five seconds in its opening.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    auto *backend = new scriptedScreenSource(64, 48);
    backend->push(backend->solidFrame(0xFF102030u));
    backend->repeatLast = true;
    auto vm = makePipeline(backend);
    QSignalSpy events(vm.get(), &videoMgr::sendMsgToMain);
    const QString name = QString("1001_3_stopstart%1").arg(delayMs);
    vm->setUrl(QString("rtmp://127.0.0.1:%1/app/%2?key=K1").arg(silent.serverPort()).arg(name).toStdString());
    vm->setQuality("baseline");
    vm->start(name.toStdString());
    QTest::qWait(delayMs);
    vm->stop();
    // Well before the connection's own five seconds.
    QVERIFY(waitPushEnd(*vm, 3000));
    QCOMPARE(pushevents::actions(events).size(), 0);
    if (delayMs == 0) {
        QCOMPARE(vm->lastPushStats().packets, int64_t(0));
        QVERIFY(!QFile::exists(videoDir() + "/" + name));
    } else {
        // The recording ran while the output connected: its local copy is
        // kept, and its manifest says the server has none of it.
        QFile file(videoDir() + "/" + name + ".json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(manifest.value("end").toString(), QString("stopped"));
        QCOMPARE(manifest.value("upload").toObject().value("state").toString(), QString("broken"));
        QCOMPARE(manifest.value("upload").toObject().value("breakMs").toDouble(), 0.0);
    }

    // Settings changed after a start belong to the next push, which works.
    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    const QString next = name + "_next";
    vm->setUrl(server.url(next, "K1").toStdString());
    vm->start(next.toStdString());
    vm->setUrl("rtmp://127.0.0.1:1/app/elsewhere?key=K1"); // too late for this push
    QTRY_VERIFY_WITH_TIMEOUT(
        vm->lastPushStats().packets >= 3 && vm->uploadStatus().lastAcceptedCaptureMs >= 0, 10000);
    vm->stop();
    QVERIFY(waitPushEnd(*vm, 10000));
    QCOMPARE(pushevents::actions(events).size(), 0);
    server.stop();
    QVERIFY(readFlv(server.recording(next)).ptsMs.size() >= 3);
}

void TestPipeline::duplicationBusyIsANotice()
{
    // Capture shows nothing itself: the source's notice goes to the platform's
    // notice sink (start-up turns it into an event for the windows), and the
    // fallback capture takes over.
    const char *busyText
        = "There is already the maximum number of applications using the Desktop Duplication "
          "API running, please close one of those applications and then try again.";
    std::vector<std::pair<std::string, std::string>> notices;
    platform::setNoticeSink(
        [&notices](const std::string &title, const std::string &text) { notices.emplace_back(title, text); });
    auto *busy = new scriptedScreenSource(320, 240);
    busy->openAnswer = platform::openResult::unexpectedFailure;
    busy->openNotice = busyText;
    auto *fallback = new scriptedScreenSource(160, 120);
    std::unique_ptr<videoMgr> vm(new videoMgr(scriptedSources(busy, fallback)));
    vm->init();
    platform::setNoticeSink(nullptr);
    QCOMPARE(int(notices.size()), 1);
    QCOMPARE(notices[0].first, std::string("Error"));
    QCOMPARE(notices[0].second, std::string(busyText));
    QVERIFY(vm->usesGdi());
    QCOMPARE(vm->frameWidth(), 160);
    QCOMPARE(fallback->openCalls(), 1);
}

void TestPipeline::sourceOverride_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("duplicationOpens");
    QTest::addColumn<int>("width"); // 320 duplication, 160 fallback, 1920 null, 0 none
    QTest::addColumn<bool>("gdi");
    QTest::newRow("unset: duplication") << QByteArray() << true << 320 << false;
    QTest::newRow("unset, duplication fails: fallback") << QByteArray() << false << 160 << true;
    QTest::newRow("fallback only") << QByteArray("fallback") << true << 160 << true;
    QTest::newRow("gdi names the fallback") << QByteArray("gdi") << true << 160 << true;
    QTest::newRow("duplication only, it fails: nothing") << QByteArray("duplication") << false << 0 << true;
    QTest::newRow("null source") << QByteArray("null") << true << 1920 << false;
    QTest::newRow("unknown value: the usual order") << QByteArray("x11") << true << 320 << false;
}

void TestPipeline::sourceOverride()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, duplicationOpens);
    QFETCH(int, width);
    QFETCH(bool, gdi);
    auto *duplication = new scriptedScreenSource(320, 240);
    if (!duplicationOpens)
        duplication->openAnswer = platform::openResult::expectedFailure;
    auto *fallback = new scriptedScreenSource(160, 120);
    if (value.isNull())
        qunsetenv(platform::kScreenSourceVariable);
    else
        qputenv(platform::kScreenSourceVariable, value);
    std::vector<std::string> lines;
    platform::setLogSink([&lines](const std::string &line) { lines.push_back(line); });
    std::unique_ptr<videoMgr> vm(new videoMgr(scriptedSources(duplication, fallback)));
    vm->init();
    platform::setLogSink(nullptr);
    qunsetenv(platform::kScreenSourceVariable);
    QCOMPARE(vm->frameWidth(), width);
    QCOMPARE(vm->usesGdi(), gdi);
    // An unknown value is said in the log, once.
    QCOMPARE(int(lines.size()), value == "x11" ? 1 : 0);
}

QTEST_MAIN(TestPipeline)
#include "test_pipeline.moc"
