// The fallback capture on X11: XRandR monitors, XGetSubImage of the chosen
// monitor, the XFixes pointer image drawn at its hot spot.
#include "capture/gdiCapture.h"
#include "platform/linux/capture/x11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <cstring>

// One capture target and what it owns: an X connection, the pixel buffer and, on a BGRA screen, an
// XImage header laid over that buffer. The header and the capture's `bits` both hold the address
// of the vector's storage, so `pixels` must not be resized once initGdiCapture has handed that
// address out.
struct gdiSurface
{
    std::unique_ptr<x11Connection> conn;
    Window root = 0;
    std::vector<uint8_t> pixels; // the frame, BGRA
    XImage *image = nullptr; // describes `pixels` when the screen is BGRA already
    XImage *serverImage = nullptr; // otherwise: the server's format, converted per pixel
    int32_t width = 0;
    int32_t height = 0;

    ~gdiSurface()
    {
        for (XImage *img : { image, serverImage }) {
            if (img) {
                // XDestroyImage frees the data pointer along with the header, so the pointer is
                // cleared first; otherwise the vector's storage would be freed twice.
                if (img == image)
                    img->data = nullptr; // `pixels` owns it
                XDestroyImage(img);
            }
        }
    }
};

// The body stands below the struct because delete must see the complete type to run its
// destructor.
void gdiSurfaceDeleter::operator()(gdiSurface *surface) const
{
    delete surface;
}

namespace {

// Follows the monitor's first output to its CRTC and on to the mode that CRTC runs. The result is
// in whole hertz, or 0 when a link is missing, such as an output without a CRTC.
uint32_t refreshRateHz(Display *dpy, Window root, const XRRMonitorInfo &monitor)
{
    if (monitor.noutput < 1)
        return 0;
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, root);
    if (!res)
        return 0;
    uint32_t hz = 0;
    if (XRROutputInfo *out = XRRGetOutputInfo(dpy, res, monitor.outputs[0])) {
        if (out->crtc) {
            if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(dpy, res, out->crtc)) {
                for (int i = 0; i < res->nmode; ++i) {
                    const XRRModeInfo &mode = res->modes[i];
                    if (mode.id == crtc->mode && mode.hTotal && mode.vTotal) {
                        // Pixel clock divided by the pixels of a full frame, blanking included;
                        // the 0.5 rounds to the nearest integer. A clock of 148500000 with totals
                        // of 2200 by 1125 gives 60.
                        hz = static_cast<uint32_t>(
                            (static_cast<double>(mode.dotClock) / (mode.hTotal * mode.vTotal)) + 0.5);
                    }
                }
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(out);
    }
    XRRFreeScreenResources(res);
    return hz;
}

// Storage size of one pixel, which can exceed the depth: 24-bit colour is commonly stored in 32
// bits. The depth itself is the answer when the server lists no format for it.
uint32_t screenBitsPerPixel(Display *dpy)
{
    const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
    int count = 0;
    uint32_t bits = static_cast<uint32_t>(depth);
    if (XPixmapFormatValues *formats = XListPixmapFormats(dpy, &count)) {
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == depth)
                bits = static_cast<uint32_t>(formats[i].bits_per_pixel);
        }
        XFree(formats);
    }
    return bits;
}

// With these masks and LSB-first order a pixel lies in memory as blue, green, red and a fourth
// byte, so the server's rows can go into the buffer unconverted.
bool screenIsBgra(Display *dpy)
{
    Visual *visual = DefaultVisual(dpy, DefaultScreen(dpy));
    return screenBitsPerPixel(dpy) == 32 && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00
        && visual->blue_mask == 0xFF && ImageByteOrder(dpy) == LSBFirst;
}

// Position of the lowest set bit: 0xF800 gives 11. Testing `mask` itself ends the loop for 0,
// which has no set bit to stop at.
int maskShift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Stretches a colour field of whatever width to 0..255. With mask 0xF800 the field maximum is 31,
// so pixel 0x8000 holds 16 and yields 16 * 255 / 31 = 131, while a full field yields exactly 255.
uint8_t channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    const unsigned long max = mask >> maskShift(mask);
    const unsigned long value = (pixel & mask) >> maskShift(mask);
    return static_cast<uint8_t>(value * 255 / max);
}

} // namespace

// Rebuilds both global lists in step, so one index names the same monitor in each. Without a
// display both stay empty, which initGdiCapture reports as failure.
void enumMonitors()
{
    monitorHandles().clear();
    monitorDescs().clear();
    std::unique_ptr<x11Connection> conn = x11Connection::open();
    if (!conn)
        return;
    Display *dpy = conn->display();
    const Window root = DefaultRootWindow(dpy);
    const uint32_t bits = screenBitsPerPixel(dpy);

    int count = 0, eventBase = 0, errorBase = 0;
    XRRMonitorInfo *monitors = nullptr;
    if (XRRQueryExtension(dpy, &eventBase, &errorBase))
        monitors = XRRGetMonitors(dpy, root, True, &count);
    if (!monitors || count == 0) {
        if (monitors)
            XRRFreeMonitors(monitors);
        // Without RandR the screen is one monitor at the origin.
        MONITOR_DESC desc;
        desc.right = desc.width = DisplayWidth(dpy, DefaultScreen(dpy));
        desc.bottom = desc.height = DisplayHeight(dpy, DefaultScreen(dpy));
        desc.bits = bits;
        monitorHandles().push_back(0);
        monitorDescs().push_back(desc);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo &m = monitors[i];
        MONITOR_DESC desc;
        desc.left = m.x;
        desc.top = m.y;
        desc.right = m.x + m.width;
        desc.bottom = m.y + m.height;
        desc.width = m.width;
        desc.height = m.height;
        if (char *name = XGetAtomName(dpy, m.name)) {
            for (int c = 0; c < 31 && name[c]; ++c)
                desc.DeviceName[c] = static_cast<unsigned char>(name[c]);
            XFree(name);
        }
        desc.frequency = refreshRateHz(dpy, root, m);
        desc.bits = bits;
        // The handle is the atom of the monitor's name, not its list position; the whole-screen
        // case above uses 0, which no valid atom has.
        monitorHandles().push_back(static_cast<MONITOR_HANDLE>(m.name));
        monitorDescs().push_back(desc);
    }
    XRRFreeMonitors(monitors);
}

// Returns 0 on success and 1 on failure. `capture` is written only after the last step that can
// fail by return code, so such a failure leaves an earlier capture in place.
int initGdiCapture(GDI_CAPTURE &capture, int index)
{
    enumMonitors();
    if (monitorDescs().empty())
        return 1;
    // A negative index becomes 0 before the cast, since -1 as size_t would be the largest value.
    // The reference points into the list that enumMonitors clears, so it must not outlive the next
    // enumeration.
    const MONITOR_DESC &monitor = monitorDescs()[chooseMonitorIndex(
        monitorDescs().size(), static_cast<size_t>(index < 0 ? 0 : index))];

    std::unique_ptr<gdiSurface, gdiSurfaceDeleter> surface(new gdiSurface);
    surface->conn = x11Connection::open();
    if (!surface->conn)
        return 1;
    Display *dpy = surface->conn->display();
    const int screen = DefaultScreen(dpy);
    surface->root = DefaultRootWindow(dpy);
    surface->width = monitor.width;
    surface->height = monitor.height;

    // The image is always 32-bit BGRA top-down, whatever the screen's mode:
    // that is the layout the colour conversion reads.
    const int32_t bpp = 32;
    surface->pixels.assign(static_cast<size_t>(gdiImageSize(monitor.width, monitor.height, bpp)), 0);
    if (screenIsBgra(dpy)) {
        surface->image = XCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, 0,
            reinterpret_cast<char *>(surface->pixels.data()), monitor.width, monitor.height, 32,
            monitor.width * 4);
        if (!surface->image)
            return 1;
    }

    capture.width = monitor.width;
    capture.height = monitor.height;
    capture.bpp = bpp;
    capture.left = monitor.left;
    capture.top = monitor.top;
    capture.bits = surface->pixels.data();
    capture.bitmap = surface->image;
    capture.imageSize = gdiImageSize(capture.width, capture.height, capture.bpp);
    // The move comes last because `surface` is null afterwards, and because a surface held from an
    // earlier call is released here, when `bits` and `bitmap` no longer point into it.
    capture.memDC = std::move(surface);
    return 0;
}

// Refreshes the surface's pixels in place and returns 0, or 1 without a surface or once the
// connection is lost. A read the server refuses is not an error here: the previous pixels stay.
int captureGdiFrame(GDI_CAPTURE &capture, bool drawMouse)
{
    gdiSurface *dc = capture.memDC.get();
    if (!dc)
        return 1;
    if (dc->conn->lost())
        return 1;
    Display *dpy = dc->conn->display();
    // The server answers a rectangle outside the screen with an error, and Xlib's default handler
    // would end the process, so the read runs inside the trap.
    dc->conn->beginTrap();
    if (dc->image) {
        XGetSubImage(dpy, dc->root, capture.left, capture.top, static_cast<unsigned>(capture.width),
            static_cast<unsigned>(capture.height), AllPlanes, ZPixmap, dc->image, 0, 0);
    } else {
        XImage *img = XGetImage(dpy, dc->root, capture.left, capture.top,
            static_cast<unsigned>(capture.width), static_cast<unsigned>(capture.height), AllPlanes, ZPixmap);
        if (img) {
            for (int32_t y = 0; y < capture.height; ++y) {
                uint8_t *row = dc->pixels.data() + static_cast<size_t>(y) * capture.width * 4;
                for (int32_t x = 0; x < capture.width; ++x) {
                    const unsigned long px = XGetPixel(img, x, y);
                    row[x * 4 + 0] = channel(px, img->blue_mask);
                    row[x * 4 + 1] = channel(px, img->green_mask);
                    row[x * 4 + 2] = channel(px, img->red_mask);
                    row[x * 4 + 3] = 0xFF;
                }
            }
            XDestroyImage(img);
        }
    }
    dc->conn->endTrap();
    if (dc->conn->lost())
        return 1;
    if (drawMouse)
        drawCursor(dc, capture.left, capture.top);
    return dc->conn->lost() ? 1 : 0;
}

void drawCursor(gdiSurface *dc, int32_t left, int32_t top)
{
    if (!dc || dc->conn->lost())
        return;
    XFixesCursorImage *cursor = XFixesGetCursorImage(dc->conn->display());
    if (!cursor)
        return;
    int32_t x = cursor->x - left;
    int32_t y = cursor->y - top;
    // The hot spot decides whether the pointer belongs to this monitor, so it is tested before the
    // offset is taken off. With the monitor at left 1920, a pointer at 1922 and xhot 7, x is 2 and
    // passes, then becomes -5: the image may start outside the frame.
    if (x >= 0 && y >= 0) {
        x -= cursor->xhot;
        y -= cursor->yhot;
        std::vector<uint32_t> argb(static_cast<size_t>(cursor->width) * cursor->height);
        // XFixes delivers each pixel in an unsigned long, 64 bits wide on LP64 systems, so the
        // pixels are narrowed one by one and not copied as a block.
        for (size_t i = 0; i < argb.size(); ++i)
            argb[i] = static_cast<uint32_t>(cursor->pixels[i]);
        drawIconImage(
            dc->pixels.data(), dc->width, dc->height, x, y, argb.data(), cursor->width, cursor->height);
    }
    XFree(cursor);
}
