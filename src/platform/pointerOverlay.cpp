/*
 * Composites a mouse pointer image into a 32-bit frame, copies picture rows between buffers of
 * different pitch, and keeps the last reported pointer. pointerTracker::update stores position,
 * visibility and shape in one pointerState; drawPointerShape takes such a state, checks the
 * shape's stated size against its stored bytes, clips it to the frame and combines the pixels by
 * shape type. The tracker keeps the shape between updates, so a frame that reports only movement
 * reuses the earlier image.
 */
#include "platform/pointerOverlay.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

// memcpy because a byte buffer promises no 4-byte alignment. On a little-endian machine the BGRA
// bytes load with blue lowest and alpha in the top byte, which the shifts and masks below rely on.
inline uint32_t loadPixel(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline void storePixel(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, 4);
}

// `src` (premultiplied) over `dst`; the screen's own alpha byte is kept
// unless the pointer covers it wholly.
inline uint32_t blendPremultiplied(uint32_t dst, uint32_t src)
{
    const uint32_t alpha = src >> 24;
    if (alpha == 0)
        return dst;
    if (alpha == 255)
        return src;
    uint32_t out = dst & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF;
        const uint32_t d = (dst >> shift) & 0xFF;
        // The source is already scaled by its alpha, so only the screen is weighted: s = 100,
        // alpha = 128, d = 200 gives 100 + 100 = 200. The clamp stops a colour larger than its
        // alpha from carrying into the next channel.
        out |= std::min<uint32_t>(s + (d * (255 - alpha) + 127) / 255, 255) << shift;
    }
    return out;
}

// `src` (straight alpha, as the duplication hands colour pointers over, with
// soft shadows and anti-aliased edges) over `dst`; the screen's alpha byte is
// kept unless the pointer covers it wholly.
inline uint32_t blendStraight(uint32_t dst, uint32_t src)
{
    const uint32_t alpha = src >> 24;
    if (alpha == 0)
        return dst;
    if (alpha == 255)
        return src;
    uint32_t out = dst & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF;
        const uint32_t d = (dst >> shift) & 0xFF;
        // The weights add up to 255, so no clamp is needed: s = 100, alpha = 128, d = 200 gives
        // 38327 / 255 = 150. Adding 127 rounds to nearest.
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

} // namespace

void drawPointerShape(uint8_t *frame, int32_t width, int32_t height, const pointerState &pointer)
{
    const pointerShape &shape = pointer.shape;
    if (!pointer.visible || !frame || width <= 0 || height <= 0 || shape.bytes.empty())
        return;
    const bool mono = shape.type == pointerShapeType::monochrome;
    if (!mono && shape.type != pointerShapeType::color && shape.type != pointerShapeType::maskedColor
        && shape.type != pointerShapeType::premultipliedColor)
        return;

    const int64_t shapeW = shape.width;
    // A monochrome shape of height 64 is 32 rows of AND mask followed by 32 rows of XOR mask.
    const int64_t shapeH = mono ? shape.height / 2 : shape.height;
    const int64_t pitch = shape.pitchBytes;
    // The shape comes from outside: never read past the stored bytes.
    const int64_t rowsStored = mono ? shapeH * 2 : shapeH;
    const int64_t rowBytes = mono ? (shapeW + 7) / 8 : shapeW * 4;
    if (shapeW <= 0 || shapeH <= 0 || pitch < rowBytes
        || pitch * rowsStored > static_cast<int64_t>(shape.bytes.size()))
        return;

    const int64_t x = pointer.x;
    const int64_t y = pointer.y;
    // Shape columns that land inside the frame: x = -5 starts at column 5, and x = 1910 in a 1920
    // wide frame ends before column 10. A pointer wholly outside gives an empty range. In 64 bits,
    // negating the lowest int32_t cannot overflow.
    const int64_t colBegin = std::max<int64_t>(0, -x);
    const int64_t colEnd = std::min<int64_t>(shapeW, static_cast<int64_t>(width) - x);
    const int64_t rowBegin = std::max<int64_t>(0, -y);
    const int64_t rowEnd = std::min<int64_t>(shapeH, static_cast<int64_t>(height) - y);
    const uint8_t *bytes = shape.bytes.data();

    for (int64_t r = rowBegin; r < rowEnd; ++r) {
        uint8_t *dstRow = frame + ((y + r) * width + x) * 4;
        for (int64_t c = colBegin; c < colEnd; ++c) {
            uint8_t *dst = dstRow + c * 4;
            const uint32_t old = loadPixel(dst);
            if (mono) {
                // The leftmost pixel is the highest bit of its byte.
                const uint8_t bit = static_cast<uint8_t>(0x80 >> (c % 8));
                const bool andBit = (bytes[r * pitch + c / 8] & bit) != 0;
                const bool xorBit = (bytes[(r + shapeH) * pitch + c / 8] & bit) != 0;
                // AND 0 clears the colour and XOR 1 inverts it, so (AND, XOR) gives 0,0 black; 0,1
                // white; 1,0 the screen; 1,1 the inverted screen. Both masks spare the alpha byte.
                storePixel(dst, (old & (andBit ? 0xFFFFFFFFu : 0xFF000000u)) ^ (xorBit ? 0x00FFFFFFu : 0u));
            } else {
                const uint32_t px = loadPixel(bytes + r * pitch + c * 4);
                if (shape.type == pointerShapeType::color) {
                    storePixel(dst, blendStraight(old, px));
                } else if (shape.type == pointerShapeType::premultipliedColor) {
                    storePixel(dst, blendPremultiplied(old, px));
                } else if (px & 0xFF000000u) {
                    storePixel(dst, (old ^ px) | 0xFF000000u);
                } else {
                    storePixel(dst, px | 0xFF000000u);
                }
            }
        }
    }
}

void copyFrameRows(uint8_t *destination, int32_t width, int32_t height, const uint8_t *source,
    int32_t sourceWidth, int32_t sourceHeight, int32_t sourcePitch)
{
    if (!destination || !source || width <= 0 || height <= 0 || sourcePitch <= 0)
        return;
    const size_t dstRowBytes = static_cast<size_t>(width) * 4;
    // A negative width counts as 0 and the pitch caps the row, so a copy stays within one source
    // row.
    const size_t srcRowBytes = std::min<size_t>(
        static_cast<size_t>(std::max(0, sourceWidth)) * 4, static_cast<size_t>(sourcePitch));
    const size_t copyBytes = std::min(dstRowBytes, srcRowBytes);
    const int32_t rows = std::min(height, sourceHeight);
    for (int32_t row = 0; row < rows; ++row)
        memcpy(destination + row * dstRowBytes, source + static_cast<size_t>(row) * sourcePitch, copyBytes);
}

int pointerTracker::update(const pointerFrameInfo &frame, const shapeFetch &fetch)
{
    if (frame.lastMouseUpdateTime == 0)
        return 0;
    m_state.x = frame.x;
    m_state.y = frame.y;
    m_state.visible = frame.visible;
    if (frame.shapeBytes == 0)
        return 0;

    // The fetch writes straight into the kept buffer, over the previous image. After a failure the
    // old description no longer matches the bytes, hence the reset to an empty shape, which
    // drawPointerShape skips.
    pointerShape &shape = m_state.shape;
    try {
        if (shape.bytes.size() < frame.shapeBytes)
            shape.bytes.resize(frame.shapeBytes);
    } catch (const std::bad_alloc &) {
        shape = pointerShape();
        return 1;
    }
    pointerShape info;
    if (!fetch || !fetch(shape.bytes.data(), static_cast<uint32_t>(shape.bytes.size()), info)) {
        shape = pointerShape();
        return 1;
    }
    // The swap moves the filled buffer into the new description before that replaces the old one.
    // The buffer may be longer than the new shape, so its size says nothing about the shape's
    // dimensions.
    info.bytes.swap(shape.bytes);
    shape = std::move(info);
    return 0;
}

} // namespace platform
