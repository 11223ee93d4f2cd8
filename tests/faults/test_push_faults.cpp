// The live server fails in the middle of a push (it stalls, closes the
// connection, or dies), the video folder is full or unusable, and a long
// push runs frame after frame. The push must end when asked, keep its local
// copy complete and decodable, say clearly what it could not write, and
// give back every descriptor and all its memory.
#include "capture/scriptedBackend.h"
#include "capture/videoMgr.h"
#include "core/CVarList.h"
#include "core/dirMgr.h"
#include "faultHttpPeer.h"
#include "nginxRtmpFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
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

QString localCopy(const QString &name)
{
    return dirMgr::instance()->getVideoDir() + "/" + name;
}

QByteArray logText()
{
    QFile f(dirMgr::instance()->getAppDir() + "/log.txt");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPushFaults : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<videoMgr> makePipeline()
    {
        auto *backend = new scriptedBackend(kWidth, kHeight);
        for (int i = 0; i < 8; ++i)
            backend->push(backend->solidFrame(0xFF000000u | uint32_t(i * 0x1F2E3D)));
        backend->repeatLast = true; // a desktop that keeps changing
        std::unique_ptr<videoMgr> vm(new videoMgr(std::unique_ptr<IDuplicationBackend>(backend)));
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
    // Runs a push of `name` for `ms`, stops it and waits for its end.
    static bool pushFor(videoMgr &vm, const capturetest::NginxRtmp &server, const QString &name, int ms)
    {
        vm.setUrl(server.url(name, "K1").toStdString());
        vm.start(name.toStdString());
        QTest::qWait(ms);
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
        QTRY_VERIFY_WITH_TIMEOUT(vm->lastPushStats().packets >= 10, 15000);

        ::kill(static_cast<pid_t>(pid), signal);
        const int64_t passesAtFault = vm->lastPushStats().passes;
        QTest::qWait(3000);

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
        // frame that was encoded for it, readable to the end.
        QVERIFY(stats.passes > passesAtFault);
        QCOMPARE(decodedFrames(localCopy(name)), int(stats.passes));
        QCOMPARE(events.count(), 0);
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
        const bool pushed = pushFor(*vm, server, name, 2500);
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
        QCOMPARE(events.count(), 0);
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
