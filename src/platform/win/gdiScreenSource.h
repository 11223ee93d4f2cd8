#pragma once

#include "platform/screenSource.h"

#include <cstdint>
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
    std::string deviceName; // UTF-8, e.g. "\\.\DISPLAY1"
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    uint32_t frequencyHz = 0; // of the current mode
    uint32_t bitsPerPixel = 0;
};

std::vector<monitorDesc> enumMonitors();

// Monitor `preferred` when there are more than that many, else the first.
size_t chooseMonitorIndex(size_t monitorCount, size_t preferred);

// GDI: BitBlt of one monitor into a 32-bit top-down DIB section, the cursor
// drawn with DrawIconEx. Never answers noChange: GDI cannot tell. Its
// pointer() gives the position and hot spot only; the shape stays `none`,
// since GDI draws the cursor itself.
std::unique_ptr<screenSource> createGdiScreenSource();

// DXGI desktop duplication of one output of the default adapter.
std::unique_ptr<screenSource> createDuplicationScreenSource();

} // namespace win
} // namespace platform
