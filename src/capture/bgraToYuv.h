#pragma once

#include <cstdint>

// BGRA to planar YUV 4:2:0 (BT.601, studio range), the picture the encoders
// take. Luma per pixel; chroma from each pair of columns, filtered over the
// four rows around its pair of rows with weights 1, 3, 3, 1 (the rows above
// the first and below the last repeat the edge row). This is the picture the
// scaling library's bilinear conversion gives, within one step of rounding,
// in about a third of its time.
//
// Takes even widths and even heights of at least 8 and returns false for
// any other size, writing nothing: the caller then uses the library, which
// weighs the edge rows of smaller pictures differently. Rows of the source
// are width * 4 bytes. Plain memory work; any thread.
bool convertBgraToI420(const uint8_t *bgra, int32_t width, int32_t height, uint8_t *y, int32_t yStride,
    uint8_t *u, int32_t uStride, uint8_t *v, int32_t vStride);

// The same with the plain loops only, whatever the processor offers: the
// vector routine must give the very same bytes.
bool convertBgraToI420Plain(const uint8_t *bgra, int32_t width, int32_t height, uint8_t *y, int32_t yStride,
    uint8_t *u, int32_t uStride, uint8_t *v, int32_t vStride);
