#include "capture/gdiCapture.h"

#include "capture/captureResult.h"

int32_t gdiImageSize(int32_t width, int32_t height, int32_t bpp)
{
    return ((width * bpp / 8 + 3) / 4 * 4) * height;
}

int initGdiCapture(GDI_CAPTURE &capture, int index)
{
    if (!capture.source
        || capture.source->open(static_cast<uint32_t>(index < 0 ? 0 : index)) != platform::openResult::opened)
        return 1;
    // Always 32-bit BGRA top-down, whatever the display mode: the layout the
    // colour conversion reads.
    capture.width = capture.source->width();
    capture.height = capture.source->height();
    capture.bpp = 32;
    capture.imageSize = gdiImageSize(capture.width, capture.height, capture.bpp);
    capture.image.assign(static_cast<size_t>(capture.imageSize), 0);
    capture.bits = capture.image.data();
    return 0;
}

void adoptGdiCapture(GDI_CAPTURE &capture, std::unique_ptr<platform::screenSource> source)
{
    capture.source = std::move(source);
    capture.image.clear();
    capture.bits = nullptr;
    capture.width = capture.source ? capture.source->width() : 0;
    capture.height = capture.source ? capture.source->height() : 0;
    capture.bpp = 32;
    capture.imageSize = gdiImageSize(capture.width, capture.height, capture.bpp);
}

int captureGdiFrameInto(GDI_CAPTURE &capture, uint8_t *frame, size_t frameBytes, bool drawMouse)
{
    if (!capture.source || capture.width <= 0 || !frame)
        return 2;
    return captureResultCode(capture.source->grab(frame, frameBytes, 0, drawMouse));
}

int captureGdiFrame(GDI_CAPTURE &capture, bool drawMouse)
{
    if (!capture.bits && capture.source && capture.imageSize > 0) {
        capture.image.assign(static_cast<size_t>(capture.imageSize), 0);
        capture.bits = capture.image.data();
    }
    if (!capture.bits)
        return 2;
    return captureResultCode(
        capture.source->grab(capture.bits, static_cast<size_t>(capture.imageSize), 0, drawMouse));
}
