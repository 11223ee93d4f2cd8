#pragma once

#include "platform/screenSource.h"

#include <cstdint>
#include <memory>
#include <vector>

// The fallback capture: one monitor copied into a 32-bit top-down image on
// every pass, the pointer drawn on top. The face of a screen source of the
// fallback kind (GDI on Windows, XGetImage here), which lists the monitors
// and picks one when it opens. Used when desktop duplication cannot be
// opened; chosen once per process.
//
// Thread contract: initGdiCapture runs on the UI thread at start-up;
// captureGdiFrame runs on the pipeline thread only.
struct GDI_CAPTURE
{
    std::unique_ptr<platform::screenSource> source; // the fallback source; opened by initGdiCapture
    std::vector<uint8_t> image; // the frame's storage
    uint8_t *bits = nullptr; // the frame: BGRA rows of width * 4 bytes, top first
    int32_t imageSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 0;
};

// Bytes of a DIB of width x height at bpp bits: rows padded to 4 bytes.
int32_t gdiImageSize(int32_t width, int32_t height, int32_t bpp);

// Opens `capture.source` on monitor `index` (the second monitor when there
// are two or more, else the first: the source's rule) and makes the image.
// 0 when the capture is ready; 1 when there is nothing to capture (no source,
// no display: width and height stay 0).
int initGdiCapture(GDI_CAPTURE &capture, int index);
// Takes a source the loader has already opened; the image is made at the
// first captureGdiFrame (a recording grabs into its own buffer instead).
void adoptGdiCapture(GDI_CAPTURE &capture, std::unique_ptr<platform::screenSource> source);
// 0; 1 when the display went away, 2 on another failure. A copy the system
// refuses leaves the previous pixels.
int captureGdiFrame(GDI_CAPTURE &capture, bool drawMouse);
// The same into `frame` (width * height * 4 bytes), without the copy
// through the record's own image.
int captureGdiFrameInto(GDI_CAPTURE &capture, uint8_t *frame, size_t frameBytes, bool drawMouse);
