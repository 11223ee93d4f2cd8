// Both capture paths against a real X server: known colours at known
// pixels, the pointer drawn only when asked, a display that goes away, no
// display at all, and 100 full-HD frames through the local encoder.
#include "capture/duplicationManager.h"
#include "capture/frameScaler.h"
#include "capture/gdiCapture.h"
#include "capture/x264Encoder.h"
#include "captureFixtures.h"
#include "logCapture.h"

#include <QtTest>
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

} // namespace

class TestX11Capture : public QObject
{
    Q_OBJECT
private slots:
    void duplicationPath();
    void fallbackPath();
    void displayGoesAway();
    void noDisplay();
    void hundredFullHdFrames();
};

void TestX11Capture::duplicationPath()
{
    Scene scene;
    QVERIFY(scene.dpy);
    scene.warp(kWinX + 200, kWinY + 60);
    DUPLICATIONMANAGER dm;
    QCOMPARE(dm.OpenOutput(0), 0);
    QCOMPARE(dm.GetWidth(), 1920);
    QCOMPARE(dm.GetHeight(), 1080);
    std::vector<uint8_t> frame(1920 * 1080 * 4);

    QCOMPARE(dm.GetFrame(frame.data(), true), 0); // the first frame is the whole desktop
    checkWindow(frame.data(), 1920);
    checkPointer(frame.data(), 1920, kWinX + 200, kWinY + 60, true);

    // Only the pointer moves: a new frame within the wait, pointer at its new place.
    scene.warp(kWinX + 250, kWinY + 100);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(dm.GetFrame(frame.data(), true), 0);
    QVERIFY(timer.elapsed() < 400);
    checkPointer(frame.data(), 1920, kWinX + 250, kWinY + 100, true);
    checkPointer(frame.data(), 1920, kWinX + 200, kWinY + 60, false);

    scene.warp(kWinX + 220, kWinY + 120);
    QCOMPARE(dm.GetFrame(frame.data(), false), 0);
    checkPointer(frame.data(), 1920, kWinX + 220, kWinY + 120, false);
    checkWindow(frame.data(), 1920);

    // Nothing changes: the wait ends after 500 ms with the buffer as it was.
    frame[0] = 0x5A;
    const std::vector<uint8_t> before = frame;
    timer.restart();
    QCOMPARE(dm.GetFrame(frame.data(), true), 0);
    QVERIFY(timer.elapsed() >= 450);
    QVERIFY(frame == before);

    // A change of the picture wakes the wait.
    XSetWindowBackground(scene.dpy, scene.window, kBlue);
    XClearWindow(scene.dpy, scene.window);
    XSync(scene.dpy, False);
    timer.restart();
    QCOMPARE(dm.GetFrame(frame.data(), false), 0);
    QVERIFY(timer.elapsed() < 400);
    QCOMPARE(rgbAt(frame.data(), 1920, kWinX + 5, kWinY + 5), kBlue);
}

void TestX11Capture::fallbackPath()
{
    Scene scene;
    QVERIFY(scene.dpy);
    GDI_CAPTURE capture;
    QCOMPARE(initGdiCapture(capture, 1), 0);
    QCOMPARE(monitorDescs().size(), size_t(1)); // Xvfb lists one monitor: it is the one taken
    const MONITOR_DESC &m = monitorDescs()[0];
    QCOMPARE(m.width, 1920);
    QCOMPARE(m.height, 1080);
    QCOMPARE(m.bits, 32u);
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

void TestX11Capture::displayGoesAway()
{
    LogCapture log;
    capturetest::PrivateXServer server;
    QVERIFY(server.running());
    DUPLICATIONMANAGER dm;
    QCOMPARE(dm.OpenOutput(0), 0);
    GDI_CAPTURE capture;
    QCOMPARE(initGdiCapture(capture, 1), 0);
    std::vector<uint8_t> frame(static_cast<size_t>(dm.GetWidth()) * dm.GetHeight() * 4);
    QCOMPARE(dm.GetFrame(frame.data(), true), 0);
    QCOMPARE(captureGdiFrame(capture, true), 0);

    server.stop();
    QTest::qWait(100);
    QCOMPARE(dm.GetFrame(frame.data(), true), 1); // access lost: expected, no log line
    QCOMPARE(dm.GetFrame(frame.data(), true), 1);
    QCOMPARE(captureGdiFrame(capture, true), 1);
    QVERIFY2(log.contents().isEmpty(), log.contents().constData());
}

void TestX11Capture::noDisplay()
{
    LogCapture log;
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    DUPLICATIONMANAGER dm;
    const int opened = dm.OpenOutput(0);
    GDI_CAPTURE capture;
    const int gdi = initGdiCapture(capture, 1);
    qputenv("DISPLAY", display);
    QCOMPARE(opened, 2);
    QVERIFY2(log.contents().contains("]Failed to create device in InitializeDx with 0x80004005.\n\r\n["),
        log.contents().constData());
    QVERIFY(log.contents().endsWith("]DX_RESOURCES couldn't be initialized.\r\n"));
    QCOMPARE(gdi, 1);
    QCOMPARE(capture.width, 0);
    QCOMPARE(captureGdiFrame(capture, true), 1);
    std::vector<uint8_t> frame(16);
    QCOMPARE(dm.GetFrame(frame.data(), true), 2); // never opened: refused, nothing written
}

void TestX11Capture::hundredFullHdFrames()
{
    Scene scene;
    QVERIFY(scene.dpy);
    DUPLICATIONMANAGER dm;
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
