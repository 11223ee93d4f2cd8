// The command runner runs nothing but its mapped programs, each with an
// argument list: whatever command line it is given, and whatever the host
// part holds (the user types it), no other program starts, no shell reads
// the text, and a host never becomes an option. Every program the runner
// may start is replaced here by a recorder that writes down its arguments.
#include "diag/cmdProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The programs of the mapping table, and a few the runner must never reach.
const QStringList kMapped { "ping", "traceroute", "tracepath", "ip", "nslookup" };
const QStringList kForbidden { "sh", "bash", "dash", "cmd", "id", "touch", "rm", "calc.exe", "notepad.exe",
    "curl", "wget", "nc", "env", "xargs" };

} // namespace

class TestCmdConfinement : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir bin;
    QString record;
    QString marker;

    QStringList recorded()
    {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(bin.isValid());
        record = bin.path() + "/record.txt";
        marker = bin.path() + "/pwned";
        // Each recorder writes "<name>" and then each argument in brackets,
        // so the test sees exactly how the arguments were split.
        for (const QString &name : kMapped + kForbidden) {
            QFile f(bin.path() + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("#!/bin/sh\nline=\"%1\"\nfor a in \"$@\"; do line=\"$line [$a]\"; done\n"
                                   "printf '%s\\n' \"$line\" >> '%2'\necho 'Address: 10.1.2.3'\n")
                        .arg(name, record)
                        .toUtf8());
            f.close();
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Only the recorders can be found: nothing real runs.
        qputenv("PATH", bin.path().toUtf8());
    }

    void init() { QFile::remove(record); }

    void onlyMappedProgramsRun_data()
    {
        QTest::addColumn<QString>("cmdLine");
        QTest::addColumn<QStringList>("expected"); // recorded runs; empty: refused

        // What the probes use, run as argument lists.
        QTest::newRow("ping") << "ping example.com" << QStringList { "ping [-c] [4] [example.com]" };
        QTest::newRow("ping ten") << "ping -n 10 example.com"
                                  << QStringList { "ping [-c] [10] [example.com]" };
        QTest::newRow("tracert") << "tracert example.com"
                                 << QStringList { "traceroute [-n] [-w] [1] [-m] [20] [example.com]" };
        QTest::newRow("ipconfig") << "ipconfig/all"
                                  << QStringList { "ip [addr] [show]", "ip [route] [show]" };
        // Shell syntax in the host is one inert argument, never run.
        QTest::newRow("and-and") << "ping a.com&&touch${IFS}pwned"
                                 << QStringList { "ping [-c] [4] [a.com&&touch${IFS}pwned]" };
        QTest::newRow("semicolon") << "ping a.com;id" << QStringList { "ping [-c] [4] [a.com;id]" };
        QTest::newRow("substitution")
            << "tracert $(id)" << QStringList { "traceroute [-n] [-w] [1] [-m] [20] [$(id)]" };
        QTest::newRow("backquotes") << "ping `id`" << QStringList { "ping [-c] [4] [`id`]" };
        QTest::newRow("pipe") << "ping a.com|sh" << QStringList { "ping [-c] [4] [a.com|sh]" };
        QTest::newRow("redirect") << "ping a.com>pwned" << QStringList { "ping [-c] [4] [a.com>pwned]" };
        QTest::newRow("quotes") << "ping \"a.com\"" << QStringList { "ping [-c] [4] [\"a.com\"]" };
        // Anything else is refused before a program is chosen.
        QTest::newRow("words after the host") << "ping a.com ; touch pwned" << QStringList();
        QTest::newRow("option as host") << "ping -f" << QStringList();
        QTest::newRow("option as traced host") << "tracert --help" << QStringList();
        QTest::newRow("extra option") << "ping -n 10 -s 65000 a.com" << QStringList();
        QTest::newRow("zero count") << "ping -n 0 a.com" << QStringList();
        QTest::newRow("shell") << "cmd /c calc.exe" << QStringList();
        QTest::newRow("shell by path") << "/bin/sh -c id" << QStringList();
        QTest::newRow("other program")
            << "notepad.exe C:/Windows/System32/drivers/etc/hosts" << QStringList();
        QTest::newRow("lookup with a changed pipe") << "nslookup %COMPUTERNAME% | sh" << QStringList();
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("newline") << "ping a.com\ntouch pwned" << QStringList();
    }
    void onlyMappedProgramsRun()
    {
        QFETCH(QString, cmdLine);
        QFETCH(QStringList, expected);
        const QString out = runCmd(cmdLine, 10000);
        QCOMPARE(recorded(), expected);
        if (expected.isEmpty())
            QVERIFY2(!out.isEmpty(), "a refusal says why");
        QVERIFY(!QFile::exists(marker));
        QVERIFY(!QFile::exists(QDir::currentPath() + "/pwned"));
    }

    // The name-server probe runs nslookup with this machine's name only.
    void dnsProbeRunsNslookupOnly()
    {
        const QString address = getDnsAddress();
        const QStringList runs = recorded();
        QCOMPARE(runs.size(), 1);
        QVERIFY(runs.first().startsWith("nslookup ["));
        QCOMPARE(runs.first().count('['), 1);
        QCOMPARE(address, QStringLiteral("10.1.2.3"));
    }
};

QTEST_GUILESS_MAIN(TestCmdConfinement)
#include "test_cmd_confinement.moc"
