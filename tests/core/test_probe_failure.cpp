// Why a ping or a trace route failed, read from what the programs of both
// systems really print.

#include "core/probeFailure.h"

#include <QtTest>

class TestProbeFailure : public QObject
{
    Q_OBJECT
private slots:
    // Fills the table for explain(), which Qt Test runs once for each row. The rows with an empty
    // reason guard the other side: output that shows an answer, or nothing at all, must not be
    // explained as a failure.
    void explain_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("reason"); // the start of the explanation; empty: none
        const QString unresolved = QString::fromUtf8("无法解析目标域名");
        const QString noAnswer = QString::fromUtf8("目标没有应答");
        const QString unreachable = QString::fromUtf8("网络不可达");
        QTest::newRow("linux ping, name not known")
            << "ping: www.nowhere.invalid: Name or service not known\n"
            << unresolved;
        QTest::newRow("linux ping, resolver down")
            << "ping: www.example.com: Temporary failure in name resolution\n"
            << unresolved;
        // traceroute adds a second line about its command line arguments; the reason must still
        // come from the first.
        QTest::newRow("linux traceroute, name not known")
            << "www.nowhere.invalid: Name or service not known\nCannot handle \"host\" cmdline arg "
               "`www.nowhere.invalid' on position 1 (argc 1)\n"
            << unresolved;
        QTest::newRow("windows ping, chinese")
            << QString::fromUtf8("Ping 请求找不到主机 www.nowhere.invalid。请检查该名称，然后重试。\r\n")
            << unresolved;
        QTest::newRow("windows tracert, english")
            << "Unable to resolve target system name www.nowhere.invalid.\r\n"
            << unresolved;
        QTest::newRow("linux ping, no answers")
            << "PING 192.0.2.1 (192.0.2.1) 56(84) bytes of data.\n\n--- 192.0.2.1 ping statistics ---\n"
               "4 packets transmitted, 0 received, 100% packet loss, time 3055ms\n"
            << noAnswer;
        QTest::newRow("windows ping, chinese, no answers") << QString::fromUtf8(
            "正在 Ping 192.0.2.1 具有 32 字节的数据:\r\n请求超时。\r\n\r\n192.0.2.1 的 Ping "
            "统计信息:\r\n    数据包: 已发送 = 4，已接收 = 0，丢失 = 4 (100% 丢失)，\r\n")
                                                           << noAnswer;
        QTest::newRow("no route") << "ping: connect: Network is unreachable\n" << unreachable;
        // Both signs are in this output: the router's message and a summary with 0 received and
        // 100% loss. The expected reason is the network one, so the router's message has to win
        // over the missing answers.
        QTest::newRow("router says unreachable")
            << "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable\n\n4 packets transmitted, 0 received, "
               "+4 errors, 100% packet loss\n"
            << unreachable;
        QTest::newRow("answered")
            << "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.04 ms\n4 packets transmitted, 4 received, "
               "0% packet loss, time 3060ms\n"
            << QString();
        // Partial loss is no failure. "50% packet loss" and "100% packet loss" both contain the
        // text "0% packet loss", so a plain search for that text can't tell the cases apart.
        QTest::newRow("half answered") << "4 packets transmitted, 2 received, 50% packet loss, time 3060ms\n"
                                       << QString();
        // A row of stars is a hop that kept silent, not a target that failed to answer.
        QTest::newRow("trace with silent hops")
            << "traceroute to 127.0.0.1 (127.0.0.1), 30 hops max\n 1  localhost (127.0.0.1)  0.05 ms\n"
               " 2  * * *\n"
            << QString();
        QTest::newRow("nothing yet") << QString() << QString();
    }

    void explain()
    {
        QFETCH(QString, output);
        QFETCH(QString, reason);
        const QString why = probeFailure::explain(output);
        // Only the start is compared, so the wording after it may change; on failure the text that
        // came back is printed.
        QVERIFY2(reason.isEmpty() ? why.isEmpty() : why.startsWith(reason), qPrintable(why));
        // The output stays as the system printed it, the reason after it.
        const QString shown = probeFailure::withExplanation(output);
        QVERIFY(shown.startsWith(output));
        // Text is added exactly when a reason is expected; without one the output comes back
        // unchanged.
        QCOMPARE(shown == output, reason.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProbeFailure)
#include "test_probe_failure.moc"
