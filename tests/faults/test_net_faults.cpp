// The service misbehaves: the connection is refused or reset, the reply
// stalls, is cut short, never ends or is far too big, a download breaks off
// or lands on a full disk. In every case the client shows its message,
// changes nothing in the session, keeps its memory bounded and its event
// loop turning.
#include "core/CVarList.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "faultHttpPeer.h"
#include "net/netMgr.h"
#include "ui/widgets/baseWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVector>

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
    }

    void init()
    {
        messages.clear();
        recorder->events.clear();
        userMgr::instance()->clearUser();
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

    // Downloads that break off or cannot be stored end with a message and
    // leave no file that looks complete.
    void brokenDownloads_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<QString>("target"); // "" a fresh file, else a path as is
        QTest::addColumn<QString>("message");

        const QByteArray flv = "FLV\x01\x01" + QByteArray(395, 'v');
        QTest::newRow("cut short") << int(Kind::Truncated) << flv << qint64(1000) << QString()
                                   << QString::fromUtf8("下载失败，文件不完整，请重新下载");
        // Nothing arrived at all: the empty-download message.
        QTest::newRow("reset at once")
            << int(Kind::Reset) << QByteArray() << qint64(0) << QString() << QString::fromUtf8("下载异常");
        QTest::newRow("error page") << int(Kind::Status) << QByteArray(R"({"code":1004,"des":"录像不存在"})")
                                    << qint64(0) << QString()
                                    << QString::fromUtf8("下载失败，文件不完整，请重新下载");
        QTest::newRow("disk full") << int(Kind::Answer) << flv << qint64(0) << QString("/dev/full")
                                   << QString::fromUtf8("下载文件写入失败");
        QTest::newRow("folder is a file") << int(Kind::Answer) << flv << qint64(0) << QString("FILE/x.flv")
                                          << QString::fromUtf8("下载文件无法创建，请重新选择保存位置");
    }
    void brokenDownloads()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(qint64, announced);
        QFETCH(QString, target);
        QFETCH(QString, message);

        QTemporaryDir dir;
        QString path = dir.path() + "/7_3_1552024000.flv";
        if (target == "/dev/full") {
            path = target;
        } else if (target.startsWith("FILE/")) {
            QFile blocker(dir.path() + "/FILE");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = dir.path() + "/" + target;
        }
        userMgr::instance()->downloadPath = path;

        Behaviour b;
        b.kind = static_cast<Kind>(kind);
        b.body = body;
        b.announcedBytes = announced;
        b.status = 404;
        FaultHttpPeer peer({ b });
        useApi(peer.base());

        netMgr::instance()->downloadVideo("7_3_1552024000.flv");
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 10000);
        QTest::qWait(100);
        QCOMPARE(messages, QStringList { message });
        QVERIFY(!netMgr::instance()->downloadInProgress());
        if (target.isEmpty()) {
            QVERIFY2(!QFile::exists(path) || QFileInfo(path).size() == 0,
                "an incomplete download was left as if complete");
            QCOMPARE(recorder->events.count(WND_EVENT_TYPE_HIDE_DOWNLOAD), 1);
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
