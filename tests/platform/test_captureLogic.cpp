// The logic of the screen sources that does not need a screen: which
// duplication results are expected and what the log says, the pointer drawn
// into a frame, the tight copy of a pitched picture, the pointer bookkeeping,
// and the loader's choice and fall-back.
#include "platform/captureRecovery.h"
#include "platform/dxgiResult.h"
#include "platform/monitorChoice.h"
#include "platform/platformLog.h"
#include "platform/pointerOverlay.h"
#include "platform/screenSource.h"

#include <QtTest>
#include <tuple>
#include <vector>

using namespace platform;

// Test data columns store their cells as meta-types, so a type Qt does not register itself must be
// declared before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(std::vector<uint8_t>)
using Changes = std::vector<std::tuple<int, int, uint32_t>>;
// The macro takes one argument, and the commas in the tuple's template list would split it; the
// alias hides them. A tuple holds x, y and the pixel expected there.
Q_DECLARE_METATYPE(Changes)

namespace {

// Alpha 0xFF, red 0x33, green 0x66, blue 0x99: the channels all differ, so a result computed from
// the wrong one does not match by chance.
const uint32_t kBackground = 0xFF336699u;
const uint32_t kGuard = 0xDEADBEEFu;

// A BGRA frame with a guard word on each side, so a write past it shows.
struct frame
{
    // An 8 by 6 frame takes 50 words: the pixels are words 1 to 48, the guards words 0 and 49. The
    // rows lie tight, without padding.
    frame(int w, int h)
        : width(w)
        , height(h)
        , words(static_cast<size_t>(w) * h + 2, kBackground)
    {
        words.front() = kGuard;
        words.back() = kGuard;
    }
    // Skips the front guard, so the code under test sees pixel (0,0) first. The pointer holds only
    // while the vector is not resized.
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(words.data() + 1); }
    // Does not check its range. In a frame 8 wide, (3,1) is word 1 + 8 + 3 = 12.
    uint32_t at(int x, int y) const { return words[1 + static_cast<size_t>(y) * width + x]; }
    // Sees only writes that touch the word next to the pixels. A write that strays into another
    // row stays inside the buffer, so the tests compare the pixels as well.
    bool guardsIntact() const { return words.front() == kGuard && words.back() == kGuard; }
    int width;
    int height;
    std::vector<uint32_t> words;
};

// Copies the words as they lie in memory. On a little-endian machine 0xFFFF0000 becomes the bytes
// 00 00 FF FF, that is blue, green, red, alpha, the order of the frame.
std::vector<uint8_t> colourShape(const std::vector<uint32_t> &pixels)
{
    std::vector<uint8_t> bytes(pixels.size() * 4);
    memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

// Captures the platform log for one test.
struct logCapture
{
    // The sink keeps a pointer to this object, so the object must stay where it was built for as
    // long as the sink is set.
    logCapture()
    {
        setLogSink([this](const std::string &line) { lines.push_back(line); });
    }
    // A failed QCOMPARE returns from the test function at once; the destructor runs on that path
    // too, so no later line reaches a dead object.
    ~logCapture() { setLogSink(nullptr); }
    std::vector<std::string> lines;
};

// A source whose open answers as told; it records the index it was given.
class scriptedSource : public screenSource
{
public:
    // The name and the list are borrowed, not copied: both must outlive the source.
    scriptedSource(const char *name, openResult answer, std::vector<std::string> *opened)
        : m_name(name)
        , m_answer(answer)
        , m_opened(opened)
    {
    }
    const char *name() const override { return m_name; }
    // Records before it answers, so an attempt that fails is listed too. Index 0 on the source
    // named "duplication" gives "duplication:0".
    openResult open(uint32_t index) override
    {
        m_opened->push_back(std::string(m_name) + ":" + std::to_string(index));
        return m_answer;
    }
    int32_t width() const override { return 4; }
    int32_t height() const override { return 2; }
    grabResult grab(uint8_t *, size_t, uint32_t, bool) override { return grabResult::noChange; }
    const pointerState &pointer() const override { return m_pointer; }

private:
    const char *m_name;
    openResult m_answer;
    std::vector<std::string> *m_opened;
    pointerState m_pointer;
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the same name then runs once for each row. The tests share no members, but the
// log sink is global, so a test that sets it also takes it away.
class TestCaptureLogic : public QObject
{
    Q_OBJECT

private slots:
    void classifyFailure_data();
    void classifyFailure();
    void reportFailureLogsOnlyTheUnexpected();
    void drawPointer_data();
    void drawPointer();
    void brokenShapesAreNotDrawn();
    void copyFrameRows_data();
    void copyFrameRows();
    void pointerTracker();
    void sourceOrder_data();
    void sourceOrder();
    void loaderFallsBack();
    void nullSource();
    void recoveryKeepsThePictureUntilTheLimit();
    void recoveryRetriesWithBackoff();
    void primaryMonitor_data();
    void primaryMonitor();
    void outputOfMonitor();
};

// Code 1 stands for an expected failure and goes with an empty line; code 2 stands for an
// unexpected one and goes with the text to log. The results and the list travel as int and are
// cast back in the test.
void TestCaptureLogic::classifyFailure_data()
{
    QTest::addColumn<bool>("deviceAsked");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("hr");
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");

    using L = dxgi::expectedList;
    QTest::newRow("unexpected: upper-case hex, full stop")
        << false << 0 << dxgi::invalidCall << int(L::none) << 2 << "Test failure with 0x887A0001.";
    // The list for creating a duplication is in force here, but this result is not on it, so it
    // still counts as unexpected.
    QTest::newRow("Wine's E_NOTIMPL on duplication")
        << true << 0 << dxgi::notImplemented << int(L::createDuplication) << 2
        << "Test failure with 0x80004001.";
    // With this list an invalid call alone would be unexpected; only the device's own reason turns
    // the verdict into 1.
    QTest::newRow("device reset counts as removed")
        << true << dxgi::deviceReset << dxgi::invalidCall << int(L::frameInfo) << 1 << "";
    QTest::newRow("out of memory counts as removed")
        << true << dxgi::outOfMemory << dxgi::fail << int(L::createDuplication) << 1 << "";
    // Access lost is expected in this list, yet the verdict is 2: the device's reason takes its
    // place before the list is consulted, and the line prints the reason, not the first result.
    QTest::newRow("another removed reason replaces the code")
        << true << int(0x887A0020u) << dxgi::accessLost << int(L::frameInfo) << 2
        << "Test failure with 0x887A0020.";
    // The same reason field as in the rows above, but without the flag it must have no effect: the
    // line shows the call's own result.
    QTest::newRow("reason ignored when the device was not asked")
        << false << dxgi::deviceRemoved << dxgi::invalidCall << int(L::frameInfo) << 2
        << "Test failure with 0x887A0001.";
    // Reason 0 means the device is still there, so the call's own result is judged against the
    // list.
    QTest::newRow("device fine, access lost expected")
        << true << 0 << dxgi::accessLost << int(L::frameInfo) << 1 << "";
    QTest::newRow("wait abandoned: a system transition")
        << false << 0 << dxgi::waitAbandoned << int(L::systemTransitions) << 1 << "";
    QTest::newRow("output not found") << true << 0 << dxgi::notFound << int(L::enumOutputs) << 1 << "";
    QTest::newRow("duplication refused")
        << false << 0 << dxgi::accessDenied << int(L::createDuplication) << 1 << "";
    QTest::newRow("session disconnected")
        << false << 0 << dxgi::sessionDisconnected << int(L::createDuplication) << 1 << "";
    // The list decides, not the result alone: access lost gives 1 under frameInfo and 2 here.
    QTest::newRow("expected elsewhere, not in this list")
        << false << 0 << dxgi::accessLost << int(L::enumOutputs) << 2 << "Test failure with 0x887A0026.";
    QTest::newRow("access lost is no duplication refusal")
        << false << 0 << dxgi::accessLost << int(L::createDuplication) << 2
        << "Test failure with 0x887A0026.";
    // A value of 1 is not a failure code, so no hex number and no full stop are added, but the
    // verdict is still 2.
    QTest::newRow("not negative: the message alone")
        << false << 0 << 1 << int(L::none) << 2 << "Test failure";
}

void TestCaptureLogic::classifyFailure()
{
    QFETCH(bool, deviceAsked);
    QFETCH(int, reason);
    QFETCH(int, hr);
    QFETCH(int, list);
    QFETCH(int, code);
    QFETCH(QString, line);
    const dxgi::failureVerdict verdict = dxgi::classifyFailure(
        "Test failure", hr, deviceAsked, reason, static_cast<dxgi::expectedList>(list));
    QCOMPARE(verdict.code, code);
    QCOMPARE(QString::fromStdString(verdict.logLine), line);
}

// Checks that the verdict's code is returned and its line reaches the sink only when there is one.
// Both calls use the same list, so the result alone makes the difference.
void TestCaptureLogic::reportFailureLogsOnlyTheUnexpected()
{
    logCapture log;
    QCOMPARE(dxgi::reportFailure("Failed to acquire next frame in DUPLICATIONMANAGER", dxgi::accessLost, true,
                 0, dxgi::expectedList::frameInfo),
        1);
    // Must be checked before the second call, which adds its line to the same list.
    QVERIFY(log.lines.empty());
    QCOMPARE(dxgi::reportFailure("Failed to release frame in DUPLICATIONMANAGER", dxgi::invalidCall, true, 0,
                 dxgi::expectedList::frameInfo),
        2);
    QCOMPARE(log.lines.size(), size_t(1));
    QCOMPARE(QString::fromStdString(log.lines[0]),
        QString("Failed to release frame in DUPLICATIONMANAGER with 0x887A0001."));
}

// The last column lists only the pixels that should differ from the background. The test checks
// all 48 pixels, so an empty list states that nothing at all was drawn. For a monochrome shape the
// height counts the AND and the XOR rows together.
void TestCaptureLogic::drawPointer_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<std::vector<uint8_t>>("shape");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<Changes>("changed");

    const int colour = int(pointerShapeType::color);
    const int masked = int(pointerShapeType::maskedColor);
    const int mono = int(pointerShapeType::monochrome);
    const int premultiplied = int(pointerShapeType::premultipliedColor);
    // Row by row: opaque blue, transparent, then opaque green, opaque red. Four different pixels
    // show which part of the shape survives the clipping.
    const std::vector<uint8_t> twoByTwo = colourShape({ 0xFF0000FFu, 0, 0xFF00FF00u, 0xFFFF0000u });

    // The transparent pixel falls on (4,1), which is therefore missing from the list.
    QTest::newRow("colour: zero pixels leave the frame")
        << colour << 2 << 2 << 8 << 3 << 1 << twoByTwo << true
        << Changes { { 3, 1, 0xFF0000FFu }, { 3, 2, 0xFF00FF00u }, { 4, 2, 0xFFFF0000u } };
    // Soft edges and shadows: straight alpha, 0xFF red at alpha 0x80 over the
    // screen (0x33, 0x66, 0x99) gives (255 * 128 + c * 127 + 127) / 255 per
    // colour, the screen's alpha kept; colour under alpha 0 is not drawn.
    QTest::newRow("colour: blended by its alpha")
        << colour << 2 << 1 << 8 << 2 << 2 << colourShape({ 0x80FF0000u, 0x00FFFFFFu }) << true
        << Changes { { 2, 2, 0xFF99334Cu } };
    QTest::newRow("hidden pointer draws nothing")
        << colour << 2 << 2 << 8 << 3 << 1 << twoByTwo << false << Changes {};
    // Column 8 is outside. Without clipping, the red pixel of the second row would land on (0,2),
    // still inside the buffer, where the guards would not notice it.
    QTest::newRow("clipped at the right edge: leftmost column only")
        << colour << 2 << 2 << 8 << 7 << 0 << twoByTwo << true
        << Changes { { 7, 0, 0xFF0000FFu }, { 7, 1, 0xFF00FF00u } };
    // Row 5 is the last. Without clipping, the green pixel would land at (0,6), exactly on the
    // rear guard word.
    QTest::newRow("clipped at the bottom edge: top row only")
        << colour << 2 << 2 << 8 << 0 << 5 << twoByTwo << true << Changes { { 0, 5, 0xFF0000FFu } };
    // Only the shape's pixel (1,1), the red one, falls inside, at (0,0). Skipping the hidden
    // pixels must move the reading position too, or the blue one would appear there.
    QTest::newRow("partly above and left: the visible part at its true place")
        << colour << 2 << 2 << 8 << -1 << -1 << twoByTwo << true << Changes { { 0, 0, 0xFFFF0000u } };
    // The position is one past the last column and one past the last row, the nearest place that
    // leaves nothing inside.
    QTest::newRow("wholly outside draws nothing")
        << colour << 2 << 2 << 8 << 8 << 6 << twoByTwo << true << Changes {};
    // The white words are padding. A reader that stepped by the width instead of the pitch would
    // draw white at (0,1).
    QTest::newRow("pitch wider than a row")
        << colour << 1 << 2 << 8 << 0 << 0
        << colourShape({ 0xFF111111u, 0xFFFFFFFFu, 0xFF222222u, 0xFFFFFFFFu }) << true
        << Changes { { 0, 0, 0xFF111111u }, { 0, 1, 0xFF222222u } };
    // Mask 0xFF with colour 0xFFFFFF inverts the screen; mask 0 replaces.
    QTest::newRow("masked colour: XOR where masked, replace elsewhere")
        << masked << 2 << 1 << 8 << 1 << 1 << colourShape({ 0xFFFFFFFFu, 0x00123456u }) << true
        << Changes { { 1, 1, (kBackground ^ 0xFFFFFFFFu) | 0xFF000000u }, { 2, 1, 0xFF123456u } };
    // One AND row over one XOR row; columns 0..3: AND 1100, XOR 1010, so
    // invert, keep, white, black.
    QTest::newRow("monochrome: AND then XOR, masks one below the other")
        << mono << 4 << 2 << 1 << 2 << 3 << std::vector<uint8_t> { 0xC0, 0xA0 } << true
        << Changes { { 2, 3, kBackground ^ 0x00FFFFFFu }, { 4, 3, 0xFF000000u ^ 0x00FFFFFFu },
               { 5, 3, 0xFF000000u } };
    // Height 4 means two rows; clipped to the first row at the bottom, the
    // XOR mask is still read from row 2.
    QTest::newRow("monochrome clipped at the bottom reads XOR rows after all AND rows")
        << mono << 1 << 4 << 1 << 0 << 5 << std::vector<uint8_t> { 0x00, 0x00, 0x80, 0x00 } << true
        << Changes { { 0, 5, 0xFF000000u ^ 0x00FFFFFFu } };
    // The X pointer's soft edges: opaque red, transparent, grey 0x40 at half
    // alpha (0x40 + screen * 127 / 255, the screen's alpha kept), opaque blue.
    const std::vector<uint8_t> soft = colourShape({ 0xFFFF0000u, 0, 0x80404040u, 0xFF0000FFu });
    // The grey pixel lands on (1,2). Its colour is already multiplied by alpha, so only the screen
    // is scaled: 64 + 51 * 127 / 255 gives 89 (0x59), 64 + 102 * 127 / 255 gives 115 (0x73) and 64
    // + 153 * 127 / 255 gives 140 (0x8C), each rounded to the nearest.
    QTest::newRow("premultiplied colour: blended by its alpha")
        << premultiplied << 2 << 2 << 8 << 1 << 1 << soft << true
        << Changes { { 1, 1, 0xFFFF0000u }, { 1, 2, 0xFF59738Cu }, { 2, 2, 0xFF0000FFu } };
    // Only the shape's last pixel, the opaque blue one, is left, at (0,0); the blending path has
    // to clip like the others.
    QTest::newRow("premultiplied colour, clipped above and left")
        << premultiplied << 2 << 2 << 8 << -1 << -1 << soft << true << Changes { { 0, 0, 0xFF0000FFu } };
    // Rows of two bytes with padding (pitch 3): column 9 reads bit 0x40 of
    // byte 1; clipped left, only columns 8 and 9 are inside.
    QTest::newRow("monochrome, two bytes a row, clipped left")
        << mono << 10 << 2 << 3 << -8 << 0 << std::vector<uint8_t> { 0xFF, 0x00, 0x77, 0x00, 0x40, 0x00 }
        << true << Changes { { 0, 0, 0xFF000000u }, { 1, 0, 0xFFFFFFFFu } };
    // Mask set with colour 0: the screen stays; mask clear with colour 0: black.
    QTest::newRow("masked colour: zero colours")
        << masked << 2 << 1 << 8 << 4 << 4 << colourShape({ 0xFF000000u, 0x00000000u }) << true
        << Changes { { 5, 4, 0xFF000000u } };
    // The same shape is drawn when its type is colour, so only the type can keep the frame
    // unchanged here.
    QTest::newRow("unknown type draws nothing")
        << 3 << 2 << 2 << 8 << 0 << 0 << twoByTwo << true << Changes {};
}

void TestCaptureLogic::drawPointer()
{
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, pitch);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(std::vector<uint8_t>, shape);
    QFETCH(bool, visible);
    QFETCH(Changes, changed);

    // The rows' coordinates rely on this size: column 7 and row 5 are the last ones inside.
    frame f(8, 6);
    pointerState pointer;
    pointer.visible = visible;
    pointer.x = x;
    pointer.y = y;
    pointer.shape.type = static_cast<pointerShapeType>(type);
    pointer.shape.width = width;
    pointer.shape.height = height;
    pointer.shape.pitchBytes = pitch;
    pointer.shape.bytes = shape;
    drawPointerShape(f.bytes(), f.width, f.height, pointer);

    for (int py = 0; py < f.height; ++py) {
        for (int px = 0; px < f.width; ++px) {
            // A pixel that no entry names must still hold the background, so stray drawing fails
            // the row as surely as missing drawing.
            uint32_t want = kBackground;
            for (const auto &c : changed) {
                if (std::get<0>(c) == px && std::get<1>(c) == py)
                    want = std::get<2>(c);
            }
            // Reports the position and both values as eight hex digits, which a plain comparison
            // of the numbers would not show. The first mismatch ends this row.
            QVERIFY2(f.at(px, py) == want,
                qPrintable(QString("pixel (%1,%2) is %3, expected %4")
                               .arg(px)
                               .arg(py)
                               .arg(f.at(px, py), 8, 16, QChar('0'))
                               .arg(want, 8, 16, QChar('0'))));
        }
    }
    QVERIFY(f.guardsIntact());
}

void TestCaptureLogic::brokenShapesAreNotDrawn()
{
    // Shapes whose stated size their bytes do not cover, as a faulty or
    // hostile record would state them: nothing is read past the bytes.
    struct
    {
        const char *what;
        pointerShapeType type;
        // The first shape needs 16 bytes a row but has a pitch of 8; the second needs 9 * 8 = 72
        // bytes and has 16; the third needs 8 + 8 mask rows or, as its height counts both masks, 8
        // bytes, and has 4. The last has bytes enough, but no columns.
        uint32_t width, height, pitch;
        size_t bytes;
    } cases[] = {
        { "pitch shorter than a row", pointerShapeType::color, 4, 1, 8, 64 },
        { "rows beyond the bytes", pointerShapeType::color, 2, 9, 8, 16 },
        { "monochrome masks beyond the bytes", pointerShapeType::monochrome, 8, 8, 1, 4 },
        { "no bytes", pointerShapeType::color, 2, 2, 8, 0 },
        { "zero width", pointerShapeType::color, 0, 2, 8, 16 },
    };
    for (const auto &c : cases) {
        // A fresh frame for each case, so that drawing in one cannot be blamed on the next.
        frame f(8, 6);
        pointerState pointer;
        pointer.visible = true;
        pointer.shape.type = c.type;
        pointer.shape.width = c.width;
        pointer.shape.height = c.height;
        pointer.shape.pitchBytes = c.pitch;
        // Bytes of 0xFF make opaque white in a colour shape and an inverted screen in a monochrome
        // one. Both differ from the background, so drawing even one pixel shows.
        pointer.shape.bytes.assign(c.bytes, 0xFF);
        drawPointerShape(f.bytes(), f.width, f.height, pointer);
        for (int i = 0; i < f.width * f.height; ++i)
            QVERIFY2(f.at(i % f.width, i / f.width) == kBackground, c.what);
        QVERIFY2(f.guardsIntact(), c.what);
    }
}

// The expected part is the smallest of what each side allows: rows are min(srcHeight, 3), columns
// min(srcWidth, 5, pitch / 4).
void TestCaptureLogic::copyFrameRows_data()
{
    QTest::addColumn<int>("srcWidth");
    QTest::addColumn<int>("srcHeight");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<int>("rowsCopied");
    QTest::addColumn<int>("colsCopied");

    // A 5-pixel wide destination, like 1366 pixels whose pitch is padded.
    QTest::newRow("pitch wider than the row") << 5 << 3 << 32 << 3 << 5;
    QTest::newRow("tight pitch") << 5 << 3 << 20 << 3 << 5;
    QTest::newRow("source narrower: only its columns") << 3 << 3 << 12 << 3 << 3;
    QTest::newRow("source shorter: only its rows") << 5 << 2 << 20 << 2 << 5;
    // A source row has 28 bytes and a destination row 20; copying whole source rows would spill
    // into the next row of the frame.
    QTest::newRow("source larger: the destination's part") << 7 << 4 << 28 << 3 << 5;
    // Eight bytes hold two pixels, so two columns are copied. The source has 24 bytes in all; five
    // columns of the last row would read up to byte 36.
    QTest::newRow("pitch shorter than the width: never read past a row") << 5 << 3 << 8 << 3 << 2;
}

void TestCaptureLogic::copyFrameRows()
{
    QFETCH(int, srcWidth);
    QFETCH(int, srcHeight);
    QFETCH(int, pitch);
    QFETCH(int, rowsCopied);
    QFETCH(int, colsCopied);

    // The largest source here has 112 bytes, so the counting values never wrap round and each
    // pixel differs from the others: a copy from a wrong offset shows.
    std::vector<uint8_t> source(static_cast<size_t>(pitch) * srcHeight);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i);
    frame f(5, 3);
    // The qualifier is needed because the test slot of the same name hides the function.
    platform::copyFrameRows(f.bytes(), f.width, f.height, source.data(), srcWidth, srcHeight, pitch);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            // Pixels the source does not cover must keep what the frame held before; they are not
            // cleared.
            uint32_t want = kBackground;
            if (y < rowsCopied && x < colsCopied)
                memcpy(&want, &source[static_cast<size_t>(y) * pitch + x * 4], 4);
            QCOMPARE(f.at(x, y), want);
        }
    }
    QVERIFY(f.guardsIntact());
}

void TestCaptureLogic::pointerTracker()
{
    platform::pointerTracker tracker;
    int fetches = 0;
    uint32_t lastBufferBytes = 0;
    bool fetchFails = false;
    // Stands in for the call that reads a shape. It fills the whole buffer it is given and
    // describes 2 by 2 pixels at pitch 8, which is 16 bytes however many were announced.
    auto fetch = [&](uint8_t *buffer, uint32_t bytes, pointerShape &info) {
        ++fetches;
        lastBufferBytes = bytes;
        // Fails before it touches the buffer or the description, so what the tracker holds
        // afterwards is its own doing.
        if (fetchFails)
            return false;
        memset(buffer, 0xAB, bytes);
        info.type = pointerShapeType::color;
        info.width = 2;
        info.height = 2;
        info.pitchBytes = 8;
        info.hotSpotX = 1;
        return true;
    };

    // No mouse update: nothing changes, nothing is fetched.
    QCOMPARE(tracker.update({ 0, 5, 6, true, 16 }, fetch), 0);
    QCOMPARE(fetches, 0);
    QVERIFY(!tracker.state().visible);

    // Moved, with a new shape of 64 bytes.
    QCOMPARE(tracker.update({ 100, 5, 6, true, 64 }, fetch), 0);
    QCOMPARE(fetches, 1);
    QCOMPARE(tracker.state().x, 5);
    QCOMPARE(tracker.state().y, 6);
    QVERIFY(tracker.state().visible);
    QCOMPARE(tracker.state().shape.type, pointerShapeType::color);
    QCOMPARE(tracker.state().shape.hotSpotX, 1);
    // The size follows the 64 bytes announced, not the 2 * 8 that the description would give.
    QCOMPARE(tracker.state().shape.bytes.size(), size_t(64));

    // Moved without a new shape: the shape stays.
    QCOMPARE(tracker.update({ 200, 9, 1, false, 0 }, fetch), 0);
    QCOMPARE(fetches, 1);
    QCOMPARE(tracker.state().x, 9);
    QVERIFY(!tracker.state().visible);
    QCOMPARE(tracker.state().shape.type, pointerShapeType::color);

    // A smaller shape reuses the larger buffer: it only grows.
    QCOMPARE(tracker.update({ 300, 9, 1, true, 16 }, fetch), 0);
    // Only 16 bytes were announced, but the fetch is offered the 64 that the buffer already has.
    QCOMPARE(lastBufferBytes, 64u);

    // A failed fetch forgets the shape until the next change.
    fetchFails = true;
    // The failure is returned as 1, yet the new position is kept: x is 2 afterwards. Only the
    // shape is dropped, so an outdated pointer picture is not drawn.
    QCOMPARE(tracker.update({ 400, 2, 2, true, 32 }, fetch), 1);
    QCOMPARE(tracker.state().shape.type, pointerShapeType::none);
    QVERIFY(tracker.state().shape.bytes.empty());
    QCOMPARE(tracker.state().x, 2);
    fetchFails = false;
    QCOMPARE(tracker.update({ 500, 2, 2, true, 32 }, fetch), 0);
    QCOMPARE(tracker.state().shape.type, pointerShapeType::color);
}

void TestCaptureLogic::sourceOrder_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("warns");
    // A null QByteArray and an empty one are different values: the test passes the first as a null
    // pointer and the second as an empty string, and both give the default order.
    QTest::newRow("unset") << QByteArray() << "duplication,fallback" << false;
    QTest::newRow("empty") << QByteArray("") << "duplication,fallback" << false;
    QTest::newRow("auto") << QByteArray("auto") << "duplication,fallback" << false;
    QTest::newRow("duplication only") << QByteArray("duplication") << "duplication" << false;
    QTest::newRow("fallback") << QByteArray("fallback") << "fallback" << false;
    QTest::newRow("gdi names the fallback") << QByteArray("gdi") << "fallback" << false;
    QTest::newRow("null") << QByteArray("null") << "null" << false;
    // A value that is not recognised must not leave the program without a source: the default
    // order stays and the warning is filled.
    QTest::newRow("unknown keeps the rule and says so")
        << QByteArray("DXGI") << "duplication,fallback" << true;
}

void TestCaptureLogic::sourceOrder()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, order);
    QFETCH(bool, warns);
    std::string warning;
    const std::vector<sourceKind> kinds
        = screenSourceOrder(value.isNull() ? nullptr : value.constData(), &warning);
    QStringList names;
    // Every kind other than the first two is written as "null", so a new kind would need its own
    // name here.
    for (sourceKind k : kinds)
        names << (k == sourceKind::duplication ? "duplication"
                : k == sourceKind::fallback    ? "fallback"
                                               : "null");
    QCOMPARE(names.join(','), order);
    // Checks both directions: recognised values must leave the warning empty.
    QCOMPARE(!warning.empty(), warns);
    if (warns)
        QVERIFY(warning.find("PELMAR_SCREEN_SOURCE") != std::string::npos);
}

void TestCaptureLogic::loaderFallsBack()
{
    struct
    {
        const char *what;
        openResult duplication;
        // When false, the factory returns no source for the fallback, and the loader must get past
        // that without opening anything.
        bool fallbackExists;
        openResult fallback;
        const char *chosen; // nullptr: none
        const char *opened;
    } cases[] = {
        { "duplication opens", openResult::opened, true, openResult::opened, "duplication", "duplication:0" },
        { "expected failure falls back", openResult::expectedFailure, true, openResult::opened, "fallback",
            "duplication:0 fallback:1" },
        { "unexpected failure falls back", openResult::unexpectedFailure, true, openResult::opened,
            "fallback", "duplication:0 fallback:1" },
        { "a platform without the fallback", openResult::expectedFailure, false, openResult::opened, nullptr,
            "duplication:0" },
        { "nothing opens", openResult::unexpectedFailure, true, openResult::unexpectedFailure, nullptr,
            "duplication:0 fallback:1" },
    };
    for (const auto &c : cases) {
        // Declared before the result, so it is destroyed after it: the sources keep a pointer to
        // this list.
        std::vector<std::string> opened;
        auto factory = [&](sourceKind kind) -> std::unique_ptr<screenSource> {
            if (kind == sourceKind::duplication)
                return std::make_unique<scriptedSource>("duplication", c.duplication, &opened);
            if (kind == sourceKind::fallback && c.fallbackExists)
                return std::make_unique<scriptedSource>("fallback", c.fallback, &opened);
            return nullptr;
        };
        // A null setting gives duplication, then fallback. The recorded indexes differ:
        // duplication is opened with 0 and the fallback with 1.
        const openedSource result = openScreenSource(screenSourceOrder(nullptr), factory);
        std::string log;
        for (const std::string &o : opened)
            log += (log.empty() ? "" : " ") + o;
        // Compares the attempts in order, so it also shows that the fallback is left alone once
        // duplication has opened. After a failure of either kind the text is "duplication:0
        // fallback:1".
        QVERIFY2(log == c.opened, c.what);
        if (c.chosen) {
            QVERIFY2(result.source && std::string(result.source->name()) == c.chosen, c.what);
        } else {
            QVERIFY2(!result.source, c.what);
        }
    }
}

void TestCaptureLogic::nullSource()
{
    std::unique_ptr<screenSource> source = createNullScreenSource(64, 32);
    // Far smaller than a 64 by 32 picture, which would take 8192 bytes: the null source must
    // answer without writing one.
    uint8_t pixel[4] = { 1, 2, 3, 4 };
    // Before open the source has no size, although the size was given on creation, and a grab is
    // refused instead of reported as unchanged.
    QCOMPARE(source->grab(pixel, sizeof pixel, 10, true), grabResult::unsupported);
    QCOMPARE(source->width(), 0);
    QCOMPARE(source->open(0), openResult::opened);
    QCOMPARE(source->width(), 64);
    QCOMPARE(source->height(), 32);
    QCOMPARE(source->grab(pixel, sizeof pixel, 10, true), grabResult::noChange);
    QCOMPARE(pixel[0], uint8_t(1));
    QCOMPARE(QByteArray(source->name()), QByteArray("null"));
}

void TestCaptureLogic::recoveryKeepsThePictureUntilTheLimit()
{
    std::vector<std::string> lines;
    setLogSink([&lines](const std::string &line) { lines.push_back(line); });
    // The limit is 30000 ms. The times are passed in by the caller, so the test needs no real
    // waiting.
    captureRecovery recovery(30000);
    QCOMPARE(int(recovery.whileAway(500)), int(grabResult::noChange)); // nothing lost yet
    recovery.lost(1000, "access lost");
    recovery.lost(2000, "again"); // already away: the gap starts at the first
    QVERIFY(recovery.recovering());
    // The last time is 29999 ms after the loss at 1000, one short of the limit.
    for (uint64_t at : { 1000u, 15000u, 30999u })
        QCOMPARE(int(recovery.whileAway(at)), int(grabResult::noChange));
    QVERIFY(recovery.takeGaps().empty()); // not over yet
    // Counted from the first loss: 5000 - 1000 = 4000. The second call to lost, at 2000, neither
    // moves the start nor adds a log line.
    QCOMPARE(recovery.recovered(5000), uint64_t(4000));
    QVERIFY(!recovery.recovering());
    const std::vector<captureGap> gaps = recovery.takeGaps();
    QCOMPARE(gaps.size(), size_t(1));
    QCOMPARE(gaps[0].startMs, uint64_t(1000));
    QCOMPARE(gaps[0].lengthMs, uint64_t(4000));
    // Taking the gaps empties the list, so each gap is handed out once.
    QVERIFY(recovery.takeGaps().empty());
    QCOMPARE(recovery.recovered(6000), uint64_t(0)); // nothing was away

    // Away past the limit: lost, logged once.
    recovery.lost(10000, "access denied");
    // From 10000 on, 39999 is 29999 ms away and still keeps the picture; 40000 is exactly 30000 ms
    // away and already counts as lost.
    QCOMPARE(int(recovery.whileAway(39999)), int(grabResult::noChange));
    QCOMPARE(int(recovery.whileAway(40000)), int(grabResult::lost));
    QCOMPARE(int(recovery.whileAway(41000)), int(grabResult::lost));
    setLogSink(nullptr);
    // The four lines are the first loss, the resumption, the second loss and the limit. The
    // repeated loss, the recovery with nothing away and the second answer past the limit add none.
    QCOMPARE(lines.size(), size_t(4));
    QVERIFY(QString::fromStdString(lines[0]).contains("access lost"));
    QVERIFY(QString::fromStdString(lines[1]).contains("resumed after 4000 ms"));
    QVERIFY(QString::fromStdString(lines[2]).contains("access denied"));
    QVERIFY(QString::fromStdString(lines[3]).contains("30000 ms"));
}

void TestCaptureLogic::recoveryRetriesWithBackoff()
{
    // Swallows the lines; this test looks only at the times.
    setLogSink([](const std::string &) {});
    captureRecovery recovery;
    QVERIFY(!recovery.retryDue(0)); // nothing to retry
    recovery.lost(1000, "access lost");
    QVERIFY(recovery.retryDue(1000)); // the first attempt at once
    // Each failed attempt doubles the wait, from 50 ms up to a second.
    uint64_t now = 1000;
    // Failures at 1000, 1050, 1150, 1350, 1750, 2550 and 3550 make the next attempts due at 1050,
    // 1150, 1350, 1750, 2550, 3550 and 4550. Doubling 800 would give 1600, so the cap of 1000
    // applies from there on.
    const uint64_t waits[] = { 50, 100, 200, 400, 800, 1000, 1000 };
    for (uint64_t wait : waits) {
        recovery.retryFailed(now);
        QVERIFY(!recovery.retryDue(now + wait - 1));
        QVERIFY(recovery.retryDue(now + wait));
        // The next attempt fails at the very moment it fell due, as each wait is measured from the
        // failure before it.
        now += wait;
    }
    recovery.recovered(now);
    // A new loss starts the waits over.
    recovery.lost(now + 10, "again");
    recovery.retryFailed(now + 10);
    // The loss and its failed attempt are at now + 10, so the retry is due 50 ms later. Had the
    // old wait remained, it would be due only at now + 1010.
    QVERIFY(recovery.retryDue(now + 60));
    setLogSink(nullptr);
}

void TestCaptureLogic::primaryMonitor_data()
{
    QTest::addColumn<QString>("primary"); // one letter a monitor: p primary, - not
    QTest::addColumn<int>("preferred");
    QTest::addColumn<int>("chosen");
    QTest::newRow("one monitor") << "p" << 1 << 0;
    QTest::newRow("primary listed second") << "-p" << 1 << 1;
    // The flag wins over the preferred index 1, which names the monitor that is not primary.
    QTest::newRow("primary listed first, never the other") << "p-" << 1 << 0;
    QTest::newRow("primary third of three") << "--p" << 1 << 2;
    QTest::newRow("none says primary: the preferred") << "--" << 1 << 1;
    // Index 1 does not exist in a list of one, so the choice falls back to 0 and stays within the
    // list.
    QTest::newRow("none says primary, too few: the first") << "-" << 1 << 0;
}

void TestCaptureLogic::primaryMonitor()
{
    QFETCH(QString, primary);
    QFETCH(int, preferred);
    QFETCH(int, chosen);
    std::vector<bool> flags;
    for (const QChar c : primary)
        flags.push_back(c == 'p');
    QCOMPARE(int(choosePrimaryMonitor(flags, size_t(preferred))), chosen);
}

void TestCaptureLogic::outputOfMonitor()
{
    // A hybrid-GPU laptop: the integrated adapter drives the panel, the
    // discrete one the external screen; the primary is the external one.
    const std::vector<displayOutput> outputs = {
        { 0, 0, 0x1001, true }, // integrated, the panel
        { 1, 0, 0x2002, false }, // discrete, a detached output
        { 1, 1, 0x3003, true }, // discrete, the external screen
        { 2, 0, 0x3003, true }, // a second listing of it (a mirror): the first wins
    };
    // The outputs above give the adapter, the output on it, the monitor and whether it is
    // attached. Monitor 0x3003 fits two of them, and the answer must be adapter 1, output 1, the
    // earlier one.
    struct
    {
        uintptr_t monitor;
        bool found;
        uint32_t adapter;
        uint32_t output;
    } cases[] = {
        { 0x3003, true, 1, 1 },
        { 0x1001, true, 0, 0 },
        { 0x2002, false, 0, 0 }, // only on a detached output
        { 0x4004, false, 0, 0 },
        { 0, false, 0, 0 },
    };
    for (const auto &c : cases) {
        const outputChoice choice = findOutputOfMonitor(outputs, c.monitor);
        QCOMPARE(choice.found, c.found);
        // Without a match the two indexes are not looked at, so the zeros in those cases are only
        // placeholders.
        if (c.found) {
            QCOMPARE(choice.adapter, c.adapter);
            QCOMPARE(choice.output, c.output);
        }
    }
}

// Creates an application object without a GUI, so these tests also run where there is no display.
QTEST_GUILESS_MAIN(TestCaptureLogic)
#include "test_captureLogic.moc"
