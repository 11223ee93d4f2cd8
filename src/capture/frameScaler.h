#pragma once

#include "capture/ffmpegHandles.h"

#include <cstddef>
#include <cstdint>

struct AVBufferPool;

// Converts captured BGRA frames to YUV 4:2:0 for the encoders and numbers
// them: every converted frame takes the next value of a process-wide counter
// as its timestamp (never reset, so a second recording continues the count).
//
// Thread contract: used by the pipeline thread only; the counter is atomic.
class frameScaler
{
public:
    frameScaler(int32_t width, int32_t height);
    ~frameScaler();
    frameScaler(const frameScaler &) = delete;
    frameScaler &operator=(const frameScaler &) = delete;

    // The converter's frame (owned by the converter, valid until the next
    // call), or null when the pixels cannot be converted. `bytes` is the size
    // of the pixel buffer; a buffer smaller than width x height x 4 is refused.
    AVFrame *convert(const uint8_t *bgra, int64_t bytes, int32_t width, int32_t height);

    static int32_t frameCounter();

private:
    // Gives the frame a picture of the pool that nobody else holds.
    bool attachPicture();

    AVCodecContext *m_codecCtx = nullptr; // never set here; closed on destruction if it were
    AVFramePtr m_frame;
    int32_t m_width;
    int32_t m_height;
    // The scaling library, for sizes the own conversion does not take (odd
    // widths or heights); made at the first such frame, for the converter's size.
    SwsContext *m_sws = nullptr;
    // The pool of pictures and their layout: rows of each plane, plane sizes.
    AVBufferPool *m_pool = nullptr;
    int m_linesize[4] = {};
    size_t m_planeBytes[3] = {};
};
