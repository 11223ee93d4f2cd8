// The fallback kind on X11: the chosen monitor read with XGetImage on every
// grab (straight into the caller's buffer when the screen is BGRA already,
// else converted per pixel), the pointer image read from XFixes and drawn at
// its hot spot. Every grab is a new frame.
//
// Open: no display -> unexpected failure (logged). Grab: a lost connection ->
// lost; a read the server refuses (the monitor left the screen) leaves the
// buffer as it was (noChange), as the GDI copy does.
#include "platform/linux/capture/x11Connection.h"
#include "platform/linux/capture/x11Screen.h"
#include "platform/platformLog.h"
#include "platform/pointerOverlay.h"

#include <X11/Xutil.h>

namespace platform {
namespace x11 {

namespace {

int maskShift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

uint8_t channel(unsigned long pixel, unsigned long mask)
{
    if (!mask)
        return 0;
    const unsigned long max = mask >> maskShift(mask);
    const unsigned long value = (pixel & mask) >> maskShift(mask);
    return static_cast<uint8_t>(value * 255 / max);
}

class x11ImageScreenSource : public screenSource
{
public:
    ~x11ImageScreenSource() override
    {
        if (m_image) {
            m_image->data = nullptr; // the caller's buffer, lent for one read
            XDestroyImage(m_image);
        }
    }

    const char *name() const override { return "x11-image"; }

    openResult open(uint32_t index) override
    {
        m_conn = x11Connection::open();
        if (!m_conn) {
            platformLog("X11 screen capture: no display to open");
            return openResult::unexpectedFailure;
        }
        Display *dpy = m_conn->display();
        m_root = DefaultRootWindow(dpy);
        const std::vector<monitor> monitors = enumMonitors(dpy, m_root);
        const monitor area = monitors[chooseMonitorIndex(monitors.size(), index)];
        if (area.width <= 0 || area.height <= 0)
            return openResult::unexpectedFailure;
        if (screenIsBgra(dpy)) {
            const int screen = DefaultScreen(dpy);
            m_image = XCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, 0,
                nullptr, static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), 32,
                area.width * 4);
            if (!m_image)
                return openResult::unexpectedFailure;
        }
        m_area = area;
        m_open = true;
        return openResult::opened;
    }

    int32_t width() const override { return m_open ? m_area.width : 0; }
    int32_t height() const override { return m_open ? m_area.height : 0; }

    grabResult grab(uint8_t *frame, size_t frameBytes, uint32_t, bool drawPointer) override
    {
        if (!m_open || !frame || frameBytes < static_cast<size_t>(m_area.width) * m_area.height * 4)
            return grabResult::unsupported;
        if (m_conn->lost())
            return grabResult::lost;
        Display *dpy = m_conn->display();
        m_conn->beginTrap();
        bool read = false;
        if (m_image) {
            m_image->data = reinterpret_cast<char *>(frame);
            read = XGetSubImage(dpy, m_root, m_area.left, m_area.top, static_cast<unsigned>(m_area.width),
                       static_cast<unsigned>(m_area.height), AllPlanes, ZPixmap, m_image, 0, 0)
                != nullptr;
            m_image->data = nullptr;
        } else if (XImage *img
            = XGetImage(dpy, m_root, m_area.left, m_area.top, static_cast<unsigned>(m_area.width),
                static_cast<unsigned>(m_area.height), AllPlanes, ZPixmap)) {
            for (int32_t y = 0; y < m_area.height; ++y) {
                uint8_t *row = frame + static_cast<size_t>(y) * m_area.width * 4;
                for (int32_t x = 0; x < m_area.width; ++x) {
                    const unsigned long px = XGetPixel(img, x, y);
                    row[x * 4 + 0] = channel(px, img->blue_mask);
                    row[x * 4 + 1] = channel(px, img->green_mask);
                    row[x * 4 + 2] = channel(px, img->red_mask);
                    row[x * 4 + 3] = 0xFF;
                }
            }
            XDestroyImage(img);
            read = true;
        }
        const int error = m_conn->endTrap();
        if (m_conn->lost())
            return grabResult::lost;
        if (!read || error != 0)
            return grabResult::noChange;
        if (drawPointer && readPointer(dpy, m_area.left, m_area.top, m_pointer)) {
            // A pointer whose hot spot lies left of or above the monitor is
            // not drawn at all (it is on another monitor).
            if (m_pointer.x + m_pointer.shape.hotSpotX < 0 || m_pointer.y + m_pointer.shape.hotSpotY < 0)
                m_pointer.visible = false;
            drawPointerShape(frame, m_area.width, m_area.height, m_pointer);
        }
        return m_conn->lost() ? grabResult::lost : grabResult::newFrame;
    }

    const pointerState &pointer() const override { return m_pointer; }

private:
    std::unique_ptr<x11Connection> m_conn;
    Window m_root = 0;
    monitor m_area;
    bool m_open = false;
    XImage *m_image = nullptr; // describes the caller's buffer while a read runs
    pointerState m_pointer;
};

} // namespace

std::unique_ptr<screenSource> createImageScreenSource()
{
    return std::make_unique<x11ImageScreenSource>();
}

} // namespace x11
} // namespace platform
