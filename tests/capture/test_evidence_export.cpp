// The local copy as evidence: hashed and timed while it is written, checked
// against its manifest and exported with its true timing by pelmar-evidence.
#include "capture/frameScaler.h"
#include "capture/timedExport.h"
#include "capture/x264Encoder.h"
#include "captureFixtures.h"
#include "core/evidenceManifest.h"
#include "core/sha256Hasher.h"

#include <QtTest>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Follows a local copy from the encoder through its manifest to the pelmar-evidence tool, which
// runs as a separate process. initTestCase() encodes one short copy with uneven frame times and
// writes its manifest; the tests after it verify that pair, export it or work on damaged
// duplicates. Results are judged by exit code, by the text on the two output streams and by what
// is left on disk. Since the copy is shared, a test that changes it has to put it back before its
// first check that can fail, because a failed check leaves the test at once.
class TestEvidenceExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void copyIsHashedAndTimedAsWritten();
    void copyIsNeverWrittenThroughAHardLink();
    void verifyCommand_data();
    void verifyCommand();
    void exportPlaysAtTrueSpeed_data();
    void exportPlaysAtTrueSpeed();
    void exportRefusesWhatDoesNotFit();
    void verifyRefusesNumbersThatCannotBeTrue_data();
    void verifyRefusesNumbersThatCannotBeTrue();
    void verifyReadsOnlyPlainFiles_data();
    void verifyReadsOnlyPlainFiles();
    void exportNeverWritesOverTheCopyOrAnOutput_data();
    void exportNeverWritesOverTheCopyOrAnOutput();
    void forceReplacesTheOutputByRename();

private:
    // Holds the shared copy, its manifest and some of the exports; the folder is deleted together
    // with the test object.
    QTemporaryDir m_dir;
    // Full path of the shared copy, set in initTestCase(). The manifest's path is derived from it
    // with pathFor().
    QString m_copy;
    // Bursts of 20 frames a second and an idle screen's two frames a second.
    const std::vector<int64_t> m_timesMs { 0, 50, 100, 150, 650, 1150, 1650, 1700, 1750, 2250, 2750, 2800 };
    // Later than the last frame at 2800 ms, so an export has to show that frame for another 300 ms
    // to be as long as the recording.
    const int64_t m_durationMs = 3100;
};

namespace {

// What a finished program left behind. The code stays -1 if it could not start, ran too long or
// crashed, which no expected exit code equals.
struct result
{
    int code = -1;
    QString out;
    QString err;
};

const QString kTool = QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-evidence");

result runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    result r;
    // False after 60 seconds, and also when the program could not be started; the result then
    // keeps its -1 and empty texts.
    if (!p.waitForFinished(60000))
        return r;
    // After a crash exitCode() means nothing, so -1 is put in its place.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

result runTool(const QStringList &args)
{
    // The arguments go to the program as a list, with no shell between, so paths need no quoting.
    return runProgram(kTool, args);
}

// The lines a refusal printed on standard error.
QStringList errorLines(const result &r)
{
    return r.err.split('\n', Qt::SkipEmptyParts);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so the comparisons that matter expect bytes
    // that are not empty. Links are followed.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncates first, so a shorter text leaves nothing of a longer one. True means that all the
    // bytes were accepted.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every name in a folder, hidden ones and dangling links included: an export
// leaves no temporary file behind.
QStringList allNames(const QString &dir)
{
    // The names come sorted, so two listings of a folder can be compared directly.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QJsonArray timesArray(const std::vector<int64_t> &times)
{
    // JSON numbers are doubles here; millisecond values of this size are held exactly.
    QJsonArray a;
    for (int64_t t : times)
        a.append(double(t));
    return a;
}

} // namespace

void TestEvidenceExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_copy = m_dir.filePath("42_3_1765000000");
    const int w = 160, h = 96;
    frameScaler scaler(w, h);
    x264Encoder enc(w, h, m_copy.toUtf8().constData());
    QVERIFY(enc.isOpen());
    for (size_t i = 0; i < m_timesMs.size(); ++i) {
        // The first channel is the column plus 20 per frame, wrapping at 256, so each frame looks
        // like the last one shifted sideways. In frame 11 column 159 has 220 + 159 = 379, stored
        // as 123.
        std::vector<uint8_t> px(size_t(w) * h * 4, 0xFF);
        for (size_t p = 0; p < px.size(); p += 4)
            px[p] = uint8_t(i * 20 + p / 4 % w);
        AVFrame *f = scaler.convert(px.data(), int64_t(px.size()), w, h);
        QVERIFY(f);
        // With frame threads a packet may come out a frame later: its time
        // goes with it.
        enc.encodeFrame(f, m_timesMs[i]);
    }
    // Packets still held back are written here, so the hash, the size and the times are complete
    // only after this call.
    enc.finish();

    // What the pipeline puts in the manifest is what is in the file.
    int64_t bytes = 0;
    // fileSha256 also reports the size through its second argument, so one reading of the file
    // checks both the encoder's running hash and its byte count.
    QCOMPARE(enc.sha256(), sha256Hasher::fileSha256(m_copy, &bytes));
    QCOMPARE(enc.bytesWritten(), bytes);
    // The times come back unchanged and in order, one for each packet written, including frames
    // that came out late.
    QCOMPARE(enc.frameTimesMs(), m_timesMs);

    evidenceManifest m;
    // Only the file name goes into the manifest, not the folder, so the copy and its manifest can
    // be moved together.
    m.videoName = m.localCopyFile = QFileInfo(m_copy).fileName();
    m.localCopySha256 = enc.sha256();
    m.localCopyBytes = enc.bytesWritten();
    m.frameTimesMs = enc.frameTimesMs();
    m.durationMs = m_durationMs;
    QVERIFY(m.writeFile(evidenceManifest::pathFor(m_copy), {}, nullptr));
}

void TestEvidenceExport::copyIsHashedAndTimedAsWritten()
{
    // A copy whose file could not be made hashes nothing and says so.
    frameScaler scaler(64, 64);
    x264Encoder enc(64, 64, "/nonexistent-folder/copy");
    std::vector<uint8_t> px(64 * 64 * 4, 0x80);
    enc.encodeFrame(scaler.convert(px.data(), int64_t(px.size()), 64, 64), 40);
    enc.finish();
    QVERIFY(enc.writeFailed());
    QCOMPARE(enc.bytesWritten(), int64_t(0));
    // A frame was given the time 40, but with nothing written there must be no time either, or the
    // list would claim a frame that no file has.
    QVERIFY(enc.frameTimesMs().empty());
}

// A second name of a file outside the folder, planted where the local copy
// goes: that file keeps its bytes and the copy is a file of its own.
void TestEvidenceExport::copyIsNeverWrittenThroughAHardLink()
{
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    // The text is the proof: opening the planted name and truncating it would wipe this file too,
    // as both names lead to the same data.
    QVERIFY(writeAll(victim, "keep me"));
    const QString copy = m_dir.filePath("42_3_1765000001");
    QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(copy).constData()), 0);
    {
        frameScaler scaler(64, 64);
        x264Encoder enc(64, 64, copy.toUtf8().constData());
        std::vector<uint8_t> px(64 * 64 * 4, 0x80);
        enc.encodeFrame(scaler.convert(px.data(), int64_t(px.size()), 64, 64), 0);
        enc.finish();
        QVERIFY(!enc.writeFailed());
        // The hash must be that of the new file at this path, not of anything the old name led to.
        QCOMPARE(enc.sha256(), sha256Hasher::fileSha256(copy));
    }
    QCOMPARE(readAll(victim), QByteArray("keep me"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
    // One link means that the copy shares its data with no other name.
    QCOMPARE(st.st_nlink, nlink_t(1));
    // The folder is shared with the other tests, so this second copy is cleared away.
    QVERIFY(QFile::remove(copy));
}

void TestEvidenceExport::verifyCommand_data()
{
    QTest::addColumn<int>("flipAt"); // -1: intact
    QTest::addColumn<bool>("byManifest");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // The last column is the beginning of the expected text, looked for on standard output when
    // the code is 0 and on standard error otherwise.
    QTest::newRow("intact") << -1 << false << 0 << "OK ";
    QTest::newRow("intact, by its manifest") << -1 << true << 0 << "OK ";
    // Byte 200 gets a single bit flipped while the length stays the same, so only the hash can
    // give the change away.
    QTest::newRow("one byte changed") << 200 << false << 1 << "SHA-256 differs: manifest ";
}

void TestEvidenceExport::verifyCommand()
{
    QFETCH(int, flipAt);
    QFETCH(bool, byManifest);
    QFETCH(int, code);
    QFETCH(QString, says);
    QFile f(m_copy);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray original = f.readAll();
    if (flipAt >= 0) {
        QByteArray changed = original;
        changed[flipAt] = char(changed[flipAt] ^ 0x10);
        // readAll() left the position at the end, so it goes back to the start. The changed bytes
        // have the same length and replace the old ones exactly.
        f.seek(0);
        f.write(changed);
        // The tool is another process and sees only what has left this program's buffer.
        f.flush();
    }
    const result r = runTool(
        { "--verify", "--allow-untimestamped", byManifest ? evidenceManifest::pathFor(m_copy) : m_copy });
    // The original goes back before any check on the result: a failing QCOMPARE returns from the
    // function, and later tests would then find a damaged copy.
    f.seek(0);
    f.write(original);
    f.close();
    QCOMPARE(r.code, code);
    QVERIFY2((code == 0 ? r.out : r.err).startsWith(says), qPrintable(r.out + r.err));
    // A good answer also has to name the hash, which is worked out here again from the restored
    // file.
    if (code == 0)
        QVERIFY(r.out.contains(sha256Hasher::fileSha256(m_copy)));
}

void TestEvidenceExport::exportPlaysAtTrueSpeed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Matroska") << "timed.mkv";
    QTest::newRow("MP4") << "timed.mp4";
}

void TestEvidenceExport::exportPlaysAtTrueSpeed()
{
    QFETCH(QString, name);
    const QString out = m_dir.filePath(name);
    // No --force is needed, as each row writes to a name that is not yet taken.
    const result r = runTool({ "--export", m_copy, out });
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));

    const QJsonObject probe = capturetest::probe(out, { "-show_packets", "-show_format" });
    const QJsonObject stream = capturetest::firstVideoStream(probe);
    QCOMPARE(stream.value("codec_name").toString(), QString("h264"));
    const QJsonArray packets = probe.value("packets").toArray();
    // One packet per recorded frame: none may be dropped or doubled to even out the uneven times.
    QCOMPARE(packets.size(), int(m_timesMs.size()));
    for (int i = 0; i < packets.size(); ++i) {
        // The probe gives times as text in seconds. 1.5 ms of slack leaves room for rounding to
        // the container's own time units, far below the 50 ms between the closest frames.
        const double ptsMs = packets[i].toObject().value("pts_time").toString().toDouble() * 1000;
        QVERIFY2(qAbs(ptsMs - m_timesMs[size_t(i)]) < 1.5,
            qPrintable(QString("frame %1 at %2").arg(i).arg(ptsMs)));
    }
    // As long as the recording, within one frame of the 50 ms grid.
    const double seconds = probe.value("format").toObject().value("duration").toString().toDouble();
    QVERIFY2(qAbs(seconds * 1000 - m_durationMs) <= 50, qPrintable(QString::number(seconds)));
    // Not encoded again: the frames are the local copy's, byte for byte.
    QProcess dump;
    // Copies the stream without decoding and turns the container's length-prefixed units back into
    // Annex B start codes, so that it can be compared with the raw copy.
    dump.start("ffmpeg",
        { "-v", "error", "-i", out, "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", "-" });
    QVERIFY(dump.waitForFinished(60000));
    const QByteArray frames = dump.readAllStandardOutput();
    QFile copy(m_copy);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    const QByteArray raw = copy.readAll();
    // The container may repeat the parameter sets; the last frame's slice is
    // the same bytes.
    QVERIFY(frames.size() >= raw.size() - 64);
    // Only the last 256 bytes are compared, because repeated parameter sets would shift everything
    // after them.
    QCOMPARE(frames.right(256), raw.right(256));
}

void TestEvidenceExport::exportRefusesWhatDoesNotFit()
{
    QString error;
    const QString out = m_dir.filePath("short.mkv");
    // One time is dropped from the end, leaving 11 for 12 frames.
    std::vector<int64_t> fewer(m_timesMs.begin(), m_timesMs.end() - 1);
    // Called directly and not through the tool, so the bare message can be compared whole.
    QVERIFY(!exportTimedCopy(m_copy, fewer, m_durationMs, out, &error));
    QCOMPARE(error, QString("the local copy has 12 frames, its manifest 11 frame times"));
    QVERIFY(!QFile::exists(out));
    // The frame times fit here, so the ending of the name is the only reason to refuse.
    QVERIFY(!exportTimedCopy(m_copy, m_timesMs, m_durationMs, m_dir.filePath("x.avi"), &error));
    QVERIFY(error.contains(".mkv or .mp4"));

    // A changed copy is not exported at all.
    QVERIFY(QFile::copy(m_copy, m_copy + ".bak"));
    {
        // Four bytes at the end change both size and hash. The file closes with this block, so the
        // tool started afterwards sees them.
        QFile f(m_copy);
        QVERIFY(f.open(QIODevice::Append));
        f.write("tail");
    }
    const result r = runTool({ "--export", m_copy, out });
    // The changed copy is swapped for the backup before the exit code is looked at, so a failure
    // below leaves the shared copy whole.
    QVERIFY(QFile::remove(m_copy));
    QVERIFY(QFile::rename(m_copy + ".bak", m_copy));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("not exported"), qPrintable(r.err));
    QVERIFY(!QFile::exists(out));
    // A call without a file is a mistake in usage and gives 2, apart from the 1 of a copy that was
    // refused.
    QCOMPARE(runTool({ "--verify" }).code, 2);
}

void TestEvidenceExport::verifyRefusesNumbersThatCannotBeTrue_data()
{
    QTest::addColumn<QString>("member"); // in "localCopy" unless it is durationMs
    QTest::addColumn<QJsonValue>("value"); // Undefined: the member is left out
    QTest::addColumn<QString>("says");
    // Every row starts from a fresh array of the true times and spoils it in one place, so no row
    // inherits another's damage.
    auto times = [this](std::function<void(QJsonArray &)> change) {
        QJsonArray a = timesArray(m_timesMs);
        change(a);
        return QJsonValue(a);
    };
    QTest::newRow("one frame time too few") << "frameTimesMs" << times([](QJsonArray &a) { a.removeLast(); })
                                            << "the local copy has 12 frames, its manifest 11 frame times";
    // 3000 is after the last frame at 2800 and before the end at 3100, so the list is still in
    // order and only its length is wrong.
    QTest::newRow("one frame time too many") << "frameTimesMs" << times([](QJsonArray &a) { a.append(3000); })
                                             << "the local copy has 12 frames, its manifest 13 frame times";
    QTest::newRow("no frame times") << "frameTimesMs" << QJsonValue(QJsonArray())
                                    << "the local copy has 12 frames, its manifest 0 frame times";
    QTest::newRow("frame times not a list")
        << "frameTimesMs" << QJsonValue("0,50") << "the manifest's frame times are not a list: \"0,50\"";
    // Messages count frames from 1, so index 1 is reported as frame 2.
    QTest::newRow("a time as text") << "frameTimesMs" << times([](QJsonArray &a) {
        a[1] = "50";
    }) << "the manifest's time of frame 2 is not a whole number of milliseconds: \"50\"";
    QTest::newRow("a negative time") << "frameTimesMs" << times([](QJsonArray &a) {
        a[0] = -40;
    }) << "the manifest's time of frame 1 is not a whole number of milliseconds: -40";
    QTest::newRow("a fraction of a millisecond")
        << "frameTimesMs" << times([](QJsonArray &a) { a[3] = 150.5; })
        << "the manifest's time of frame 4 is not a whole number of milliseconds: 150.5";
    // The expected text is only a beginning, and it stops at the first digit so that it does not
    // depend on how such a number is written out.
    QTest::newRow("a time of 1e300") << "frameTimesMs" << times([](QJsonArray &a) {
        a[11] = 1e300;
    }) << "the manifest's time of frame 12 is not a whole number of milliseconds: 1";
    // Swapping two neighbours keeps all the values plausible and breaks only the order: 150, 1150,
    // 650.
    QTest::newRow("times going back") << "frameTimesMs" << times([](QJsonArray &a) {
        a[4] = 1150;
        a[5] = 650;
    }) << "the manifest's frame times do not increase: frame 5 at 1150 ms, frame 6 at 650 ms";
    // Equal times are refused as well: each frame must be strictly later than the one before.
    QTest::newRow("two frames at one time")
        << "frameTimesMs" << times([](QJsonArray &a) { a[2] = 50; })
        << "the manifest's frame times do not increase: frame 2 at 50 ms, frame 3 at 50 ms";
    // 3200 still follows 2750, so the order holds and only the limit of 3100 ms is broken.
    QTest::newRow("a time after the end")
        << "frameTimesMs" << times([](QJsonArray &a) { a[11] = 3200; })
        << "the manifest's frame 12 at 3200 ms is after the end of the recording "
           "(3100 ms)";
    // The list is left whole with 12 entries, so this is a disagreement inside the manifest
    // itself.
    QTest::newRow("frames and frame times disagree")
        << "frames" << QJsonValue(11)
        << "the manifest's number of frames (11) is not its number of frame times (12)";
    QTest::newRow("a size of 1e300")
        << "bytes" << QJsonValue(1e300)
        << "the manifest's size of the local copy is not a whole number of bytes: 1";
    QTest::newRow("a negative size")
        << "bytes" << QJsonValue(-1)
        << "the manifest's size of the local copy is not a whole number of bytes: -1";
    QTest::newRow("a size as text")
        << "bytes" << QJsonValue("4096")
        << "the manifest's size of the local copy is not a whole number of bytes: \"4096\"";
    // Inserting an undefined value into a QJsonObject removes the key, which is how this row
    // leaves the member out.
    QTest::newRow("no duration") << "durationMs" << QJsonValue(QJsonValue::Undefined)
                                 << "the manifest's duration is not a whole number of milliseconds: missing";
    QTest::newRow("a duration of -1e300")
        << "durationMs" << QJsonValue(-1e300)
        << "the manifest's duration is not a whole number of milliseconds: -1";
}

// A manifest whose numbers cannot be true is refused by verify and export
// alike, in one line, instead of giving the copy a made-up timing.
void TestEvidenceExport::verifyRefusesNumbersThatCannotBeTrue()
{
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(QString, says);
    QTemporaryDir dir;
    // The duplicate keeps the file name because the manifest refers to the copy by that name.
    const QString copy = dir.filePath(QFileInfo(m_copy).fileName());
    QVERIFY(QFile::copy(m_copy, copy));
    QJsonObject manifest = QJsonDocument::fromJson(readAll(evidenceManifest::pathFor(m_copy))).object();
    QVERIFY(manifest.contains("localCopy"));
    // The duration stands at the top level of the manifest, the other members inside localCopy.
    if (member == "durationMs") {
        manifest.insert(member, value);
    } else {
        QJsonObject local = manifest.value("localCopy").toObject();
        local.insert(member, value);
        // Only the member of the row is wrong.
        if (member == "frameTimesMs" && value.isArray())
            local.insert("frames", value.toArray().size());
        // toObject() returned a separate value, so the change takes effect only once it is put
        // back.
        manifest.insert("localCopy", local);
    }
    QVERIFY(writeAll(evidenceManifest::pathFor(copy), QJsonDocument(manifest).toJson()));

    const result verified = runTool({ "--verify", "--allow-untimestamped", copy });
    QCOMPARE(verified.code, 1);
    QVERIFY2(verified.out.isEmpty(), qPrintable(verified.out));
    // Exactly one line: the first thing wrong is reported and nothing follows from it.
    QCOMPARE(errorLines(verified).size(), 1);
    QVERIFY2(verified.err.startsWith(says), qPrintable(verified.err));

    const QString out = dir.filePath("timed.mkv");
    // Export has to make the same checks before it writes, so the reason is the same and no output
    // file may appear.
    const result exported = runTool({ "--export", copy, out });
    QCOMPARE(exported.code, 1);
    QVERIFY2(exported.err.startsWith(says), qPrintable(exported.err));
    QVERIFY2(exported.err.contains("not exported"), qPrintable(exported.err));
    QVERIFY(!QFile::exists(out));
}

void TestEvidenceExport::verifyReadsOnlyPlainFiles_data()
{
    QTest::addColumn<bool>("atManifest"); // otherwise at the copy
    QTest::addColumn<QString>("thing");
    // Two places and three kinds of object give six rows.
    for (bool atManifest : { false, true }) {
        const char *which = atManifest ? "the manifest" : "the copy";
        for (const char *thing : { "a pipe", "/dev/zero through a link", "a folder" })
            QTest::newRow(qPrintable(QString("%1 is %2").arg(which, thing))) << atManifest << QString(thing);
    }
}

// A pipe would be read for ever (or block the open), /dev/zero never ends:
// only a plain file is read, and anything else is told at once.
void TestEvidenceExport::verifyReadsOnlyPlainFiles()
{
    QFETCH(bool, atManifest);
    QFETCH(QString, thing);
    QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(m_copy).fileName());
    const QString manifest = evidenceManifest::pathFor(copy);
    // Only the other half of the pair is copied as a plain file, so the special object is the only
    // thing wrong.
    const QString special = atManifest ? manifest : copy;
    QVERIFY(
        QFile::copy(atManifest ? m_copy : evidenceManifest::pathFor(m_copy), atManifest ? copy : manifest));
    if (thing == "a pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(special).constData(), 0600), 0);
    else if (thing == "a folder")
        QVERIFY(QDir().mkdir(special));
    else
        QVERIFY(QFile::link("/dev/zero", special));

    // The tool is pointed at the special object itself in both cases, once as a manifest and once
    // as a copy.
    const result r = runTool({ "--verify", "--allow-untimestamped", atManifest ? manifest : copy });
    QCOMPARE(r.code, 1);
    QCOMPARE(errorLines(r).size(), 1);
    const QString says = atManifest ? QString("no manifest: %1: not a regular file").arg(manifest)
                                    : QString("cannot read the local copy: %1: not a regular file").arg(copy);
    // The whole line is compared, so the message has to name the path it was given and not the
    // target of a link.
    QCOMPARE(errorLines(r)[0], says);
}

void TestEvidenceExport::exportNeverWritesOverTheCopyOrAnOutput_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("says");
    const QString itself = "not exported: the output is the local copy itself: ";
    const QString exists = "not exported: the output exists and is kept (--force replaces it): ";
    // The same text is expected with and without --force: being allowed to replace an output never
    // extends to the copy itself.
    QTest::newRow("a symbolic link to the copy") << "symbolic link to the copy" << false << itself;
    QTest::newRow("a symbolic link to the copy, --force") << "symbolic link to the copy" << true << itself;
    QTest::newRow("a hard link to the copy") << "hard link to the copy" << false << itself;
    QTest::newRow("a hard link to the copy, --force") << "hard link to the copy" << true << itself;
    QTest::newRow("an existing file") << "file" << false << exists;
    // A link counts as an existing output even though it leads to some other file.
    QTest::newRow("a symbolic link to another file") << "symbolic link to another file" << false << exists;
}

// Whatever stands at the output stays as it was, and the copy still verifies.
void TestEvidenceExport::exportNeverWritesOverTheCopyOrAnOutput()
{
    QFETCH(QString, planted);
    QFETCH(bool, force);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString out = dir.filePath("evidence.mkv");
    const QString other = dir.filePath("other.txt");
    QVERIFY(writeAll(other, "keep me"));
    // A symbolic link shows up as a link, but a hard link looks like any plain file, so the tool
    // cannot rely on comparing paths to recognise the copy.
    if (planted == "symbolic link to the copy")
        QVERIFY(QFile::link(m_copy, out));
    else if (planted == "hard link to the copy")
        QCOMPARE(::link(QFile::encodeName(m_copy).constData(), QFile::encodeName(out).constData()), 0);
    else if (planted == "file")
        QVERIFY(writeAll(out, "an earlier export"));
    else
        QVERIFY(QFile::link(other, out));
    const QByteArray copyBefore = readAll(m_copy);
    // Read through a link, if one is there; for links to the copy these are the copy's own bytes.
    const QByteArray outBefore = readAll(out);
    const QStringList namesBefore = allNames(dir.path());

    QStringList args { "--export" };
    if (force)
        args << "--force";
    // The stream operator adds to args and returns it, so the two paths come after the options.
    const result r = runTool(args << m_copy << out);
    QCOMPARE(r.code, 1);
    QCOMPARE(errorLines(r).size(), 1);
    QCOMPARE(errorLines(r)[0], says + out);

    QCOMPARE(readAll(m_copy), copyBefore);
    QCOMPARE(runTool({ "--verify", "--allow-untimestamped", m_copy }).code, 0);
    QCOMPARE(readAll(out), outBefore);
    QCOMPARE(readAll(other), QByteArray("keep me"));
    // The planted link must still be a link, not a plain file with the same content.
    QCOMPARE(QFileInfo(out).isSymLink(), planted.startsWith("symbolic"));
    QCOMPARE(allNames(dir.path()), namesBefore);
}

// --force puts a whole new file in place by a rename: the earlier output is
// never written in place (its second name keeps its bytes), a link there is
// replaced and not followed, and a failure part-way leaves it as it was.
void TestEvidenceExport::forceReplacesTheOutputByRename()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("evidence.mkv");
    const QString secondName = dir.filePath("second-name");
    QVERIFY(writeAll(out, "an earlier export"));
    // Both names share their data, so a write into the old output would also show under the second
    // name.
    QCOMPARE(::link(QFile::encodeName(out).constData(), QFile::encodeName(secondName).constData()), 0);

    // A file too large for the process (SIGXFSZ ignored: the write fails).
    const result cut = runProgram("bash",
        { "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", kTool, "--export", "--force", m_copy, out });
    // bash takes the first argument after its script as $0, so exec runs the tool under the small
    // file limit. It must end by itself with code 1 rather than be stopped by the signal.
    QCOMPARE(cut.code, 1);
    QCOMPARE(errorLines(cut).size(), 1);
    QVERIFY2(cut.err.startsWith("not exported: cannot "), qPrintable(cut.err));
    QCOMPARE(readAll(out), QByteArray("an earlier export"));
    // The earlier output and its second name are all that is left, so the unfinished file was
    // removed.
    QCOMPARE(allNames(dir.path()), QStringList({ "evidence.mkv", "second-name" }));

    result r = runTool({ "--export", "--force", m_copy, out });
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // out now has data of its own while the second name still leads to the old data, which only
    // replacing the name can bring about.
    QCOMPARE(readAll(secondName), QByteArray("an earlier export"));
    QCOMPARE(capturetest::probe(out, { "-show_packets" }).value("packets").toArray().size(),
        int(m_timesMs.size()));
    QCOMPARE(allNames(dir.path()), QStringList({ "evidence.mkv", "second-name" }));

    const QString victim = dir.filePath("victim.txt");
    QVERIFY(writeAll(victim, "keep me"));
    QVERIFY(QFile::remove(out));
    // The output name is now a link, so opening it for writing would reach the victim.
    QVERIFY(QFile::link(victim, out));
    r = runTool({ "--export", "--force", m_copy, out });
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(readAll(victim), QByteArray("keep me"));
    // The rename replaced the link itself, so the name is now an ordinary file.
    QVERIFY(!QFileInfo(out).isSymLink());
    QCOMPARE(capturetest::probe(out, { "-show_packets" }).value("packets").toArray().size(),
        int(m_timesMs.size()));
    QCOMPARE(runTool({ "--verify", "--allow-untimestamped", m_copy }).code, 0);

    // The file written first has a name of its own: an output named as
    // long as the system allows (255 bytes) still gets there.
    const QString longest = dir.filePath(QString(251, 'e') + ".mkv");
    // 251 letters and the 4 of .mkv make 255 bytes, so a temporary name formed by adding to this
    // one would be too long to create.
    r = runTool({ "--export", m_copy, longest });
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(QFileInfo(longest).isFile());
}

QTEST_GUILESS_MAIN(TestEvidenceExport)
#include "test_evidence_export.moc"
