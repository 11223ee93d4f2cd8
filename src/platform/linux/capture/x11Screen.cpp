/*
 * Picks the screen source for a requested kind and supplies the X11 queries those sources build
 * on. A source lists the monitors and tests the pixel layout while opening, then has the pointer
 * read during its grabs. The helpers keep no state: the caller passes in the display, and
 * readPointer writes into the caller's pointerState, whose shape buffer is reused between calls.
 */
#include "platform/linux/capture/x11Screen.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <cstring>

namespace platform {

std::unique_ptr<screenSource> createPlatformScreenSource(sourceKind kind)
{
    switch (kind) {
    case sourceKind::duplication:
        return x11::createShmScreenSource();
    case sourceKind::fallback:
        return x11::createImageScreenSource();
    case sourceKind::null:
        return createNullScreenSource();
    }
    // Reached only by a value outside the cases above.
    return nullptr;
}

namespace x11 {

std::vector<monitor> enumMonitors(Display *dpy, Window root)
{
    std::vector<monitor> list;
    int count = 0, eventBase = 0, errorBase = 0;
    XRRMonitorInfo *monitors = nullptr;
    if (XRRQueryExtension(dpy, &eventBase, &errorBase))
        monitors = XRRGetMonitors(dpy, root, True, &count);
    for (int i = 0; monitors && i < count; ++i) {
        const XRRMonitorInfo &m = monitors[i];
        list.push_back({ m.x, m.y, m.width, m.height });
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    // Covers both a missing RandR and an empty answer from it, so the list has at least one entry
    // and element 0 can be read unchecked.
    if (list.empty()) {
        const int screen = DefaultScreen(dpy);
        list.push_back({ 0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen) });
    }
    return list;
}

// With two monitors, 1 stays 1 and 2 falls back to 0. A count of 0 also gives 0, so the caller
// must know its list is not empty.
size_t chooseMonitorIndex(size_t monitorCount, size_t preferred)
{
    return monitorCount > preferred ? preferred : 0;
}

bool screenIsBgra(Display *dpy)
{
    const int screen = DefaultScreen(dpy);
    const int depth = DefaultDepth(dpy, screen);
    // Stays 0 when no format matches the depth, which makes the test below fail.
    int bits = 0;
    int count = 0;
    if (XPixmapFormatValues *formats = XListPixmapFormats(dpy, &count)) {
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == depth)
                bits = formats[i].bits_per_pixel;
        }
        XFree(formats);
    }
    const Visual *visual = DefaultVisual(dpy, screen);
    return (depth == 24 || depth == 32) && bits == 32 && visual->red_mask == 0xFF0000
        && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF && ImageByteOrder(dpy) == LSBFirst;
}

// On failure only `visible` changes; the shape and position keep their last values.
bool readPointer(Display *dpy, int32_t left, int32_t top, pointerState &state)
{
    XFixesCursorImage *cursor = XFixesGetCursorImage(dpy);
    if (!cursor) {
        state.visible = false;
        return false;
    }
    pointerShape &shape = state.shape;
    shape.type = pointerShapeType::premultipliedColor;
    shape.width = cursor->width;
    shape.height = cursor->height;
    shape.pitchBytes = static_cast<uint32_t>(cursor->width) * 4;
    shape.hotSpotX = cursor->xhot;
    shape.hotSpotY = cursor->yhot;
    shape.bytes.resize(static_cast<size_t>(cursor->width) * cursor->height * 4);
    // XFixes hands the pixels over as longs, one premultiplied ARGB value in
    // the low 32 bits of each: stored little-endian that is B, G, R, A.
    for (size_t i = 0; i < static_cast<size_t>(cursor->width) * cursor->height; ++i) {
        const uint32_t argb = static_cast<uint32_t>(cursor->pixels[i]);
        const uint8_t bgra[4] = { static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
            static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24) };
        memcpy(&shape.bytes[i * 4], bgra, 4);
    }
    // The image's corner, not the hot spot, so it can be negative on the monitor: 1922 - 7 - 1920
    // = -5.
    state.x = cursor->x - cursor->xhot - left;
    state.y = cursor->y - cursor->yhot - top;
    state.visible = true;
    XFree(cursor);
    return true;
}

} // namespace x11
} // namespace platform
