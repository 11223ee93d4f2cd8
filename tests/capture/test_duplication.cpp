// The capture faces without a display: how the duplication face and the
// fallback face answer for what their screen source says (opened or not, a
// new picture, no change, lost, failed), the pointer drawn by the source
// only when asked, and a buffer the source never writes past.
#include "capture/duplicationManager.h"
#include "capture/gdiCapture.h"
#include "platform/platformLog.h"
#include "scriptedScreenSource.h"

#include <QtTest>
#include <cstring>
#include <vector>

using platform::grabResult;
using platform::openResult;

// Runs the duplication manager and the fallback capture record against a scripted screen source,
// so that what they return and write can be checked without a screen. A test queues steps on the
// source, hands it to the face under test while keeping a raw pointer, opens the output and then
// grabs into a buffer. Each successive grab plays the next queued step, whose answer must show up
// as a return code and as pixels. The enums are registered as metatypes so that they can be
// columns of the data tables.
Q_DECLARE_METATYPE(platform::openResult)
Q_DECLARE_METATYPE(platform::grabResult)

namespace {

const uint32_t kPicture = 0xFF112233u;
const uint32_t kOld = 0x5A5A5A5Au; // what the buffer held before the grab
const uint32_t kPointer = 0xFFFF0000u;

// The caller's buffer with 64 extra bytes of 0xA5 behind the picture. An 8x6 frame has 192 picture
// bytes in a vector of 256, so a small overrun lands in the guard, where guardIntact() finds it.
struct Frame
{
    int32_t width;
    int32_t height;
    std::vector<uint8_t> bytes; // followed by a guard zone that must stay untouched

    Frame(int32_t w, int32_t h, uint32_t fill = kOld)
        : width(w)
        , height(h)
        , bytes(static_cast<size_t>(w) * h * 4 + 64, 0xA5)
    {
        // Fills just the w * h pixels, so the guard behind them keeps its 0xA5.
        for (int32_t i = 0; i < w * h; ++i)
            memcpy(&bytes[static_cast<size_t>(i) * 4], &fill, 4);
    }
    uint32_t at(int x, int y) const
    {
        // Rows are tightly packed and nothing is bounds-checked here: (7, 5) at width 8 is pixel
        // 47, which starts at byte 188.
        uint32_t v;
        memcpy(&v, &bytes[(static_cast<size_t>(y) * width + x) * 4], 4);
        return v;
    }
    bool guardIntact() const
    {
        for (size_t i = static_cast<size_t>(width) * height * 4; i < bytes.size(); ++i)
            if (bytes[i] != 0xA5)
                return false;
        return true;
    }
};

// A picture of kPicture with a 1x1 red pointer at (x, y).
scriptedScreenSource::step pictureWithPointer(const scriptedScreenSource &source, int x, int y)
{
    scriptedScreenSource::step s = source.solidFrame(kPicture);
    s.pointerChanged = true;
    s.pointer.visible = true;
    s.pointer.x = x;
    s.pointer.y = y;
    s.pointer.shape.type = platform::pointerShapeType::color;
    s.pointer.shape.width = s.pointer.shape.height = 1;
    s.pointer.shape.pitchBytes = 4;
    // One row of one 32-bit pixel is 4 bytes; the vector must have that size before the memcpy
    // writes into it.
    s.pointer.shape.bytes.resize(4);
    memcpy(s.pointer.shape.bytes.data(), &kPointer, 4);
    return s;
}

scriptedScreenSource::step answer(grabResult result)
{
    // Only the result is set, so the step is given no picture. The tests call this as ::answer
    // because their fetched column of the same name hides it.
    scriptedScreenSource::step s;
    s.result = result;
    return s;
}

} // namespace

class TestDuplication : public QObject
{
    Q_OBJECT
private slots:
    void openOutput_data();
    void openOutput();
    void getFrame_data();
    void getFrame();
    void pointerFollowsTheSource();
    void fallbackFace_data();
    void fallbackFace();
    void fallbackWithoutSource();
};

void TestDuplication::openOutput_data()
{
    QTest::addColumn<openResult>("answer");
    QTest::addColumn<int>("result");
    // The result column is the manager's return code: 0 for opened, 1 for an expected failure, 2
    // for an unexpected one.
    QTest::newRow("opened") << openResult::opened << 0;
    QTest::newRow("expected failure") << openResult::expectedFailure << 1;
    QTest::newRow("unexpected failure") << openResult::unexpectedFailure << 2;
}

void TestDuplication::openOutput()
{
    QFETCH(openResult, answer);
    QFETCH(int, result);
    // The manager takes ownership below; this pointer is only for setting up and inspecting the
    // source, and must not be used after dm is gone.
    auto *source = new scriptedScreenSource(64, 48);
    source->openAnswer = answer;
    DUPLICATIONMANAGER dm { std::unique_ptr<platform::screenSource>(source) };
    QCOMPARE(dm.GetWidth(), 0);
    QCOMPARE(dm.GetHeight(), 0);
    QCOMPARE(dm.OpenOutput(0), result);
    QCOMPARE(dm.GetWidth(), result == 0 ? 64 : 0);
    QCOMPARE(dm.GetHeight(), result == 0 ? 48 : 0);

    // Not open: every frame is refused and the buffer left alone.
    Frame frame(64, 48);
    if (result != 0) {
        QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 2);
        // No grab may reach the source, so the refusal has to come from the manager itself and not
        // from the script.
        QCOMPARE(source->grabCalls(), 0);
        QCOMPARE(frame.at(0, 0), kOld);
    }

    // A manager built without a source answers 2 to both calls, the same code as an unexpected
    // failure.
    DUPLICATIONMANAGER none;
    QCOMPARE(none.OpenOutput(0), 2);
    QCOMPARE(none.GetFrame(frame.bytes.data(), false), 2);
}

void TestDuplication::getFrame_data()
{
    QTest::addColumn<grabResult>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("updated");
    QTest::newRow("new frame") << grabResult::newFrame << 0 << true;
    // No change still counts as success: the result is 0, and only FrameUpdated() tells it from a
    // new picture.
    QTest::newRow("no change within 500 ms: the buffer as it was") << grabResult::noChange << 0 << false;
    QTest::newRow("desktop lost") << grabResult::lost << 1 << false;
    QTest::newRow("failed") << grabResult::failed << 2 << false;
    QTest::newRow("unsupported") << grabResult::unsupported << 2 << false;
}

void TestDuplication::getFrame()
{
    QFETCH(grabResult, answer);
    QFETCH(int, result);
    QFETCH(bool, updated);
    auto *source = new scriptedScreenSource(8, 6);
    // The first step puts a known colour in the buffer, so the second grab shows whether those
    // pixels were overwritten or kept.
    source->push(source->solidFrame(0xFF445566u));
    scriptedScreenSource::step s
        = answer == grabResult::newFrame ? source->solidFrame(kPicture) : ::answer(answer);
    source->push(s);
    DUPLICATIONMANAGER dm { std::unique_ptr<platform::screenSource>(source) };
    QCOMPARE(dm.OpenOutput(0), 0);
    Frame frame(8, 6);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), 0);
    QVERIFY(dm.FrameUpdated());
    // (7, 5) is the last pixel of an 8x6 frame, so a picture copied short would show here.
    QCOMPARE(frame.at(7, 5), 0xFF445566u);

    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), result);
    QCOMPARE(dm.FrameUpdated(), updated);
    QCOMPARE(frame.at(7, 5), updated ? kPicture : 0xFF445566u);
    QVERIFY(frame.guardIntact());
}

void TestDuplication::pointerFollowsTheSource()
{
    // Drawn only when asked, at the place the source reports; a grab with no
    // change leaves the pointer drawn last time as it was.
    auto *source = new scriptedScreenSource(8, 6);
    // Each step brings a whole picture as well as a pointer, so the pixel under the earlier
    // pointer goes back to kPicture with the next grab.
    source->push(pictureWithPointer(*source, 1, 1));
    source->push(pictureWithPointer(*source, 3, 2));
    source->push(pictureWithPointer(*source, 5, 4));
    DUPLICATIONMANAGER dm { std::unique_ptr<platform::screenSource>(source) };
    QCOMPARE(dm.OpenOutput(0), 0);
    Frame frame(8, 6);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0);
    QCOMPARE(frame.at(1, 1), kPointer);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0);
    QCOMPARE(frame.at(1, 1), kPicture);
    QCOMPARE(frame.at(3, 2), kPointer);
    // The third step has its pointer at (5, 4), but with false that pixel must stay plain picture.
    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), 0);
    QCOMPARE(frame.at(5, 4), kPicture);
    QCOMPARE(frame.at(3, 2), kPicture);
    // This snapshot includes the guard zone, so the comparison below also covers writes past the
    // picture.
    const std::vector<uint8_t> before = frame.bytes;
    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0); // the script ran out: no change
    QVERIFY(!dm.FrameUpdated());
    QVERIFY(frame.bytes == before);
}

void TestDuplication::fallbackFace_data()
{
    QTest::addColumn<grabResult>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<uint32_t>("pixel");
    QTest::newRow("new frame") << grabResult::newFrame << 0 << kPicture;
    QTest::newRow("copy refused: the previous pixels") << grabResult::noChange << 0 << 0xFF445566u;
    QTest::newRow("display gone") << grabResult::lost << 1 << 0xFF445566u;
    QTest::newRow("failed") << grabResult::failed << 2 << 0xFF445566u;
}

void TestDuplication::fallbackFace()
{
    QFETCH(grabResult, answer);
    QFETCH(int, result);
    QFETCH(uint32_t, pixel);
    auto *source = new scriptedScreenSource(6, 4);
    source->push(source->solidFrame(0xFF445566u));
    source->push(answer == grabResult::newFrame ? pictureWithPointer(*source, 2, 2) : ::answer(answer));
    GDI_CAPTURE capture;
    // The record owns the source, which has to be in place before initGdiCapture opens it.
    capture.source.reset(source);
    QCOMPARE(initGdiCapture(capture, 1), 0);
    QCOMPARE(capture.width, 6);
    QCOMPARE(capture.height, 4);
    QCOMPARE(capture.bpp, 32);
    QCOMPARE(capture.imageSize, 6 * 4 * 4);
    QVERIFY(capture.bits);
    QCOMPARE(captureGdiFrame(capture, true), 0);
    QCOMPARE(captureGdiFrame(capture, true), result);
    uint32_t v;
    // Row 2, column 5 is byte (2 * 6 + 5) * 4 = 68. It lies away from the pointer at (2, 2), so it
    // holds either the new picture or what the first grab left.
    memcpy(&v, capture.bits + (2 * 6 + 5) * 4, 4);
    QCOMPARE(v, pixel);
    if (answer == grabResult::newFrame) {
        memcpy(&v, capture.bits + (2 * 6 + 2) * 4, 4);
        QCOMPARE(v, kPointer);
    }
}

void TestDuplication::fallbackWithoutSource()
{
    // Nothing to capture: the record keeps width and height 0 and refuses.
    GDI_CAPTURE none;
    // The two calls use different codes: setting up without a source gives 1, capturing afterwards
    // gives 2.
    QCOMPARE(initGdiCapture(none, 1), 1);
    QCOMPARE(none.width, 0);
    QCOMPARE(captureGdiFrame(none, false), 2);

    auto *source = new scriptedScreenSource(6, 4);
    // A source that refuses to open must leave the record as empty as no source at all, although
    // this one has a size of 6x4.
    source->openAnswer = openResult::unexpectedFailure;
    GDI_CAPTURE refused;
    refused.source.reset(source);
    QCOMPARE(initGdiCapture(refused, 1), 1);
    QCOMPARE(refused.height, 0);
    QCOMPARE(captureGdiFrame(refused, false), 2);
}

QTEST_GUILESS_MAIN(TestDuplication)
#include "test_duplication.moc"
