// A client killed (SIGKILL) during a real push against a live server: the
// next start finishes the manifest of its local copy from the journal, and
// the evidence tool verifies the frames that were written.
//
// The same program is the killed client: started with PELMAR_JOURNAL_PUSH_URL
// set it pushes a changing scripted desktop to that URL until it is killed.
#include "capture/videoMgr.h"
#include "captureFixtures.h"
#include "core/dirMgr.h"
#include "core/evidenceManifest.h"
#include "core/recordingJournal.h"
#include "core/wndEvent.h"
#include "nginxRtmpFixture.h"
#include "scriptedScreenSource.h"

#include <QTcpServer>
#include <QtTest>
#include <cstdio>

namespace {

const char kStreamKey[] = "sk-905874";
const char kName[] = "1001_3_killed";
const char kUrlVariable[] = "PELMAR_JOURNAL_PUSH_URL";

int pushUntilKilled(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<CVarList>("CVarList");
    dirMgr::instance()->init();
    // A desktop that changes on every frame for far longer than the test runs.
    auto *backend = new scriptedScreenSource(320, 240);
    for (int i = 0; i < 2000; ++i)
        backend->push(backend->solidFrame(0xFF000000u | uint32_t(i * 0x0A0B0C)));
    std::unique_ptr<videoMgr> vm(new videoMgr(scriptedSources(backend)));
    vm->init();
    vm->QThread::start();
    vm->setUrl(qgetenv(kUrlVariable).toStdString());
    vm->setQuality("main");
    vm->setEvidenceContext("www.example.com", 0,
        R"({"ip":"127.0.0.1","mac":"02:00:00:00:00:01","name":"desk-1"})", { kStreamKey });
    vm->start(kName);
    vm->setWindowText(WND_EVENT_TYPE_GET_INFO_DNS, "127.0.0.53");
    return app.exec();
}

QJsonObject readObject(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

} // namespace

class TestJournalKill : public QObject
{
    Q_OBJECT
private slots:
    void killedPushIsFinishedAtNextStart();
};

void TestJournalKill::killedPushIsFinishedAtNextStart()
{
    dirMgr::instance()->init();
    const QString copy = dirMgr::instance()->getVideoDir() + "/" + kName;
    const QString journal = recordingJournal::pathFor(copy);
    capturetest::NginxRtmp server(kStreamKey);
    QVERIFY(server.start());

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kUrlVariable, server.url(kName, kStreamKey));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(client.waitForStarted(10000));
    // Killed once the journal has been renewed after the first ones, in the
    // middle of the recording.
    QTRY_VERIFY_WITH_TIMEOUT(
        readObject(journal).value("localCopy").toObject().value("frames").toInt() >= 30, 60000);
    // ... and after the copy has grown past it, so that the kill leaves
    // frames the journal does not cover.
    const qint64 journalBytes
        = qint64(readObject(journal).value("localCopy").toObject().value("bytes").toDouble());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(copy).size() > journalBytes, 30000);
    client.kill();
    QVERIFY(client.waitForFinished(10000));
    QCOMPARE(client.exitStatus(), QProcess::CrashExit);
    server.stop();

    // What the kill left: a copy and its journal, no manifest; verify says so.
    QVERIFY(QFileInfo(copy).size() > 0);
    QVERIFY(!QFileInfo::exists(evidenceManifest::pathFor(copy)));
    QVERIFY(QFileInfo::exists(journal));

    // The next start of the client, with no service to talk to.
    QString refused;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        refused = QString("http://127.0.0.1:%1").arg(closed.serverPort());
    }
    QProcess next;
    QProcessEnvironment nextEnv = QProcessEnvironment::systemEnvironment();
    nextEnv.insert("PELMAR_IP_ECHO_URL", refused + "/dyndns/getip");
    nextEnv.insert("PELMAR_API_BASE", refused);
    next.setProcessEnvironment(nextEnv);
    next.setWorkingDirectory(PELMAR_RUNTIME_DIR);
    next.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    connect(&next, &QProcess::readyRead, [&] { output += next.readAll(); });
    next.start(QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar"), QStringList());
    QVERIFY(next.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(output.contains("qxdbg start") || next.state() == QProcess::NotRunning, 30000);
    next.kill();
    next.waitForFinished(10000);
    QVERIFY2(output.contains("manifest finished from its journal"), output.right(2000).constData());
    QVERIFY2(
        output.contains("qxdbg interrupted recordings found at start-up"), output.right(2000).constData());
    QVERIFY(!QFileInfo::exists(journal));
    const QJsonObject m = readObject(evidenceManifest::pathFor(copy));
    const int64_t frames = m.value("localCopy").toObject().value("frameTimesMs").toArray().size();
    QVERIFY2(frames >= 30, qPrintable(QString::number(frames)));
    QCOMPARE(m.value("end").toString(), QString("interrupted"));
    QCOMPARE(m.value("videoName").toString(), QString(kName));
    QCOMPARE(m.value("target").toString(), QString("www.example.com"));
    QCOMPARE(m.value("frameWidth").toInt(), 320);
    QCOMPARE(m.value("recordingWindow").toObject().value("dns").toString(), QString("127.0.0.53"));
    QCOMPARE(m.value("pushUrl").toString(), server.url(kName, "***"));
    const qint64 bytes = qint64(m.value("localCopy").toObject().value("bytes").toDouble());

    QProcess verify;
    // No time-stamping authority runs here: the finished manifest names one
    // and its token stays pending.
    verify.start(
        QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-evidence"), { "--verify", "--allow-untimestamped", copy });
    QVERIFY(verify.waitForFinished(60000));
    const QString said
        = QString::fromLocal8Bit(verify.readAllStandardOutput() + verify.readAllStandardError());
    QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0, qPrintable(said));
    QVERIFY2(said.startsWith("interrupted: "), qPrintable(said));
    QVERIFY2(said.contains(QString("covers %1 frames").arg(frames)), qPrintable(said));
    QVERIFY2(
        said.contains("bytes after the last whole frame are not part of the evidence"), qPrintable(said));
    QVERIFY2(said.contains("\nOK "), qPrintable(said));
    QVERIFY2(said.contains("no timestamp: pending"), qPrintable(said));

    // The frames the manifest covers decode, every one of them.
    QFile in(copy);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QString covered = dirMgr::instance()->getVideoDir() + "/covered.h264";
    QFile out(covered);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(in.read(bytes)), bytes);
    out.close();
    const QJsonObject probe = capturetest::probe(covered, { "-count_frames" });
    const int decoded = capturetest::firstVideoStream(probe).value("nb_read_frames").toString().toInt();
    QCOMPARE(int64_t(decoded), frames);

    // The export takes the frames the manifest covers, at their times.
    const QString exported = dirMgr::instance()->getVideoDir() + "/exported.mkv";
    QProcess exporter;
    exporter.start(QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-evidence"), { "--export", copy, exported });
    QVERIFY(exporter.waitForFinished(60000));
    const QString exportSaid
        = QString::fromLocal8Bit(exporter.readAllStandardOutput() + exporter.readAllStandardError());
    QVERIFY2(exporter.exitCode() == 0, qPrintable(exportSaid));
    QVERIFY2(exportSaid.contains(QString("exported %1 frames").arg(frames)), qPrintable(exportSaid));

    // Told once.
    QVERIFY(recoverInterruptedRecordings(dirMgr::instance()->getVideoDir()).empty());
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kUrlVariable))
        return pushUntilKilled(argc, argv);
    QCoreApplication app(argc, argv);
    TestJournalKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_journal_kill.moc"
