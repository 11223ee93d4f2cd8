#pragma once

#include "platform/screenSource.h"

#include "platform/win/winSupport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The Windows sources behind the screen-source seam, for the loader and for
// tests that want one in particular.

namespace platform {
namespace win {

// One attached monitor, in the order EnumDisplayMonitors lists them.
struct monitorDesc
{
    uintptr_t handle = 0; // the HMONITOR, as DXGI_OUTPUT_DESC.Monitor names it too
    bool primary = false;
    std::string deviceName; // UTF-8, e.g. "\\.\DISPLAY1"
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    uint32_t frequencyHz = 0; // of the current mode
    uint32_t bitsPerPixel = 0;
};

std::vector<monitorDesc> enumMonitors();

// The copy of the screen a GDI grab makes: BitBlt by default; tests put a
// failing one in its place.
using gdiBlit = std::function<BOOL(HDC target, int width, int height, HDC screen, int left, int top)>;

// GDI: BitBlt of the primary monitor (the one the duplication records too)
// into a 32-bit top-down DIB section, the cursor drawn with DrawIconEx at its
// own size. Answers newFrame for every copy that succeeds (GDI cannot tell
// whether anything changed). A copy the system refuses (the secure desktop,
// a locked session) is not a new picture: the source answers noChange and
// keeps trying, and lost only when it stays refused past the recovery limit
// (captureRecovery.h). Its pointer() gives the position and hot spot only;
// the shape stays `none`, since GDI draws the cursor itself.
std::unique_ptr<screenSource> createGdiScreenSource(gdiBlit blit = nullptr);

// DXGI desktop duplication of one output of the default adapter.
std::unique_ptr<screenSource> createDuplicationScreenSource();

} // namespace win
} // namespace platform
