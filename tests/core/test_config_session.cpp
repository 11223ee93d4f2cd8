/*
 * Runs the settings store and the session record against real files in a temporary folder. Qt Test
 * calls init() before each test function and data row; it rebuilds that folder with an empty
 * config/ and makes it the working directory, where the settings file is looked up. The managers
 * are singletons, so what one test leaves in memory is still there in the next, and the settings
 * tests call load() before they check or change values. They then compare the getters with the raw
 * bytes on disk.
 */
#include "core/configMgr.h"
#include "core/dirMgr.h"
#include "core/userMgr.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The "<missing>" text keeps an absent file apart from an empty one, which
// missingFileIsCreatedAndDefaults() has to tell apart.
QByteArray readConfig()
{
    QFile f(configMgr::filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed QVERIFY returns from this helper only, and the calling test runs on. The file is
// closed, and so flushed, before the caller's load().
void writeConfig(const QByteArray &text)
{
    QFile f(configMgr::filePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

class TestConfigSession : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void missingFileIsCreatedAndDefaults();
    void partialFile();
    void malformedFileReadsAsEmpty_data();
    void malformedFileReadsAsEmpty();
    void savedFormIsCompactAndSorted();
    void missingConfigFolder();
    void plantedLinkIsReplaced_data();
    void plantedLinkIsReplaced();
    void deviceInfoKeyOrder();
    void clearUserKeepsDeviceInfo();
    void folders();

private:
    QTemporaryDir work;
};

void TestConfigSession::init()
{
    QDir(work.path()).removeRecursively();
    QVERIFY(QDir().mkpath(work.path() + "/config"));
    // Needed each time: once the folder is removed, the process still stands in the deleted one,
    // and a new folder of the same name is a different folder.
    QVERIFY(QDir::setCurrent(work.path()));
}

void TestConfigSession::missingFileIsCreatedAndDefaults()
{
    configMgr::instance()->load();
    QVERIFY(QFile::exists(configMgr::filePath()));
    QCOMPARE(readConfig(), QByteArray());
    for (const char *key : { "quality", "fps", "delayTime", "drawMouse", "mouseFollow", "suspension" })
        QCOMPARE(configMgr::instance()->getInt(key, 0), 0);
    configMgr::instance()->setValue("quality", 2);
    QCOMPARE(readConfig(), QByteArray("{\"quality\":2}"));
}

void TestConfigSession::partialFile()
{
    writeConfig("{\"quality\":1,\"drawMouse\":2}");
    configMgr::instance()->load();
    QCOMPARE(configMgr::instance()->getInt("quality", 0), 1);
    QCOMPARE(configMgr::instance()->getInt("fps", 0), 0);
    QCOMPARE(configMgr::instance()->getBool("drawMouse", false), true);
    QCOMPARE(configMgr::instance()->getBool("suspension", false), false);
    QCOMPARE(configMgr::instance()->getInt("missing", 7), 7);
}

void TestConfigSession::malformedFileReadsAsEmpty_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("truncated") << QByteArray("{\"quality\":1");
    QTest::newRow("array") << QByteArray("[1,2]");
    // The length is given because the text holds a NUL byte, where the plain constructor would
    // stop: 3 bytes and 9 characters make 12.
    QTest::newRow("garbage") << QByteArray("\xff\xfe\x00 not json", 12);
}

void TestConfigSession::malformedFileReadsAsEmpty()
{
    QFETCH(QByteArray, text);
    writeConfig(text);
    configMgr::instance()->load();
    // In a full run partialFile() has left quality at 1 in the singleton, so this also shows that
    // load() drops the old values when the file is malformed.
    QVERIFY(configMgr::instance()->values.isEmpty());
    QCOMPARE(configMgr::instance()->getInt("quality", 0), 0);
}

void TestConfigSession::savedFormIsCompactAndSorted()
{
    configMgr::instance()->load();
    configMgr *c = configMgr::instance();
    c->setValue("suspension", 0);
    c->setValue("quality", 2);
    c->setValue("mouseFollow", 0);
    c->setValue("fps", 1);
    c->setValue("drawMouse", 2);
    c->setValue("delayTime", 0);
    // The keys were set in reverse alphabetical order, so the sorted text cannot come from the
    // order of the calls.
    QCOMPARE(readConfig(),
        QByteArray(
            "{\"delayTime\":0,\"drawMouse\":2,\"fps\":1,\"mouseFollow\":0,\"quality\":2,\"suspension\":0}"));
    c->load();
    QCOMPARE(c->getInt("fps", 0), 1);
}

void TestConfigSession::missingConfigFolder()
{
    QDir("config").removeRecursively();
    configMgr::instance()->load();
    configMgr::instance()->setValue("quality", 1); // kept in memory, silently not saved
    QCOMPARE(configMgr::instance()->getInt("quality", 0), 1);
    QVERIFY(!QFile::exists(configMgr::filePath()));
}

void TestConfigSession::plantedLinkIsReplaced_data()
{
    QTest::addColumn<bool>("hard");
    QTest::newRow("hard link") << true;
    QTest::newRow("symbolic link") << false;
}

// A link planted at the settings file's name: the file it leads to, outside
// the folder, is neither read as settings nor written.
void TestConfigSession::plantedLinkIsReplaced()
{
    QFETCH(bool, hard);
    const QString victim = work.path() + "/victim.json";
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"quality\":1}");
    }
    if (hard)
        QCOMPARE(::link(QFile::encodeName(victim).constData(), "config/userConfig.json"), 0);
    else
        QVERIFY(QFile::link(victim, configMgr::filePath()));

    configMgr::instance()->load();
    QCOMPARE(configMgr::instance()->getInt("quality", 0), 0);
    configMgr::instance()->setValue("quality", 2);
    QCOMPARE(readConfig(), QByteArray("{\"quality\":2}"));
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"quality\":1}"));
    const QFileInfo own(configMgr::filePath());
    QVERIFY(own.isFile() && !own.isSymLink());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(victim).constData(), &st), 0);
    // With the hard link still in place the count would be 2; 1 shows that the settings file is
    // now a separate one. A symbolic link never adds to the count, so for that row the isSymLink()
    // check above is the one that tells.
    QCOMPARE(st.st_nlink, nlink_t(1));
}

void TestConfigSession::deviceInfoKeyOrder()
{
    // Compared as text because the key order counts: ip, mac, name. The line break is escaped
    // rather than trimmed, and empty values keep their keys.
    QCOMPARE(userMgr::makeDeviceInfo("1.2.3.4\n", "AA:BB:CC:DD:EE:FF", "host\"name"),
        QString("{\"ip\":\"1.2.3.4\\n\",\"mac\":\"AA:BB:CC:DD:EE:FF\",\"name\":\"host\\\"name\"}"));
    QCOMPARE(userMgr::makeDeviceInfo("", "", "h"), QString("{\"ip\":\"\",\"mac\":\"\",\"name\":\"h\"}"));
}

void TestConfigSession::clearUserKeepsDeviceInfo()
{
    userMgr *u = userMgr::instance();
    u->userId = 42;
    u->userName = "张三";
    u->token = "tok";
    u->deviceInfo = "{\"ip\":\"x\"}";
    u->videoFileList = { QVariant(1) };
    u->videoName = "42_3_1000000000";
    // Ends the session but not everything around it: the device info and the current video name
    // stay as they were.
    u->clearUser();
    QCOMPARE(u->userId, 0);
    QVERIFY(u->userName.isEmpty());
    QVERIFY(u->token.isEmpty());
    QVERIFY(u->videoFileList.isEmpty());
    QCOMPARE(u->deviceInfo, QString("{\"ip\":\"x\"}"));
    QCOMPARE(u->videoName, QString("42_3_1000000000"));
}

void TestConfigSession::folders()
{
    dirMgr::instance()->init();
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(dirMgr::instance()->getAppDir(), docs + "/pelmar");
    QCOMPARE(dirMgr::instance()->getVideoDir(), docs + "/pelmar/video");
    QVERIFY(QDir(dirMgr::instance()->getVideoDir()).exists());
}

QTEST_GUILESS_MAIN(TestConfigSession)
#include "test_config_session.moc"
