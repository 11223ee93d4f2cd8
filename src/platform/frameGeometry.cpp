/*
 * Turns and scales 32-bit pixel images held in plain memory, without keeping any state. The
 * upright copy takes its output size from the same helper callers use to size their buffer, so the
 * two must stay in agreement. Scaling is separate: it blackens the whole target, then draws the
 * centred picture over it.
 */
#include "platform/frameGeometry.h"

#include <algorithm>
#include <cstring>

namespace platform {

void rotatedSize(
    int32_t sourceWidth, int32_t sourceHeight, displayRotation rotation, int32_t &width, int32_t &height)
{
    const bool swap = rotation == displayRotation::rotate90 || rotation == displayRotation::rotate270;
    width = swap ? sourceHeight : sourceWidth;
    height = swap ? sourceWidth : sourceHeight;
}

void copyRotated(uint8_t *destination, const uint8_t *source, int32_t sourceWidth, int32_t sourceHeight,
    int32_t sourcePitch, displayRotation rotation)
{
    if (!destination || !source || sourceWidth <= 0 || sourceHeight <= 0 || sourcePitch < sourceWidth * 4)
        return;
    int32_t width = 0;
    int32_t height = 0;
    rotatedSize(sourceWidth, sourceHeight, rotation, width, height);
    // Any value other than the three turns, unspecified included, is an upright copy. Going row by
    // row drops the padding when sourcePitch exceeds width * 4.
    if (rotation != displayRotation::rotate90 && rotation != displayRotation::rotate180
        && rotation != displayRotation::rotate270) {
        for (int32_t y = 0; y < height; ++y)
            memcpy(destination + static_cast<size_t>(y) * width * 4,
                source + static_cast<size_t>(y) * sourcePitch, static_cast<size_t>(width) * 4);
        return;
    }
    // Upright pixel (x, y) comes from source pixel (sx, sy): for 90 degrees
    // the upright top row is the source's left column read bottom to top.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = destination + static_cast<size_t>(y) * width * 4;
        for (int32_t x = 0; x < width; ++x) {
            int32_t sx = x;
            int32_t sy = y;
            switch (rotation) {
            // A source 3 wide and 2 high becomes 2 wide and 3 high: upright (0, 0) reads source
            // (0, 1), and (1, 0) reads (0, 0).
            case displayRotation::rotate90:
                sx = y;
                sy = sourceHeight - 1 - x;
                break;
            case displayRotation::rotate180:
                sx = sourceWidth - 1 - x;
                sy = sourceHeight - 1 - y;
                break;
            default: // rotate270
                sx = sourceWidth - 1 - y;
                sy = x;
                break;
            }
            memcpy(row + static_cast<size_t>(x) * 4,
                source + static_cast<size_t>(sy) * sourcePitch + static_cast<size_t>(sx) * 4, 4);
        }
    }
}

void fitInto(uint8_t *destination, int32_t width, int32_t height, const uint8_t *source, int32_t sourceWidth,
    int32_t sourceHeight)
{
    if (!destination || width <= 0 || height <= 0)
        return;
    // Cleared before the source is checked, so a missing or empty source yields a black picture
    // rather than old contents.
    memset(destination, 0, static_cast<size_t>(width) * height * 4);
    if (!source || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    // The largest size of the source's proportions that fits.
    int64_t fitWidth = width;
    // Fits to the width first, then to the height if that is too tall. 1080x1920 into 1920x1080
    // gives height 3413, so it becomes 607x1080 with left = 656.
    int64_t fitHeight = static_cast<int64_t>(sourceHeight) * width / sourceWidth;
    if (fitHeight > height) {
        fitHeight = height;
        fitWidth = static_cast<int64_t>(sourceWidth) * height / sourceHeight;
    }
    // Integer division can reach 0 for extreme shapes: 1x4000 into 100x100 gives width 0, raised
    // to 1.
    fitWidth = std::max<int64_t>(fitWidth, 1);
    fitHeight = std::max<int64_t>(fitHeight, 1);
    const int64_t left = (width - fitWidth) / 2;
    const int64_t top = (height - fitHeight) / 2;
    for (int64_t y = 0; y < fitHeight; ++y) {
        // As y stays below fitHeight, sy stays below sourceHeight. Two rows stretched to four read
        // rows 0, 0, 1, 1.
        const int64_t sy = y * sourceHeight / fitHeight;
        uint8_t *row = destination + ((top + y) * width + left) * 4;
        const uint8_t *sourceRow = source + sy * sourceWidth * 4;
        for (int64_t x = 0; x < fitWidth; ++x)
            memcpy(row + x * 4, sourceRow + (x * sourceWidth / fitWidth) * 4, 4);
    }
}

} // namespace platform
