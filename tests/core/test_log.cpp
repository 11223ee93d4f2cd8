/*
 * The tests run the log writer, the opening of the client's own files and the crash dump against
 * real files in temporary folders, then compare the bytes, links and link counts left on disk. Log
 * calls run in this process, while crashes run in a helper process whose exit state and output are
 * read afterwards. The folder given to setLogDir outlasts the call, so each test that calls it
 * directly sets an empty string again before it ends. The tests with planted names first make a
 * victim file outside the client's folder, then let the client write, and last check both the
 * victim and the name that was planted.
 */
#include "core/log.h"
#include "core/ownFile.h"
#include "logCapture.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Qt Test runs the private slots in the order declared here. A slot ending in _data is no test of
// its own: it fills the rows for the slot of the same name, which then runs once per row.
class TestLog : public QObject
{
    Q_OBJECT
private slots:
    void exactBytes();
    void longMessageIsCut();
    void threadsNeverInterleave();
    void missingFolderStillEchoes();
    void crashWritesOneDump();
    void plantedLinksAreNotFollowed_data();
    void plantedLinksAreNotFollowed();
    void plantedHardLinksAndPipesAreReplaced_data();
    void plantedHardLinksAndPipesAreReplaced();
    void crashDumpNeverWritesThroughAHardLink();
};

void TestLog::exactBytes()
{
    LogCapture log;
    const QDateTime before = QDateTime::currentDateTime();
    writeLog("qxdbg start");
    writeLog("qxdbg end\n");
    writeLog("qxdbg ssl:%s %d", "OpenSSL", 3);
    const QDateTime after = QDateTime::currentDateTime();

    const QByteArray text = log.contents();
    // A line break in the message is kept and CR LF still follows it, so the second entry ends in
    // LF CR LF. The anchors at both ends make any extra byte in the log fail the match.
    const QRegularExpression line("^\\[(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})\\]qxdbg start\\r\\n"
                                  "\\[[^\\]]+\\]qxdbg end\\n\\r\\n"
                                  "\\[[^\\]]+\\]qxdbg ssl:OpenSSL 3\\r\\n$");
    const auto m = line.match(QString::fromUtf8(text));
    QVERIFY2(m.hasMatch(), text.constData());
    // The stamp has whole seconds only, so the lower bound is cut to its second and moved one
    // further back: a start at 12:00:05.300 allows stamps from 12:00:04.000 on.
    const QDateTime stamp = QDateTime::fromString(m.captured(1), "yyyy-MM-dd hh:mm:ss");
    // time() reads the coarse clock, which may lag the precise one by a tick.
    QVERIFY(stamp >= before.addSecs(-1).addMSecs(-before.time().msec()) && stamp <= after);
}

void TestLog::longMessageIsCut()
{
    LogCapture log;
    const std::string big(5000, 'x');
    writeLog("%s", big.c_str());
    const QByteArray text = log.contents();
    // The stamp takes 21 bytes because the 19 characters of date and time stand in two brackets.
    // The 5,000 x's therefore leave a line of 1,046 bytes, with CR LF kept after the cut.
    QCOMPARE(text.size(), 21 + 1023 + 2); // stamp, 1,023 bytes of message, CR LF
}

void TestLog::threadsNeverInterleave()
{
    LogCapture log;
    // The pattern below reads the thread number as one digit and its letter as a to h, so more
    // than 8 threads would need a new pattern.
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string payload(200, char('a' + t));
            for (int i = 0; i < kLines; ++i)
                writeLog("T%d %s", t, payload.c_str());
        });
    }
    for (auto &th : threads)
        th.join();
    // The last line also ends in LF, so the split gives one empty piece at the end: 2,401 pieces
    // for 2,400 lines. The CR stays on each piece.
    const QList<QByteArray> lines = log.contents().split('\n');
    QCOMPARE(lines.size(), kThreads * kLines + 1);
    // The back reference asks for 199 more of the same letter, so a payload with a piece of
    // another thread's text in it does not match.
    const QRegularExpression whole("^\\[[^\\]]{19}\\]T(\\d) ([a-h])\\2{199}\\r$");
    for (int i = 0; i < kThreads * kLines; ++i) {
        const auto m = whole.match(QString::fromLatin1(lines[i]));
        QVERIFY2(m.hasMatch(), lines[i].constData());
        // The number and the letter must come from the same thread: T3 goes with d.
        QCOMPARE(m.captured(2).at(0).toLatin1(), char('a' + m.captured(1).toInt()));
    }
}

void TestLog::missingFolderStillEchoes()
{
    // Capture standard output through a pipe while the folder is gone.
    QTemporaryDir gone;
    const QString dir = gone.path() + "/removed";
    setLogDir(dir.toStdString());
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    // Text still buffered from earlier output would otherwise be flushed into the pipe and stand
    // before the expected line.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    writeLog("qxdbg still here %d", 7);
    // The echo has to leave the buffer while descriptor 1 is still the pipe; after the next line
    // it would go to the real output.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // With the last write end closed, a read from an empty pipe returns 0 and the test fails at
    // the check of n, where an open end would make it wait forever.
    close(fds[1]);
    char buf[256] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    // Output and folder are restored before the checks, because a failed QVERIFY returns from the
    // function at once.
    setLogDir(std::string());
    QVERIFY(n > 0);
    // The echo ends in a bare LF, unlike the CR LF of the log file.
    QVERIFY(QRegularExpression("^\\[[^\\]]{19}\\]qxdbg still here 7\\n$").match(buf).hasMatch());
    QVERIFY(!QFile::exists(dir + "/log.txt"));
}

void TestLog::crashWritesOneDump()
{
    QTemporaryDir dir;
    QProcess p;
    p.start(QString(PELMAR_BINARY_DIR) + "/tests/crash_helper", { dir.path() });
    QVERIFY(p.waitForFinished(20000));
    // Writing the dump must not turn the crash into a normal exit: the process still has to die by
    // its signal.
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(
        QRegularExpression("^Dump-\\d{8}-\\d{6}\\.dmp$").match(files[0]).hasMatch(), qPrintable(files[0]));
    // "Dump-" is 5 characters and the time after it 15, so Dump-20260102-030405.dmp gives
    // 20260102-030405.
    const QDateTime named = QDateTime::fromString(files[0].mid(5, 15), "yyyyMMdd-hhmmss");
    QVERIFY(qAbs(named.secsTo(QDateTime::currentDateTime())) < 30);
    QFile dump(dir.path() + "/" + files[0]);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    // Signal 11 is SIGSEGV on Linux, and the address checked next is that of a null pointer.
    QVERIFY(text.startsWith("signal: 11\n"));
    QVERIFY(text.contains("fault address: 0x0000000000000000"));
    QVERIFY(text.contains("memory map:"));
}

void TestLog::plantedLinksAreNotFollowed_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("log.txt") << "log";
    QTest::newRow("a file of the folder (save.bmp, the local copy)") << "own file";
    QTest::newRow("crash dump") << "dump";
}

// A symbolic link planted where the client writes one of its own files: what
// it points to stays as it was, the client's bytes land in a new file of its
// own, and the log says so.
void TestLog::plantedLinksAreNotFollowed()
{
    QFETCH(QString, writer);
    QTemporaryDir dir;
    const QString victim = dir.path() + "/victim.txt";
    {
        // The block closes the file at its end, so its bytes are on disk before a link to it is
        // used.
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    const QString appDir = dir.path() + "/pelmar";
    QVERIFY(QDir().mkpath(appDir));
    QStringList links;
    QByteArray echoed;

    if (writer == "dump") {
        // The dump is named after the second of the crash: plant a link for
        // every name of the next minute.
        const QDateTime now = QDateTime::currentDateTime();
        // The names run from 2 seconds before now to 59 after, 62 in all, which leaves room for
        // the wait of up to 20 seconds below.
        for (int s = -2; s < 60; ++s)
            links << appDir + "/Dump-" + now.addSecs(s).toString("yyyyMMdd-hhmmss") + ".dmp";
        for (const QString &link : links)
            QVERIFY(QFile::link(victim, link));
        QProcess p;
        // The notice about the link is looked for in the helper's output, and merging finds it on
        // either channel.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString(PELMAR_BINARY_DIR) + "/tests/crash_helper", { appDir });
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        echoed = p.readAll();
    } else {
        const QString own = appDir + (writer == "log" ? "/log.txt" : "/save.bmp");
        links << own;
        QVERIFY(QFile::link(victim, own));
        setLogDir(appDir.toStdString());
        // The destructor also runs when a check returns early, and before the temporary folder is
        // removed, so later log calls do not aim at a folder that is gone.
        struct Restore
        {
            ~Restore() { setLogDir(std::string()); }
        } restore;
        if (writer == "log") {
            writeLog("qxdbg start");
        } else {
            QFile file(own);
            QVERIFY(openOwnFile(file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
            QCOMPARE(file.write("BM frame"), qint64(8));
            file.close();
            QFile again(own); // a second open finds its own file, not a link
            QVERIFY(openOwnFile(again, QIODevice::WriteOnly | QIODevice::Truncate));
            again.write("BM frame 2");
        }
        // For the "log" row this is the planted name itself; for the other row it is a separate
        // file that holds only the notice. If it is absent, echoed stays empty and the last check
        // fails.
        QFile logFile(appDir + "/log.txt");
        if (logFile.open(QIODevice::ReadOnly))
            echoed = logFile.readAll();
    }

    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me\n"));
    // Exactly one of the planted names is now a file of the client's own.
    QStringList replaced;
    // A link that was removed with nothing put in its place also counts here, which is why the
    // checks below ask for a real file with content.
    for (const QString &link : links) {
        if (!QFileInfo(link).isSymLink())
            replaced << link;
    }
    QCOMPARE(replaced.size(), 1);
    QVERIFY(QFileInfo(replaced[0]).isFile());
    QVERIFY(QFileInfo(replaced[0]).size() > 0);
    QVERIFY2(echoed.contains("symbolic link"), echoed.constData());
}

void TestLog::plantedHardLinksAndPipesAreReplaced_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("planted");
    for (const char *writer : { "log", "own file" }) {
        QTest::newRow(qPrintable(QString("%1, hard link").arg(writer))) << writer << "hard link";
        QTest::newRow(qPrintable(QString("%1, pipe").arg(writer))) << writer << "pipe";
    }
}

// A second name of a file outside the folder, planted where the client
// writes one of its own files, is never written through (nor emptied); a
// pipe there does not hold the client. Each is replaced by a file of the
// client's own, and the log says what stood there.
void TestLog::plantedHardLinksAndPipesAreReplaced()
{
    QFETCH(QString, writer);
    QFETCH(QString, planted);
    QTemporaryDir dir;
    const QString victim = dir.path() + "/victim.txt";
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    const QString appDir = dir.path() + "/pelmar";
    QVERIFY(QDir().mkpath(appDir));
    const QString own = appDir + (writer == "log" ? "/log.txt" : "/save.bmp");
    // A hard link shares the victim's data, so merely opening it with Truncate would empty the
    // victim. A pipe with no reader blocks a plain open for writing.
    if (planted == "hard link")
        QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(own).constData()), 0);
    else
        QCOMPARE(::mkfifo(QFile::encodeName(own).constData(), 0600), 0);

    setLogDir(appDir.toStdString());
    struct Restore
    {
        ~Restore() { setLogDir(std::string()); }
    } restore;
    if (writer == "log") {
        writeLog("qxdbg start");
    } else {
        QFile file(own);
        QVERIFY(openOwnFile(file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
        QCOMPARE(file.write("BM frame"), qint64(8));
    }

    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me\n"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(victim).constData(), &st), 0);
    // Back to one name: the planted hard link was taken away, not just left unused. In the pipe
    // rows the count was 1 from the start.
    QCOMPARE(st.st_nlink, nlink_t(1));
    // lstat looks at the entry itself, so a symbolic link to a regular file would not pass.
    QCOMPARE(::lstat(QFile::encodeName(own).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_nlink, nlink_t(1));
    QFile ownFile(own);
    QVERIFY(ownFile.open(QIODevice::ReadOnly));
    QVERIFY(ownFile.readAll().contains(writer == "log" ? "qxdbg start" : "BM frame"));
    QFile logFile(appDir + "/log.txt");
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray logged = logFile.readAll();
    QVERIFY2(logged.contains(planted == "hard link" ? "was a hard link" : "was not a plain file"),
        logged.constData());
}

// A crash dump is always a new file: a hard link planted at its name is
// removed, never written through.
void TestLog::crashDumpNeverWritesThroughAHardLink()
{
    QTemporaryDir dir;
    const QString victim = dir.path() + "/victim.txt";
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    const QString appDir = dir.path() + "/pelmar";
    QVERIFY(QDir().mkpath(appDir));
    const QDateTime now = QDateTime::currentDateTime();
    QStringList names;
    for (int s = -2; s < 60; ++s)
        names << appDir + "/Dump-" + now.addSecs(s).toString("yyyyMMdd-hhmmss") + ".dmp";
    // Each link adds a name to the victim: 62 planted ones and its own make a count of 63.
    for (const QString &name : names)
        QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(name).constData()), 0);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString(PELMAR_BINARY_DIR) + "/tests/crash_helper", { appDir });
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    const QByteArray echoed = p.readAll();

    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me\n"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(victim).constData(), &st), 0);
    // The count must drop from 63 to 62. At 63 no planted name was replaced, and a lower count
    // would mean that names other than the dump's were removed.
    QCOMPARE(st.st_nlink, nlink_t(names.size())); // one name was taken back
    QVERIFY2(echoed.contains("hard link"), echoed.constData());
}

// This main makes a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
