// The journal a local copy keeps while it is recorded, and the manifest
// start-up finishes from it after a crash.
#include "core/evidenceManifest.h"
#include "core/recordingJournal.h"
#include "core/sha256Hasher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <map>

namespace {

// Five pictures in the form of the local copy (parameter sets and SEI before
// the IDR slice), each cut after a whole packet as the encoder writes them.
const QList<QByteArray> kPackets = {
    QByteArray::fromHex("00000001674d4029ac2b40500000000168ee3c800000000106050000ff000001658884001c2f"),
    QByteArray::fromHex("000001419a0211"),
    QByteArray::fromHex("00000001419a0422"),
    QByteArray::fromHex("000001419a0633"),
    QByteArray::fromHex("000001419a0844"),
};
const char kName[] = "42_3_1765000000";
const char kStreamKey[] = "sk-905874";

// The bytes of a copy after that many pictures. The packets are 38, 7, 8, 7 and 7 bytes long, so
// join(3) is 53 bytes, join(4) is 60 and join(5) is 67; the tests below rest on these sizes. The
// argument must not exceed the five packets.
QByteArray join(int packets)
{
    QByteArray out;
    for (int i = 0; i < packets; ++i)
        out += kPackets[i];
    return out;
}

QString hexOf(const QByteArray &bytes)
{
    sha256Hasher h;
    h.update(bytes.constData(), size_t(bytes.size()));
    return h.finishHex();
}

// The file is closed when f goes out of scope, so the code under test can open it by name as soon
// as this returns.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that can't be opened, or that holds no JSON object, gives an empty object. A comparison
// with an expected value then fails in the test itself.
QJsonObject readObject(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// What is known when a recording starts. The start has 250 ms on purpose: the stop time worked out
// from the last frame must carry them on. The push URL contains the stream key, so the tests can
// see whether it is hidden in the manifest.
evidenceManifest context()
{
    evidenceManifest m;
    m.videoName = kName;
    m.startUtc = QDateTime(QDate(2026, 12, 16), QTime(13, 0, 0, 250), Qt::UTC);
    m.frameWidth = 1920;
    m.frameHeight = 1080;
    m.qualityProfile = "main";
    m.target = "www.example.com";
    m.pushUrl = QString("rtmp://127.0.0.1:1935/live/%1?key=%2").arg(kName, kStreamKey);
    return m;
}

// A journal renewed after four packets, as the encoder leaves it.
void writeGoodJournal(const QString &copyPath)
{
    // The key is handed over as a text to hide; the recovered manifest is later expected to show
    // "***" in its place.
    recordingJournal journal(copyPath, context(), { kStreamKey });
    const QByteArray written = join(4);
    QString error;
    // Journals 60 bytes, their hash and four frame times. A failing QVERIFY2 returns from this
    // helper only, but the running test is still marked as failed.
    QVERIFY2(journal.write(written.size(), hexOf(written), { 0, 50, 550, 1050 }, false, &error),
        qPrintable(error));
}

} // namespace

class TestRecordingJournal : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void hashSoFarLeavesHashRunning();
    void killedRecordingGetsManifestOfWholeFrames();
    void damagedJournalIsReportedOnceAndWritesNothing_data();
    void damagedJournalIsReportedOnceAndWritesNothing();
    void changedCopyGetsManifestThatVerifyRejects_data();
    void changedCopyGetsManifestThatVerifyRejects();
    void finishedRecordingOnlyLosesItsJournal();

private:
    // Held by pointer so that init() can replace it: deleting the old QTemporaryDir removes the
    // directory with all that the last test left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_copy;
};

// Qt Test calls this before each test function and before each data row, so no journal or manifest
// passes from one to the next. m_copy is only a path here; each test decides whether a file lies
// there.
void TestRecordingJournal::init()
{
    m_dir.reset(new QTemporaryDir());
    QVERIFY(m_dir->isValid());
    m_copy = m_dir->filePath(kName);
}

// The journal needs the hash of a recording that is still going on. Reading it must not end the
// calculation: after "abc" was read, adding "def" must give the hash of "abcdef", and reading
// again must leave finishHex() right too.
void TestRecordingJournal::hashSoFarLeavesHashRunning()
{
    sha256Hasher running;
    running.update("abc", 3);
    QCOMPARE(running.hexSoFar(), hexOf("abc"));
    running.update("def", 3);
    QCOMPARE(running.hexSoFar(), hexOf("abcdef"));
    QCOMPARE(running.finishHex(), hexOf("abcdef"));
}

// The main case: the copy has grown past the last journal, as it does when the process is killed
// between two renewals. Recovery must vouch for the journaled part alone and say how much lies
// behind it.
void TestRecordingJournal::killedRecordingGetsManifestOfWholeFrames()
{
    // The kill came after the fifth packet and half of a sixth, the journal
    // having been renewed after the fourth.
    QVERIFY(writeAll(m_copy, join(5) + QByteArray::fromHex("000001419a")));
    writeGoodJournal(m_copy);
    QVERIFY(!QFileInfo::exists(evidenceManifest::pathFor(m_copy)));

    // Searches the whole directory, as start-up does; the tests of single outcomes call
    // recoverRecording() with one journal instead.
    const std::vector<journalRecovery> found = recoverInterruptedRecordings(m_dir->path());
    QCOMPARE(found.size(), size_t(1));
    const journalRecovery &r = found[0];
    QVERIFY2(r.result == journalRecovery::outcome::completed, qPrintable(r.problem));
    QCOMPARE(r.videoName, QString(kName));
    QCOMPARE(r.frames, int64_t(4));
    QCOMPARE(r.durationMs, int64_t(1050));
    // The copy has 72 bytes and the journal covers 60. The 12 left over are the whole fifth packet
    // (7) and the 5 bytes of the sixth; the fifth counts as surplus too, because no journal names
    // it.
    QCOMPARE(r.bytesAfter, int64_t(kPackets[4].size() + 5));
    QVERIFY(!QFileInfo::exists(recordingJournal::pathFor(m_copy)));

    const QJsonObject m = readObject(evidenceManifest::pathFor(m_copy));
    QCOMPARE(m.value("format").toString(), evidenceManifest::formatName());
    QCOMPARE(m.value("end").toString(), QString("interrupted"));
    QCOMPARE(m.value("target").toString(), QString("www.example.com"));
    QVERIFY(m.value("pushUrl").toString().endsWith("?key=***"));
    // Start plus the time of the last journaled frame: 13:00:00.250 + 1050 ms = 13:00:01.300.
    QCOMPARE(m.value("stopUtc").toString(), QString("2026-12-16T13:00:01.300Z"));

    // Bytes behind the journaled part don't make the check fail. They are reported on a line of
    // their own, and the last line still says OK.
    const evidenceCheck check = verifyEvidence(m_copy);
    QVERIFY2(check.ok, qPrintable(check.lines.join('\n')));
    QVERIFY2(check.lines.value(0).startsWith("interrupted: "), qPrintable(check.lines.join('\n')));
    QVERIFY(
        check.lines.join('\n').contains(QString("%1 bytes after the last whole frame").arg(r.bytesAfter)));
    QVERIFY(check.lines.last().startsWith("OK "));
    QCOMPARE(check.frameTimesMs, (std::vector<int64_t> { 0, 50, 550, 1050 }));

    // Told once: the next start finds nothing.
    QVERIFY(recoverInterruptedRecordings(m_dir->path()).empty());
}

// The first column names the damage the test does to a good journal, the second a part of the
// message expected for it. Both texts are keys between the two functions: a new damage needs a row
// here and a branch or map entry there.
void TestRecordingJournal::damagedJournalIsReportedOnceAndWritesNothing_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("problem");
    QTest::newRow("missing") << "missing"
                             << "the journal cannot be read";
    QTest::newRow("empty") << "empty"
                           << "not whole JSON";
    QTest::newRow("truncated") << "truncated"
                               << "not whole JSON";
    QTest::newRow("a list") << "list"
                            << "not whole JSON";
    QTest::newRow("another format") << "format"
                                    << "not a journal of a recording";
    QTest::newRow("another copy") << "file"
                                  << "names another local copy";
    QTest::newRow("hash not hex") << "sha"
                                  << "SHA-256 is not 64 hex digits";
    QTest::newRow("no start") << "start"
                              << "no start time";
    QTest::newRow("negative size") << "bytes"
                                   << "size of the local copy is not a whole number";
    // 1e300 is a valid JSON number but far outside the range of a 64-bit integer, so it must be
    // refused before it is converted.
    QTest::newRow("huge frame time") << "huge"
                                     << "time of frame 4 is not a whole number";
    QTest::newRow("times go back") << "back"
                                   << "frame times do not increase";
    QTest::newRow("time as text") << "text"
                                  << "time of frame 2 is not a whole number";
    // The journal claims 9 frames but lists 4 times.
    QTest::newRow("count differs") << "count"
                                   << "number of frames (9)";
}

// Starts from a good journal and spoils one thing in it, so that the message can be tied to that
// one cause. The copy itself is intact throughout.
void TestRecordingJournal::damagedJournalIsReportedOnceAndWritesNothing()
{
    QFETCH(QString, damage);
    QFETCH(QString, problem);
    QVERIFY(writeAll(m_copy, join(5)));
    const QString journalPath = recordingJournal::pathFor(m_copy);
    writeGoodJournal(m_copy);
    QFile raw(journalPath);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray good = raw.readAll();
    raw.close();
    QJsonObject o = QJsonDocument::fromJson(good).object();
    QJsonObject local = o.value("localCopy").toObject();
    QJsonArray times = local.value("frameTimesMs").toArray();
    // The lambdas change o, local and times through references, and only the chosen one runs. The
    // keys are the damages that leave whole JSON behind; the others are made by the branches
    // below.
    const std::map<QString, std::function<void()>> damages = {
        { "format", [&] { o.insert("format", evidenceManifest::formatName()); } },
        { "file", [&] { local.insert("file", "../" + QString(kName)); } },
        { "sha", [&] { local.insert("sha256", QString(64, 'g')); } },
        { "start", [&] { o.remove("startUtc"); } },
        { "bytes", [&] { local.insert("bytes", -5); } },
        { "huge", [&] { times[3] = 1e300; } },
        { "back", [&] { times[2] = 10; } },
        { "text", [&] { times[1] = "50"; } },
        { "count", [&] { local.insert("frames", 9); } },
    };
    QByteArray damaged;
    if (damage == "missing")
        QVERIFY(QFile::remove(journalPath));
    else if (damage == "empty")
        damaged = "";
    else if (damage == "truncated")
        damaged = good.left(good.size() / 2);
    else if (damage == "list")
        damaged = "[1,2,3]";
    else {
        // at() throws for a name that is not in the map, so a mistyped row can't pass as an
        // undamaged journal.
        damages.at(damage)();
        // Qt's JSON values are copies, so the changes must be put back from the inside out: the
        // times into local, then local into o. Without this the journal would be written
        // undamaged.
        local.insert("frameTimesMs", times);
        o.insert("localCopy", local);
        damaged = QJsonDocument(o).toJson();
    }
    // Writing in the "missing" case would create the journal again as an empty file.
    if (damage != "missing")
        QVERIFY(writeAll(journalPath, damaged));

    // Called with the path itself: when the journal is gone, a search of the directory has nothing
    // to find.
    const journalRecovery r = recoverRecording(journalPath);
    QVERIFY(r.result == journalRecovery::outcome::failed);
    QVERIFY2(r.problem.contains(problem), qPrintable(r.problem));
    QVERIFY(r.manifestPath.isEmpty());
    QVERIFY(!QFileInfo::exists(evidenceManifest::pathFor(m_copy)));
    // Kept aside, not read again at the next start; the copy is untouched.
    QVERIFY(!QFileInfo::exists(journalPath));
    if (damage != "missing")
        QVERIFY(QFileInfo::exists(journalPath + ".unreadable"));
    QVERIFY(recoverInterruptedRecordings(m_dir->path()).empty());
    QCOMPARE(QFileInfo(m_copy).size(), qint64(join(5).size()));
}

// Here the journal is good and the copy is not what it describes. The columns give the copy's
// bytes, whether it exists at all, and the message expected from recovery and from verify.
void TestRecordingJournal::changedCopyGetsManifestThatVerifyRejects_data()
{
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("verifySays");
    QByteArray changed = join(5);
    // Byte 43 is the sixth byte of the second packet. It lies within the 60 journaled bytes and
    // outside the start code, so the size stays right and only the hash can show the change.
    changed[kPackets[0].size() + 5] = 0x7f;
    // 53 bytes on disk against 60 in the journal.
    QTest::newRow("shorter") << join(3) << true << "fewer than the"
                             << "size differs";
    QTest::newRow("changed byte") << changed << true << "are not those written"
                                  << "SHA-256 differs";
    QTest::newRow("missing") << QByteArray() << false << "cannot be read"
                             << "cannot read the local copy";
}

// Unlike a damaged journal, a copy that differs still gets its manifest: the journal is sound, so
// what was recorded is known. The outcome is "differs" and not "failed", and manifestPath is set.
void TestRecordingJournal::changedCopyGetsManifestThatVerifyRejects()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, present);
    QFETCH(QString, problem);
    QFETCH(QString, verifySays);
    if (present)
        QVERIFY(writeAll(m_copy, onDisk));
    writeGoodJournal(m_copy);

    const journalRecovery r = recoverRecording(recordingJournal::pathFor(m_copy));
    QVERIFY(r.result == journalRecovery::outcome::differs);
    QVERIFY2(r.problem.contains(problem), qPrintable(r.problem));
    // The manifest says what was recorded; verify tells what differs.
    QCOMPARE(r.manifestPath, evidenceManifest::pathFor(m_copy));
    // Takes the manifest's path here and the copy's path in the killed recording's test; both must
    // work.
    const evidenceCheck check = verifyEvidence(r.manifestPath);
    QVERIFY(!check.ok);
    QVERIFY2(check.lines.value(0).startsWith("interrupted: "), qPrintable(check.lines.join('\n')));
    QVERIFY2(check.lines.join('\n').contains(verifySays), qPrintable(check.lines.join('\n')));
}

// The end came after the manifest was written but before the journal was removed. The manifest
// must win: recovery deletes the journal and reports nothing.
void TestRecordingJournal::finishedRecordingOnlyLosesItsJournal()
{
    QVERIFY(writeAll(m_copy, join(5)));
    writeGoodJournal(m_copy);
    // "stopped" serves as a mark: a manifest written again from the journal would say
    // "interrupted".
    QVERIFY(writeAll(evidenceManifest::pathFor(m_copy), "{\"end\":\"stopped\"}"));
    QVERIFY(recoverInterruptedRecordings(m_dir->path()).empty());
    QVERIFY(!QFileInfo::exists(recordingJournal::pathFor(m_copy)));
    QCOMPARE(readObject(evidenceManifest::pathFor(m_copy)).value("end").toString(), QString("stopped"));
}

QTEST_GUILESS_MAIN(TestRecordingJournal)
#include "test_recording_journal.moc"
