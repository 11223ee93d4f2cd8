// The plain logic the Windows backends share: the quoting that makes each
// argument arrive whole, the programs refused because a command interpreter
// would parse them, the dump file name, the MAC text, the log sink.
#include "platform/cancelToken.h"
#include "platform/dumpName.h"
#include "platform/netAdapters.h"
#include "platform/platformLog.h"
#include "platform/programRunner.h"
#include "platform/windowsCommandLine.h"
#include "platform/windowsCommands.h"

#include <QtTest>

using namespace platform;

// Feeds fixed inputs to the platform helpers and compares their results, so it starts no process,
// asks no system for its adapters or routes, and writes no dump. Text goes through QString or
// QByteArray so that a failed comparison prints both sides. Tables either come from a _data slot,
// run once per row, or sit in a local array walked by a loop. Most tests keep their state in
// locals, but the log and notice sinks outlive the test that sets them and must be cleared again.
class TestCommonLogic : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: the _data slot fills the table, then the slot without the
    // suffix runs once for each row. Renaming one of a pair without the other breaks the link.
    void quoteArgument_data();
    void quoteArgument();
    void commandLine();
    void batchPrograms();
    void consoleCommands_data();
    void consoleCommands();
    void addressLines();
    void dumpName();
    void macText();
    void deviceMacRule();
    void virtualNames();
    void defaultRoute();
    void logSink();
    void consoleCodePage_data();
    void consoleCodePage();
    void cancelTokenRunsItsActionOnce();
};

void TestCommonLogic::quoteArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain stays") << "www.example.com"
                                 << "www.example.com";
    QTest::newRow("switch stays") << "/all"
                                  << "/all";
    // Without the pair of quotes an empty argument would leave no trace on the command line, and
    // the arguments after it would move up one place.
    QTest::newRow("empty is quoted") << ""
                                     << "\"\"";
    QTest::newRow("space") << "two words"
                           << "\"two words\"";
    QTest::newRow("tab") << "a\tb"
                         << "\"a\tb\"";
    QTest::newRow("newline") << "a\nb"
                             << "\"a\nb\"";
    QTest::newRow("quote escaped") << "say \"hi\""
                                   << "\"say \\\"hi\\\"\"";
    QTest::newRow("lone quote") << "\""
                                << "\"\\\"\"";
    // Windows argument parsing takes a backslash literally unless a run of them ends at a quote,
    // so a path without blanks needs no change.
    QTest::newRow("backslashes without quote stay") << "C:\\a\\b"
                                                    << "C:\\a\\b";
    QTest::newRow("backslashes in quoted text stay single") << "C:\\my dir\\x"
                                                            << "\"C:\\my dir\\x\"";
    // A single backslash before the closing quote would be read as an escaped quote, and the
    // argument would run on into the next one. Doubled, the pair reads as one backslash and the
    // quote still closes.
    QTest::newRow("trailing backslash doubled before the closing quote") << "C:\\my dir\\"
                                                                         << "\"C:\\my dir\\\\\"";
    // The input is a, backslash, quote, b. The backslash is doubled and the quote gets one of its
    // own, so three backslashes stand before the inner quote.
    QTest::newRow("backslashes before a quote doubled") << "a\\\"b"
                                                        << "\"a\\\\\\\"b\"";
    // Quoting is about splitting only: with no blank and no quote in it, the text stays bare even
    // though a shell would act on it.
    QTest::newRow("shell characters are plain text") << "host&&del"
                                                     << "host&&del";
    // The blank is what brings the quotes here; the Chinese bytes must come through unchanged.
    QTest::newRow("UTF-8 passes") << "中文 host"
                                  << "\"中文 host\"";
}

void TestCommonLogic::quoteArgument()
{
    // QFETCH looks the column up by the variable's name, so name and type must match the addColumn
    // call.
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(QString::fromStdString(quoteWindowsArgument(argument.toStdString())), quoted);
}

void TestCommonLogic::commandLine()
{
    std::string line;
    QVERIFY(windowsCommandLine("ping", { "-n", "10", "www.example.com" }, line));
    QCOMPARE(QString::fromStdString(line), QString("ping -n 10 www.example.com"));
    // The same string is passed again on purpose: the result must replace the earlier command
    // line, not be appended to it. The blank in the path gets the program quoted, and the empty
    // argument still shows as a pair of quotes.
    QVERIFY(windowsCommandLine("C:\\Program Files\\x.exe", { "" }, line));
    QCOMPARE(QString::fromStdString(line), QString("\"C:\\Program Files\\x.exe\" \"\""));
    // A program name is split without escapes: a quote cannot be written.
    QVERIFY(!windowsCommandLine("a\"b", {}, line));
    QVERIFY(!windowsCommandLine("", { "x" }, line));
}

void TestCommonLogic::batchPrograms()
{
    // Windows drops trailing dots and blanks from a file name, so "run.cmd." and "run.bat . "
    // would still open the batch file. Letter case must not matter either.
    const char *batch[] = { "x.bat", "X.BAT", "dir\\run.cmd", "run.cmd.", "run.bat . " };
    for (const char *p : batch)
        QVERIFY2(isBatchProgram(p), p);
    // Only the last extension counts: "x.bat.exe" is an ordinary program, and "cmd" or "batch" as
    // a bare name has no extension at all.
    const char *programs[] = { "cmd", "ping", "ipconfig.exe", "batch", "x.bat.exe", "cmd.exe" };
    for (const char *p : programs)
        QVERIFY2(!isBatchProgram(p), p);
}

void TestCommonLogic::consoleCommands_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("call"); // program and arguments joined by "|"; empty: refused
    QTest::addColumn<bool>("addressLines");
    QTest::newRow("ping") << "ping www.example.com"
                          << "ping|www.example.com" << false;
    QTest::newRow("ping ten times") << "ping -n 10 www.example.com"
                                    << "ping|-n|10|www.example.com" << false;
    // The call is rebuilt in a normal form, not copied: the program and switch become lower case,
    // a tab separates like a blank, and the count 010 is written as 10, read as decimal.
    QTest::newRow("any letter case, extra blanks") << "PING  -N 010\twww.example.com"
                                                   << "ping|-n|10|www.example.com" << false;
    // The mapping adds these options itself: no name lookup for the hops, a 1000 ms wait per reply
    // and at most 20 hops, which bounds how long a trace can run.
    QTest::newRow("tracert") << "tracert www.example.com"
                             << "tracert|-d|-w|1000|-h|20|www.example.com" << false;
    // The switch is split off even with no blank before it, giving the same call as the next row.
    QTest::newRow("ipconfig/all") << "ipconfig/all"
                                  << "ipconfig|/all" << false;
    QTest::newRow("ipconfig /all") << "IPCONFIG /ALL"
                                   << "ipconfig|/all" << false;
    // No pipe is run. The variable is replaced by the computer name handed to the mapping, and the
    // findstr part becomes the flag that asks for the output to be filtered afterwards.
    QTest::newRow("nslookup through findstr") << "nslookup %COMPUTERNAME% | findstr /i address"
                                              << "nslookup|DESKTOP-7K3Q" << true;
    QTest::newRow("shell characters stay one argument") << "ping a&calc"
                                                        << "ping|a&calc" << false;
    // A host that starts with a dash would reach ping as a switch; -t, for one, makes it run until
    // stopped.
    QTest::newRow("host read as an option") << "ping -t"
                                            << "" << false;
    QTest::newRow("host read as a switch") << "tracert /d"
                                           << "" << false;
    QTest::newRow("count not a number") << "ping -n ten host"
                                        << "" << false;
    QTest::newRow("count zero") << "ping -n 0 host"
                                << "" << false;
    QTest::newRow("a second host") << "ping host other"
                                   << "" << false;
    // The findstr filter above is recognised as a form of its own; a pipe into another program is
    // refused, not cut off.
    QTest::newRow("another pipe") << "nslookup %COMPUTERNAME% | more"
                                  << "" << false;
    QTest::newRow("unknown command") << "del /q C:\\x"
                                     << "" << false;
    QTest::newRow("empty") << "   "
                           << "" << false;
}

void TestCommonLogic::consoleCommands()
{
    QFETCH(QString, line);
    QFETCH(QString, call);
    QFETCH(bool, addressLines);
    // The computer name is passed in, so the nslookup row gives the same result on whatever
    // machine runs the test.
    const consoleCommand command = mapConsoleCommand(line.toStdString(), "DESKTOP-7K3Q");
    QCOMPARE(command.accepted, !call.isEmpty());
    // A refused line must carry a reason to show. The other fields are not compared, since the
    // table gives no call for such a row.
    if (!command.accepted) {
        QVERIFY(!command.refusal.empty());
        return;
    }
    QStringList parts { QString::fromStdString(command.program) };
    for (const std::string &a : command.arguments)
        parts << QString::fromStdString(a);
    // The bar keeps the argument boundaries visible: "-n|10" is two arguments, where joining with
    // blanks would look the same as a single "-n 10".
    QCOMPARE(parts.join('|'), call);
    QCOMPARE(command.keepAddressLines, addressLines);
}

void TestCommonLogic::addressLines()
{
    // The sample mixes letter case, has CRLF line ends and leaves the last line without one.
    const std::string output = "Server:  UnKnown\r\nAddress:  192.168.1.1\r\n\r\nName:    DESKTOP-7K3Q\r\n"
                               "Addresses:  fe80::1\r\n          192.168.1.105\r\nIP ADDRESS last";
    // Filtering works line by line, so the second address under "Addresses:" is dropped because
    // its own line lacks the word. Kept lines keep their line ends, and none is added to the last.
    QCOMPARE(QString::fromStdString(keepLinesContaining(output, "address")),
        QString("Address:  192.168.1.1\r\nAddresses:  fe80::1\r\nIP ADDRESS last"));
    QCOMPARE(QString::fromStdString(keepLinesContaining("", "address")), QString());
}

void TestCommonLogic::dumpName()
{
    char name[32];
    // Single digits are padded to two places, month 3 to 03 and hour 9 to 09, so names sort by
    // time.
    QVERIFY(formatDumpName(name, sizeof name, 2020, 3, 2, 9, 5, 3));
    QCOMPARE(QByteArray(name), QByteArray("Dump-20200302-090503.dmp"));
    QVERIFY(formatDumpName(name, sizeof name, 1999, 12, 31, 23, 59, 59));
    QCOMPARE(QByteArray(name), QByteArray("Dump-19991231-235959.dmp"));
    // Exactly big enough, and one byte short.
    char exact[25];
    // The name has 24 characters, and the terminating zero makes 25.
    QVERIFY(formatDumpName(exact, sizeof exact, 2026, 1, 1, 0, 0, 0));
    QCOMPARE(QByteArray(exact), QByteArray("Dump-20260101-000000.dmp"));
    // The 24 characters would fit but not the terminator. The call must fail and leave the buffer
    // as it was, which the text put there beforehand shows.
    char tooSmall[24] = "untouched";
    QVERIFY(!formatDumpName(tooSmall, sizeof tooSmall, 2026, 1, 1, 0, 0, 0));
    QCOMPARE(QByteArray(tooSmall), QByteArray("untouched"));
}

void TestCommonLogic::macText()
{
    const unsigned char six[] = { 0x3C, 0x7C, 0x3F, 0x1A, 0x5E, 0x02 };
    QCOMPARE(QString::fromStdString(formatMac(six, 6)), QString("3C:7C:3F:1A:5E:02"));
    // The length decides how many bytes are read: none gives empty text, and two give a single
    // colon with none trailing.
    QCOMPARE(QString::fromStdString(formatMac(six, 0)), QString());
    QCOMPARE(QString::fromStdString(formatMac(six, 2)), QString("3C:7C"));
}

namespace {

// The hardware flag is set by hand and not worked out from the name, so these cases test the
// choice of adapter apart from the name rules.
adapterInfo adapter(const char *name, const char *mac, bool up, bool hardware, bool routed = false)
{
    adapterInfo a;
    a.name = name;
    a.mac = mac;
    a.up = up;
    a.hardware = hardware;
    a.defaultRoute = routed;
    return a;
}

} // namespace

void TestCommonLogic::deviceMacRule()
{
    // The cases fix an order of preference among hardware cards: the one with the default route,
    // then one that is up, then one that is down. A virtual adapter is never picked, even when it
    // is the only one up or carries the default route. An address must also be usable: six bytes,
    // not all zero, and without the group bit, the lowest bit of the first byte, which is set in
    // 01:00:5E:00:00:01.
    struct
    {
        const char *what;
        std::vector<adapterInfo> adapters;
        const char *mac;
    } cases[] = {
        { "virtual adapters listed first are passed over",
            { adapter("vEthernet (WSL)", "00:15:5D:01:02:03", true, false),
                adapter("VPN", "02:50:41:00:00:01", true, false),
                adapter("Ethernet", "3C:7C:3F:1A:5E:02", true, true) },
            "3C:7C:3F:1A:5E:02" },
        { "the default route's card before another that is up",
            { adapter("Ethernet", "3C:7C:3F:1A:5E:02", true, true),
                adapter("Wi-Fi", "A4:C3:F0:11:22:33", true, true, true) },
            "A4:C3:F0:11:22:33" },
        { "the default route through a virtual adapter does not count",
            { adapter("Ethernet", "3C:7C:3F:1A:5E:02", true, true),
                adapter("VPN", "02:50:41:00:00:01", true, false, true) },
            "3C:7C:3F:1A:5E:02" },
        { "a card that is up before one that is down",
            { adapter("Wi-Fi", "A4:C3:F0:11:22:33", false, true),
                adapter("Ethernet", "3C:7C:3F:1A:5E:02", true, true) },
            "3C:7C:3F:1A:5E:02" },
        { "a card that is down when no card is up",
            { adapter("Wi-Fi", "A4:C3:F0:11:22:33", false, true),
                adapter("docker0", "02:42:AC:11:00:01", true, false) },
            "A4:C3:F0:11:22:33" },
        { "zeros, a group address and short addresses are no hardware address",
            { adapter("a", "00:00:00:00:00:00", true, true), adapter("b", "01:00:5E:00:00:01", true, true),
                adapter("c", "3C:7C", true, true), adapter("d", "", true, true) },
            "" },
        { "no hardware card at all",
            { adapter("tun0", "", true, false), adapter("veth1", "8E:11:22:33:44:55", true, false) }, "" },
        { "none", {}, "" },
    };
    for (const auto &c : cases)
        QVERIFY2(deviceMac(c.adapters) == c.mac, c.what);
}

void TestCommonLogic::virtualNames()
{
    for (const char *name : { "veth1a2b", "docker0", "br-3f2a", "virbr0", "vmnet8", "vboxnet0", "tun0",
             "tap1", "wg0", "zt7nnig26", "tailscale0" })
        QVERIFY2(isVirtualInterfaceName(name), name);
    for (const char *name : { "eth0", "enp3s0", "wlp2s0", "wlan0", "eno1" })
        QVERIFY2(!isVirtualInterfaceName(name), name);
    // No single word decides this. "Ethernet" and "Wi-Fi" also appear in the names of real cards
    // below, while the WAN Miniport, Npcap and Bluetooth entries are virtual without saying so.
    for (const char *description : { "Hyper-V Virtual Ethernet Adapter",
             "VMware Virtual Ethernet Adapter for VMnet8", "VirtualBox Host-Only Ethernet Adapter",
             "TAP-Windows Adapter V9", "WAN Miniport (IP)", "Microsoft Wi-Fi Direct Virtual Adapter",
             "WireGuard Tunnel", "Npcap Loopback Adapter", "Bluetooth Device (Personal Area Network)" })
        QVERIFY2(isVirtualAdapterDescription(description), description);
    for (const char *description :
        { "Intel(R) Ethernet Connection (7) I219-V", "Realtek PCIe GbE Family Controller",
            "Intel(R) Wi-Fi 6 AX201 160MHz", "Realtek USB GbE Family Controller" })
        QVERIFY2(!isVirtualAdapterDescription(description), description);
}

void TestCommonLogic::defaultRoute()
{
    // This is the layout of Linux's /proc/net/route, with tabs between the fields. The heading has
    // to be skipped, or "Iface" could pass for an interface.
    const char *heading
        = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // A default route has an all-zero destination. In the first case wlan0 and eth0 both have one,
    // and eth0 wins with metric 100 against 600 although it is listed later. Without such a route,
    // or with a line too short to read, the answer is empty.
    struct
    {
        std::string routes;
        const char *iface;
    } cases[] = {
        { std::string(heading) + "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
            "eth0" },
        { std::string(heading) + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", "" },
        { std::string(heading), "" },
        { "", "" },
        { std::string(heading) + "broken line\n", "" },
    };
    for (const auto &c : cases)
        QCOMPARE(QString::fromStdString(defaultRouteInterface(c.routes)), QString(c.iface));
}

void TestCommonLogic::logSink()
{
    std::vector<std::string> lines;
    std::vector<std::string> notices;
    // The sink holds a reference to a local vector, so it must not stay set after this function
    // returns.
    setLogSink([&lines](const std::string &line) { lines.push_back(line); });
    platformLog("%s with 0x%X.", "Failed", 0x887A0001u);
    // Without a notice sink, a notice is kept in the log.
    platformNotice("Error", "too many clients");
    // From here on notices go to this sink and no longer to the log, which is why "shown" is
    // missing from the log lines.
    setNoticeSink([&notices](const std::string &title, const std::string &text) {
        notices.push_back(title + ": " + text);
    });
    platformNotice("Error", "shown");
    // Longer than any fixed buffer: kept whole.
    platformLog("%s", std::string(5000, 'x').c_str());
    // Both sinks are cleared before the first comparison, because a failing QCOMPARE returns at
    // once and would leave them pointing at destroyed vectors.
    setLogSink(nullptr);
    setNoticeSink(nullptr);
    QCOMPARE(lines.size(), size_t(3));
    QCOMPARE(QString::fromStdString(lines[0]), QString("Failed with 0x887A0001."));
    // A notice that falls back to the log keeps its text only; the title "Error" is dropped.
    QCOMPARE(QString::fromStdString(lines[1]), QString("too many clients"));
    QCOMPARE(lines[2].size(), size_t(5000));
    QCOMPARE(notices.size(), size_t(1));
    QCOMPARE(QString::fromStdString(notices[0]), QString("Error: shown"));
}

// Supplies main with a QCoreApplication, so the test needs no display. The moc file is included
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestCommonLogic)
#include "test_commonLogic.moc"

void TestCommonLogic::consoleCodePage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("valid"); // well-formed UTF-8
    // 936 stands for the console's own code page.
    QTest::newRow("empty") << QByteArray() << 936 << true;
    // Valid UTF-8 alone does not select 65001: plain ASCII stays with the console's own page.
    QTest::newRow("ASCII reads the same in both")
        << QByteArray("Windows IP Configuration\r\n") << 936 << true;
    QTest::newRow("UTF-8 Chinese (a 65001 console)")
        << QByteArray("\xe4\xb8\xbb\xe6\x9c\xba\xe5\x90\x8d") << 65001 << true;
    QTest::newRow("GBK Chinese") << QByteArray("\xd6\xf7\xbb\xfa\xc3\xfb") << 936 << false;
    // One incomplete character at the end is enough to reject the whole output, even though the
    // text before it is fine.
    QTest::newRow("UTF-8 cut in a character") << QByteArray("ok \xe4\xb8") << 936 << false;
    // These two bytes would spell a slash, which fits in one byte; UTF-8 allows only the shortest
    // form.
    QTest::newRow("overlong encoding") << QByteArray("\xc0\xaf") << 936 << false;
    // The bytes follow the three-byte pattern but give U+D800, a surrogate, which UTF-8 excludes.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << 936 << false;
    // 0x8D is a continuation byte and cannot begin a character, so the check fails on the first
    // byte.
    QTest::newRow("cp866 Cyrillic") << QByteArray("\x8d\xa0\xe1\xe2\xe0\xae\xa9\xaa\xa0") << 936 << false;
    QTest::newRow("UTF-8 Cyrillic") << QByteArray("\xd0\x9d\xd0\xb0") << 65001 << true;
}

void TestCommonLogic::consoleCodePage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    QFETCH(bool, valid);
    // The second argument is the page to fall back on; passing it in keeps the result independent
    // of the console running the test.
    QCOMPARE(int(consoleOutputCodePage(bytes.toStdString(), 936)), expected);
    QCOMPARE(isValidUtf8(bytes.toStdString()), valid);
}

void TestCommonLogic::cancelTokenRunsItsActionOnce()
{
    // One counter serves all the tokens below, so each expected value includes the earlier runs.
    int ran = 0;
    cancelToken token;
    token.arm([&ran] { ++ran; });
    QCOMPARE(ran, 0);
    token.cancel();
    // The repeated cancel must not run the action again.
    token.cancel();
    QCOMPARE(ran, 1);
    QVERIFY(token.cancelled());
    // Armed after the cancel: the work ends as soon as it starts.
    cancelToken early;
    early.cancel();
    // With the token already cancelled, arm runs the action itself, taking the count from 1 to 2.
    early.arm([&ran] { ++ran; });
    QCOMPARE(ran, 2);
    // Disarmed (the work is over): a late cancel touches nothing.
    cancelToken late;
    {
        // The inner braces matter: leaving them destroys the guard, which disarms the token before
        // the cancel that follows.
        armedCancel armed(&late, [&ran] { ++ran; });
    }
    late.cancel();
    QCOMPARE(ran, 2);
    armedCancel none(nullptr, [&ran] { ++ran; }); // no token: nothing to arm
    QCOMPARE(ran, 2);
}
