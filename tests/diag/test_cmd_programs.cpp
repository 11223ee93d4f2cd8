#include "diag/cmdProbe.h"
#include "platform/desktopPrograms.h"
#include "platform/programRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <signal.h>

namespace {

// The first candidate that is installed here, as startHostsViewer and
// startTaskManager will choose it.
platform::desktopProgram firstInstalled(const std::vector<platform::desktopProgram> &candidates)
{
    for (const platform::desktopProgram &call : candidates) {
        if (!platform::findProgram(call.program).empty())
            return call;
    }
    return {};
}

QString findProgram(const QString &name)
{
    return QString::fromStdString(platform::findProgram(name.toStdString()));
}

QByteArray commandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Live processes with the command line `cmdline` on this test's display
// (other tests may run the same program on theirs).
int sameProgramsOnThisDisplay(const QByteArray &cmdline)
{
    const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
    int count = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || commandLineOf(pid) != cmdline)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(display))
            ++count;
    }
    return count;
}

} // namespace

// The viewers the recording windows open beside the recording: they must
// come up on the display and stay until closed.
class TestCmdPrograms : public QObject
{
    Q_OBJECT
private slots:
    void hostsViewerShowsHostsFile();
    void brokenViewerGivesWayToTheNext();
    void taskManagerStartsOnce();
};

void TestCmdPrograms::hostsViewerShowsHostsFile()
{
    const platform::desktopProgram expected = firstInstalled(platform::hostsViewerCandidates());
    if (expected.program.empty())
        QSKIP("no hosts viewer installed");
    QObject owner;
    QProcess *viewer = startHostsViewer(&owner);
    QVERIFY(viewer);
    QCOMPARE(viewer->parent(), &owner);
    QCOMPARE(QFileInfo(viewer->program()).fileName(), QString::fromStdString(expected.program));
    QVERIFY(viewer->arguments().contains(QStringLiteral("/etc/hosts")));
    // Still there a moment later: it found the display and the file.
    QVERIFY(!viewer->waitForFinished(700));
    QCOMPARE(viewer->state(), QProcess::Running);
    viewer->kill();
    QVERIFY(viewer->waitForFinished(3000));
}

void TestCmdPrograms::brokenViewerGivesWayToTheNext()
{
    if (findProgram(QStringLiteral("xmessage")).isEmpty())
        QSKIP("xmessage is not installed");
    // The first editor of the list is there but cannot run.
    QTemporaryDir bin;
    QFile broken(bin.path() + "/gedit");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("#!/nonexistent/interpreter\n");
    broken.close();
    QVERIFY(broken.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + QFileInfo(findProgram("xmessage")).path().toLocal8Bit());
    QObject owner;
    QProcess *viewer = startHostsViewer(&owner);
    qputenv("PATH", savedPath);
    QVERIFY(viewer);
    QCOMPARE(QFileInfo(viewer->program()).fileName(), QStringLiteral("xmessage"));
    QVERIFY(!viewer->waitForFinished(700));
    viewer->kill();
    QVERIFY(viewer->waitForFinished(3000));
}

void TestCmdPrograms::taskManagerStartsOnce()
{
    const platform::desktopProgram expected = firstInstalled(platform::taskManagerCandidates());
    if (expected.program.empty())
        QSKIP("no task manager installed");
    qint64 pid = 0;
    QVERIFY(startTaskManager(&pid));
    QVERIFY(pid > 0);
    QTest::qWait(500);
    const QByteArray cmdline = commandLineOf(pid);
    QVERIFY2(cmdline.contains(QByteArray::fromStdString(expected.program)), cmdline.constData());

    // Started again while it runs: the same one, brought forward (found by
    // its process id, which is how it is raised), and no second one.
    const QString xdotool = findProgram(QStringLiteral("xdotool"));
    if (!xdotool.isEmpty()) {
        QProcess search;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                search.start(xdotool, { "search", "--pid", QString::number(pid) });
                search.waitForFinished(3000);
                return !search.readAllStandardOutput().trimmed().isEmpty();
            }(),
            5000);
    }
    qint64 again = 0;
    QVERIFY(startTaskManager(&again));
    QCOMPARE(again, pid);
    QCOMPARE(sameProgramsOnThisDisplay(cmdline), 1);

    // Once it has ended, the next start opens a new one.
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(::kill(static_cast<pid_t>(pid), 0) != 0 || commandLineOf(pid).isEmpty(), 5000);
    qint64 third = 0;
    QVERIFY(startTaskManager(&third));
    QVERIFY(third > 0 && third != pid);
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(third), SIGTERM);
}

QTEST_MAIN(TestCmdPrograms)
#include "test_cmd_programs.moc"
