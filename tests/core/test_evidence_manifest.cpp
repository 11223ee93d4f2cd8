// The hash of a local copy taken while it is written, the manifest written
// beside it, and the check of a copy against its manifest.
#include "core/evidenceManifest.h"
#include "core/h264FrameCounter.h"
#include "core/sha256Hasher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

class TestEvidenceManifest : public QObject
{
    Q_OBJECT
private slots:
    void hashInPiecesEqualsWholeHash_data();
    void hashInPiecesEqualsWholeHash();
    void manifestHoldsEveryFieldAndNoSecret();
    void manifestReplacesPlantedLinkAndLeavesNoHalfFile();
    void framesAreCountedAcrossPieces_data();
    void framesAreCountedAcrossPieces();
    void verifyFindsChanges_data();
    void verifyFindsChanges();
    void verifyRefusesCopyOutsideManifestFolder();
};

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Five pictures in the form of the local copy: parameter sets and SEI before
// an IDR slice, then one slice per picture (first_mb_in_slice 0: the first
// bit after the NAL header is 1), with 3- and 4-byte start codes.
const QByteArray kFiveFrames = QByteArray::fromHex("00000001674d4029ac2b4050"
                                                   "0000000168ee3c80"
                                                   "0000000106050000ff"
                                                   "000001658884001c2f"
                                                   "000001419a0211"
                                                   "00000001419a0422"
                                                   "000001419a0633"
                                                   "000001419a0844");

// A manifest and its local copy as the pipeline leaves them.
evidenceManifest sampleManifest(const QByteArray &copy)
{
    evidenceManifest m;
    m.videoName = "42_3_1765000000";
    m.localCopyFile = m.videoName;
    sha256Hasher h;
    h.update(copy.constData(), size_t(copy.size()));
    m.localCopySha256 = h.finishHex();
    m.localCopyBytes = copy.size();
    m.frameTimesMs = { 0, 50, 550, 1050, 1100 };
    m.startUtc = QDateTime(QDate(2026, 12, 16), QTime(13, 0, 0, 250), Qt::UTC);
    m.stopUtc = m.startUtc.addMSecs(1500);
    m.utcOffsetSeconds = 8 * 3600;
    m.durationMs = 1500;
    m.packetsSent = 30;
    m.frameWidth = 1920;
    m.frameHeight = 1080;
    m.qualityProfile = "main";
    m.recordForm = 0;
    m.target = "www.例子.com";
    m.pushUrl = "rtmp://127.0.0.1:1935/pelmarrecord/42_3_1765000000?key=905874";
    // After a login the device text is the server's: members beyond the three
    // of the client's own are not written.
    m.deviceInfo = R"({"ip":"203.0.113.7","mac":"52:54:00:12:34:56","name":"desk-1","token":"tok-SECRET-1"})";
    m.windowPublicIp = "203.0.113.7";
    m.windowDns = "192.0.2.53";
    m.windowPing = "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.04 ms";
    m.windowTracert = "1  localhost (127.0.0.1)  0.05 ms  tok-SECRET-1";
    m.clientVersion = "1.0";
    m.accountId = 42;
    m.loginMethod = "password";
    m.beginPressedUtc = QDateTime(QDate(2026, 12, 16), QTime(12, 59, 57, 100), Qt::UTC);
    m.stopPressedUtc = QDateTime(QDate(2026, 12, 16), QTime(13, 0, 1, 700), Qt::UTC);
    m.hasUpload = true;
    m.uploadHealth = 1;
    m.uploadBytes = 123456;
    m.endReason = "stopped";
    return m;
}

} // namespace

void TestEvidenceManifest::hashInPiecesEqualsWholeHash_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("piece");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QByteArray() << 1
                           << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QTest::newRow("abc, byte by byte")
        << QByteArray("abc") << 1 << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // Pieces across the 64-byte block of SHA-256.
    QByteArray million(1000000, 'a');
    QTest::newRow("a million a, pieces of 4097")
        << million << 4097 << "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
}

void TestEvidenceManifest::hashInPiecesEqualsWholeHash()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, piece);
    QFETCH(QString, digest);
    sha256Hasher h;
    for (int at = 0; at < bytes.size(); at += piece)
        h.update(bytes.constData() + at, size_t(qMin(piece, bytes.size() - at)));
    QCOMPARE(h.finishHex(), digest);
    QCOMPARE(h.finishHex(), digest); // the end is final
    QCOMPARE(h.bytesHashed(), int64_t(bytes.size()));

    QTemporaryDir dir;
    QVERIFY(writeAll(dir.filePath("f"), bytes));
    int64_t size = -1;
    QCOMPARE(sha256Hasher::fileSha256(dir.filePath("f"), &size), digest);
    QCOMPARE(size, int64_t(bytes.size()));
    QString error;
    QVERIFY(sha256Hasher::fileSha256(dir.filePath("missing"), nullptr, &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

void TestEvidenceManifest::manifestHoldsEveryFieldAndNoSecret()
{
    QTemporaryDir dir;
    const evidenceManifest m = sampleManifest("frames");
    const QString path = evidenceManifest::pathFor(dir.filePath(m.videoName));
    QCOMPARE(path, dir.filePath("42_3_1765000000.json"));
    QString error;
    QVERIFY2(m.writeFile(path, { "tok-SECRET-1", "905874" }, &error), qPrintable(error));

    const QByteArray text = readAll(path);
    QVERIFY(text.contains("\n    \"")); // pretty-printed
    QVERIFY(text.contains("www.例子.com")); // UTF-8, not escaped
    QVERIFY(!text.contains("905874"));
    QVERIFY(!text.contains("tok-SECRET-1"));

    const QJsonObject o = QJsonDocument::fromJson(text).object();
    QCOMPARE(o.value("videoName").toString(), m.videoName);
    QCOMPARE(o.value("startUtc").toString(), QString("2026-12-16T13:00:00.250Z"));
    QCOMPARE(o.value("stopUtc").toString(), QString("2026-12-16T13:00:01.750Z"));
    QCOMPARE(o.value("utcOffset").toString(), QString("+08:00"));
    QCOMPARE(o.value("durationMs").toInt(), 1500);
    QCOMPARE(o.value("packetsSent").toInt(), 30);
    QCOMPARE(o.value("frameWidth").toInt(), 1920);
    QCOMPARE(o.value("frameHeight").toInt(), 1080);
    QCOMPARE(o.value("quality").toString(), QString("main"));
    QCOMPARE(o.value("form").toString(), QString("website"));
    QCOMPARE(
        o.value("pushUrl").toString(), QString("rtmp://127.0.0.1:1935/pelmarrecord/42_3_1765000000?key=***"));
    QCOMPARE(o.value("clientVersion").toString(), QString("1.0"));
    QVERIFY(!o.value("clientBuild").toString().isEmpty());
    QCOMPARE(o.value("account").toObject().value("id").toInt(), 42);
    QCOMPARE(o.value("account").toObject().value("loginMethod").toString(), QString("password"));
    QCOMPARE(o.value("beginPressedUtc").toString(), QString("2026-12-16T12:59:57.100Z"));
    QCOMPARE(o.value("stopPressedUtc").toString(), QString("2026-12-16T13:00:01.700Z"));
    QCOMPARE(o.value("end").toString(), QString("stopped"));
    const QJsonObject device = o.value("device").toObject();
    QCOMPARE(device.keys(), QStringList({ "ip", "mac", "name" }));
    QCOMPARE(device.value("name").toString(), QString("desk-1"));
    const QJsonObject window = o.value("recordingWindow").toObject();
    QCOMPARE(window.value("dns").toString(), m.windowDns);
    QCOMPARE(window.value("tracert").toString(), QString("1  localhost (127.0.0.1)  0.05 ms  ***"));
    // A probe that worked has no reason of failure; one that failed has it
    // beside its output.
    QCOMPARE(window.value("pingFailure").toString(), QString());
    evidenceManifest failed = m;
    failed.windowPing = "ping: www.nowhere.invalid: Name or service not known";
    QVERIFY(failed.toJson()
                .value("recordingWindow")
                .toObject()
                .value("pingFailure")
                .toString()
                .startsWith(QString::fromUtf8("无法解析目标域名")));
    QCOMPARE(o.value("upload").toObject().value("state").toString(), QString("stalled"));
    const QJsonObject local = o.value("localCopy").toObject();
    QCOMPARE(local.value("file").toString(), m.videoName);
    QCOMPARE(local.value("sha256").toString(), m.localCopySha256);
    QCOMPARE(local.value("frames").toInt(), 5);
    QCOMPARE(local.value("frameTimesMs").toArray(), QJsonArray({ 0, 50, 550, 1050, 1100 }));

    // Without an upload state there is no upload member; the key is masked
    // wherever it stands in the query.
    evidenceManifest bare;
    bare.pushUrl = "rtmp://h/app/v?x=1&key=abc&y=2";
    const QJsonObject b = bare.toJson();
    QVERIFY(!b.contains("upload"));
    QCOMPARE(b.value("pushUrl").toString(), QString("rtmp://h/app/v?x=1&key=***&y=2"));
    QCOMPARE(b.value("form").toString(), QString("website"));
    bare.recordForm = 1;
    QCOMPARE(bare.toJson().value("form").toString(), QString("other"));

    // The authority asked for the token and the files it will be in, named
    // before the manifest is hashed; no credential of its address.
    QVERIFY(!b.contains("timestamp"));
    bare.localCopyFile = "42_3_1765000000";
    bare.timestampAuthority = "https://user:pw@tsa.example/tsa";
    const QJsonObject stamp = bare.toJson().value("timestamp").toObject();
    QCOMPARE(stamp.value("authority").toString(), QString("https://tsa.example/tsa"));
    QCOMPARE(stamp.value("token").toString(), QString("42_3_1765000000.tsr"));
    QCOMPARE(stamp.value("request").toString(), QString("42_3_1765000000.tsq"));
}

void TestEvidenceManifest::manifestReplacesPlantedLinkAndLeavesNoHalfFile()
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.txt");
    QVERIFY(writeAll(victim, "keep me"));
    const QString path = dir.filePath("v.json");
    QVERIFY(QFile::link(victim, path));

    const evidenceManifest m = sampleManifest("x");
    QString error;
    QVERIFY2(m.writeFile(path, {}, &error), qPrintable(error));
    QCOMPARE(readAll(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(QJsonDocument::fromJson(readAll(path)).isObject());
    // Written again: the new one replaces the old, nothing else is left.
    QVERIFY(m.writeFile(path, {}, &error));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A name that cannot be taken (a folder stands there) or a folder that is
    // not there: a clear error, and no temporary file is left behind.
    QVERIFY(QDir().mkdir(dir.filePath("taken.json")));
    error.clear();
    QVERIFY(!m.writeFile(dir.filePath("taken.json"), {}, &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(!m.writeFile(dir.filePath("missing/v.json"), {}, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A disk that takes part of the manifest (here: a limit on the size of a
    // file, its write fails as on a full disk): the system's reason, the
    // manifest already there kept whole, no temporary file left.
    const QByteArray before = readAll(path);
    struct rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    error.clear();
    const bool written = m.writeFile(path, {}, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedSignal);
    QVERIFY(!written);
    QCOMPARE(error, QString::fromLocal8Bit(strerror(EFBIG)));
    QCOMPARE(readAll(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestEvidenceManifest::framesAreCountedAcrossPieces_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("frames");
    QTest::newRow("five pictures") << kFiveFrames << 5;
    // A picture of two slices: the second starts at macroblock 1 (bits 010).
    QTest::newRow("a picture of two slices") << kFiveFrames
            + QByteArray::fromHex("000001419a0a55"
                                  "00000141409a0a55")
                                             << 6;
    // An access unit delimiter, a filler and an SEI are no pictures.
    QTest::newRow("delimiters only") << QByteArray::fromHex("0000000109f0"
                                                            "000001 0cffff"
                                                            "00000106050000ff")
                                     << 0;
    // 00 00 03 01 is an escaped 00 00 01 inside a NAL unit.
    QTest::newRow("an escaped start code") << QByteArray::fromHex("00000001658884000003019a00") << 1;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestEvidenceManifest::framesAreCountedAcrossPieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, frames);
    // Read in pieces, a start code or a slice header may fall on any border.
    for (int piece = 1; piece <= 8; ++piece) {
        h264FrameCounter counter;
        for (int at = 0; at < stream.size(); at += piece)
            counter.update(reinterpret_cast<const uint8_t *>(stream.constData()) + at,
                size_t(qMin(piece, stream.size() - at)));
        QCOMPARE(counter.frames(), int64_t(frames));
    }
}

void TestEvidenceManifest::verifyFindsChanges_data()
{
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<bool>("giveManifest");
    QTest::addColumn<QString>("expected");
    const QByteArray copy = kFiveFrames;
    QTest::newRow("intact copy") << copy << false << "OK ";
    QTest::newRow("intact, named by its manifest") << copy << true << "OK ";
    QByteArray flipped = copy;
    flipped[10] = flipped[10] ^ 1;
    QTest::newRow("one bit changed") << flipped << false << "SHA-256 differs: manifest ";
    QTest::newRow("cut short") << copy.left(20) << false
                               << QString("size differs: manifest %1 bytes, file 20 bytes").arg(copy.size());
    QTest::newRow("grown") << copy + "x" << true << "size differs";
}

void TestEvidenceManifest::verifyFindsChanges()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, giveManifest);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QByteArray copy = kFiveFrames;
    const evidenceManifest m = sampleManifest(copy);
    const QString copyPath = dir.filePath(m.videoName);
    QVERIFY(m.writeFile(evidenceManifest::pathFor(copyPath), {}, nullptr));
    QVERIFY(writeAll(copyPath, onDisk));

    const evidenceCheck c = verifyEvidence(giveManifest ? evidenceManifest::pathFor(copyPath) : copyPath);
    QCOMPARE(c.ok, expected.startsWith("OK"));
    QVERIFY2(c.lines.join('\n').contains(expected), qPrintable(c.lines.join('\n')));
    QCOMPARE(c.localCopyPath, QFileInfo(copyPath).absoluteFilePath());
    if (c.ok) {
        QCOMPARE(c.frameTimesMs, m.frameTimesMs);
        QCOMPARE(c.durationMs, m.durationMs);
    }
}

void TestEvidenceManifest::verifyRefusesCopyOutsideManifestFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkdir(dir.filePath("sub")));
    QVERIFY(writeAll(dir.filePath("outside"), "data"));
    evidenceManifest m = sampleManifest("data");
    m.localCopyFile = "../outside";
    QVERIFY(m.writeFile(dir.filePath("sub/v.json"), {}, nullptr));
    evidenceCheck c = verifyEvidence(dir.filePath("sub/v.json"));
    QVERIFY(!c.ok);
    QVERIFY(c.lines.join('\n').contains("names no local copy in its folder"));

    c = verifyEvidence(dir.filePath("outside")); // no manifest beside it
    QVERIFY(!c.ok);
    QVERIFY(c.lines.join('\n').startsWith("no manifest: "));
    QVERIFY(writeAll(dir.filePath("outside.json"), "{\"not\": \"ours\"}"));
    c = verifyEvidence(dir.filePath("outside"));
    QVERIFY(c.lines.join('\n').startsWith("not a manifest of a recording"));
}

QTEST_GUILESS_MAIN(TestEvidenceManifest)
#include "test_evidence_manifest.moc"
