// The local copy as evidence: hashed and timed while it is written, checked
// against its manifest and exported with its true timing by pelmar-evidence.
#include "capture/frameScaler.h"
#include "capture/timedExport.h"
#include "capture/x264Encoder.h"
#include "captureFixtures.h"
#include "core/evidenceManifest.h"
#include "core/sha256Hasher.h"

#include <QtTest>
#include <vector>

class TestEvidenceExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void copyIsHashedAndTimedAsWritten();
    void verifyCommand_data();
    void verifyCommand();
    void exportPlaysAtTrueSpeed_data();
    void exportPlaysAtTrueSpeed();
    void exportRefusesWhatDoesNotFit();

private:
    QTemporaryDir m_dir;
    QString m_copy;
    // Bursts of 20 frames a second and an idle screen's two frames a second.
    const std::vector<int64_t> m_timesMs { 0, 50, 100, 150, 650, 1150, 1650, 1700, 1750, 2250, 2750, 2800 };
    const int64_t m_durationMs = 3100;
};

namespace {

struct result
{
    int code = -1;
    QString out;
    QString err;
};

result runTool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(PELMAR_RUNTIME_DIR "/pelmar-evidence"), args);
    result r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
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
        std::vector<uint8_t> px(size_t(w) * h * 4, 0xFF);
        for (size_t p = 0; p < px.size(); p += 4)
            px[p] = uint8_t(i * 20 + p / 4 % w);
        AVFrame *f = scaler.convert(px.data(), int64_t(px.size()), w, h);
        QVERIFY(f);
        // With frame threads a packet may come out a frame later: its time
        // goes with it.
        enc.encodeFrame(f, m_timesMs[i]);
    }
    enc.finish();

    // What the pipeline puts in the manifest is what is in the file.
    int64_t bytes = 0;
    QCOMPARE(enc.sha256(), sha256Hasher::fileSha256(m_copy, &bytes));
    QCOMPARE(enc.bytesWritten(), bytes);
    QCOMPARE(enc.frameTimesMs(), m_timesMs);

    evidenceManifest m;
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
    QVERIFY(enc.frameTimesMs().empty());
}

void TestEvidenceExport::verifyCommand_data()
{
    QTest::addColumn<int>("flipAt"); // -1: intact
    QTest::addColumn<bool>("byManifest");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("intact") << -1 << false << 0 << "OK ";
    QTest::newRow("intact, by its manifest") << -1 << true << 0 << "OK ";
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
        f.seek(0);
        f.write(changed);
        f.flush();
    }
    const result r = runTool({ "--verify", byManifest ? evidenceManifest::pathFor(m_copy) : m_copy });
    f.seek(0);
    f.write(original);
    f.close();
    QCOMPARE(r.code, code);
    QVERIFY2((code == 0 ? r.out : r.err).startsWith(says), qPrintable(r.out + r.err));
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
    const result r = runTool({ "--export", m_copy, out });
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));

    const QJsonObject probe = capturetest::probe(out, { "-show_packets", "-show_format" });
    const QJsonObject stream = capturetest::firstVideoStream(probe);
    QCOMPARE(stream.value("codec_name").toString(), QString("h264"));
    const QJsonArray packets = probe.value("packets").toArray();
    QCOMPARE(packets.size(), int(m_timesMs.size()));
    for (int i = 0; i < packets.size(); ++i) {
        const double ptsMs = packets[i].toObject().value("pts_time").toString().toDouble() * 1000;
        QVERIFY2(qAbs(ptsMs - m_timesMs[size_t(i)]) < 1.5,
            qPrintable(QString("frame %1 at %2").arg(i).arg(ptsMs)));
    }
    // As long as the recording, within one frame of the 50 ms grid.
    const double seconds = probe.value("format").toObject().value("duration").toString().toDouble();
    QVERIFY2(qAbs(seconds * 1000 - m_durationMs) <= 50, qPrintable(QString::number(seconds)));
    // Not encoded again: the frames are the local copy's, byte for byte.
    QProcess dump;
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
    QCOMPARE(frames.right(256), raw.right(256));
}

void TestEvidenceExport::exportRefusesWhatDoesNotFit()
{
    QString error;
    const QString out = m_dir.filePath("short.mkv");
    std::vector<int64_t> fewer(m_timesMs.begin(), m_timesMs.end() - 1);
    QVERIFY(!exportTimedCopy(m_copy, fewer, m_durationMs, out, &error));
    QCOMPARE(error, QString("the local copy has 12 frames, its manifest 11 frame times"));
    QVERIFY(!QFile::exists(out));
    QVERIFY(!exportTimedCopy(m_copy, m_timesMs, m_durationMs, m_dir.filePath("x.avi"), &error));
    QVERIFY(error.contains(".mkv or .mp4"));

    // A changed copy is not exported at all.
    QVERIFY(QFile::copy(m_copy, m_copy + ".bak"));
    {
        QFile f(m_copy);
        QVERIFY(f.open(QIODevice::Append));
        f.write("tail");
    }
    const result r = runTool({ "--export", m_copy, out });
    QVERIFY(QFile::remove(m_copy));
    QVERIFY(QFile::rename(m_copy + ".bak", m_copy));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("not exported"), qPrintable(r.err));
    QVERIFY(!QFile::exists(out));
    QCOMPARE(runTool({ "--verify" }).code, 2);
}

QTEST_GUILESS_MAIN(TestEvidenceExport)
#include "test_evidence_export.moc"
