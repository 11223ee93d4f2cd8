// Frame conversion, the local H.264 copy, the settings tables and the image
// size of the fallback capture.
#include "capture/bgraToYuv.h"
#include "capture/encoderSettings.h"
#include "capture/frameScaler.h"
#include "capture/gdiCapture.h"
#include "capture/x264Encoder.h"
#include "captureFixtures.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QtTest>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

// Checks the path from a BGRA picture to an H.264 file, plus the small tables and size rules
// around it. Solid or patterned pictures go through frameScaler, whose frames are compared with
// known colours, with libswscale and, for the routine underneath, with the plain loops. The same
// frames are then fed to x264Encoder, and the file it leaves is examined with a probe. Two things
// reach beyond a single test: the frame counter is shared by the whole process, and the encoder
// holds frames back, so its totals are final only after finish().
class TestEncode : public QObject
{
    Q_OBJECT
private slots:
    void convertsColoursAndNumbersFrames();
    void convertRefusesBadInput();
    void conversionMatchesTheScalingLibrary();
    void vectorConversionIsBitExact();
    void localCopyIsAnnexBBaseline();
    void finishWithoutFramesLeavesEmptyFile();
    void unwritablePathStillEncodes();
    void longPathsStayApart();
    void tables();
    void imageSize();
};

namespace {

// Tightly packed rows in B, G, R, A order with full alpha, so a 64x32 picture is 8192 bytes.
std::vector<uint8_t> solid(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
        px[i + 3] = 0xFF;
    }
    return px;
}

} // namespace

void TestEncode::convertsColoursAndNumbersFrames()
{
    struct Case
    {
        uint8_t b, g, r;
        int y, u, v; // BT.601 limited range
    };
    // Each row is b, g, r and then the expected Y, U, V, so the first case is pure red. Limited
    // range puts white at Y 235 and black at 16, both with neutral chroma of 128.
    const Case cases[] = { { 0, 0, 255, 82, 90, 240 }, { 255, 255, 255, 235, 128, 128 },
        { 0, 0, 0, 16, 128, 128 }, { 255, 0, 0, 41, 240, 110 } };
    // Other tests may already have moved the counter, so the numbers are checked relative to this
    // value.
    const int32_t before = frameScaler::frameCounter();
    int converted = 0;
    for (const Case &c : cases) {
        frameScaler scaler(64, 32); // a new converter per case: the counter is process-wide
        const std::vector<uint8_t> px = solid(64, 32, c.b, c.g, c.r);
        AVFrame *f = scaler.convert(px.data(), static_cast<int64_t>(px.size()), 64, 32);
        QVERIFY(f);
        QCOMPARE(f->format, int(AV_PIX_FMT_YUV420P));
        // A frame carries the counter's value from before its own conversion: the first case gets
        // before + 0, the second before + 1, although each has a new scaler.
        QCOMPARE(f->pts, int64_t(before + converted));
        ++converted;
        // Samples are addressed through linesize because a row may be padded beyond the width.
        // Luma is read at (7, 5) and chroma at (4, 3), and a difference of 2 is allowed for
        // rounding.
        QVERIFY2(
            qAbs(f->data[0][5 * f->linesize[0] + 7] - c.y) <= 2, qPrintable(QString::number(f->data[0][0])));
        QVERIFY(qAbs(f->data[1][3 * f->linesize[1] + 4] - c.u) <= 2);
        QVERIFY(qAbs(f->data[2][3 * f->linesize[2] + 4] - c.v) <= 2);
    }
    QCOMPARE(frameScaler::frameCounter(), before + converted);
}

void TestEncode::convertRefusesBadInput()
{
    frameScaler scaler(16, 8);
    const std::vector<uint8_t> px = solid(16, 8, 1, 2, 3);
    const int32_t before = frameScaler::frameCounter();
    // 512 is the right size for 16 * 8 * 4, so the null pointer is the only thing wrong with this
    // call.
    QVERIFY(!scaler.convert(nullptr, 512, 16, 8));
    QVERIFY(!scaler.convert(px.data(), static_cast<int64_t>(px.size()) - 1, 16, 8)); // short buffer
    QVERIFY(!scaler.convert(px.data(), static_cast<int64_t>(px.size()), 32, 8)); // another size
    QVERIFY(!scaler.convert(px.data(), static_cast<int64_t>(px.size()), 0, 0));
    // A refused picture must not use up a number, or the next good frame would leave a gap in the
    // pts.
    QCOMPARE(frameScaler::frameCounter(), before);
    // A converter made for no size refuses even a picture that is complete in itself.
    frameScaler empty(0, 0);
    QVERIFY(!empty.convert(px.data(), static_cast<int64_t>(px.size()), 16, 8));
}

// The converter's own routine gives the picture of the scaling library's
// bilinear conversion: every sample within one step, on noise (where any
// other filter would differ widely), sharp text-like edges and gradients,
// at sizes with an odd number of chroma columns and with odd sizes (which
// go to the library itself).
void TestEncode::conversionMatchesTheScalingLibrary()
{
    struct Case
    {
        const char *name;
        int w, h;
        int pattern; // 0 noise, 1 black text on white, 2 gradient
    };
    // Halving 322 gives 161 chroma columns and 1366 gives 683, the odd counts. 17x9 is odd in both
    // directions.
    const Case cases[] = { { "noise 64x48", 64, 48, 0 }, { "noise 1366x768", 1366, 768, 0 },
        { "text 322x180", 322, 180, 1 }, { "gradient 2x2", 2, 2, 2 }, { "noise 64x2", 64, 2, 0 },
        { "noise 4x64", 4, 64, 0 }, { "gradient 130x66", 130, 66, 2 }, { "noise odd 17x9", 17, 9, 0 } };
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const Case &c : cases) {
        std::vector<uint8_t> px(static_cast<size_t>(c.w) * c.h * 4);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                uint8_t *p = &px[(static_cast<size_t>(y) * c.w + x) * 4];
                for (int k = 0; k < 3; ++k) {
                    // Pattern 1 is black where x / 3 + y / 5 is a multiple of 4, except on the
                    // last of every five rows: columns 0 to 2 are black on rows 0 to 3 and white
                    // on row 4. Pattern 2 shifts each channel by 60 so that the three differ, and
                    // wraps at 256.
                    if (c.pattern == 0)
                        p[k] = static_cast<uint8_t>(random());
                    else if (c.pattern == 1)
                        p[k] = ((x / 3 + y / 5) % 4 == 0 && y % 5 != 4) ? 0 : 255;
                    else
                        p[k] = static_cast<uint8_t>((x * 255 / c.w + y * 255 / c.h + k * 60) & 0xFF);
                }
                p[3] = 0xFF;
            }
        frameScaler scaler(c.w, c.h);
        const AVFrame *own = scaler.convert(px.data(), static_cast<int64_t>(px.size()), c.w, c.h);
        QVERIFY2(own, c.name);

        // The reference frame needs its width, height and format before av_frame_get_buffer can
        // work out the plane sizes.
        AVFramePtr ref(av_frame_alloc());
        ref->width = c.w;
        ref->height = c.h;
        ref->format = AV_PIX_FMT_YUV420P;
        QVERIFY(av_frame_get_buffer(ref.get(), 0) >= 0);
        SwsContext *sws = sws_getContext(
            c.w, c.h, AV_PIX_FMT_BGRA, c.w, c.h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        QVERIFY(sws);
        // BGRA is packed, so only the first of the four plane pointers and strides is used.
        const uint8_t *src[4] = { px.data(), nullptr, nullptr, nullptr };
        const int srcStride[4] = { c.w * 4, 0, 0, 0 };
        sws_scale(sws, src, srcStride, 0, c.h, ref->data, ref->linesize);
        sws_freeContext(sws);

        for (int plane = 0; plane < 3; ++plane) {
            // Chroma planes round up: for 17x9 they are 9x5, and the last column and row are
            // compared as well.
            const int pw = plane ? (c.w + 1) / 2 : c.w;
            const int ph = plane ? (c.h + 1) / 2 : c.h;
            // Keeps the largest difference in the plane, so that a failure reports how far off it
            // is and not just the first bad sample.
            int worst = 0;
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    worst = std::max(worst,
                        std::abs(own->data[plane][y * own->linesize[plane] + x]
                            - ref->data[plane][y * ref->linesize[plane] + x]));
            QVERIFY2(
                worst <= 1, qPrintable(QString("%1, plane %2: off by %3").arg(c.name).arg(plane).arg(worst)));
        }
    }
}

// Whatever routine the processor gets, the bytes are those of the plain
// loops: widths with and without a tail after the last block of 32 pixels,
// strides wider than the rows, extremes and noise.
void TestEncode::vectorConversionIsBitExact()
{
    struct Case
    {
        int w, h;
        int pattern; // 0 noise, 1 black and white stripes, 2 all white, 3 all black
    };
    // 32, 64 and 1920 are whole multiples of 32. 98 leaves a tail of 2 pixels, 1366 is 42 blocks
    // and 22 pixels, 34 is one block and 2, and a width of 2 never fills a block.
    const Case cases[] = { { 32, 8, 0 }, { 64, 10, 1 }, { 98, 12, 0 }, { 1366, 18, 0 }, { 1920, 16, 2 },
        { 1920, 8, 3 }, { 2, 8, 0 }, { 34, 8, 1 } };
    std::mt19937 random(11);
    for (const Case &c : cases) {
        std::vector<uint8_t> px(static_cast<size_t>(c.w) * c.h * 4);
        for (size_t i = 0; i < px.size(); ++i) {
            const size_t pixel = i / 4;
            // The patterns also fill the fourth byte of each pixel, so alpha varies here and must
            // have the same effect, or none, in both routines.
            if (c.pattern == 0)
                px[i] = static_cast<uint8_t>(random());
            else if (c.pattern == 1)
                px[i] = (pixel % 3 == 0) ? 0 : 255;
            else
                px[i] = c.pattern == 2 ? 255 : 0;
        }
        // The strides leave 7 spare bytes after each luma row and 5 after each chroma row. The
        // buffers start as 0xAB throughout, so a routine that alone spills into the padding makes
        // the two differ.
        const int yStride = c.w + 7, cStride = c.w / 2 + 5;
        auto planesFor
            = [&] { return std::vector<uint8_t>(static_cast<size_t>(yStride + 2 * cStride) * c.h, 0xAB); };
        std::vector<uint8_t> fast = planesFor(), plain = planesFor();
        // Gives both routines the same layout in one buffer. For 32x8 the strides are 39 and 21,
        // so U starts at byte 312 and V at 480; each chroma plane gets h rows, more than its
        // picture needs.
        auto run = [&](std::vector<uint8_t> &out, auto convert) {
            uint8_t *y = out.data();
            uint8_t *u = y + static_cast<size_t>(yStride) * c.h;
            uint8_t *v = u + static_cast<size_t>(cStride) * c.h;
            return convert(px.data(), c.w, c.h, y, yStride, u, cStride, v, cStride);
        };
        const QByteArray name = QByteArray::number(c.w) + "x" + QByteArray::number(c.h);
        QVERIFY2(run(fast, convertBgraToI420), name.constData());
        QVERIFY2(run(plain, convertBgraToI420Plain), name.constData());
        // Both vectors have the same length, so the search can run to the end of fast without
        // passing the end of plain.
        const auto diff = std::mismatch(fast.begin(), fast.end(), plain.begin());
        QVERIFY2(diff.first == fast.end(),
            qPrintable(QString("%1: byte %2 differs").arg(name.constData()).arg(diff.first - fast.begin())));
    }
}

void TestEncode::localCopyIsAnnexBBaseline()
{
    const QString path = QDir::currentPath() + "/local.h264";
    frameScaler scaler(320, 240);
    {
        x264Encoder enc(320, 240, path.toUtf8().constData());
        QVERIFY(enc.isOpen());
        for (int i = 0; i < 12; ++i) {
            // Blue rises from 0 to 220 while red falls from 255 to 35, so no two of the twelve
            // frames are alike.
            const std::vector<uint8_t> px = solid(320, 240, uint8_t(i * 20), 100, uint8_t(255 - i * 20));
            AVFrame *f = scaler.convert(px.data(), static_cast<int64_t>(px.size()), 320, 240);
            QVERIFY(f);
            // The encoder's frame threads may hold a frame back for a call:
            // that is no failure, the packet comes later.
            QVERIFY2(enc.encodeFrame(f), qPrintable(QString("frame %1").arg(i)));
        }
        // Before finish() up to two of the twelve packets may still be inside the encoder;
        // afterwards there must be exactly twelve.
        QVERIFY(enc.packetsWritten() >= 10);
        enc.finish(); // drains what it held back
        QCOMPARE(enc.packetsWritten(), int64_t(12));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A raw Annex B stream opens with a start code, here the four-byte form, and not with a
    // container header.
    QVERIFY(file.read(4) == QByteArray("\x00\x00\x00\x01", 4));
    // Counting frames makes the probe read the whole stream, so 12 means that every frame can be
    // found in the file and not just that packets were counted.
    const QJsonObject probe = capturetest::probe(path, { "-count_frames" });
    const QJsonObject stream = capturetest::firstVideoStream(probe);
    QCOMPARE(stream.value("codec_name").toString(), QString("h264"));
    QCOMPARE(stream.value("profile").toString(), QString("Constrained Baseline"));
    QCOMPARE(stream.value("width").toInt(), 320);
    QCOMPARE(stream.value("nb_read_frames").toString(), QString("12"));
}

void TestEncode::finishWithoutFramesLeavesEmptyFile()
{
    const QString path = QDir::currentPath() + "/empty.h264";
    x264Encoder enc(64, 64, path.toUtf8().constData());
    // The file is there once the encoder is constructed, and with no frame encoded finish() must
    // not add even a stream header.
    enc.finish();
    enc.finish(); // the destructor finishes once more
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFileInfo(path).size(), qint64(0));
}

void TestEncode::unwritablePathStillEncodes()
{
    frameScaler scaler(64, 64);
    x264Encoder enc(64, 64, "/nonexistent-folder/copy");
    const std::vector<uint8_t> px = solid(64, 64, 9, 9, 9);
    for (int i = 0; i < 3; ++i)
        enc.encodeFrame(scaler.convert(px.data(), static_cast<int64_t>(px.size()), 64, 64));
    // Encoding and writing are tracked apart: packets are still counted when there is no file to
    // take them, and writeFailed() is what reports the loss.
    QVERIFY(enc.packetsWritten() >= 1);
    QVERIFY(enc.writeFailed());
    QVERIFY(!enc.encodeFrame(nullptr));
    // An odd frame size cannot open the encoder: every call fails, none crashes.
    x264Encoder odd(63, 63, (QDir::currentPath() + "/odd").toUtf8().constData());
    QVERIFY(!odd.isOpen());
    // The frame itself is a good 64x64 one, so the refusal comes from the encoder that did not
    // open.
    QVERIFY(!odd.encodeFrame(scaler.convert(px.data(), static_cast<int64_t>(px.size()), 64, 64)));
}

void TestEncode::longPathsStayApart()
{
    // Two copies whose paths differ only past byte 300, in a folder deeper
    // than any fixed path buffer: each is written whole at its own path.
    QString folder = QDir::currentPath();
    // Each pass adds 61 bytes and stops at 300 or more. Components of 60 characters stay within
    // the usual limit of 255 for a single name, so only the whole path is long.
    while (folder.toUtf8().size() < 300)
        folder += "/" + QString(60, QChar('d'));
    QVERIFY(QDir().mkpath(folder));
    const QString first = folder + "/recording_a";
    const QString second = folder + "/recording_b";
    frameScaler scaler(64, 64);
    const std::vector<uint8_t> px = solid(64, 64, 40, 80, 120);
    for (const QString &path : { first, second }) {
        x264Encoder enc(64, 64, path.toUtf8().toStdString());
        QCOMPARE(QString::fromStdString(enc.path()), path);
        for (int i = 0; i < 3; ++i)
            QVERIFY(enc.encodeFrame(scaler.convert(px.data(), static_cast<int64_t>(px.size()), 64, 64)));
        enc.finish();
        QVERIFY(!enc.writeFailed());
        // The size is read after finish(), when bytesWritten() has to match what is on disk.
        QCOMPARE(QFileInfo(path).size(), enc.bytesWritten());
    }
    // Exactly two files show that neither path was cut short into a third name or into the
    // other's.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
}

void TestEncode::tables()
{
    QCOMPARE(qualityProfile(0), QString("baseline"));
    QCOMPARE(qualityProfile(1), QString("main"));
    QCOMPARE(qualityProfile(2), QString("high444"));
    // An index past the table gives an empty string rather than the nearest entry.
    QCOMPARE(qualityProfile(3), QString());
    QCOMPARE(qualityLabels().at(1), QString::fromUtf8("主流画质"));
    const int fps[] = { 10, 20, 30, 40, 50 };
    for (int i = 0; i < 5; ++i)
        QCOMPARE(frameRate(i), fps[i]);
    // Indexes beyond either end give 0, so a caller has to check before dividing by the rate.
    QCOMPARE(frameRate(5), 0);
    QCOMPARE(frameRate(-1), 0);
}

void TestEncode::imageSize()
{
    // At 32 bits a row is a multiple of four bytes at any width, so no padding is added.
    QCOMPARE(gdiImageSize(1920, 1080, 32), 1920 * 4 * 1080);
    QCOMPARE(gdiImageSize(1366, 768, 32), 1366 * 4 * 768);
    QCOMPARE(gdiImageSize(1366, 768, 24), 4100 * 768); // 4098 bytes padded to 4100
    // Three pixels of 3 bytes make 9, padded to 12, and two rows of 12 give 24.
    QCOMPARE(gdiImageSize(3, 2, 24), 24);
}

QTEST_GUILESS_MAIN(TestEncode)
#include "test_encode.moc"
