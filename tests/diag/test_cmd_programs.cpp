#include "diag/cmdProbe.h"
#include "platform/linux/diag/cmdMap.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <signal.h>

namespace {

// The first candidate that is installed here, as startHostsViewer and
// startTaskManager will choose it.
programCall firstInstalled(const std::vector<programCall> &candidates)
{
    for (const programCall &call : candidates) {
        if (!findProgram(call.program).isEmpty())
            return call;
    }
    return {};
}

QByteArray commandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The viewers the recording windows open beside the recording: they must
// come up on the display and stay until closed.
class TestCmdPrograms : public QObject
{
    Q_OBJECT
private slots:
    void hostsViewerShowsHostsFile();
    void taskManagerStartsDetached();
};

void TestCmdPrograms::hostsViewerShowsHostsFile()
{
    const programCall expected = firstInstalled(hostsViewerCandidates());
    if (expected.program.isEmpty())
        QSKIP("no hosts viewer installed");
    QObject owner;
    QProcess *viewer = startHostsViewer(&owner);
    QVERIFY(viewer);
    QCOMPARE(viewer->parent(), &owner);
    QCOMPARE(QFileInfo(viewer->program()).fileName(), expected.program);
    QVERIFY(viewer->arguments().contains(QStringLiteral("/etc/hosts")));
    // Still there a moment later: it found the display and the file.
    QVERIFY(!viewer->waitForFinished(700));
    QCOMPARE(viewer->state(), QProcess::Running);
    viewer->kill();
    QVERIFY(viewer->waitForFinished(3000));
}

void TestCmdPrograms::taskManagerStartsDetached()
{
    const programCall expected = firstInstalled(taskManagerCandidates());
    if (expected.program.isEmpty())
        QSKIP("no task manager installed");
    qint64 pid = 0;
    QVERIFY(startTaskManager(&pid));
    QVERIFY(pid > 0);
    QTest::qWait(500);
    const QByteArray cmdline = commandLineOf(pid);
    QVERIFY2(cmdline.contains(expected.program.toLocal8Bit()), cmdline.constData());
    ::kill(static_cast<pid_t>(pid), SIGTERM);
}

QTEST_MAIN(TestCmdPrograms)
#include "test_cmd_programs.moc"
