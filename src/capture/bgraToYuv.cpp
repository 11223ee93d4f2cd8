#include "capture/bgraToYuv.h"

#include <cstddef>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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

// The chroma sample `x` of a pair of rows r0, r1 with the rows around them.
inline void chromaOf(const uint8_t *above, const uint8_t *r0, const uint8_t *r1, const uint8_t *below,
    int32_t x, uint8_t *u, uint8_t *v)
{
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

// The rows of one pass: a pair of source rows with the rows around them (the
// edge row repeats at the top and the bottom), and the rows they make.
struct rowPair
{
    const uint8_t *r0, *r1, *above, *below;
    uint8_t *y0, *y1, *u, *v;
};

inline rowPair rowsAt(const planes &p, int32_t row)
{
    const size_t srcStride = static_cast<size_t>(p.width) * 4;
    rowPair r;
    r.r0 = p.bgra + row * srcStride;
    r.r1 = r.r0 + srcStride;
    r.above = row > 0 ? r.r0 - srcStride : r.r0;
    r.below = row + 2 < p.height ? r.r1 + srcStride : r.r1;
    r.y0 = p.y + static_cast<size_t>(row) * p.yStride;
    r.y1 = r.y0 + p.yStride;
    r.u = p.u + static_cast<size_t>(row / 2) * p.uStride;
    r.v = p.v + static_cast<size_t>(row / 2) * p.vStride;
    return r;
}

// Written plainly so that the compiler vectorises the inner loops; compiled
// into each routine below, for the processor the program was built for and
// for AVX2. Converts the pixels from `fromX` (even) to the end of the rows.
__attribute__((always_inline)) inline void convertPlain(const rowPair &r, int32_t width, int32_t fromX)
{
    for (int32_t x = fromX; x < width; ++x) {
        r.y0[x] = lumaOf(r.r0 + x * 4);
        r.y1[x] = lumaOf(r.r1 + x * 4);
    }
    for (int32_t x = fromX / 2; x < width / 2; ++x)
        chromaOf(r.above, r.r0, r.r1, r.below, x, r.u, r.v);
}

__attribute__((always_inline)) inline void convertRows(const planes &p)
{
    for (int32_t row = 0; row < p.height; row += 2)
        convertPlain(rowsAt(p, row), p.width, 0);
}

void convertRowsBaseline(const planes &p)
{
    convertRows(p);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same arithmetic on 32 pixels at a time, bit for bit: the channels are
// widened to 16 bits, multiplied and summed in pairs (madd), and the pairs of
// each pixel (and, for chroma, of each two pixels) added by hadd. hadd and
// the packs work within each 128-bit half, so the results are put back in
// order by a final permute.
__attribute__((target("avx2"))) inline __m256i lumaOf8(__m256i px, __m256i coeffs, __m256i bias)
{
    const __m256i zero = _mm256_setzero_si256();
    // lo: pixels 0, 1 | 4, 5; hi: pixels 2, 3 | 6, 7; madd gives per pixel
    // (25 B + 129 G, 66 R); hadd then puts pixels 0..7 in order.
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), coeffs);
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), coeffs);
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_hadd_epi32(lo, hi), bias), 8);
}

__attribute__((target("avx2"))) inline void lumaRow32(
    const uint8_t *src, uint8_t *dst, __m256i coeffs, __m256i bias)
{
    const __m256i a = lumaOf8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src)), coeffs, bias);
    const __m256i b = lumaOf8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 32)), coeffs, bias);
    const __m256i c = lumaOf8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 64)), coeffs, bias);
    const __m256i d = lumaOf8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 96)), coeffs, bias);
    // Bytes in 32-bit groups: a0-3 b0-3 c0-3 d0-3 | a4-7 b4-7 c4-7 d4-7.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst),
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// Chroma of 8 pixels of the four rows: the rows weighted 1, 3, 3, 1 in 16
// bits, then per pixel the weighted channel sum of `coeffs` in 32 bits
// (pixels 0..7 in order).
__attribute__((target("avx2"))) inline __m256i chromaOf8(
    const uint8_t *a, const uint8_t *b, const uint8_t *c, const uint8_t *d, __m256i coeffs)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
    const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
    const __m256i pc = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c));
    const __m256i pd = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d));
    const __m256i midLo = _mm256_add_epi16(_mm256_unpacklo_epi8(pb, zero), _mm256_unpacklo_epi8(pc, zero));
    const __m256i midHi = _mm256_add_epi16(_mm256_unpackhi_epi8(pb, zero), _mm256_unpackhi_epi8(pc, zero));
    const __m256i outerLo = _mm256_add_epi16(_mm256_unpacklo_epi8(pa, zero), _mm256_unpacklo_epi8(pd, zero));
    const __m256i outerHi = _mm256_add_epi16(_mm256_unpackhi_epi8(pa, zero), _mm256_unpackhi_epi8(pd, zero));
    const __m256i lo = _mm256_add_epi16(outerLo, _mm256_add_epi16(midLo, _mm256_add_epi16(midLo, midLo)));
    const __m256i hi = _mm256_add_epi16(outerHi, _mm256_add_epi16(midHi, _mm256_add_epi16(midHi, midHi)));
    return _mm256_hadd_epi32(_mm256_madd_epi16(lo, coeffs), _mm256_madd_epi16(hi, coeffs));
}

// 16 chroma samples from 32 pixels of the four rows.
__attribute__((target("avx2"))) inline void chromaRow16(const uint8_t *a, const uint8_t *b, const uint8_t *c,
    const uint8_t *d, uint8_t *dst, __m256i coeffs, __m256i bias)
{
    // Sums of pixel pairs: c0 c1 c4 c5 | c2 c3 c6 c7, then in order.
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    const __m256i first = _mm256_permutevar8x32_epi32(
        _mm256_hadd_epi32(chromaOf8(a, b, c, d, coeffs), chromaOf8(a + 32, b + 32, c + 32, d + 32, coeffs)),
        order);
    const __m256i second
        = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(chromaOf8(a + 64, b + 64, c + 64, d + 64, coeffs),
                                          chromaOf8(a + 96, b + 96, c + 96, d + 96, coeffs)),
            order);
    const __m256i x = _mm256_srai_epi32(_mm256_add_epi32(first, bias), 12);
    const __m256i y = _mm256_srai_epi32(_mm256_add_epi32(second, bias), 12);
    // Words: x0-3 y0-3 | x4-7 y4-7, then bytes of both halves side by side.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(x, y), 0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(bytes));
}

__attribute__((target("avx2"))) void convertRowsAvx2(const planes &p)
{
    const __m256i lumaCoeffs
        = _mm256_setr_epi16(25, 129, 66, 0, 25, 129, 66, 0, 25, 129, 66, 0, 25, 129, 66, 0);
    const __m256i lumaBias = _mm256_set1_epi32(128 + (16 << 8));
    const __m256i uCoeffs
        = _mm256_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0);
    const __m256i vCoeffs
        = _mm256_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0);
    const __m256i chromaBias = _mm256_set1_epi32(2048 + (128 << 12));
    // Whole blocks of 32 pixels here, the rest of each row by the plain loop.
    const int32_t vectorWidth = p.width / 32 * 32;
    for (int32_t row = 0; row < p.height; row += 2) {
        const rowPair r = rowsAt(p, row);
        for (int32_t x = 0; x < vectorWidth; x += 32) {
            lumaRow32(r.r0 + x * 4, r.y0 + x, lumaCoeffs, lumaBias);
            lumaRow32(r.r1 + x * 4, r.y1 + x, lumaCoeffs, lumaBias);
            const size_t at = static_cast<size_t>(x) * 4;
            chromaRow16(r.above + at, r.r0 + at, r.r1 + at, r.below + at, r.u + x / 2, uCoeffs, chromaBias);
            chromaRow16(r.above + at, r.r0 + at, r.r1 + at, r.below + at, r.v + x / 2, vCoeffs, chromaBias);
        }
        convertPlain(r, p.width, vectorWidth);
    }
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

bool acceptsSize(const planes &p)
{
    return p.bgra && p.y && p.u && p.v && p.width >= 2 && p.height >= 8 && p.width % 2 == 0
        && p.height % 2 == 0;
}

} // namespace

bool convertBgraToI420(const uint8_t *bgra, int32_t width, int32_t height, uint8_t *y, int32_t yStride,
    uint8_t *u, int32_t uStride, uint8_t *v, int32_t vStride)
{
    const planes p { bgra, width, height, y, yStride, u, uStride, v, vStride };
    if (!acceptsSize(p))
        return false;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (haveAvx2()) {
        convertRowsAvx2(p);
        return true;
    }
#endif
    convertRowsBaseline(p);
    return true;
}

bool convertBgraToI420Plain(const uint8_t *bgra, int32_t width, int32_t height, uint8_t *y, int32_t yStride,
    uint8_t *u, int32_t uStride, uint8_t *v, int32_t vStride)
{
    const planes p { bgra, width, height, y, yStride, u, uStride, v, vStride };
    if (!acceptsSize(p))
        return false;
    convertRowsBaseline(p);
    return true;
}
