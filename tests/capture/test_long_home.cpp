// Recordings under a home folder of 300 bytes: every path is kept whole, so
// two recordings give two copies, each with its manifest, and both verify.
#include "capture/videoMgr.h"
#include "core/dirMgr.h"
#include "nginxRtmpFixture.h"
#include "scriptedScreenSource.h"

#include <QtTest>

class TestLongHome : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoRecordingsTwoCopies();
};

void TestLongHome::initTestCase()
{
    qRegisterMetaType<CVarList>("CVarList");
    dirMgr::instance()->init();
    QVERIFY2(dirMgr::instance()->getVideoDir().toUtf8().size() > 300,
        qPrintable(dirMgr::instance()->getVideoDir()));
}

void TestLongHome::twoRecordingsTwoCopies()
{
    capturetest::NginxRtmp server;
    QVERIFY(server.start());
    auto *backend = new scriptedScreenSource(320, 240);
    for (int i = 0; i < 10; ++i)
        backend->push(backend->solidFrame(0xFF000000u | uint32_t(i * 0x0A0B0C)));
    backend->repeatLast = true;
    std::unique_ptr<videoMgr> vm(new videoMgr(scriptedSources(backend)));
    vm->init();
    vm->setQuality("baseline");
    vm->QThread::start();

    const QStringList names = { "1001_3_long_first", "1001_3_long_second" };
    for (const QString &name : names) {
        vm->setUrl(server.url(name, "K1").toStdString());
        vm->start(name.toStdString());
        // This push's own copy has frames in it (the figures may still be
        // the last push's until this one has begun).
        const QString copy = dirMgr::instance()->getVideoDir() + "/" + name;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(copy).size() > 0, 15000);
        vm->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->pushing(), 20000);
        QVERIFY(!vm->localCopyFailed());
    }
    const QDir videoDir(dirMgr::instance()->getVideoDir());
    QCOMPARE(videoDir.entryList(QDir::Files, QDir::Name),
        QStringList({ names[0], names[0] + ".json", names[1], names[1] + ".json" }));
    for (const QString &name : names) {
        QProcess verify;
        verify.start(QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-evidence"),
            { "--verify", "--allow-untimestamped", videoDir.filePath(name) });
        QVERIFY(verify.waitForFinished(60000));
        const QString out = QString::fromUtf8(verify.readAllStandardOutput());
        QVERIFY2(verify.exitCode() == 0 && out.startsWith("OK"),
            qPrintable(out + QString::fromUtf8(verify.readAllStandardError())));
    }
}

// The home folder is made long before anything reads it.
int main(int argc, char **argv)
{
    QByteArray home = qgetenv("HOME");
    while (home.size() < 300)
        home += "/" + QByteArray(qMin(60, 300 - home.size()), 'h');
    if (!QDir().mkpath(QString::fromLocal8Bit(home)))
        return 1;
    qputenv("HOME", home);
    QCoreApplication app(argc, argv);
    TestLongHome test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_long_home.moc"
