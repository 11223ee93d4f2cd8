// The duplication manager without a display: pointer overlay, failure
// classification, opening and frame taking over the scripted backend.
#include "capture/duplicationManager.h"
#include "scriptedBackend.h"
#include "logCapture.h"

#include <QtTest>
#include <cstring>
#include <vector>

namespace {

const uint32_t kBackground = 0xFF112233u; // bytes 33 22 11 FF: blue 0x33, green 0x22, red 0x11

struct Frame
{
    int32_t width;
    int32_t height;
    std::vector<uint8_t> bytes; // followed by a guard zone that must stay untouched

    Frame(int32_t w, int32_t h, uint32_t fill = kBackground)
        : width(w)
        , height(h)
        , bytes(static_cast<size_t>(w) * h * 4 + 64, 0xA5)
    {
        for (int32_t i = 0; i < w * h; ++i)
            memcpy(&bytes[static_cast<size_t>(i) * 4], &fill, 4);
    }
    uint32_t at(int x, int y) const
    {
        uint32_t v;
        memcpy(&v, &bytes[(static_cast<size_t>(y) * width + x) * 4], 4);
        return v;
    }
    void set(int x, int y, uint32_t v) { memcpy(&bytes[(static_cast<size_t>(y) * width + x) * 4], &v, 4); }
    bool guardIntact() const
    {
        for (size_t i = static_cast<size_t>(width) * height * 4; i < bytes.size(); ++i)
            if (bytes[i] != 0xA5)
                return false;
        return true;
    }
};

std::vector<uint8_t> pixels32(std::initializer_list<uint32_t> values, size_t perRow = 0, uint32_t pitch = 0)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    for (uint32_t v : values) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&v);
        out.insert(out.end(), p, p + 4);
        if (perRow && ++i % perRow == 0)
            out.resize(out.size() + (pitch - perRow * 4), 0);
    }
    return out;
}

CURSOR_STATE makePointer(uint32_t type, uint32_t width, uint32_t height, uint32_t pitch, int x, int y,
    const std::vector<uint8_t> &shape, bool visible = true)
{
    CURSOR_STATE s;
    s.ShapeInfo.Type = type;
    s.ShapeInfo.Width = width;
    s.ShapeInfo.Height = height;
    s.ShapeInfo.Pitch = pitch;
    s.Position = { x, y };
    s.Visible = visible;
    s.BufferSize = static_cast<uint32_t>(shape.size());
    s.PtrShapeBuffer.reset(new uint8_t[shape.size() ? shape.size() : 1]);
    if (!shape.empty())
        memcpy(s.PtrShapeBuffer.get(), shape.data(), shape.size());
    return s;
}

using Expected = std::vector<std::tuple<int, int, uint32_t>>;

// Scripted backend whose removed reason the test sets directly.
class ReasonDevice : public scriptedBackend
{
public:
    ReasonDevice()
        : scriptedBackend(4, 4)
    {
    }
    HRESULT reason = S_OK;
    HRESULT getDeviceRemovedReason() override { return reason; }
};

} // namespace

Q_DECLARE_METATYPE(std::vector<uint8_t>)
Q_DECLARE_METATYPE(Expected)

class TestDuplication : public QObject
{
    Q_OBJECT
private slots:
    void drawPointer_data();
    void drawPointer();
    void reportFailure_data();
    void reportFailure();
    void openOutput_data();
    void openOutput();
    void copyHonoursRowPitch();
    void timeoutKeepsBufferAndDrawsNothing();
    void accessLostAndUnexpectedFailures();
    void pointerOnlyChangeRedrawsAtNewPlace();
    void pointerShapesGrowShrinkAndFail();
    void imageOfAnotherSizeStaysInBuffer();
};

void TestDuplication::drawPointer_data()
{
    QTest::addColumn<uint32_t>("type");
    QTest::addColumn<uint32_t>("width");
    QTest::addColumn<uint32_t>("height");
    QTest::addColumn<uint32_t>("pitch");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<std::vector<uint8_t>>("shape");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<Expected>("changed"); // every pixel not listed keeps the background

    // AND rows F0 0F, XOR rows CC AA; 8 columns, 2 pointer rows (height 4).
    const std::vector<uint8_t> mono = { 0xF0, 0x0F, 0xCC, 0xAA };
    const uint32_t inverted = 0xFFEEDDCCu; // background XOR 00FFFFFF
    QTest::newRow("monochrome, clipped right")
        << 1u << 8u << 4u << 1u << 2 << 1 << mono << true
        << Expected { { 2, 1, inverted }, // AND 1, XOR 1
               { 3, 1, inverted }, { 6, 1, 0xFFFFFFFFu }, // AND 0, XOR 1
               { 7, 1, 0xFFFFFFFFu }, { 2, 2, 0xFFFFFFFFu }, // AND 0, XOR 1
               { 3, 2, 0xFF000000u }, // AND 0, XOR 0
               { 4, 2, 0xFFFFFFFFu }, { 5, 2, 0xFF000000u }, { 6, 2, inverted } }; // AND 1, XOR 1
    // Only pointer row 0 is inside; its XOR row is still row 2 of the shape.
    QTest::newRow("monochrome, clipped bottom")
        << 1u << 8u << 4u << 1u << 0 << 5 << mono << true
        << Expected { { 0, 5, inverted }, { 1, 5, inverted }, { 4, 5, 0xFFFFFFFFu }, { 5, 5, 0xFFFFFFFFu },
               { 6, 5, 0xFF000000u }, { 7, 5, 0xFF000000u } };
    // Two-byte rows with padding: column 9 reads bit 0x40 of byte 1.
    QTest::newRow("monochrome, wide pitch, clipped left")
        << 1u << 10u << 2u << 3u << -8 << 0 << std::vector<uint8_t> { 0xFF, 0x00, 0x77, 0x00, 0x40, 0x00 }
        << true << Expected { { 0, 0, 0xFF000000u }, { 1, 0, 0xFFFFFFFFu } };

    const std::vector<uint8_t> colour = pixels32(
        { 0x00000000u, 0xFF0000FFu, 0x80102030u, 0x00000001u }, 2, 12); // pitch 12: 4 bytes padding
    QTest::newRow("colour") << 2u << 2u << 2u << 12u << 3 << 2 << colour << true
                            << Expected { { 4, 2, 0xFF0000FFu }, { 3, 3, 0x80102030u },
                                   { 4, 3, 0x00000001u } };
    QTest::newRow("colour, clipped top and left")
        << 2u << 2u << 2u << 12u << -1 << -1 << colour << true << Expected { { 0, 0, 0x00000001u } };
    QTest::newRow("colour, clipped bottom right")
        << 2u << 2u << 2u << 12u << 7 << 5 << colour << true << Expected {}; // its only pixel inside is 0
    QTest::newRow("colour, clipped right")
        << 2u << 2u << 2u << 12u << 7 << 0 << colour << true << Expected { { 7, 1, 0x80102030u } };

    const std::vector<uint8_t> masked = pixels32({ 0xFFFFFFFFu, 0x00ABCDEFu, 0x00000000u, 0xFF000000u });
    QTest::newRow("masked colour") << 4u << 2u << 2u << 8u << 0 << 0 << masked << true
                                   << Expected { { 0, 0, inverted }, // mask set: XOR with FFFFFF
                                          { 1, 0, 0xFFABCDEFu }, // no mask: the colour, opaque
                                          { 0, 1, 0xFF000000u },
                                          { 1, 1, kBackground } }; // XOR with 0: unchanged
    QTest::newRow("invisible") << 2u << 2u << 2u << 12u << 3 << 2 << colour << false << Expected {};
    QTest::newRow("unknown type") << 3u << 2u << 2u << 8u << 3 << 2 << masked << true << Expected {};
    QTest::newRow("outside the frame")
        << 2u << 2u << 2u << 12u << 100 << -50 << colour << true << Expected {};
    QTest::newRow("zero size") << 2u << 0u << 0u << 0u << 1 << 1 << colour << true << Expected {};
    // A shape record that claims more rows than were stored draws nothing.
    QTest::newRow("record larger than the shape")
        << 2u << 2u << 40u << 12u << 1 << 1 << colour << true << Expected {};
    QTest::newRow("pitch shorter than a row")
        << 2u << 4u << 2u << 8u << 1 << 1 << colour << true << Expected {};
}

void TestDuplication::drawPointer()
{
    QFETCH(uint32_t, type);
    QFETCH(uint32_t, width);
    QFETCH(uint32_t, height);
    QFETCH(uint32_t, pitch);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(std::vector<uint8_t>, shape);
    QFETCH(bool, visible);
    QFETCH(Expected, changed);

    Frame frame(8, 6);
    const CURSOR_STATE pointer = makePointer(type, width, height, pitch, x, y, shape, visible);
    drawPointerShape(frame.bytes.data(), frame.width, frame.height, pointer);

    for (int py = 0; py < frame.height; ++py) {
        for (int px = 0; px < frame.width; ++px) {
            uint32_t want = kBackground;
            for (const auto &c : changed)
                if (std::get<0>(c) == px && std::get<1>(c) == py)
                    want = std::get<2>(c);
            QVERIFY2(frame.at(px, py) == want,
                qPrintable(QString("pixel (%1,%2) is %3, expected %4")
                               .arg(px)
                               .arg(py)
                               .arg(frame.at(px, py), 8, 16, QChar('0'))
                               .arg(want, 8, 16, QChar('0'))));
        }
    }
    QVERIFY(frame.guardIntact());
}

void TestDuplication::reportFailure_data()
{
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("hr");
    QTest::addColumn<int>(
        "list"); // 0 none, 1 system transitions, 2 create duplication, 3 frame info, 4 enum outputs
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("unexpected, logged with hex") << false << 0 << int(DXGI_ERROR_INVALID_CALL) << 0 << 2
                                                 << QByteArray("]Test failure with 0x887A0001.\n\r\n");
    QTest::newRow("device reset counts as removed")
        << true << int(DXGI_ERROR_DEVICE_RESET) << int(DXGI_ERROR_INVALID_CALL) << 3 << 1 << QByteArray();
    QTest::newRow("out of memory counts as removed")
        << true << int(E_OUTOFMEMORY) << int(E_FAIL) << 2 << 1 << QByteArray();
    QTest::newRow("other removed reason replaces hr")
        << true << int(0x887A0020u) << int(DXGI_ERROR_ACCESS_LOST) << 3 << 2
        << QByteArray("]Test failure with 0x887A0020.\n\r\n");
    QTest::newRow("device fine, hr expected")
        << true << 0 << int(DXGI_ERROR_ACCESS_LOST) << 3 << 1 << QByteArray();
    QTest::newRow("wait abandoned is a system transition") << false << 0 << 0x80 << 1 << 1 << QByteArray();
    QTest::newRow("output not found") << true << 0 << int(DXGI_ERROR_NOT_FOUND) << 4 << 1 << QByteArray();
    QTest::newRow("unsupported duplication")
        << false << 0 << int(DXGI_ERROR_UNSUPPORTED) << 2 << 1 << QByteArray();
    QTest::newRow("not in the list") << false << 0 << int(DXGI_ERROR_ACCESS_LOST) << 4 << 2
                                     << QByteArray("]Test failure with 0x887A0026.\n\r\n");
    QTest::newRow("non-negative: the message alone")
        << false << 0 << 1 << 0 << 2 << QByteArray("]Test failure\r\n");
}

void TestDuplication::reportFailure()
{
    QFETCH(bool, withDevice);
    QFETCH(int, reason);
    QFETCH(int, hr);
    QFETCH(int, list);
    QFETCH(int, result);
    QFETCH(QByteArray, line);

    const HRESULT *lists[] = { nullptr, DUPLICATIONMANAGER::SystemTransitionsExpectedErrors,
        DUPLICATIONMANAGER::CreateDuplicationExpectedErrors, DUPLICATIONMANAGER::FrameInfoExpectedErrors,
        DUPLICATIONMANAGER::EnumOutputsExpectedErrors };
    LogCapture log;
    ReasonDevice device;
    device.reason = reason;
    QCOMPARE(
        DUPLICATIONMANAGER::ReportFailure(withDevice ? &device : nullptr, "Test failure", hr, lists[list]),
        result);
    if (line.isEmpty()) {
        QVERIFY2(log.contents().isEmpty(), log.contents().constData());
    } else {
        // One log line; the report's own line break may end its message.
        QCOMPARE(log.contents().count("\r\n"), 1);
        QVERIFY2(log.contents().endsWith(line), log.contents().constData());
    }
}

void TestDuplication::openOutput_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("duplicate");
    QTest::addColumn<int>("staging");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("busyShown");

    QTest::newRow("opens") << 0 << 0 << 0 << 0 << 0 << QByteArray() << false;
    QTest::newRow("no device") << int(E_FAIL) << 0 << 0 << 0 << 2
                               << QByteArray("]Failed to create device in InitializeDx with 0x80004005.\n\r\n"
                                             "[")
                               << false;
    QTest::newRow("no such output") << 0 << int(DXGI_ERROR_NOT_FOUND) << 0 << 0 << 1 << QByteArray() << false;
    QTest::newRow("refused") << 0 << 0 << int(E_ACCESSDENIED) << 0 << 1 << QByteArray() << false;
    QTest::newRow("too many clients")
        << 0 << 0 << int(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE) << 0 << 2 << QByteArray() << true;
    QTest::newRow("duplication fails")
        << 0 << 0 << int(E_FAIL) << 0 << 2
        << QByteArray("]Failed to get duplicate output in DUPLICATIONMANAGER with "
                      "0x80004005.\n\r\n")
        << false;
    QTest::newRow("no staging buffer")
        << 0 << 0 << 0 << int(E_OUTOFMEMORY) << 2
        << QByteArray("]Creating cpu accessable texture failed. with 0x8007000E.\n\r\n") << false;
}

void TestDuplication::openOutput()
{
    QFETCH(int, device);
    QFETCH(int, output);
    QFETCH(int, duplicate);
    QFETCH(int, staging);
    QFETCH(int, result);
    QFETCH(QByteArray, log);
    QFETCH(bool, busyShown);

    LogCapture capture;
    std::unique_ptr<scriptedBackend> backend(new scriptedBackend(64, 48));
    backend->createDeviceResult = device;
    backend->getOutputResult = output;
    backend->duplicateResult = duplicate;
    backend->stagingResult = staging;
    QByteArray busyText;
    const auto previous = DUPLICATIONMANAGER::busyNotice;
    DUPLICATIONMANAGER::busyNotice
        = [&](const char *title, const char *text) { busyText = QByteArray(title) + "|" + text; };
    DUPLICATIONMANAGER dm(std::move(backend));
    QCOMPARE(dm.GetWidth(), 0);
    QCOMPARE(dm.GetHeight(), 0);
    QCOMPARE(dm.OpenOutput(0), result);
    DUPLICATIONMANAGER::busyNotice = previous;

    if (log.isEmpty())
        QVERIFY2(capture.contents().isEmpty(), capture.contents().constData());
    else
        QVERIFY2(capture.contents().contains(log), capture.contents().constData());
    if (device != 0)
        QVERIFY(capture.contents().endsWith("]DX_RESOURCES couldn't be initialized.\r\n"));
    QCOMPARE(!busyText.isEmpty(), busyShown);
    if (busyShown)
        QCOMPARE(busyText,
            QByteArray("Error|There is already the maximum number of applications using the Desktop "
                       "Duplication API running, please close one of those applications and then "
                       "try again."));
    if (result == 0 || staging != 0) {
        QCOMPARE(dm.GetWidth(), 64);
        QCOMPARE(dm.GetHeight(), 48);
    }
}

void TestDuplication::copyHonoursRowPitch()
{
    // 1366 pixels: drivers pad such rows; the buffer still gets tight rows.
    const int32_t width = 1366, height = 4, pitch = 1366 * 4 + 40;
    auto *backend = new scriptedBackend(width, height, pitch);
    scriptedBackend::Step step = backend->solidFrame(0xFF00FF00u);
    for (int32_t y = 0; y < height; ++y) // one marker pixel per row, at its last column
        memcpy(&step.image[static_cast<size_t>(y) * pitch + (width - 1) * 4], &y, 4);
    backend->push(step);
    DUPLICATIONMANAGER dm { std::unique_ptr<IDuplicationBackend>(backend) };
    QCOMPARE(dm.OpenOutput(0), 0);
    Frame frame(width, height, 0);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), 0);
    QCOMPARE(dm.rowPitch(), pitch);
    for (int32_t y = 0; y < height; ++y) {
        QCOMPARE(frame.at(0, y), 0xFF00FF00u);
        QCOMPARE(frame.at(width - 2, y), 0xFF00FF00u);
        QCOMPARE(frame.at(width - 1, y), static_cast<uint32_t>(y));
    }
    QVERIFY(frame.guardIntact());
}

namespace {

scriptedBackend::Step withPointer(
    scriptedBackend::Step step, int x, int y, uint32_t colour, uint32_t sizePx = 1)
{
    step.info.LastMouseUpdateTime = 1;
    step.info.PointerPosition = { x, y };
    step.info.PointerVisible = true;
    step.shape.clear();
    for (uint32_t i = 0; i < sizePx * sizePx; ++i) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&colour);
        step.shape.insert(step.shape.end(), p, p + 4);
    }
    step.info.PointerShapeBufferSize = static_cast<uint32_t>(step.shape.size());
    step.shapeInfo.Type = POINTER_SHAPE_TYPE_COLOR;
    step.shapeInfo.Width = step.shapeInfo.Height = sizePx;
    step.shapeInfo.Pitch = sizePx * 4;
    return step;
}

scriptedBackend::Step onlyPointerMoved(int x, int y)
{
    scriptedBackend::Step step;
    step.info.LastMouseUpdateTime = 2;
    step.info.PointerPosition = { x, y };
    step.info.PointerVisible = true;
    return step;
}

} // namespace

void TestDuplication::timeoutKeepsBufferAndDrawsNothing()
{
    auto *backend = new scriptedBackend(8, 6);
    backend->push(withPointer(backend->solidFrame(kBackground), 1, 1, 0xFFFF0000u));
    scriptedBackend::Step timeout;
    timeout.acquireResult = DXGI_ERROR_WAIT_TIMEOUT;
    backend->push(timeout);
    DUPLICATIONMANAGER dm { std::unique_ptr<IDuplicationBackend>(backend) };
    QCOMPARE(dm.OpenOutput(0), 0);

    LogCapture log;
    Frame frame(8, 6, 0);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0);
    QCOMPARE(frame.at(1, 1), 0xFFFF0000u);
    frame.set(1, 1, 0x12345678u); // were the pointer drawn again, this would change
    frame.set(5, 5, 0x9ABCDEF0u);
    const std::vector<uint8_t> before = frame.bytes;
    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0);
    QVERIFY(frame.bytes == before);
    QVERIFY(log.contents().isEmpty());
}

void TestDuplication::accessLostAndUnexpectedFailures()
{
    auto *backend = new scriptedBackend(8, 6);
    backend->push(backend->solidFrame(kBackground));
    scriptedBackend::Step lost;
    lost.acquireResult = DXGI_ERROR_ACCESS_LOST;
    backend->push(lost);
    scriptedBackend::Step removed;
    removed.acquireResult = E_FAIL;
    removed.removedReason = DXGI_ERROR_DEVICE_REMOVED;
    backend->push(removed);
    scriptedBackend::Step broken;
    broken.acquireResult = E_FAIL;
    backend->push(broken);
    scriptedBackend::Step releaseFails = backend->solidFrame(0xFF445566u);
    releaseFails.releaseResult = DXGI_ERROR_INVALID_CALL;
    backend->push(releaseFails);
    DUPLICATIONMANAGER dm { std::unique_ptr<IDuplicationBackend>(backend) };
    QCOMPARE(dm.OpenOutput(0), 0);

    LogCapture log;
    Frame frame(8, 6, 0);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), 0);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), 1);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), 1);
    QVERIFY2(log.contents().isEmpty(), log.contents().constData());
    QCOMPARE(frame.at(3, 3), kBackground);

    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), 2);
    QVERIFY(log.contents().endsWith(
        "]Failed to acquire next frame in DUPLICATIONMANAGER with 0x80004005.\n\r\n"));
    log.clear();
    // A frame that cannot be released is still delivered; the log says why.
    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), 0);
    QCOMPARE(frame.at(3, 3), 0xFF445566u);
    QVERIFY(log.contents().endsWith("]Failed to release frame in DUPLICATIONMANAGER with 0x887A0001.\n\r\n"));
}

void TestDuplication::pointerOnlyChangeRedrawsAtNewPlace()
{
    auto *backend = new scriptedBackend(8, 6);
    backend->push(withPointer(backend->solidFrame(kBackground), 1, 1, 0xFFFF0000u));
    backend->push(onlyPointerMoved(3, 2));
    DUPLICATIONMANAGER dm { std::unique_ptr<IDuplicationBackend>(backend) };
    QCOMPARE(dm.OpenOutput(0), 0);
    Frame frame(8, 6, 0);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0);
    QCOMPARE(frame.at(1, 1), 0xFFFF0000u);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0);
    QCOMPARE(frame.at(1, 1), kBackground);
    QCOMPARE(frame.at(3, 2), 0xFFFF0000u);
}

void TestDuplication::pointerShapesGrowShrinkAndFail()
{
    auto *backend = new scriptedBackend(80, 80);
    backend->push(withPointer(backend->solidFrame(kBackground), 0, 0, 0xFF0000FFu, 2));
    backend->push(withPointer(scriptedBackend::Step(), 10, 10, 0xFF00FF00u, 64)); // larger than any before
    backend->push(withPointer(scriptedBackend::Step(), 5, 5, 0xFFFF0000u, 3)); // smaller again
    scriptedBackend::Step fails = withPointer(scriptedBackend::Step(), 40, 40, 0xFFFFFFFFu, 4);
    fails.shapeResult = DXGI_ERROR_ACCESS_LOST;
    backend->push(fails);
    backend->push(withPointer(scriptedBackend::Step(), 7, 7, 0xFF123456u, 2)); // fetched again
    scriptedBackend::Step zero = withPointer(scriptedBackend::Step(), 2, 2, 0xFF000000u, 1);
    zero.shapeInfo.Width = zero.shapeInfo.Height = 0;
    backend->push(zero);
    DUPLICATIONMANAGER dm { std::unique_ptr<IDuplicationBackend>(backend) };
    QCOMPARE(dm.OpenOutput(0), 0);
    Frame frame(80, 80, 0);

    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0);
    QCOMPARE(dm.pointerState().BufferSize, 16u);
    QCOMPARE(frame.at(1, 1), 0xFF0000FFu);

    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0);
    QCOMPARE(dm.pointerState().BufferSize, 64u * 64u * 4u);
    QCOMPARE(frame.at(1, 1), kBackground);
    QCOMPARE(frame.at(73, 73), 0xFF00FF00u);
    QCOMPARE(frame.at(74, 74), kBackground);

    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0);
    QCOMPARE(dm.pointerState().BufferSize, 64u * 64u * 4u); // capacity only grows
    QCOMPARE(frame.at(7, 7), 0xFFFF0000u);
    QCOMPARE(frame.at(8, 8), kBackground);

    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0); // shape lost: frame without pointer
    QCOMPARE(dm.pointerState().BufferSize, 0u);
    QCOMPARE(frame.at(40, 40), kBackground);

    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0);
    QCOMPARE(frame.at(8, 8), 0xFF123456u);

    QCOMPARE(dm.GetFrame(frame.bytes.data(), true), 0); // zero-size shape: nothing drawn
    QCOMPARE(frame.at(2, 2), kBackground);
    QVERIFY(frame.guardIntact());
}

void TestDuplication::imageOfAnotherSizeStaysInBuffer()
{
    // The screen changed size between opening and this frame: a larger image
    // is cut to the buffer, a smaller one fills only its part.
    auto *backend = new scriptedBackend(8, 6);
    scriptedBackend::Step larger;
    larger.info.LastPresentTime = 1;
    larger.imageWidth = 12;
    larger.imagePitch = 12 * 4;
    larger.image.assign(12 * 4 * 9, 0x77);
    backend->push(larger);
    scriptedBackend::Step smaller;
    smaller.info.LastPresentTime = 1;
    smaller.imageWidth = 4;
    smaller.imagePitch = 4 * 4;
    smaller.image.assign(4 * 4 * 3, 0x33);
    backend->push(smaller);
    DUPLICATIONMANAGER dm { std::unique_ptr<IDuplicationBackend>(backend) };
    QCOMPARE(dm.OpenOutput(0), 0);
    Frame frame(8, 6, 0);
    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), 0);
    QCOMPARE(frame.at(7, 5), 0x77777777u);
    QVERIFY(frame.guardIntact());
    QCOMPARE(dm.GetFrame(frame.bytes.data(), false), 0);
    QCOMPARE(frame.at(3, 2), 0x33333333u);
    QCOMPARE(frame.at(4, 2), 0x77777777u);
    QCOMPARE(frame.at(3, 3), 0x77777777u);
    QVERIFY(frame.guardIntact());
}

QTEST_GUILESS_MAIN(TestDuplication)
#include "test_duplication.moc"
