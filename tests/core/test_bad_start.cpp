// The real program must reach its event loop whatever state its surroundings
// are in: a malformed configuration, a documents "folder" that cannot be a
// folder, and no echo service.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestBadStart : public QObject
{
    Q_OBJECT
private slots:
    void reachesEventLoop_data();
    void reachesEventLoop();
};

void TestBadStart::reachesEventLoop_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("documentsIsFile");
    QTest::newRow("malformed config") << QByteArray("{\"quality\":") << false;
    QTest::newRow("binary config, documents unusable") << QByteArray("\x00\xff\x10", 3) << true;
}

void TestBadStart::reachesEventLoop()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, documentsIsFile);

    QTemporaryDir work;
    const QString home = work.path() + "/home";
    QDir().mkpath(home);
    if (documentsIsFile) {
        QFile docs(home + "/Documents");
        QVERIFY(docs.open(QIODevice::WriteOnly));
        docs.write("not a folder");
    } else {
        QDir().mkpath(home + "/Documents");
    }
    // The program finds config/ and res/ in its working directory.
    const QString run = work.path() + "/run";
    QDir().mkpath(run + "/config");
    QFile cfg(run + "/config/userConfig.json");
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write(config);
    cfg.close();

    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 deadPort = closed.serverPort();
    closed.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PELMAR_IP_ECHO_URL", QString("http://127.0.0.1:%1/dyndns/getip").arg(deadPort));
    env.insert("PELMAR_API_BASE", QString("https://127.0.0.1:%1").arg(deadPort));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(run);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString(PELMAR_RUNTIME_DIR) + "/pelmar", QStringList());
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAll()).contains("qxdbg start"), 20000);
    QTest::qWait(1500);
    QCOMPARE(p.state(), QProcess::Running);  // still in its event loop
    p.terminate();
    p.waitForFinished(5000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
    // A malformed file is left for the user; nothing overwrote it at start.
    QFile again(run + "/config/userConfig.json");
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), config);
}

QTEST_GUILESS_MAIN(TestBadStart)
#include "test_bad_start.moc"
