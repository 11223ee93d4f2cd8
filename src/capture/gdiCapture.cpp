#include "capture/gdiCapture.h"

#include <algorithm>
#include <cstring>

std::vector<MONITOR_HANDLE> &monitorHandles()
{
    static std::vector<MONITOR_HANDLE> handles;
    return handles;
}

std::vector<MONITOR_DESC> &monitorDescs()
{
    static std::vector<MONITOR_DESC> descs;
    return descs;
}

size_t chooseMonitorIndex(size_t monitorCount, size_t preferred)
{
    return monitorCount > preferred ? preferred : 0;
}

int32_t gdiImageSize(int32_t width, int32_t height, int32_t bpp)
{
    return ((width * bpp / 8 + 3) / 4 * 4) * height;
}

void drawIconImage(uint8_t *frame, int32_t frameWidth, int32_t frameHeight, int32_t x, int32_t y,
    const uint32_t *argb, int32_t iconWidth, int32_t iconHeight)
{
    if (!frame || !argb)
        return;
    const int64_t colBegin = std::max<int64_t>(0, -static_cast<int64_t>(x));
    const int64_t colEnd = std::min<int64_t>(iconWidth, static_cast<int64_t>(frameWidth) - x);
    const int64_t rowBegin = std::max<int64_t>(0, -static_cast<int64_t>(y));
    const int64_t rowEnd = std::min<int64_t>(iconHeight, static_cast<int64_t>(frameHeight) - y);
    for (int64_t r = rowBegin; r < rowEnd; ++r) {
        for (int64_t c = colBegin; c < colEnd; ++c) {
            const uint32_t src = argb[r * iconWidth + c];
            const uint32_t alpha = src >> 24;
            if (alpha == 0)
                continue;
            uint8_t *dst = frame + ((y + r) * static_cast<int64_t>(frameWidth) + x + c) * 4;
            if (alpha == 255) {
                const uint32_t px = src | 0xFF000000u;
                memcpy(dst, &px, 4);
                continue;
            }
            for (int ch = 0; ch < 3; ++ch) {
                const uint32_t s = (src >> (8 * ch)) & 0xFF;
                const uint32_t blended = s + (dst[ch] * (255 - alpha) + 127) / 255;
                dst[ch] = static_cast<uint8_t>(std::min<uint32_t>(blended, 255));
            }
        }
    }
}
