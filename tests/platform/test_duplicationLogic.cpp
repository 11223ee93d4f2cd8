// What desktop duplication makes of the system's answers, fed from scripts:
// the picture kept through a desktop switch and recovered with the gap
// noted, a removed device made anew, a desktop away past the limit ending
// the recording, a new size fitted in, a rotated display turned upright
// pixel by pixel with the pointer where the upright desktop has it.
#include "platform/duplicationSession.h"
#include "platform/dxgiResult.h"
#include "platform/frameGeometry.h"
#include "platform/platformLog.h"

#include <QtTest>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace platform;

namespace {

// A picture whose every pixel says where it is: 0xFF00yyxx plus a tag.
std::vector<uint8_t> numbered(int32_t width, int32_t height, uint32_t tag = 0)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v
                = 0xFF000000u | tag << 16 | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x);
            memcpy(&bytes[(static_cast<size_t>(y) * width + x) * 4], &v, 4);
        }
    }
    return bytes;
}

uint32_t pixel(const std::vector<uint8_t> &bytes, int32_t width, int32_t x, int32_t y)
{
    uint32_t v;
    memcpy(&v, &bytes[(static_cast<size_t>(y) * width + x) * 4], 4);
    return v;
}

// The duplication's answers, one list per call, and a clock that moves only
// when the source pauses (or the script says so).
class scriptedCalls : public duplicationCalls
{
public:
    struct frameAnswer
    {
        int32_t hr = dxgi::ok;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t tag = 0;
        uint64_t takesMs = 0;
        pointerFrameInfo pointer;
    };

    duplicationMode openMode;
    std::deque<frameAnswer> frames;
    std::deque<std::pair<int32_t, duplicationMode>> reopens;
    int32_t reason = 0;
    uint64_t clockMs = 1000;
    std::vector<std::string> calls; // what was called, in order
    std::vector<uint8_t> held;
    pointerShape shape;

    openResult open(duplicationMode &mode) override
    {
        calls.push_back("open");
        mode = openMode;
        return openResult::opened;
    }
    int32_t reopen(bool newDevice, duplicationMode &mode) override
    {
        calls.push_back(newDevice ? "reopen+device" : "reopen");
        if (reopens.empty())
            return dxgi::accessDenied;
        const auto answer = reopens.front();
        reopens.pop_front();
        mode = answer.second;
        return answer.first;
    }
    void close(bool device) override { calls.push_back(device ? "close+device" : "close"); }
    int32_t acquire(uint32_t timeoutMs, acquiredImage &image, pointerFrameInfo &pointer) override
    {
        if (frames.empty()) {
            clockMs += timeoutMs;
            return dxgi::waitTimeout;
        }
        const frameAnswer answer = frames.front();
        frames.pop_front();
        clockMs += answer.takesMs;
        if (answer.hr != dxgi::ok)
            return answer.hr;
        held = numbered(answer.width, answer.height, answer.tag);
        image.pixels = held.data();
        image.width = answer.width;
        image.height = answer.height;
        image.pitchBytes = answer.width * 4;
        pointer = answer.pointer;
        calls.push_back("acquire");
        return dxgi::ok;
    }
    void releaseFrame() override { calls.push_back("release"); }
    bool fetchPointerShape(uint8_t *buffer, uint32_t bufferBytes, pointerShape &info) override
    {
        if (bufferBytes < shape.bytes.size())
            return false;
        memcpy(buffer, shape.bytes.data(), shape.bytes.size());
        info = shape;
        return true;
    }
    int32_t removedReason() override { return reason; }
    uint64_t nowMs() override { return clockMs; }
    void pause(uint32_t ms) override { clockMs += ms; }
};

scriptedCalls::frameAnswer frameOf(int32_t width, int32_t height, uint32_t tag)
{
    scriptedCalls::frameAnswer a;
    a.width = width;
    a.height = height;
    a.tag = tag;
    return a;
}

scriptedCalls::frameAnswer failure(int32_t hr)
{
    scriptedCalls::frameAnswer a;
    a.hr = hr;
    return a;
}

duplicationMode mode(int32_t width, int32_t height, displayRotation rotation = displayRotation::identity)
{
    duplicationMode m;
    m.width = width;
    m.height = height;
    m.rotation = rotation;
    return m;
}

} // namespace

class TestDuplicationLogic : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rotation_data();
    void rotation();
    void fitIntoKeepsProportions();
    void accessLostThenDeniedThenBack();
    void removedDeviceIsMadeAnew();
    void awayPastTheLimitEndsTheRecording();
    void newSizeIsFittedIn();
    void rotatedOutputUprightWithPointer();
    void unexpectedFailureIsLogged();

private:
    std::vector<std::string> lines;
};

void TestDuplicationLogic::init()
{
    lines.clear();
    setLogSink([this](const std::string &line) { lines.push_back(line); });
}

void TestDuplicationLogic::cleanup()
{
    setLogSink(nullptr);
}

void TestDuplicationLogic::rotation_data()
{
    QTest::addColumn<int>("rotation");
    // Upright pixel (x, y) of a 3x2 panel image: its source (sx, sy).
    QTest::addColumn<QString>("sources"); // "sx,sy" per upright pixel, rows top first
    QTest::newRow("identity") << int(displayRotation::identity) << "0,0 1,0 2,0 0,1 1,1 2,1";
    // 90 degrees: upright 2x3, its top row is the panel's left column read
    // bottom to top.
    QTest::newRow("90") << int(displayRotation::rotate90) << "0,1 0,0 1,1 1,0 2,1 2,0";
    QTest::newRow("180") << int(displayRotation::rotate180) << "2,1 1,1 0,1 2,0 1,0 0,0";
    QTest::newRow("270") << int(displayRotation::rotate270) << "2,0 2,1 1,0 1,1 0,0 0,1";
}

void TestDuplicationLogic::rotation()
{
    QFETCH(int, rotation);
    QFETCH(QString, sources);
    const auto r = static_cast<displayRotation>(rotation);
    // The panel image with a padded pitch, as a mapped texture has.
    const int32_t w = 3, h = 2, pitch = 16;
    std::vector<uint8_t> panel(static_cast<size_t>(pitch) * h, 0xEE);
    const std::vector<uint8_t> tight = numbered(w, h);
    for (int32_t y = 0; y < h; ++y)
        memcpy(&panel[static_cast<size_t>(y) * pitch], &tight[static_cast<size_t>(y) * w * 4], w * 4);
    int32_t uw = 0, uh = 0;
    rotatedSize(w, h, r, uw, uh);
    std::vector<uint8_t> upright(static_cast<size_t>(uw) * uh * 4 + 4, 0x11);
    copyRotated(upright.data(), panel.data(), w, h, pitch, r);
    const QStringList pairs = sources.split(' ');
    QCOMPARE(pairs.size(), uw * uh);
    for (int32_t i = 0; i < uw * uh; ++i) {
        const QStringList xy = pairs[i].split(',');
        const uint32_t want = 0xFF000000u | xy[1].toUInt() << 8 | xy[0].toUInt();
        QCOMPARE(pixel(upright, uw, i % uw, i / uw), want);
    }
    QCOMPARE(upright.back(), uint8_t(0x11)); // nothing past the picture
}

void TestDuplicationLogic::fitIntoKeepsProportions()
{
    // 2x1 into 4x4: doubled to 4x2, centred with a black bar above and below.
    const std::vector<uint8_t> wide = numbered(2, 1);
    std::vector<uint8_t> out(4 * 4 * 4, 0x77);
    fitInto(out.data(), 4, 4, wide.data(), 2, 1);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const uint32_t want = (y == 1 || y == 2) ? 0xFF000000u | uint32_t(x / 2) : 0u;
            QCOMPARE(pixel(out, 4, x, y), want);
        }
    }
    // 4x4 into 2x2: every other pixel.
    const std::vector<uint8_t> big = numbered(4, 4);
    std::vector<uint8_t> small(2 * 2 * 4);
    fitInto(small.data(), 2, 2, big.data(), 4, 4);
    QCOMPARE(pixel(small, 2, 1, 1), 0xFF000202u);
}

void TestDuplicationLogic::accessLostThenDeniedThenBack()
{
    // A lock screen: access lost, the duplication refused three times while
    // the secure desktop shows, then back. The recording goes on meanwhile
    // with the last picture, and the gap is noted.
    scriptedCalls calls;
    calls.openMode = mode(4, 2);
    calls.frames = { frameOf(4, 2, 1), failure(dxgi::accessLost) };
    calls.reopens = { { dxgi::accessDenied, {} }, { dxgi::accessDenied, {} }, { dxgi::accessDenied, {} },
        { dxgi::ok, mode(4, 2) } };
    duplicationSession session(calls);
    QCOMPARE(int(session.open()), int(openResult::opened));
    std::vector<uint8_t> frame(4 * 2 * 4);
    QCOMPARE(int(session.grab(frame.data(), frame.size(), 500, false)), int(grabResult::newFrame));
    QCOMPARE(frame, numbered(4, 2, 1));

    int away = 0;
    grabResult result;
    while ((result = session.grab(frame.data(), frame.size(), 500, false)) == grabResult::noChange
        && away < 100) {
        // The last picture stays while the desktop is away.
        QCOMPARE(frame, numbered(4, 2, 1));
        ++away;
        if (calls.reopens.empty() && calls.frames.empty())
            calls.frames.push_back(frameOf(4, 2, 2));
    }
    QCOMPARE(int(result), int(grabResult::newFrame));
    QVERIFY(away >= 4); // the loss and three refusals
    QCOMPARE(frame, numbered(4, 2, 2));
    const std::vector<std::string> expectedCalls = { "open", "acquire", "release", "close", "reopen",
        "reopen", "reopen", "reopen", "acquire", "release" };
    QCOMPARE(calls.calls, expectedCalls);
    const std::vector<captureGap> gaps = session.takeGaps();
    QCOMPARE(gaps.size(), size_t(1));
    QVERIFY(gaps[0].lengthMs > 0 && gaps[0].lengthMs < 30000);
    QCOMPARE(lines.size(), size_t(2));
    QVERIFY(QString::fromStdString(lines[0]).contains("access lost"));
    QVERIFY(QString::fromStdString(lines[1]).contains("resumed"));
}

void TestDuplicationLogic::removedDeviceIsMadeAnew()
{
    // A driver update or sleep: the device is gone, so the next duplication
    // comes with a new device; the removed reason counts as removal.
    scriptedCalls calls;
    calls.openMode = mode(2, 2);
    calls.frames = { failure(dxgi::accessDenied) };
    calls.reason = dxgi::deviceReset;
    calls.reopens = { { dxgi::deviceRemoved, {} }, { dxgi::ok, mode(2, 2) } };
    duplicationSession session(calls);
    QCOMPARE(int(session.open()), int(openResult::opened));
    std::vector<uint8_t> frame(2 * 2 * 4);
    QCOMPARE(int(session.grab(frame.data(), frame.size(), 500, false)), int(grabResult::noChange));
    calls.reason = 0;
    QCOMPARE(int(session.grab(frame.data(), frame.size(), 500, false)), int(grabResult::noChange));
    calls.frames = { frameOf(2, 2, 3) };
    grabResult result = grabResult::noChange;
    for (int i = 0; i < 20 && result == grabResult::noChange; ++i)
        result = session.grab(frame.data(), frame.size(), 500, false);
    QCOMPARE(int(result), int(grabResult::newFrame));
    // The device made anew was removed as well: dropped again before the
    // next attempt.
    const std::vector<std::string> expectedCalls
        = { "open", "close+device", "reopen+device", "close+device", "reopen+device", "acquire", "release" };
    QCOMPARE(calls.calls, expectedCalls);
}

void TestDuplicationLogic::awayPastTheLimitEndsTheRecording()
{
    scriptedCalls calls;
    calls.openMode = mode(2, 2);
    calls.frames = { failure(dxgi::accessLost) };
    duplicationSession session(calls);
    QCOMPARE(int(session.open()), int(openResult::opened));
    std::vector<uint8_t> frame(2 * 2 * 4, 0x42);
    const uint64_t lostAt = calls.clockMs;
    grabResult result = grabResult::noChange;
    int grabs = 0;
    while (result == grabResult::noChange && grabs < 1000) {
        result = session.grab(frame.data(), frame.size(), 500, false);
        ++grabs;
    }
    QCOMPARE(int(result), int(grabResult::lost));
    QVERIFY(calls.clockMs - lostAt >= captureRecovery::kGiveUpAfterMs);
    QVERIFY(calls.clockMs - lostAt < captureRecovery::kGiveUpAfterMs + 2000);
    QCOMPARE(frame, std::vector<uint8_t>(2 * 2 * 4, 0x42)); // never touched
    QVERIFY(session.takeGaps().empty());
}

void TestDuplicationLogic::newSizeIsFittedIn()
{
    // The desktop comes back at half the size: the recording keeps its own
    // size and the new picture fills it, doubled.
    scriptedCalls calls;
    calls.openMode = mode(4, 2);
    calls.frames = { failure(dxgi::accessLost) };
    calls.reopens = { { dxgi::ok, mode(2, 1) } };
    duplicationSession session(calls);
    QCOMPARE(int(session.open()), int(openResult::opened));
    std::vector<uint8_t> frame(4 * 2 * 4);
    QCOMPARE(int(session.grab(frame.data(), frame.size(), 500, false)), int(grabResult::noChange));
    calls.frames = { frameOf(2, 1, 5) };
    grabResult result = grabResult::noChange;
    for (int i = 0; i < 20 && result == grabResult::noChange; ++i)
        result = session.grab(frame.data(), frame.size(), 500, false);
    QCOMPARE(int(result), int(grabResult::newFrame));
    QCOMPARE(session.width(), 4);
    QCOMPARE(session.height(), 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            QCOMPARE(pixel(frame, 4, x, y), 0xFF050000u | uint32_t(x / 2));
}

void TestDuplicationLogic::rotatedOutputUprightWithPointer()
{
    // A display turned 90 degrees: the panel image 2x3 becomes the upright
    // 3x2 desktop, and the pointer lands where the upright desktop has it.
    scriptedCalls calls;
    calls.openMode = mode(3, 2, displayRotation::rotate90);
    scriptedCalls::frameAnswer f = frameOf(2, 3, 0);
    f.pointer.lastMouseUpdateTime = 1;
    f.pointer.visible = true;
    f.pointer.x = 2;
    f.pointer.y = 0;
    f.pointer.shapeBytes = 4;
    calls.frames = { f };
    calls.shape.type = pointerShapeType::color;
    calls.shape.width = calls.shape.height = 1;
    calls.shape.pitchBytes = 4;
    const uint32_t red = 0xFFFF0000u;
    calls.shape.bytes.resize(4);
    memcpy(calls.shape.bytes.data(), &red, 4);
    duplicationSession session(calls);
    QCOMPARE(int(session.open()), int(openResult::opened));
    QCOMPARE(session.width(), 3);
    std::vector<uint8_t> frame(3 * 2 * 4);
    QCOMPARE(int(session.grab(frame.data(), frame.size(), 500, true)), int(grabResult::newFrame));
    // Upright (x, y) from panel (y, 2 - x); the pointer at upright (2, 0).
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            const uint32_t want = (x == 2 && y == 0) ? red : 0xFF000000u | uint32_t(2 - x) << 8 | uint32_t(y);
            QCOMPARE(pixel(frame, 3, x, y), want);
        }
    }
}

void TestDuplicationLogic::unexpectedFailureIsLogged()
{
    scriptedCalls calls;
    calls.openMode = mode(2, 2);
    calls.frames = { failure(dxgi::invalidCall) };
    duplicationSession session(calls);
    QCOMPARE(int(session.open()), int(openResult::opened));
    std::vector<uint8_t> frame(2 * 2 * 4);
    QCOMPARE(int(session.grab(frame.data(), frame.size(), 500, false)), int(grabResult::failed));
    QCOMPARE(lines.size(), size_t(1));
    QCOMPARE(QString::fromStdString(lines[0]),
        QString("Failed to acquire next frame in DUPLICATIONMANAGER with 0x887A0001."));
    // A buffer too small for the recording is refused.
    QCOMPARE(int(session.grab(frame.data(), 4, 500, false)), int(grabResult::unsupported));
}

QTEST_GUILESS_MAIN(TestDuplicationLogic)
#include "test_duplicationLogic.moc"
