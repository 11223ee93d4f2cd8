#pragma once

#include "platform/screenSource.h"

#include <X11/Xlib.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What the two X11 screen sources share: the monitor list, the pixel layout
// test and the pointer as XFixes reports it.
//
//   duplication kind: x11ShmScreenSource (MIT-SHM, waits for a change with
//                     DAMAGE, pointer shape fetched when XFixes says it changed)
//   fallback kind:    x11ImageScreenSource (XGetImage every grab, pointer
//                     image read with every grab)
//
// Both draw the pointer with platform::drawPointerShape and log through
// platform::platformLog. Thread contract: that of screenSource (one thread at
// a time, no lock of their own).

namespace platform {
namespace x11 {

// One monitor of the screen, in root-window pixels.
struct monitor
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The RandR monitors in the order the server lists them; without RandR the
// whole screen as one monitor at the origin.
std::vector<monitor> enumMonitors(Display *dpy, Window root);

// Monitor `preferred` when the list has more entries than that, else 0.
size_t chooseMonitorIndex(size_t monitorCount, size_t preferred);

// The screen's pixels are 32-bit BGRA in memory already (depth 24 or 32,
// red in the third byte, LSB first), so that images need no conversion.
bool screenIsBgra(Display *dpy);

// The current pointer image from XFixes: its top-left relative to the monitor
// at (left, top), and its pixels as a premultiplied colour shape. False (and
// `state` hidden) when the server has none.
bool readPointer(Display *dpy, int32_t left, int32_t top, pointerState &state);

std::unique_ptr<screenSource> createShmScreenSource();
std::unique_ptr<screenSource> createImageScreenSource();

} // namespace x11
} // namespace platform
