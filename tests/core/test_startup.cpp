/*
 * Runs restart_helper as a separate process and judges it by what it leaves behind: its exit code,
 * a line with its process id in launches.txt for each start, and the log in the home directory. A
 * first_code.txt in the working directory makes the first process start a copy of itself; without
 * it the helper ends after one start. Each test has its own working directory, but the log is
 * shared, so init() removes it before each test.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

QString helper() { return QString(PELMAR_BINARY_DIR) + "/tests/restart_helper"; }

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Signal 0 sends nothing; kill() only reports whether the process can be signalled.
bool alive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }

QString logPath() { return QDir::homePath() + "/Documents/pelmar/log.txt"; }

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void init() { QFile::remove(logPath()); }
    void restartLaunchesExactlyOneCopy();
    void normalEndLogsAndExitsOne();
};

void TestStartup::restartLaunchesExactlyOneCopy()
{
    QTemporaryDir work;
    QFile code(work.path() + "/first_code.txt");
    QVERIFY(code.open(QIODevice::WriteOnly));
    code.write("773");
    code.close();

    QProcess p;
    p.setWorkingDirectory(work.path());
    p.start(helper(), QStringList());
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    // The copy is detached: wait for it to record itself and end.
    QTRY_COMPARE_WITH_TIMEOUT(readFile(work.path() + "/launches.txt").count('\n'), 2, 20000);
    // Two lines split into three parts, the last one empty; the first two are the process ids.
    const QList<QByteArray> pids = readFile(work.path() + "/launches.txt").split('\n');
    QVERIFY(pids[0] != pids[1]);
    // The log line is written as the copy ends, so it must be gone before the log is read.
    QTRY_VERIFY_WITH_TIMEOUT(!alive(pids[1].toLongLong()), 20000);
    QTest::qWait(500);
    QCOMPARE(readFile(work.path() + "/launches.txt").count('\n'), 2);  // no third start

    // Only the copy's normal end is logged; the restarting process logs nothing.
    QCOMPARE(readFile(logPath()).count("qxdbg end"), 1);
}

void TestStartup::normalEndLogsAndExitsOne()
{
    QTemporaryDir work;
    QProcess p;
    p.setWorkingDirectory(work.path());
    p.start(helper(), QStringList());
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(readFile(work.path() + "/launches.txt").count('\n'), 1);
    const QByteArray log = readFile(logPath());
    // Exactly one entry: 19 characters in brackets, the text with its own newline, then CR LF.
    QVERIFY2(QRegularExpression("^\\[[^\\]]{19}\\]qxdbg end\\n\\r\\n$").match(QString::fromUtf8(log)).hasMatch(),
             log.constData());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
