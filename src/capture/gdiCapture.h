#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The fallback capture: one monitor copied into a 32-bit top-down image on
// every pass, the pointer drawn on top. Used when desktop duplication cannot
// be opened; chosen once per process.
//
// Thread contract: enumMonitors and initGdiCapture run on the UI thread at
// start-up; captureGdiFrame and drawCursor run on the pipeline thread only.

// One attached monitor, in the order the display server lists them.
struct MONITOR_DESC
{
    char16_t DeviceName[32] = {};
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t frequency = 0; // Hz of the current mode, 0 when the server does not say
    uint32_t bits = 0; // bits per pixel of the current mode
};

typedef uintptr_t MONITOR_HANDLE;

// The process-wide monitor list: handles and the parallel descriptions,
// rebuilt by every enumMonitors.
std::vector<MONITOR_HANDLE> &monitorHandles();
std::vector<MONITOR_DESC> &monitorDescs();

// Monitor `preferred` when the list has more entries than that, else 0.
size_t chooseMonitorIndex(size_t monitorCount, size_t preferred);

// Bytes of a DIB of width x height at bpp bits: rows padded to 4 bytes.
int32_t gdiImageSize(int32_t width, int32_t height, int32_t bpp);

// The platform's device context: the display connection and the image the
// screen is copied into.
struct gdiSurface;
struct gdiSurfaceDeleter
{
    void operator()(gdiSurface *surface) const;
};

struct GDI_CAPTURE
{
    std::unique_ptr<gdiSurface, gdiSurfaceDeleter> memDC;
    void *bitmap = nullptr; // the platform image that describes `bits`
    uint8_t *bits = nullptr; // the frame: BGRA rows of width * 4 bytes, top first
    int32_t imageSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 0;
    int32_t left = 0;
    int32_t top = 0;
};

void enumMonitors();
// 0 when the capture is ready; 1 when there is no display to capture (the
// record then keeps width and height 0).
int initGdiCapture(GDI_CAPTURE &capture, int index);
// 0; 1 when the display connection is gone (the image keeps the last frame).
// A copy that fails otherwise leaves the previous pixels.
int captureGdiFrame(GDI_CAPTURE &capture, bool drawMouse);
void drawCursor(gdiSurface *dc, int32_t left, int32_t top);

// Draws a premultiplied ARGB image with its top-left at (x, y) onto a BGRA
// frame, blending by its alpha and clipping at every edge, as DrawIcon does.
void drawIconImage(uint8_t *frame, int32_t frameWidth, int32_t frameHeight, int32_t x, int32_t y,
    const uint32_t *argb, int32_t iconWidth, int32_t iconHeight);
