// The Linux backends of the program runner, the probes' programs and the
// adapter/name-server query.
#include "diagProcesses.h"
#include "platform/consoleProbes.h"
#include "platform/linux/netAdaptersLinux.h"
#include "platform/netAdapters.h"
#include "platform/programRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>
#include <signal.h>
#include <thread>

namespace {

// Packs the call into a request and hands it to runProgram, returning when that does. The defaults
// are 10 seconds, which the quick scripts never need, and standard error merged into the output.
// Tests that need a cancel token build their own request instead.
platform::programResult run(const std::string &program, std::vector<std::string> arguments,
    uint32_t timeoutMs = 10000, bool merge = true)
{
    platform::programRequest request;
    request.program = program;
    request.arguments = std::move(arguments);
    request.timeoutMs = timeoutMs;
    request.mergeStandardError = merge;
    return platform::runProgram(request);
}

// A process that is gone, or a zombie some other parent will reap: either
// way it runs no more.
bool stopped(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Once a process has been reaped its /proc entry disappears, so failing to open the file
    // counts as stopped.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may hold spaces or parentheses itself, so the
    // last ')' is the reliable mark. In "123 (sleep) Z 1" it is at index 10 and the state letter
    // at 12. Text without a ')' gives false, and a polling caller simply asks again.
    const int close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// "program arg arg || alternative ; next step", with the post-processing,
// so a whole plan compares as one text.
QString describe(const platform::probePlan &plan)
{
    if (!plan.accepted)
        return QStringLiteral("refused");
    QStringList steps;
    for (const platform::probeStep &step : plan.steps) {
        QStringList alternatives;
        for (const platform::programRequest &call : step.alternatives) {
            QStringList words { QString::fromStdString(call.program) };
            for (const std::string &argument : call.arguments)
                words << QString::fromStdString(argument);
            alternatives << words.join(' ');
        }
        steps << alternatives.join(QStringLiteral(" || "));
    }
    QString text = steps.join(QStringLiteral(" ; "));
    // Only whether a name-server source is set shows in the text, not which file it is, so the
    // expected rows do not depend on the path.
    if (!plan.nameServersFrom.empty())
        text += QStringLiteral(" +nameservers");
    if (plan.keepAddressLines)
        text += QStringLiteral(" +addresslines");
    return text;
}

} // namespace

// Qt Test runs each private slot as a test; a slot with a partner ending in _data runs once for
// every row the partner adds. Several tests also check diagChildProcesses at the end, so a child
// left behind by one test can make a later one fail.
class TestLinuxPrograms : public QObject
{
    Q_OBJECT
private slots:
    void outputAndExitCode_data();
    void outputAndExitCode();
    void standardError();
    void argumentsArriveWhole();
    void timeOutEndsTheTree();
    void leftoversEndWithTheCall();
    void notStarted();
    void severalThreadsNoLeaks();
    void invalidUtf8Replaced_data();
    void invalidUtf8Replaced();
    void cancelEndsTheTree();
    void cutShortProbeKeepsItsOutput();

    void probePlans_data();
    void probePlans();
    void nameServers();
    void adapters();
};

void TestLinuxPrograms::outputAndExitCode_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");
    // The doubled backslash leaves \n for the shell's printf to turn into a line break. No line
    // end follows the b, so the last partial line must still arrive.
    QTest::newRow("output without line end, code") << "printf 'a\\nb'; exit 3" << QByteArray("a\nb") << 3;
    QTest::newRow("nothing") << "true" << QByteArray() << 0;
    // $$ is the shell's own process id, so the started program itself dies by signal 9. The
    // expected code follows the shell convention of 128 plus the signal, here 137.
    QTest::newRow("killed by a signal") << "echo x; kill -9 $$" << QByteArray("x\n") << 128 + 9;
    // A Linux pipe holds 65536 bytes by default. With 300000 bytes the writer blocks unless the
    // output is read while the program runs; waiting for the exit first would run into the time
    // limit.
    QTest::newRow("more than a pipe holds")
        << "head -c 300000 /dev/zero | tr '\\0' y" << QByteArray(300000, 'y') << 0;
    // cat copies its input until the end of it, so "end" appears only if the program gets an input
    // that is already at its end, not the one of the test.
    QTest::newRow("standard input is empty") << "cat; echo end" << QByteArray("end\n") << 0;
}

void TestLinuxPrograms::outputAndExitCode()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);
    const platform::programResult result = run("sh", { "-c", script.toStdString() });
    // The enum values are cast to int so that a mismatch prints both numbers.
    QCOMPARE(int(result.status), int(platform::programStatus::finished));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(QByteArray::fromStdString(result.outputBytes), output);
    QCOMPARE(result.codePage, platform::kUtf8CodePage);
    // The rows hold only valid UTF-8, for which decoding must change nothing. Broken bytes are
    // covered by invalidUtf8Replaced.
    QCOMPARE(result.outputUtf8, result.outputBytes);
    QVERIFY(diagChildProcesses().isEmpty());
}

void TestLinuxPrograms::standardError()
{
    const std::vector<std::string> both { "-c", "echo out; echo err >&2" };
    // The shell writes out before err, and the merged bytes must keep that order, which holds when
    // both streams go into the same pipe.
    QCOMPARE(QByteArray::fromStdString(run("sh", both).outputBytes), QByteArray("out\nerr\n"));
    // Without merging, the error line must not show up in the output at all.
    QCOMPARE(QByteArray::fromStdString(run("sh", both, 10000, false).outputBytes), QByteArray("out\n"));
}

// Sends words full of shell syntax through printf and compares them byte for byte. Any shell in
// between would split, expand or unquote them.
void TestLinuxPrograms::argumentsArriveWhole()
{
    QTemporaryDir work;
    // The substitutions and the && among the arguments would create this file if something
    // executed them, so its absence at the end is the second half of the proof.
    const std::string marker = work.filePath("ran").toStdString();
    const std::vector<std::string> arguments { "two words", "say \"hi\" 'there'", "a;b",
        "$(touch " + marker + ")", "`touch " + marker + "`", "", "back\\slash", "line\nbreak", "*", "中文",
        "&& touch " + marker, "-n" };
    // printf repeats its format until the arguments are used up, and \0 ends each one with a NUL
    // byte. That keeps the borders visible: the empty argument shows as a lone NUL, and the line
    // break inside another is not mistaken for a border.
    std::vector<std::string> call { "%s\\0" };
    call.insert(call.end(), arguments.begin(), arguments.end());
    const platform::programResult result = run("printf", call);
    QCOMPARE(int(result.status), int(platform::programStatus::finished));
    std::string expected;
    // The NUL is added as a char. As a string literal "\0" it would count as empty and add
    // nothing.
    for (const std::string &argument : arguments)
        expected += argument + '\0';
    QCOMPARE(QByteArray::fromStdString(result.outputBytes), QByteArray::fromStdString(expected));
    QVERIFY(!QFile::exists(QString::fromStdString(marker)));
}

void TestLinuxPrograms::timeOutEndsTheTree()
{
    // The program and what it started in the background: both end at the
    // limit, and what came before it is kept.
    QElapsedTimer clock;
    clock.start();
    // $! is the process id of the background sleep, printed first so that the test can look for
    // that process later. The foreground sleep keeps the shell busy well past the limit of 500 ms.
    const platform::programResult result
        = run("sh", { "-c", "sleep 100 & echo $!; sleep 100; echo never" }, 500);
    // The bound is generous for a slow machine but far below the 100 seconds of the sleeps, so it
    // fails if the call waits for either of them.
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(int(result.status), int(platform::programStatus::timedOut));
    // toInt gives 0 for anything but a single number. The check below therefore fails both when
    // the early output is lost and when "never" follows the id.
    const int background = QByteArray::fromStdString(result.outputBytes).trimmed().toInt();
    QVERIFY2(background > 0, result.outputBytes.c_str());
    QTRY_VERIFY_WITH_TIMEOUT(stopped(background), 3000);
    QVERIFY(diagChildProcesses().isEmpty());
}

void TestLinuxPrograms::leftoversEndWithTheCall()
{
    // The program ends at once but leaves a child that holds the output
    // open: it gets the rest of the time, then ends with the call.
    const platform::programResult result = run("sh", { "-c", "sleep 100 & echo $!; exit 4" }, 800);
    QCOMPARE(int(result.status), int(platform::programStatus::finished));
    QCOMPARE(result.exitCode, 4);
    const int background = QByteArray::fromStdString(result.outputBytes).trimmed().toInt();
    QVERIFY(background > 0);
    QTRY_VERIFY_WITH_TIMEOUT(stopped(background), 3000);
}

void TestLinuxPrograms::notStarted()
{
    QTemporaryDir bin;
    // This file exists and is executable, but the interpreter in its first line does not exist, so
    // the failure shows only when the system tries to execute it.
    const QString broken = bin.filePath("broken");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/nonexistent/interpreter\n");
    // Closing writes the buffered line out. It also has to come before the run, since Linux can
    // refuse to execute a file that is still open for writing.
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Created without execute permission, so it is found but may not be run.
    const QString plain = bin.filePath("plain");
    QFile notRunnable(plain);
    QVERIFY(notRunnable.open(QIODevice::WriteOnly));
    notRunnable.close();

    // Five ways to fail: a name the search path does not have, a missing absolute path, a missing
    // interpreter, a missing permission and an empty name. Each must give notStarted with an error
    // text, not a finished run with some exit code.
    for (const QString &program : { QStringLiteral("no-such-program-here"), QStringLiteral("/nonexistent/x"),
             broken, plain, QString() }) {
        const platform::programResult result = run(program.toStdString(), {});
        QVERIFY2(result.status == platform::programStatus::notStarted, qPrintable(program));
        QVERIFY2(!result.error.empty(), qPrintable(program));
    }
    QVERIFY(diagChildProcesses().isEmpty());
}

void TestLinuxPrograms::severalThreadsNoLeaks()
{
    // Threads start programs at once; each gets its own output, and none of
    // them sees a descriptor of the others (or of this process) beyond its
    // standard three.
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while the threads run. wrong can be
        // captured by reference because it outlives the threads, which are joined below.
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 15; ++i) {
                // The tag is unique to thread and round, for example "3-12", so output that
                // reached the wrong caller cannot match.
                const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                const platform::programResult echo = run("printf", { "%s", tag });
                if (echo.outputBytes != tag)
                    ++wrong;
                // ls lists its own directory descriptor as well.
                const platform::programResult fds = run("ls", { "/proc/self/fd" });
                // Descriptors 0 to 2 are the standard ones, and ls opens the directory on the
                // lowest free number, 3. One leaked descriptor would add a line to the list. ls
                // writes one name per line because its output is not a terminal.
                if (fds.outputBytes != "0\n1\n2\n3\n")
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
    QVERIFY(diagChildProcesses().isEmpty());
}

void TestLinuxPrograms::invalidUtf8Replaced_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The replacement character. The rows expect one of them for each byte that cannot be decoded,
    // not one for each broken sequence.
    const QString r(QChar(0xFFFD));
    QTest::newRow("valid") << QByteArray("a 中文 \xF0\x9F\x98\x80")
                           << QString::fromUtf8("a 中文 \xF0\x9F\x98\x80");
    // The literal is split because b is a hex digit: "\xFFb" would be read as a single escape.
    QTest::newRow("stray byte") << QByteArray("a\xFF"
                                              "b")
                                << "a" + r + "b";
    // E4 B8 are the first two bytes of a three-byte character. With the third missing, both are
    // replaced, giving x and two marks.
    QTest::newRow("cut sequence at the end") << QByteArray("x\xE4\xB8") << "x" + r + r;
    QTest::newRow("cut sequence before ASCII") << QByteArray("\xE4"
                                                             "ok")
                                               << r + "ok";
    // C0 AF would spell "/" in two bytes where one is enough. UTF-8 forbids such forms, so neither
    // byte may decode.
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << r + r;
    // These three bytes would encode U+D800, half of a UTF-16 pair, which is not a character of
    // its own in UTF-8.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << r + r + r;
    // The explicit length of 3 is needed on both sides; without it the text would end at the NUL.
    QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QString::fromUtf8("a\0b", 3);
}

void TestLinuxPrograms::invalidUtf8Replaced()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(
        QString::fromStdString(platform::decodeCodePage(bytes.toStdString(), platform::kUtf8CodePage)), text);
}

void TestLinuxPrograms::cancelEndsTheTree()
{
    // Cancelled from another thread while it runs: the program and what it
    // started end at once, and what it wrote is kept. Cancelled before the
    // call: the program ends as soon as it has started.
    QTemporaryDir work;
    const QString pidFile = work.filePath("background.pid");
    auto token = std::make_shared<platform::cancelToken>();
    platform::programRequest request;
    request.program = "sh";
    // With sh -c, the first argument after the script becomes $0, here the path of the pid file.
    // The id is written under a temporary name and then moved, so once the file exists under its
    // final name it is complete.
    request.arguments = { "-c",
        "sleep 100 & echo $! >\"$0.tmp\"; mv \"$0.tmp\" \"$0\"; echo started; sleep 100; echo never",
        pidFile.toStdString() };
    // Far beyond the waits in this test, so that the cancel, not the limit, ends the call.
    request.timeoutMs = 100000;
    request.cancel = token;
    platform::programResult result;
    // runProgram blocks until the program has ended, so it runs on a second thread while this one
    // waits for the pid file and cancels.
    std::thread call([&] { result = platform::runProgram(request); });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 10000);
    token->cancel();
    // result is written by the other thread without a lock, so it may be read only after the join.
    call.join();
    QCOMPARE(int(result.status), int(platform::programStatus::cancelled));
    // The pid file appears before "started" is printed, so the cancel may come before or after
    // that line. Both outcomes are right, but "never" is not.
    QVERIFY2(result.outputBytes == "started\n" || result.outputBytes.empty(), result.outputBytes.c_str());
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const int background = file.readAll().trimmed().toInt();
    QVERIFY(background > 0);
    QTRY_VERIFY_WITH_TIMEOUT(stopped(background), 3000);
    QVERIFY(diagChildProcesses().isEmpty());

    // A second token, cancelled before the call, is put into the same request. The script and its
    // long sleeps stay the same, so a missed cancel would show in the time taken.
    auto early = std::make_shared<platform::cancelToken>();
    early->cancel();
    request.cancel = early;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(int(platform::runProgram(request).status), int(platform::programStatus::cancelled));
    QVERIFY(clock.elapsed() < 50000); // long before the sleeps would end
    QVERIFY(diagChildProcesses().isEmpty());
}

void TestLinuxPrograms::cutShortProbeKeepsItsOutput()
{
    // A probe ended by its time limit, or by a cancel, still gives what its
    // program wrote until then, with the status saying why it ended.
    const platform::probeOutput timed = platform::runProbe("ping -n 100 127.0.0.1", "", 1500);
    QCOMPARE(int(timed.status), int(platform::probeStatus::timedOut));
    QVERIFY2(timed.text.find("127.0.0.1") != std::string::npos, timed.text.c_str());

    auto token = std::make_shared<platform::cancelToken>();
    platform::probeOutput cancelled;
    std::thread call([&] { cancelled = platform::runProbe("ping -n 100 127.0.0.1", "", 100000, token); });
    // A visible child process shows that ping has been started, so the cancel meets a running
    // program. It may not have written anything yet, which is why the text is not checked in this
    // half.
    QTRY_VERIFY_WITH_TIMEOUT(!diagChildProcesses().isEmpty(), 10000);
    token->cancel();
    call.join();
    QCOMPARE(int(cancelled.status), int(platform::probeStatus::cancelled));
    QVERIFY(diagChildProcesses().isEmpty());
}

// Each row pairs a Windows command line with the text describe makes of the plan for it. Accepted
// lines become Linux programs with separate arguments; lines outside the known forms are refused.
void TestLinuxPrograms::probePlans_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ping") << "ping 127.0.0.1"
                          << "ping -c 4 127.0.0.1";
    QTest::newRow("ping with count") << "ping -n 10 www.example.com"
                                     << "ping -c 10 www.example.com";
    // Names and switches match in any case, blanks around the words are dropped, and 010 is read
    // as decimal 10, not as octal 8.
    QTest::newRow("any case, blanks, leading zero") << "  PING  -N 010\tlocalhost "
                                                    << "ping -c 10 localhost";
    // One step with two alternatives, traceroute first and tracepath second; both get the host as
    // their last argument.
    QTest::newRow("tracert") << "tracert 127.0.0.1"
                             << "traceroute -n -w 1 -m 20 127.0.0.1 || tracepath -n -m 20 127.0.0.1";
    QTest::newRow("ipconfig/all") << "ipconfig/all"
                                  << "ip addr show ; ip route show +nameservers";
    QTest::newRow("ipconfig /all") << "ipconfig /all"
                                   << "ip addr show ; ip route show +nameservers";
    // The host comes from the second argument of planProbe, "thishost", and the findstr part
    // becomes the flag for address lines, so no second program is planned.
    QTest::newRow("nslookup") << "nslookup %COMPUTERNAME% | findstr /i address"
                              << "nslookup thishost +addresslines";
    // Shell text in a host stays one literal argument.
    QTest::newRow("command substitution") << "ping $(id)"
                                          << "ping -c 4 $(id)";
    QTest::newRow("back quotes") << "tracert `id`"
                                 << "traceroute -n -w 1 -m 20 `id` || tracepath -n -m 20 `id`";
    QTest::newRow("separator without space") << "ping -n 1 127.0.0.1;id"
                                             << "ping -c 1 127.0.0.1;id";
    QTest::newRow("and, pipe") << "ping 1&&id|x"
                               << "ping -c 4 1&&id|x";
    // Everything else is refused.
    QTest::newRow("separator and second word") << "ping 127.0.0.1;touch /tmp/x"
                                               << "refused";
    QTest::newRow("substitution with space") << "ping $(touch x)"
                                             << "refused";
    QTest::newRow("host read as option") << "ping -f"
                                         << "refused";
    // A valid count does not excuse the host: the word after it is still checked for a leading
    // dash.
    QTest::newRow("counted host read as option") << "ping -n 10 -f"
                                                 << "refused";
    QTest::newRow("trace host read as option") << "tracert --help"
                                               << "refused";
    QTest::newRow("host read as switch") << "tracert /d"
                                         << "refused";
    QTest::newRow("count not a number") << "ping -n ten localhost"
                                        << "refused";
    QTest::newRow("count zero") << "ping -n 0 localhost"
                                << "refused";
    QTest::newRow("count negative") << "ping -n -5 localhost"
                                    << "refused";
    QTest::newRow("ping without host") << "ping"
                                       << "refused";
    QTest::newRow("ipconfig with more") << "ipconfig/all extra"
                                        << "refused";
    QTest::newRow("another program") << "rm -rf /"
                                     << "refused";
    QTest::newRow("cmd itself") << "cmd /c dir"
                                << "refused";
    QTest::newRow("empty") << ""
                           << "refused";
}

void TestLinuxPrograms::probePlans()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    // planProbe only builds the plan, so even the rm row runs nothing.
    const platform::probePlan plan = platform::planProbe(line.toStdString(), "thishost");
    QCOMPARE(describe(plan), expected);
    // A reason must be given exactly when the plan is refused.
    QCOMPARE(plan.refusal.empty(), plan.accepted);
    // A computer name that would be read as an option is refused too.
    QVERIFY(!platform::planProbe("nslookup %COMPUTERNAME% | findstr /i address", "-x").accepted);
}

void TestLinuxPrograms::nameServers()
{
    const std::vector<std::string> servers = platform::nameServersOf("# generated\nsearch example.com\n"
                                                                     "nameserver 10.0.0.53\n"
                                                                     "nameserver\t2001:db8::1  # second\n"
                                                                     ";nameserver 10.9.9.9\n"
                                                                     "  nameserver 10.1.1.1;x\n"
                                                                     "nameserver\n"
                                                                     "nameservers 10.2.2.2\n");
    QCOMPARE(servers, (std::vector<std::string> { "10.0.0.53", "2001:db8::1", "10.1.1.1" }));
    QCOMPARE(platform::nameServersText("/etc/resolv.conf", servers),
        std::string("DNS servers (/etc/resolv.conf):\n    10.0.0.53\n    2001:db8::1\n    10.1.1.1\n"));
    // An empty list still gives the heading, with "(none)" below it.
    QCOMPARE(platform::nameServersText("/etc/resolv.conf", {}),
        std::string("DNS servers (/etc/resolv.conf):\n    (none)\n"));

    // Compares the query with a parse of the machine's own file. Where that file cannot be opened,
    // this part is skipped.
    QFile file(QString::fromStdString(platform::nameServersSource()));
    if (file.open(QIODevice::ReadOnly))
        QCOMPARE(platform::queryDnsServers(), platform::nameServersOf(file.readAll().toStdString()));
}

void TestLinuxPrograms::adapters()
{
    // Checked against what the kernel shows in /sys/class/net.
    const std::vector<platform::adapterInfo> adapters = platform::queryAdapters();
    bool sawLoopback = false;
    // Six pairs of upper-case hex digits joined by colons, such as 0A:1B:2C:3D:4E:5F.
    const QRegularExpression macText(QStringLiteral("^[0-9A-F]{2}(:[0-9A-F]{2}){5}$"));
    for (const platform::adapterInfo &adapter : adapters) {
        const QString name = QString::fromStdString(adapter.name);
        QVERIFY(QFile::exists(QStringLiteral("/sys/class/net/") + name));
        if (adapter.loopback) {
            sawLoopback = true;
            // The kernel shows an all-zero address for the loopback; the query must report none.
            QVERIFY(adapter.mac.empty());
            QVERIFY(std::find(adapter.addresses.begin(), adapter.addresses.end(), "127.0.0.1")
                != adapter.addresses.end());
        }
        if (adapter.mac.empty())
            continue;
        QVERIFY2(macText.match(QString::fromStdString(adapter.mac)).hasMatch(), adapter.mac.c_str());
        QFile address(QStringLiteral("/sys/class/net/%1/address").arg(name));
        QVERIFY(address.open(QIODevice::ReadOnly));
        // The kernel writes the address in lower case with a line end, so it is trimmed and raised
        // to upper case before the comparison.
        QCOMPARE(
            QString::fromLatin1(address.readAll().trimmed()).toUpper(), QString::fromStdString(adapter.mac));
    }
    QVERIFY(sawLoopback);
    // A card has a device behind it; the loopback and virtual interfaces none.
    int routed = 0;
    for (const platform::adapterInfo &adapter : adapters) {
        const QString name = QString::fromStdString(adapter.name);
        if (adapter.hardware)
            QVERIFY2(
                QFile::exists(QStringLiteral("/sys/class/net/%1/device").arg(name)), adapter.name.c_str());
        if (adapter.loopback)
            QVERIFY(!adapter.hardware);
        // Counts the adapters marked as having the default route. At most one may be marked; none
        // is fine on a machine without a network.
        routed += adapter.defaultRoute ? 1 : 0;
    }
    QVERIFY(routed <= 1);
    // Which adapter is chosen depends on the machine, so only the form is checked: empty, or a
    // well-formed address.
    const std::string chosen = platform::deviceMac(adapters);
    QVERIFY(chosen.empty() || macText.match(QString::fromStdString(chosen)).hasMatch());
}

// Supplies main with a core application, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLinuxPrograms)
#include "test_linuxPrograms.moc"
