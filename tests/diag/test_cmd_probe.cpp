#include "diag/cmdProbe.h"
#include "diagProcesses.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextCodec>
#include <QtTest>

namespace {

QStringList resolvConfIpv4Servers()
{
    QFile file(QStringLiteral("/etc/resolv.conf"));
    QStringList servers;
    // An unreadable file gives an empty list. ipconfigText then has no server to look for, and
    // dnsProbeOfThisMachine accepts just an empty address.
    if (!file.open(QIODevice::ReadOnly))
        return servers;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // simplified turns runs of blanks and tabs into one space, so a tab after nameserver
        // splits as well.
        const QList<QByteArray> words = line.simplified().split(' ');
        // Three dots single out IPv4, so IPv6 servers are left out.
        if (words.size() >= 2 && words[0] == "nameserver" && words[1].count('.') == 3)
            servers << QString::fromLatin1(words[1]);
    }
    return servers;
}

QString workPath(const QString &name)
{
    const QByteArray work = qgetenv("PELMAR_TEST_WORK");
    // PELMAR_TEST_WORK names the folder for marker files, and the system's temporary folder serves
    // when it is unset or empty.
    return (work.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(work)) + '/' + name;
}

} // namespace

class TestCmdProbe : public QObject
{
    Q_OBJECT
private slots:
    void dnsAddressParsing_data();
    void dnsAddressParsing();

    void pingLoopback_data();
    void pingLoopback();
    void pingUnresolvableHost();
    void outputUsesConsoleCodec();
    void traceLoopback();
    void ipconfigText();
    void unknownCommandRunsNothing();
    void hostileHostsRunNothingElse_data();
    void hostileHostsRunNothingElse();
    void timeOutKillsChild();
    void programNotInstalled();
    void brokenProgramGivesWayToTheNext();

    void dnsProbeOfThisMachine();
    void dnsProbeCanned_data();
    void dnsProbeCanned();
};

void TestCmdProbe::dnsAddressParsing_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("address");

    // The first address line belongs to the server and the later one to the host that was looked
    // up. The #53 behind the address is a port and has to be cut off.
    QTest::newRow("Linux, server line first") << "Server:\t\t10.0.0.53\nAddress:\t10.0.0.53#53\n\n"
                                                 "Name:\tthishost\nAddress: 192.168.1.5\n"
                                              << "10.0.0.53";
    QTest::newRow("Windows, server line first")
        << "Server:  dns.example.cn\r\nAddress:  202.96.128.86\r\n\r\nName:    PC-1\r\n"
           "Addresses:  fe80::1\r\n\t  192.168.1.5\r\n"
        << "202.96.128.86";
    // ::1 is no IPv4 address, so the parser moves on and takes the host's own address from the
    // later line.
    QTest::newRow("IPv6 server, own address after") << "Server:\t\t::1\nAddress:\t::1#53\n\nName:\th\n"
                                                       "Address: 192.168.1.5\n"
                                                    << "192.168.1.5";
    QTest::newRow("no server reached") << ";; connection timed out; no servers could be reached\n"
                                       << "";
    // The address in the Server line does not count. Just lines that start an address entry do.
    QTest::newRow("no address lines") << "Server:\t\t10.0.0.53\n"
                                      << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCmdProbe::dnsAddressParsing()
{
    QFETCH(QString, output);
    QFETCH(QString, address);
    // The two steps are tested as a pair: the first reduces the output to its address lines, the
    // second picks the address from them.
    QCOMPARE(parseDnsAddress(keepAddressLines(output)), address);
}

void TestCmdProbe::pingLoopback_data()
{
    QTest::addColumn<QString>("cmdLine");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("summary");
    // Without -n the count is 4, as with the ping of Windows. The Linux ping would run on until it
    // is stopped, so the count has to be passed to it.
    QTest::newRow("address, default count") << "ping 127.0.0.1"
                                            << "127.0.0.1"
                                            << "4 packets transmitted";
    QTest::newRow("name, counted") << "ping -n 2 localhost"
                                   << "localhost"
                                   << "2 packets transmitted";
}

void TestCmdProbe::pingLoopback()
{
    QFETCH(QString, cmdLine);
    QFETCH(QString, host);
    QFETCH(QString, summary);
    const QString output = runCmd(cmdLine, 20000);
    QVERIFY2(output.contains(summary), qPrintable(output));
    QVERIFY2(output.contains(host), qPrintable(output));
    // runCmd must not return before its child has ended and been collected.
    QVERIFY(diagChildProcesses().isEmpty());
}

void TestCmdProbe::pingUnresolvableHost()
{
    // Two dots in a row: the resolver refuses the name without asking any
    // server, so this stays quick without a network. ping says so on its
    // standard error, which must reach the text.
    const QString output = runCmd(QStringLiteral("ping -n 1 no..such.host"), 20000);
    QVERIFY2(output.contains(QStringLiteral("no..such.host")), qPrintable(output));
    QVERIFY(!output.endsWith(QStringLiteral(":time out")));
}

void TestCmdProbe::outputUsesConsoleCodec()
{
    // 106 is the registered number of UTF-8. With another codec the bytes of the name below need
    // not survive the way out and back.
    if (QTextCodec::codecForLocale()->mibEnum() != 106)
        QSKIP("the locale's codec is not UTF-8");
    // The two dots make the resolver refuse the name at once, and ping repeats it in its message,
    // which shows whether the decoding kept it.
    const QString host = QString::fromUtf8("\xe4\xbe\x8b\xe5\xad\x90..x");
    const QString output = runCmd(QStringLiteral("ping -n 1 ") + host, 20000);
    QVERIFY2(output.contains(host), qPrintable(output));
}

void TestCmdProbe::traceLoopback()
{
    QElapsedTimer clock;
    clock.start();
    const QString output = runCmd(QStringLiteral("tracert 127.0.0.1"), 30000);
    QVERIFY2(output.contains(QStringLiteral("127.0.0.1")), qPrintable(output));
    // The output has to come from a run that ended by itself, and the time-out marker at the end
    // would show that it did not.
    QVERIFY2(!output.endsWith(QStringLiteral(":time out")), qPrintable(output));
    QVERIFY(clock.elapsed() < 30000);
}

void TestCmdProbe::ipconfigText()
{
    const QString output = runCmd(QStringLiteral("ipconfig/all"), 20000);
    const int addresses = output.indexOf(QStringLiteral("127.0.0.1"));
    const int servers = output.indexOf(QStringLiteral("DNS servers"));
    // A missing text gives -1, so this checks that both parts are there as well as their order.
    QVERIFY2(addresses >= 0 && servers > addresses, qPrintable(output));
    // The search starts at the DNS heading, so an address that also stands among the interfaces
    // above does not count. A server that is not found gives -1 and fails.
    for (const QString &server : resolvConfIpv4Servers())
        QVERIFY2(output.indexOf(server, servers) > servers, qPrintable(server));
}

void TestCmdProbe::unknownCommandRunsNothing()
{
    const QString marker = workPath(QStringLiteral("unknown-ran"));
    const QString cmdLine = QStringLiteral("touch ") + marker;
    const QString output = runCmd(cmdLine, 5000);
    // The answer has to name the refused line, so that the reader of the text can see what was
    // asked for.
    QVERIFY2(output.contains(cmdLine), qPrintable(output));
    QVERIFY(!output.endsWith(QStringLiteral(":time out")));
    // touch would have created the file, so its absence shows that the command was not run.
    QVERIFY(!QFile::exists(marker));
}

void TestCmdProbe::hostileHostsRunNothingElse_data()
{
    QTest::addColumn<QString>("hostTemplate"); // %1: a file the host tries to create
    QTest::newRow("separator") << "127.0.0.1;touch %1";
    QTest::newRow("substitution") << "$(touch %1)";
    // A shell expands ${IFS} to white space. The text itself holds no blank, so it stays one word
    // when the line is split at blanks, and would do its work only if a shell saw it.
    QTest::newRow("substitution without spaces") << "$(touch${IFS}%1)";
    QTest::newRow("back quotes without spaces") << "`touch${IFS}%1`";
    QTest::newRow("and") << "127.0.0.1&&touch${IFS}%1";
    QTest::newRow("pipe") << "127.0.0.1|touch${IFS}%1";
    QTest::newRow("new line") << "127.0.0.1\ntouch %1";
}

void TestCmdProbe::hostileHostsRunNothingElse()
{
    QFETCH(QString, hostTemplate);
    const QString marker = workPath(QStringLiteral("hostile-ran"));
    // A file left by an earlier row would look like a failure of this one.
    QFile::remove(marker);
    const QString host = hostTemplate.arg(marker);
    // Both commands put the host into a program call, so each row is run through both.
    for (const QString &prefix : { QStringLiteral("ping -n 1 "), QStringLiteral("tracert ") }) {
        const QString output = runCmd(prefix + host, 20000);
        // An odd host still has to get some text as its answer.
        QVERIFY2(!output.isEmpty(), qPrintable(prefix));
        QVERIFY2(!QFile::exists(marker), qPrintable(prefix + host));
    }
}

void TestCmdProbe::timeOutKillsChild()
{
    // What ping wrote before the limit is kept, the marker follows it.
    const QString cmdLine = QStringLiteral("ping -n 100 127.0.0.1");
    QElapsedTimer clock;
    clock.start();
    // A hundred pings at one per second take well over a minute, so the limit of 1500 ms strikes
    // while the program is running.
    const QString output = runCmd(cmdLine, 1500);
    // The marker is the command line followed by :time out. It starts on a line of its own because
    // there is output before it.
    QVERIFY2(
        output.endsWith(QStringLiteral("\n") + cmdLine + QStringLiteral(":time out")), qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("127.0.0.1")), qPrintable(output));
    QVERIFY(output.indexOf(QStringLiteral("127.0.0.1")) < output.indexOf(cmdLine));
    // Leaves 4.5 seconds beyond the limit for ending the child and reading the rest.
    QVERIFY(clock.elapsed() < 6000);
    QVERIFY(diagChildProcesses().isEmpty());
}

void TestCmdProbe::programNotInstalled()
{
    // An empty PATH leaves only the sbin folders, which hold no ping.
    const QByteArray savedPath = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    const QString ping = runCmd(QStringLiteral("ping 127.0.0.1"), 5000);
    // Restored before the skip and the comparison below, since both can leave the function.
    qputenv("PATH", savedPath);
    if (QFile::exists("/usr/sbin/ping") || QFile::exists("/sbin/ping"))
        QSKIP("ping is installed in an sbin folder here");
    // A program that cannot be started gives the same marker as a time-out. There is no output
    // before it, so no line break either.
    QCOMPARE(ping, QStringLiteral("ping 127.0.0.1:time out"));
}

void TestCmdProbe::brokenProgramGivesWayToTheNext()
{
    // A traceroute that is there but cannot run (its interpreter is gone):
    // tracert falls back to tracepath, as it does when traceroute is absent.
    QTemporaryDir bin;
    auto script = [&](const char *name, const QByteArray &text) {
        QFile file(bin.path() + '/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // Without the execute permission the file would not count as a program at all, and the
        // case of one that fails to start would not be reached.
        QVERIFY(
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    };
    script("traceroute", "#!/nonexistent/interpreter\n");
    // The stub prints its arguments, so the comparison below sees the exact call. /bin/sh is named
    // by its full path and echo is built into it, so it works with the reduced PATH.
    script("tracepath", "#!/bin/sh\necho \"stub tracepath $*\"\n");
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit());
    const QString trace = runCmd(QStringLiteral("tracert 127.0.0.1"), 10000);
    qputenv("PATH", savedPath);
    // The numeric output and the limit of 20 hops are part of the expected call, and the host
    // comes last.
    QCOMPARE(trace, QStringLiteral("stub tracepath -n -m 20 127.0.0.1\n"));
}

void TestCmdProbe::dnsProbeOfThisMachine()
{
    // Without a reachable name server nslookup prints no address in time and
    // the probe gives up after its limits; with one, the first address
    // printed is that server's.
    QElapsedTimer clock;
    clock.start();
    const QString address = getDnsAddress();
    // Bounds the whole probe, also when no name server answers.
    QVERIFY2(clock.elapsed() < 7500, qPrintable(QString::number(clock.elapsed())));
    // An empty address is valid here. Any other has to be one of the IPv4 servers in resolv.conf.
    QVERIFY2(address.isEmpty() || resolvConfIpv4Servers().contains(address), qPrintable(address));
    QVERIFY(diagChildProcesses().isEmpty());
}

void TestCmdProbe::dnsProbeCanned_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("maxElapsedMs");

    // The doubled backslashes leave \t and \n for printf to expand. The second address stands for
    // the host's own and must not be returned.
    const QString server = QStringLiteral("printf 'Server:\\t\\t10.9.8.7\\nAddress:\\t10.9.8.7#53\\n\\n"
                                          "Name:\\th\\nAddress: 192.168.7.7\\n'");
    QTest::newRow("server line first") << "/bin/sh" << QStringList { "-c", server } << "10.9.8.7" << 2500;
    QTest::newRow("no match") << "/bin/sh" << QStringList { "-c", "echo '** server can't find h: NXDOMAIN'" }
                              << "" << 2500;
    // Still running at the limit: what it printed by then counts.
    QTest::newRow("slow, address printed")
        << "/bin/sh" << QStringList { "-c", server + "; exec sleep 30" } << "10.9.8.7" << 2500;
    // exec makes sleep take the place of the shell, so killing the child ends sleep itself and
    // leaves no process behind.
    QTest::newRow("slow, nothing printed")
        << "/bin/sh" << QStringList { "-c", "exec sleep 30" } << "" << 2500;
    // A failed start has to end in an empty address as well, within the same bound.
    QTest::newRow("not installed") << "/nonexistent/nslookup" << QStringList {} << "" << 2500;
}

void TestCmdProbe::dnsProbeCanned()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, address);
    QFETCH(int, maxElapsedMs);
    QElapsedTimer clock;
    clock.start();
    // The two limits add up to 1500 ms, so the bound of 2500 leaves a second for starting and
    // ending the program.
    QCOMPARE(probeDnsAddress(program, arguments, 1000, 500), address);
    QVERIFY(clock.elapsed() < maxElapsedMs);
    QVERIFY(diagChildProcesses().isEmpty());
}

QTEST_GUILESS_MAIN(TestCmdProbe)
#include "test_cmd_probe.moc"
