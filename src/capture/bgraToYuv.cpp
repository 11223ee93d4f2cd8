#include "capture/bgraToYuv.h"

#include <cstddef>

namespace {

struct planes
{
    const uint8_t *bgra;
    int32_t width;
    int32_t height;
    uint8_t *y;
    int32_t yStride;
    uint8_t *u;
    int32_t uStride;
    uint8_t *v;
    int32_t vStride;
};

// 8-bit fixed point: Y = 16 + (66 R + 129 G + 25 B) / 256.
inline uint8_t lumaOf(const uint8_t *p)
{
    return static_cast<uint8_t>((66 * p[2] + 129 * p[1] + 25 * p[0] + 128 + (16 << 8)) >> 8);
}

// Written plainly so that the compiler vectorises the inner loops; compiled
// twice below, for the processor the program was built for and for AVX2.
__attribute__((always_inline)) inline void convertRows(const planes &p)
{
    const size_t srcStride = static_cast<size_t>(p.width) * 4;
    const int32_t chromaWidth = p.width / 2;
    for (int32_t row = 0; row < p.height; row += 2) {
        const uint8_t *r0 = p.bgra + row * srcStride;
        const uint8_t *r1 = r0 + srcStride;
        const uint8_t *above = row > 0 ? r0 - srcStride : r0;
        const uint8_t *below = row + 2 < p.height ? r1 + srcStride : r1;
        uint8_t *y0 = p.y + static_cast<size_t>(row) * p.yStride;
        uint8_t *y1 = y0 + p.yStride;
        for (int32_t x = 0; x < p.width; ++x) {
            y0[x] = lumaOf(r0 + x * 4);
            y1[x] = lumaOf(r1 + x * 4);
        }
        uint8_t *u = p.u + static_cast<size_t>(row / 2) * p.uStride;
        uint8_t *v = p.v + static_cast<size_t>(row / 2) * p.vStride;
        for (int32_t x = 0; x < chromaWidth; ++x) {
            const uint8_t *a = above + x * 8;
            const uint8_t *b = r0 + x * 8;
            const uint8_t *c = r1 + x * 8;
            const uint8_t *d = below + x * 8;
            // Sums of 16 weighted samples (weights 1, 3, 3, 1 by row, two columns).
            const int blue = a[0] + a[4] + 3 * (b[0] + b[4] + c[0] + c[4]) + d[0] + d[4];
            const int green = a[1] + a[5] + 3 * (b[1] + b[5] + c[1] + c[5]) + d[1] + d[5];
            const int red = a[2] + a[6] + 3 * (b[2] + b[6] + c[2] + c[6]) + d[2] + d[6];
            u[x] = static_cast<uint8_t>((-38 * red - 74 * green + 112 * blue + 2048 + (128 << 12)) >> 12);
            v[x] = static_cast<uint8_t>((112 * red - 94 * green - 18 * blue + 2048 + (128 << 12)) >> 12);
        }
    }
}

void convertRowsBaseline(const planes &p)
{
    convertRows(p);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void convertRowsAvx2(const planes &p)
{
    convertRows(p);
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

} // namespace

bool convertBgraToI420(const uint8_t *bgra, int32_t width, int32_t height, uint8_t *y, int32_t yStride,
    uint8_t *u, int32_t uStride, uint8_t *v, int32_t vStride)
{
    if (!bgra || !y || !u || !v || width < 2 || height < 8 || width % 2 || height % 2)
        return false;
    const planes p { bgra, width, height, y, yStride, u, uStride, v, vStride };
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (haveAvx2()) {
        convertRowsAvx2(p);
        return true;
    }
#endif
    convertRowsBaseline(p);
    return true;
}
