// The service misbehaves: the connection is refused or reset, the reply
// stalls, is cut short, never ends or is far too big, a download breaks off
// or lands on a full disk. In every case the client shows its message,
// changes nothing in the session, keeps its memory bounded and its event
// loop turning. The public-IP echo service misbehaves the same ways: the
// lookup gives up in time and start-up goes on to the login window.
#include "core/CVarList.h"
#include "core/userMgr.h"
#include "core/utils.h"
#include "core/wndMgr.h"
#include "faultHttpPeer.h"
#include "net/netMgr.h"
#include "ui/widgets/baseWnd.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVector>

#include <csignal>
#include <sys/resource.h>

namespace {

// What a reply may cost in resident memory at most. The client cuts a reply
// off past 16 MiB, but the HTTP stack's own thread reads ahead of that check
// at loopback speed; AddressSanitizer also keeps freed blocks in quarantine.
// An endless body read to its end (1 GiB) fails both by far.
#if defined(__SANITIZE_ADDRESS__)
const long kReplyBudgetKb = 320 * 1024;
#else
const long kReplyBudgetKb = 192 * 1024;
#endif

using Kind = FaultHttpPeer::Kind;
using Behaviour = FaultHttpPeer::Behaviour;

const char kServerError[] = "服务器异常";
const char kTimeout[] = "服务器响应超时";

const QByteArray kLoginOk
    = R"({"code":0,"des":"ok","data":{"userInfo":{"id":42,"name":"demo","token":"t","deviceInfo":"{}"}}})";

class FaultRecorder : public baseWnd
{
public:
    void onEvent(WND_EVENT_TYPE type, CVarList) override { events.append(type); }
    QVector<int> events;
};

// Samples the resident size and the gaps between event-loop turns while a
// request runs.
class LoopWatch : public QObject
{
public:
    LoopWatch()
    {
        baseKb = peakKb = faultProc::rssKb();
        clock.start();
        connect(&timer, &QTimer::timeout, this, [this] {
            peakKb = std::max(peakKb, faultProc::rssKb());
            maxGapMs = std::max(maxGapMs, clock.restart());
        });
        timer.start(10);
    }
    long growthKb() const { return peakKb - baseKb; }
    long baseKb, peakKb;
    qint64 maxGapMs = 0;
    QElapsedTimer clock;
    QTimer timer;
};

} // namespace

class TestNetFaults : public QObject
{
    Q_OBJECT
private:
    FaultRecorder *recorder = nullptr;
    QStringList messages;

    void useApi(const QString &base) { qputenv("PELMAR_API_BASE", base.toUtf8()); }

private slots:
    void initTestCase()
    {
        recorder = new FaultRecorder();
        wndMgr::instance()->addWnd(recorder);
        netMgr::setMessageHook([this](QWidget *, const QString &text) { messages << text; });
        netMgr::instance()->init();
        // Writes past the file size limit fail instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
    }

    void init()
    {
        messages.clear();
        recorder->events.clear();
        userMgr::instance()->clearUser();
        userMgr::instance()->videoFileDetails.clear();
    }

    // A login against a peer that fails it: exactly the one message, no
    // login, bounded memory, a loop that keeps turning.
    void failedReplies_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("maxBytes");

        QTest::newRow("refused") << -1 << QByteArray() << qint64(0) << qint64(0);
        QTest::newRow("reset") << int(Kind::Reset) << QByteArray() << qint64(0) << qint64(0);
        QTest::newRow("closed without reply") << int(Kind::Close) << QByteArray() << qint64(0) << qint64(0);
        QTest::newRow("truncated") << int(Kind::Truncated) << kLoginOk.left(40) << qint64(kLoginOk.size())
                                   << qint64(0);
        QTest::newRow("error page") << int(Kind::Status) << QByteArray("<html>502 Bad Gateway</html>")
                                    << qint64(0) << qint64(0);
        QTest::newRow("gigantic, announced")
            << int(Kind::Endless) << QByteArray() << (qint64(1) << 30) << (qint64(1) << 30);
        QTest::newRow("gigantic, no length")
            << int(Kind::Endless) << QByteArray() << qint64(0) << (qint64(1) << 30);
    }
    void failedReplies()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(qint64, announced);
        QFETCH(qint64, maxBytes);

        std::unique_ptr<FaultHttpPeer> peer;
        if (kind < 0) {
            // A port that was free a moment ago: nothing listens there.
            {
                FaultHttpPeer probe({});
                useApi(probe.base());
            }
        } else {
            Behaviour b;
            b.kind = static_cast<Kind>(kind);
            b.body = body;
            b.announcedBytes = announced;
            b.maxBytes = maxBytes;
            b.status = 502;
            peer.reset(new FaultHttpPeer({ b }));
            useApi(peer->base());
        }

        LoopWatch watch;
        netMgr::instance()->login("13800000000", "pw", 1, "123456");
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 20000);
        QTest::qWait(100); // a second message would come right after

        qInfo("resident memory grew by %ld KiB; the event loop paused at most %lld ms; the peer sent %lld "
              "bytes",
            watch.growthKb(), watch.maxGapMs, peer ? peer->bytesSent() : 0LL);
        QCOMPARE(messages, QStringList { QString::fromUtf8(kServerError) });
        QVERIFY(!recorder->events.contains(WND_EVENT_TYPE_HIDE_LOGIN));
        QCOMPARE(userMgr::instance()->userId, 0);
        // A reply is a few kilobytes; whatever the peer sends, the client
        // holds a bounded part of it.
        QVERIFY2(
            watch.growthKb() < kReplyBudgetKb, qPrintable(QString("grew by %1 KiB").arg(watch.growthKb())));
        QVERIFY2(watch.maxGapMs < 1000, qPrintable(QString("loop stalled %1 ms").arg(watch.maxGapMs)));
        if (maxBytes > 0)
            QVERIFY2(peer->bytesSent() < maxBytes, "the client read the endless body to its end");
        QVERIFY(!netMgr::instance()->responseTimer->isActive());
    }

    // A reply that comes after the response time: the time-out message
    // first, then the late reply is handled as usual.
    void lateReply()
    {
        Behaviour b;
        b.kind = Kind::Stall;
        b.delayMs = 6000;
        b.body = kLoginOk;
        FaultHttpPeer peer({ b });
        useApi(peer.base());

        netMgr::instance()->login("13800000000", "pw", 1, "123456");
        QTRY_COMPARE_WITH_TIMEOUT(messages, QStringList { QString::fromUtf8(kTimeout) }, 7000);
        QTRY_VERIFY_WITH_TIMEOUT(recorder->events.contains(WND_EVENT_TYPE_USER_INFO), 10000);
        QCOMPARE(userMgr::instance()->userId, 42);
        QCOMPARE(messages.size(), 1);
    }

    // A body without an announced length ends with the connection, so a cut
    // looks like an end: it counts as whole only when its size is the one
    // the file list gave for the file. Otherwise the earlier file stays and
    // the user is told, as for any cut download.
    void downloadWithoutLength_data()
    {
        QTest::addColumn<int>("fileBytes");
        QTest::addColumn<int>("servedBytes"); // then the peer closes
        QTest::addColumn<QVariant>("listed"); // "fileSize" of the file list; invalid: not listed
        QTest::addColumn<bool>("stored");

        QTest::newRow("whole, listed in bytes") << 400 << 400 << QVariant("400 B") << true;
        QTest::newRow("cut at half, listed in bytes") << 400 << 200 << QVariant("400 B") << false;
        QTest::newRow("whole, listed as a number") << 400 << 400 << QVariant(400) << true;
        QTest::newRow("one byte short, listed as a number") << 400 << 399 << QVariant(400) << false;
        QTest::newRow("whole, listed rounded") << 300000 << 300000 << QVariant("293.0 KB") << true;
        QTest::newRow("cut at half, listed rounded") << 300000 << 150000 << QVariant("293.0 KB") << false;
        QTest::newRow("whole, not in the list") << 400 << 400 << QVariant() << false;
        QTest::newRow("whole, size unreadable") << 400 << 400 << QVariant("unknown") << false;
    }
    void downloadWithoutLength()
    {
        QFETCH(int, fileBytes);
        QFETCH(int, servedBytes);
        QFETCH(QVariant, listed);
        QFETCH(bool, stored);

        QTemporaryDir dir;
        const QString path = dir.path() + "/7_3_1552024000.flv";
        const QByteArray earlier = "FLV earlier download, complete";
        {
            QFile before(path);
            QVERIFY(before.open(QIODevice::WriteOnly));
            before.write(earlier);
        }
        userMgr::instance()->downloadPath = path;
        QVariantMap entry { { "fileName", "7_3_1552024000.flv" } };
        if (listed.isValid())
            entry.insert("fileSize", listed);
        userMgr::instance()->videoFileDetails = { entry };

        QByteArray file = "FLV\x01\x01";
        while (file.size() < fileBytes)
            file += char('a' + file.size() % 26);
        Behaviour b;
        b.kind = Kind::Unannounced;
        b.body = file.left(servedBytes);
        FaultHttpPeer peer({ b });
        useApi(peer.base());

        netMgr::instance()->downloadVideo("7_3_1552024000.flv");
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 20000);
        QTest::qWait(100);
        QVERIFY(!netMgr::instance()->downloadInProgress());
        QCOMPARE(recorder->events.count(WND_EVENT_TYPE_HIDE_DOWNLOAD), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QFileInfo(path).fileName() });
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        const QByteArray got = after.readAll();
        if (stored) {
            QCOMPARE(got, file);
            QCOMPARE(messages,
                QStringList { netMgr::downloadDoneText(
                    QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex(), file.size()) });
        } else {
            QCOMPARE(got, earlier);
            QCOMPARE(messages, QStringList { QString::fromUtf8("下载失败，文件不完整，请重新下载") });
        }
    }

    // The public-IP echo service, asked the way start-up and the recording
    // window ask it: whatever the peer does, the answer (an address or empty
    // text) comes within the time limit and costs a bounded amount of memory.
    void publicIpLookup_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("address");

        QTest::newRow("answers") << int(Kind::Answer) << QByteArray("your address [192.0.2.44]") << 0
                                 << qint64(0) << qint64(0) << "192.0.2.44";
        QTest::newRow("never answers")
            << int(Kind::Stall) << QByteArray("[192.0.2.44]") << 60000 << qint64(0) << qint64(0) << "";
        // Each byte would have restarted a limit between bytes.
        QTest::newRow("a byte every 300 ms")
            << int(Kind::Drip) << QByteArray() << 300 << qint64(0) << qint64(1000) << "";
        QTest::newRow("endless, no length")
            << int(Kind::Endless) << QByteArray() << 0 << qint64(0) << (qint64(1) << 30) << "";
        QTest::newRow("endless, 1 GiB announced")
            << int(Kind::Endless) << QByteArray() << 0 << (qint64(1) << 30) << (qint64(1) << 30) << "";
    }
    void publicIpLookup()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        QFETCH(qint64, announced);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, address);

        Behaviour b;
        b.kind = static_cast<Kind>(kind);
        b.body = body;
        b.delayMs = delayMs;
        b.announcedBytes = announced;
        b.maxBytes = maxBytes;
        FaultHttpPeer peer({ b });
        qputenv("PELMAR_IP_ECHO_URL", (peer.base() + "/dyndns/getip").toUtf8());

        const long baseKb = faultProc::rssKb();
        QElapsedTimer clock;
        clock.start();
        const QString got = getPublicIp();
        const qint64 tookMs = clock.elapsed();
        const long grewKb = faultProc::rssKb() - baseKb;
        qInfo("answer after %lld ms; resident memory grew by %ld KiB; the peer sent %lld bytes", tookMs,
            grewKb, peer.bytesSent());

        QCOMPARE(got, address);
        // The whole exchange has 10 s, not each byte; start-up must reach
        // its login window within 12 s.
        QVERIFY2(tookMs < 11500, qPrintable(QString("took %1 ms").arg(tookMs)));
        QVERIFY2(grewKb < 32 * 1024, qPrintable(QString("grew by %1 KiB").arg(grewKb)));
        if (maxBytes > 0)
            QVERIFY2(peer.bytesSent() < maxBytes, "the client read the endless body to its end");
    }

    // The real client against an echo service that stalls or never stops
    // talking: the login window still comes (its start-up line follows it)
    // within 12 s, and the client stays small. Where the echo holds the
    // lookup to its time limit, the window comes while the lookup still runs.
    void loginWindowDespiteEcho_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("lookupOutlastsWindow");
        QTest::newRow("never answers") << int(Kind::Stall) << 120000 << qint64(0) << true;
        QTest::newRow("endless body") << int(Kind::Endless) << 0 << (qint64(4) << 30) << false;
        QTest::newRow("a byte every second") << int(Kind::Drip) << 1000 << qint64(1000) << true;
    }
    void loginWindowDespiteEcho()
    {
        QFETCH(int, kind);
        QFETCH(int, delayMs);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, lookupOutlastsWindow);

        Behaviour b;
        b.kind = static_cast<Kind>(kind);
        b.delayMs = delayMs;
        b.maxBytes = maxBytes;
        FaultHttpPeer peer({ b });
        QString refused;
        {
            FaultHttpPeer probe({});
            refused = probe.base();
        }

        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELMAR_IP_ECHO_URL", peer.base() + "/dyndns/getip");
        env.insert("PELMAR_API_BASE", refused);
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(PELMAR_RUNTIME_DIR);
        client.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        connect(&client, &QProcess::readyRead, [&] { output += client.readAll(); });
        QElapsedTimer clock;
        client.start(QString(PELMAR_BINARY_DIR) + "/bin/pelmar", QStringList());
        QVERIFY2(client.waitForStarted(10000), qPrintable(client.errorString()));
        clock.start();
        // "qxdbg start" is logged right after the login window is shown.
        QTRY_VERIFY_WITH_TIMEOUT(
            output.contains("qxdbg start") || client.state() == QProcess::NotRunning, 30000);
        const qint64 tookMs = clock.elapsed();
        const bool lookupEndedFirst = output.contains("qxdbg public IP lookup failed");
        // The lookup still ends, within its own limit, with the window up.
        QTRY_VERIFY_WITH_TIMEOUT(
            output.contains("qxdbg public IP lookup failed") || client.state() == QProcess::NotRunning,
            30000);
        long peakKb = 0;
        QFile status(QString("/proc/%1/status").arg(client.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    peakKb = line.mid(6).trimmed().split(' ').value(0).toLong();
            }
        }
        client.kill();
        client.waitForFinished(10000);
        qInfo("login window after %lld ms; peak resident memory %ld KiB; the peer sent %lld bytes", tookMs,
            peakKb, peer.bytesSent());

        QVERIFY2(output.contains("qxdbg start"), output.right(2000).constData());
        QVERIFY2(output.contains("qxdbg public IP lookup failed"), output.right(2000).constData());
        QVERIFY2(tookMs < 12000, qPrintable(QString("the login window came after %1 ms").arg(tookMs)));
        if (lookupOutlastsWindow)
            QVERIFY2(!lookupEndedFirst, "the login window waited for the public-IP lookup");
        QVERIFY2(peakKb > 0 && peakKb < 400 * 1024, qPrintable(QString("peak %1 KiB").arg(peakKb)));
        if (maxBytes > 0)
            QVERIFY(peer.bytesSent() < maxBytes);
    }

    // Start-up does not wait for a slow echo service: the session is ready
    // at once, and a login given while the lookup runs goes out when it has
    // ended, carrying the address it found.
    void loginWaitsForSlowEcho()
    {
        Behaviour b;
        b.kind = Kind::Stall;
        b.delayMs = 3000;
        b.body = "[198.51.100.7]";
        FaultHttpPeer echo({ b });
        qputenv("PELMAR_IP_ECHO_URL", (echo.base() + "/dyndns/getip").toUtf8());
        QTcpServer api;
        QVERIFY(api.listen(QHostAddress::LocalHost));
        QByteArray request;
        connect(&api, &QTcpServer::newConnection, &api, [&] {
            QTcpSocket *s = api.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, &api, [&request, s] { request += s->readAll(); });
        });
        useApi(QString("http://127.0.0.1:%1").arg(api.serverPort()));

        userMgr::instance()->init();
        QVERIFY(!userMgr::instance()->deviceInfoReady());
        QVERIFY(!userMgr::instance()->deviceInfo.contains("198.51.100.7"));
        netMgr::instance()->login("13800138000", "pw", 1, "123456");
        QTRY_VERIFY2_WITH_TIMEOUT(request.contains("198.51.100.7"), request.constData(), 20000);
        QVERIFY(userMgr::instance()->deviceInfoReady());
        // The service goes away (a resent request finds nobody either): the
        // login fails with its one message here.
        api.close();
        for (QTcpSocket *s : api.findChildren<QTcpSocket *>())
            s->abort();
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 20000);
    }

    // A download replaces the file at its target only when it is complete:
    // every failure leaves an earlier file there untouched and no temporary
    // file behind, and says why; a stall ends it; the user may cancel it.
    void downloads_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("target"); // "" the usual file, else a path under the folder
        QTest::addColumn<qint64>("fileLimit"); // largest file this process may write, 0 no limit
        QTest::addColumn<int>("cancelAfterMs"); // -1 never
        QTest::addColumn<QString>("message"); // "" none, "done" the end of a download stored whole
        QTest::addColumn<bool>("replaced");

        const QByteArray flv = "FLV\x01\x01" + QByteArray(395, 'v');
        const QString incomplete = QString::fromUtf8("下载失败，文件不完整，请重新下载");
        const QString writeFailed = QString::fromUtf8("下载文件写入失败");
        QTest::newRow("complete") << int(Kind::Answer) << flv << qint64(0) << qint64(0) << 200 << QString()
                                  << qint64(0) << -1 << QString("done") << true;
        QTest::newRow("cut short") << int(Kind::Truncated) << flv << qint64(1000) << qint64(0) << 200
                                   << QString() << qint64(0) << -1 << incomplete << false;
        // Nothing arrived at all: the empty-download message.
        QTest::newRow("reset at once")
            << int(Kind::Reset) << QByteArray() << qint64(0) << qint64(0) << 200 << QString() << qint64(0)
            << -1 << QString::fromUtf8("下载异常") << false;
        QTest::newRow("404 error page")
            << int(Kind::Status) << QByteArray(R"({"code":1004,"des":"录像不存在"})") << qint64(0)
            << qint64(0) << 404 << QString() << qint64(0) << -1 << incomplete << false;
        QTest::newRow("302") << int(Kind::Redirect) << QByteArray("http://127.0.0.1:9/x.flv") << qint64(0)
                             << qint64(0) << 302 << QString() << qint64(0) << -1
                             << QString::fromUtf8("下载异常") << false;
        // The announced length is all that is read of an endless body.
        QTest::newRow("endless, 1 MiB announced")
            << int(Kind::Endless) << QByteArray() << qint64(1 << 20) << (qint64(1) << 30) << 200 << QString()
            << qint64(0) << -1 << QString("done") << true;
        QTest::newRow("endless, no length, the disk fills")
            << int(Kind::Endless) << QByteArray() << qint64(0) << (qint64(1) << 30) << 200 << QString()
            << qint64(8 << 20) << -1 << writeFailed << false;
        QTest::newRow("disk full") << int(Kind::Answer) << flv << qint64(0) << qint64(0) << 200 << QString()
                                   << qint64(100) << -1 << writeFailed << false;
        QTest::newRow("stalls after 10 bytes")
            << int(Kind::StallBody) << flv.left(10) << qint64(flv.size()) << qint64(0) << 200 << QString()
            << qint64(0) << -1 << QString::fromUtf8("下载超时，请重新下载") << false;
        QTest::newRow("cancelled") << int(Kind::StallBody) << flv.left(10) << qint64(flv.size()) << qint64(0)
                                   << 200 << QString() << qint64(0) << 500 << QString() << false;
        QTest::newRow("folder is a file")
            << int(Kind::Answer) << flv << qint64(0) << qint64(0) << 200 << QString("FILE/x.flv") << qint64(0)
            << -1 << QString::fromUtf8("下载文件无法创建，请重新选择保存位置") << false;
    }
    void downloads()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(qint64, announced);
        QFETCH(qint64, maxBytes);
        QFETCH(int, status);
        QFETCH(QString, target);
        QFETCH(qint64, fileLimit);
        QFETCH(int, cancelAfterMs);
        QFETCH(QString, message);
        QFETCH(bool, replaced);

        QTemporaryDir dir;
        const QByteArray earlier = "FLV earlier download, complete";
        QString path = dir.path() + "/7_3_1552024000.flv";
        if (target.isEmpty()) {
            QFile before(path);
            QVERIFY(before.open(QIODevice::WriteOnly));
            before.write(earlier);
        } else {
            QFile blocker(dir.path() + "/FILE");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = dir.path() + "/" + target;
        }
        userMgr::instance()->downloadPath = path;

        Behaviour b;
        b.kind = static_cast<Kind>(kind);
        b.body = body;
        b.announcedBytes = announced;
        b.maxBytes = maxBytes;
        b.status = status;
        FaultHttpPeer peer({ b });
        useApi(peer.base());

        // A full disk, the way the kernel says it: writes past the limit fail.
        rlimit before {};
        getrlimit(RLIMIT_FSIZE, &before);
        if (fileLimit > 0) {
            rlimit limited = before;
            limited.rlim_cur = static_cast<rlim_t>(fileLimit);
            QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        }
        struct Restore
        {
            rlimit limit;
            ~Restore() { setrlimit(RLIMIT_FSIZE, &limit); }
        } restore { before };

        LoopWatch watch;
        netMgr::instance()->downloadVideo("7_3_1552024000.flv");
        if (cancelAfterMs >= 0) {
            QTest::qWait(cancelAfterMs);
            QVERIFY(netMgr::instance()->downloadInProgress());
            netMgr::instance()->cancelDownload();
        }
        // A stalled download ends after 30 s without a byte.
        if (message.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(recorder->events.contains(WND_EVENT_TYPE_HIDE_DOWNLOAD), 45000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 45000);
        QTest::qWait(100);
        qInfo("resident memory grew by %ld KiB; the event loop paused at most %lld ms; the peer sent %lld "
              "bytes",
            watch.growthKb(), watch.maxGapMs, peer.bytesSent());
        QVERIFY2(
            watch.growthKb() < kReplyBudgetKb, qPrintable(QString("grew by %1 KiB").arg(watch.growthKb())));
        QVERIFY2(watch.maxGapMs < 1000, qPrintable(QString("loop stalled %1 ms").arg(watch.maxGapMs)));

        if (message == "done") {
            // The stored file's hash and size, for the user to quote.
            QFile stored(path);
            QVERIFY(stored.open(QIODevice::ReadOnly));
            const QByteArray bytes = stored.readAll();
            message = netMgr::downloadDoneText(
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), bytes.size());
        }
        QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList { message });
        QVERIFY(!netMgr::instance()->downloadInProgress());
        if (!target.isEmpty())
            return;
        QCOMPARE(recorder->events.count(WND_EVENT_TYPE_HIDE_DOWNLOAD), 1);
        // Nothing but the target in the folder: no temporary file is left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QFileInfo(path).fileName() });
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        const QByteArray got = after.readAll();
        if (!replaced) {
            QCOMPARE(got, earlier);
        } else if (announced > 0) {
            QCOMPARE(qint64(got.size()), announced);
            QVERIFY(got.startsWith("{\"code\":0"));
            QVERIFY(peer.bytesSent() < maxBytes);
        } else {
            QCOMPARE(got, body);
        }
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestNetFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_net_faults.moc"
