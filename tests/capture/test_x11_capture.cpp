// Both X11 screen sources, through the capture's faces, against a real X
// server: known colours at known pixels, the pointer drawn only when asked,
// an unchanged desktop, a display that goes away, no display at all, and 100
// full-HD frames through the local encoder.
#include "capture/duplicationManager.h"
#include "capture/frameScaler.h"
#include "capture/gdiCapture.h"
#include "capture/x264Encoder.h"
#include "captureFixtures.h"
#include "platform/platformLog.h"

#include <QImage>
#include <QtTest>
// After Qt: Xlib defines names Qt uses.
#include "platform/linux/capture/x11Screen.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstring>
#include <vector>

namespace {

const uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
const int kWinX = 100, kWinY = 200, kWinW = 300, kWinH = 150; // red, with a green child
const int kChildX = 50, kChildY = 30, kChildW = 100, kChildH = 50;
const int kHotX = 2, kHotY = 3, kCursorSize = 8; // a solid blue block cursor

uint32_t rgbAt(const uint8_t *frame, int width, int x, int y)
{
    uint32_t v;
    memcpy(&v, frame + (static_cast<size_t>(y) * width + x) * 4, 4);
    return v & 0x00FFFFFFu; // the fourth byte is padding on a 24-bit screen
}

// The test's own client: a window of known colours with a block cursor.
class Scene
{
public:
    Scene()
    {
        dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return;
        root = DefaultRootWindow(dpy);
        XSetWindowAttributes attrs;
        attrs.override_redirect = True;
        attrs.background_pixel = kRed;
        window = XCreateWindow(dpy, root, kWinX, kWinY, kWinW, kWinH, 0, CopyFromParent, InputOutput,
            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        const Window child
            = XCreateSimpleWindow(dpy, window, kChildX, kChildY, kChildW, kChildH, 0, 0, kGreen);
        Pixmap bits = XCreatePixmap(dpy, root, kCursorSize, kCursorSize, 1);
        GC gc = XCreateGC(dpy, bits, 0, nullptr);
        XSetForeground(dpy, gc, 1);
        XFillRectangle(dpy, bits, gc, 0, 0, kCursorSize, kCursorSize);
        XColor fg {}, bg {};
        fg.blue = 0xFFFF;
        fg.flags = bg.flags = DoRed | DoGreen | DoBlue;
        const Cursor cursor = XCreatePixmapCursor(dpy, bits, bits, &fg, &bg, kHotX, kHotY);
        XDefineCursor(dpy, window, cursor);
        XDefineCursor(dpy, root, cursor);
        XFreeGC(dpy, gc);
        XFreePixmap(dpy, bits);
        XMapWindow(dpy, child);
        XMapRaised(dpy, window);
        XSync(dpy, False);
        QTest::qWait(200);
    }
    ~Scene()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    void warp(int x, int y)
    {
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, x, y);
        XSync(dpy, False);
    }
    Display *dpy = nullptr;
    Window root = 0;
    Window window = 0;
};

void checkWindow(const uint8_t *frame, int width)
{
    QCOMPARE(rgbAt(frame, width, kWinX + 5, kWinY + 5), kRed);
    QCOMPARE(rgbAt(frame, width, kWinX + kWinW - 1, kWinY + kWinH - 1), kRed);
    QCOMPARE(rgbAt(frame, width, kWinX + kChildX + 1, kWinY + kChildY + 1), kGreen);
    QCOMPARE(rgbAt(frame, width, kWinX + kChildX + kChildW - 1, kWinY + kChildY + kChildH - 1), kGreen);
    QVERIFY(rgbAt(frame, width, kWinX - 1, kWinY + 5) != kRed);
    QVERIFY(rgbAt(frame, width, kWinX + 5, kWinY + kWinH) != kRed);
}

// The pointer hot spot is at (px, py); the block covers hot-spot-relative
// -2..5 x -3..4.
void checkPointer(const uint8_t *frame, int width, int px, int py, bool drawn)
{
    const uint32_t inside = drawn ? kBlue : kRed;
    QCOMPARE(rgbAt(frame, width, px, py), inside);
    QCOMPARE(rgbAt(frame, width, px - kHotX, py - kHotY), inside);
    QCOMPARE(rgbAt(frame, width, px - kHotX + kCursorSize - 1, py - kHotY + kCursorSize - 1), inside);
    QCOMPARE(rgbAt(frame, width, px - kHotX - 1, py), kRed);
    QCOMPARE(rgbAt(frame, width, px - kHotX + kCursorSize, py), kRed);
}

DUPLICATIONMANAGER duplication()
{
    return DUPLICATIONMANAGER(platform::createPlatformScreenSource(platform::sourceKind::duplication));
}

GDI_CAPTURE fallback()
{
    GDI_CAPTURE capture;
    capture.source = platform::createPlatformScreenSource(platform::sourceKind::fallback);
    return capture;
}

// The platform layer's log lines for one test.
struct platformLines
{
    platformLines()
    {
        platform::setLogSink([this](const std::string &line) { lines << QByteArray::fromStdString(line); });
    }
    ~platformLines() { platform::setLogSink(nullptr); }
    QByteArrayList lines;
};

} // namespace

class TestX11Capture : public QObject
{
    Q_OBJECT
private slots:
    void duplicationPath();
    void fallbackPath();
    void arrowPointer();
    void monitorChoice_data();
    void monitorChoice();
    void displayGoesAway();
    void noDisplay();
    void hundredFullHdFrames();
};

void TestX11Capture::duplicationPath()
{
    Scene scene;
    QVERIFY(scene.dpy);
    scene.warp(kWinX + 200, kWinY + 60);
    DUPLICATIONMANAGER dm = duplication();
    QCOMPARE(dm.GetWidth(), 0);
    QCOMPARE(dm.OpenOutput(0), 0);
    QCOMPARE(dm.GetWidth(), 1920);
    QCOMPARE(dm.GetHeight(), 1080);
    std::vector<uint8_t> frame(1920 * 1080 * 4);

    QCOMPARE(dm.GetFrame(frame.data(), true), 0); // the first frame is the whole desktop
    QVERIFY(dm.FrameUpdated());
    checkWindow(frame.data(), 1920);
    checkPointer(frame.data(), 1920, kWinX + 200, kWinY + 60, true);

    // Only the pointer moves: a new frame within the wait, pointer at its new place.
    // (Woken by the move, not ended by the limit: an ended wait is no frame.)
    scene.warp(kWinX + 250, kWinY + 100);
    QCOMPARE(dm.GetFrame(frame.data(), true), 0);
    QVERIFY(dm.FrameUpdated());
    checkPointer(frame.data(), 1920, kWinX + 250, kWinY + 100, true);
    checkPointer(frame.data(), 1920, kWinX + 200, kWinY + 60, false);

    scene.warp(kWinX + 220, kWinY + 120);
    QCOMPARE(dm.GetFrame(frame.data(), false), 0);
    checkPointer(frame.data(), 1920, kWinX + 220, kWinY + 120, false);
    checkWindow(frame.data(), 1920);

    // Nothing changes: the wait ends after 500 ms with the buffer as it was.
    frame[0] = 0x5A;
    const std::vector<uint8_t> before = frame;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(dm.GetFrame(frame.data(), true), 0);
    QVERIFY(timer.elapsed() >= 450);
    QVERIFY(!dm.FrameUpdated());
    QVERIFY(frame == before);

    // A change of the picture wakes the wait.
    XSetWindowBackground(scene.dpy, scene.window, kBlue);
    XClearWindow(scene.dpy, scene.window);
    XSync(scene.dpy, False);
    QCOMPARE(dm.GetFrame(frame.data(), false), 0);
    QVERIFY(dm.FrameUpdated());
    QCOMPARE(rgbAt(frame.data(), 1920, kWinX + 5, kWinY + 5), kBlue);
}

void TestX11Capture::fallbackPath()
{
    Scene scene;
    QVERIFY(scene.dpy);
    // Xvfb lists one monitor: it is the one taken for index 1.
    const std::vector<platform::x11::monitor> monitors = platform::x11::enumMonitors(scene.dpy, scene.root);
    QCOMPARE(monitors.size(), size_t(1));
    QCOMPARE(monitors[0].width, 1920);
    QCOMPARE(monitors[0].height, 1080);
    GDI_CAPTURE capture = fallback();
    QCOMPARE(initGdiCapture(capture, 1), 0);
    QCOMPARE(capture.width, 1920);
    QCOMPARE(capture.height, 1080);
    QCOMPARE(capture.bpp, 32);
    QCOMPARE(capture.imageSize, 1920 * 4 * 1080);

    scene.warp(kWinX + 120, kWinY + 110);
    QCOMPARE(captureGdiFrame(capture, false), 0);
    checkWindow(capture.bits, 1920);
    checkPointer(capture.bits, 1920, kWinX + 120, kWinY + 110, false);
    QCOMPARE(captureGdiFrame(capture, true), 0);
    checkPointer(capture.bits, 1920, kWinX + 120, kWinY + 110, true);

    // A pointer in the top-left corner: its hot spot is at (0, 0), the part
    // of the block left of and above it falls outside and is clipped.
    scene.warp(0, 0);
    QCOMPARE(captureGdiFrame(capture, true), 0);
    QCOMPARE(rgbAt(capture.bits, 1920, 0, 0), kBlue);
    QCOMPARE(rgbAt(capture.bits, 1920, kCursorSize - kHotX - 1, kCursorSize - kHotY - 1), kBlue);
    QVERIFY(rgbAt(capture.bits, 1920, kCursorSize - kHotX, 0) != kBlue);
}

void TestX11Capture::arrowPointer()
{
    // The server's own arrow: black and white pixels with a transparent
    // surround, drawn over the red window by both sources alike.
    Scene scene;
    QVERIFY(scene.dpy);
    const Cursor arrow = XCreateFontCursor(scene.dpy, 68); // XC_left_ptr
    XDefineCursor(scene.dpy, scene.window, arrow);
    const int px = kWinX + 200, py = kWinY + 100; // over the red, clear of the green child
    scene.warp(px, py);
    DUPLICATIONMANAGER dm = duplication();
    QCOMPARE(dm.OpenOutput(0), 0);
    std::vector<uint8_t> frame(1920 * 1080 * 4);
    QCOMPARE(dm.GetFrame(frame.data(), true), 0);
    // Kept for a look: the grabbed window with the pointer drawn in.
    QDir().mkpath(PELMAR_CAPTURE_SCREENS);
    QImage(frame.data(), 1920, 1080, QImage::Format_RGB32)
        .copy(kWinX - 20, kWinY - 20, kWinW + 40, kWinH + 40)
        .scaled((kWinW + 40) * 2, (kWinH + 40) * 2)
        .save(QString(PELMAR_CAPTURE_SCREENS) + "/x11-frame-with-pointer.png");
    const platform::pointerState &pointer = dm.source()->pointer();
    QVERIFY(pointer.visible);
    QCOMPARE(pointer.x + pointer.shape.hotSpotX, px);
    QCOMPARE(pointer.y + pointer.shape.hotSpotY, py);
    int black = 0, white = 0, red = 0;
    for (int y = 0; y < int(pointer.shape.height); ++y) {
        for (int x = 0; x < int(pointer.shape.width); ++x) {
            const uint32_t c = rgbAt(frame.data(), 1920, pointer.x + x, pointer.y + y);
            black += c == 0;
            white += c == 0xFFFFFF;
            red += c == kRed;
        }
    }
    QVERIFY2(black > 10 && white > 10 && red > 10,
        qPrintable(QString("black %1 white %2 red %3").arg(black).arg(white).arg(red)));

    GDI_CAPTURE capture = fallback();
    QCOMPARE(initGdiCapture(capture, 1), 0);
    QCOMPARE(captureGdiFrame(capture, true), 0);
    for (int y = 0; y < int(pointer.shape.height); ++y)
        for (int x = 0; x < int(pointer.shape.width); ++x)
            QCOMPARE(rgbAt(capture.bits, 1920, pointer.x + x, pointer.y + y),
                rgbAt(frame.data(), 1920, pointer.x + x, pointer.y + y));
}

void TestX11Capture::monitorChoice_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("preferred");
    QTest::addColumn<int>("chosen");
    QTest::newRow("one monitor") << 1 << 1 << 0;
    QTest::newRow("two monitors: the second") << 2 << 1 << 1;
    QTest::newRow("three monitors: the second") << 3 << 1 << 1;
    QTest::newRow("none listed") << 0 << 1 << 0;
    QTest::newRow("preferred 0") << 2 << 0 << 0;
}

void TestX11Capture::monitorChoice()
{
    QFETCH(int, count);
    QFETCH(int, preferred);
    QFETCH(int, chosen);
    QCOMPARE(int(platform::x11::chooseMonitorIndex(size_t(count), size_t(preferred))), chosen);
}

void TestX11Capture::displayGoesAway()
{
    platformLines log;
    capturetest::PrivateXServer server;
    QVERIFY(server.running());
    DUPLICATIONMANAGER dm = duplication();
    QCOMPARE(dm.OpenOutput(0), 0);
    GDI_CAPTURE capture = fallback();
    QCOMPARE(initGdiCapture(capture, 1), 0);
    std::vector<uint8_t> frame(static_cast<size_t>(dm.GetWidth()) * dm.GetHeight() * 4);
    QCOMPARE(dm.GetFrame(frame.data(), true), 0);
    QCOMPARE(captureGdiFrame(capture, true), 0);

    server.stop();
    QTest::qWait(100);
    QCOMPARE(dm.GetFrame(frame.data(), true), 1); // access lost: expected, no log line
    QCOMPARE(dm.GetFrame(frame.data(), true), 1);
    QCOMPARE(captureGdiFrame(capture, true), 1);
    QVERIFY2(log.lines.isEmpty(), log.lines.join('|').constData());
}

void TestX11Capture::noDisplay()
{
    platformLines log;
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    DUPLICATIONMANAGER dm = duplication();
    const int opened = dm.OpenOutput(0);
    GDI_CAPTURE capture = fallback();
    const int gdi = initGdiCapture(capture, 1);
    qputenv("DISPLAY", display);
    QCOMPARE(opened, 2);
    QCOMPARE(log.lines,
        QByteArrayList(
            { "X11 screen capture: no display to open", "X11 screen capture: no display to open" }));
    QCOMPARE(gdi, 1);
    QCOMPARE(capture.width, 0);
    QCOMPARE(captureGdiFrame(capture, true), 2); // never opened: refused
    std::vector<uint8_t> frame(16);
    QCOMPARE(dm.GetFrame(frame.data(), true), 2); // never opened: refused, nothing written
    QCOMPARE(dm.GetWidth(), 0);
}

void TestX11Capture::hundredFullHdFrames()
{
    Scene scene;
    QVERIFY(scene.dpy);
    DUPLICATIONMANAGER dm = duplication();
    QCOMPARE(dm.OpenOutput(0), 0);
    const int w = dm.GetWidth(), h = dm.GetHeight();
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    const QString path = QDir::currentPath() + "/hundred.h264";
    {
        frameScaler scaler(w, h);
        x264Encoder enc(w, h, path.toUtf8().constData());
        for (int i = 0; i < 100; ++i) {
            scene.warp(kWinX + 10 + i, kWinY + 10 + i % 50); // a change every pass: no 500 ms waits
            QCOMPARE(dm.GetFrame(frame.data(), true), 0);
            AVFrame *yuv = scaler.convert(frame.data(), static_cast<int64_t>(frame.size()), w, h);
            QVERIFY(yuv);
            enc.encodeFrame(yuv); // may hold a frame back until the end
        }
    }
    const QJsonObject stream = capturetest::firstVideoStream(capturetest::probe(path, { "-count_frames" }));
    QCOMPARE(stream.value("codec_name").toString(), QString("h264"));
    QCOMPARE(stream.value("profile").toString(), QString("Constrained Baseline"));
    QCOMPARE(stream.value("width").toInt(), 1920);
    QCOMPARE(stream.value("height").toInt(), 1080);
    QCOMPARE(stream.value("nb_read_frames").toString(), QString("100"));
}

QTEST_GUILESS_MAIN(TestX11Capture)
#include "test_x11_capture.moc"
