#include "capture/frameScaler.h"

#include "capture/bgraToYuv.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <atomic>

namespace {
std::atomic<int32_t> g_frameCounter { 0 };
}

int32_t frameScaler::frameCounter()
{
    return g_frameCounter.load();
}

frameScaler::frameScaler(int32_t width, int32_t height)
    : m_width(width)
    , m_height(height)
{
    m_frame.reset(av_frame_alloc());
    if (!m_frame)
        return;
    m_frame->width = width;
    m_frame->height = height;
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->pts = 0;
    if (width > 0 && height > 0 && av_frame_get_buffer(m_frame.get(), 0) < 0)
        m_frame.reset();
}

frameScaler::~frameScaler()
{
    sws_freeContext(m_sws);
    if (m_codecCtx)
        avcodec_free_context(&m_codecCtx);
}

AVFrame *frameScaler::convert(const uint8_t *bgra, int64_t bytes, int32_t width, int32_t height)
{
    if (!m_frame || !bgra || width <= 0 || height <= 0)
        return nullptr;
    // The converter's picture has the size it was made for; another size would
    // write past it.
    if (width != m_width || height != m_height)
        return nullptr;
    if (bytes < static_cast<int64_t>(width) * height * 4)
        return nullptr;
    // The encoders may still hold the last picture: this one gets a buffer of
    // its own (nothing of the old one is needed, every row is written anew).
    if (!av_frame_is_writable(m_frame.get())) {
        av_frame_unref(m_frame.get());
        m_frame->width = m_width;
        m_frame->height = m_height;
        m_frame->format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(m_frame.get(), 0) < 0)
            return nullptr;
    }
    if (!convertBgraToI420(bgra, width, height, m_frame->data[0], m_frame->linesize[0], m_frame->data[1],
            m_frame->linesize[1], m_frame->data[2], m_frame->linesize[2])) {
        // Odd sizes: the scaling library, with the same filter.
        if (!m_sws || m_swsWidth != width || m_swsHeight != height) {
            sws_freeContext(m_sws);
            m_sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                SWS_BILINEAR, nullptr, nullptr, nullptr);
            m_swsWidth = width;
            m_swsHeight = height;
            if (!m_sws)
                return nullptr;
        }
        const uint8_t *srcPlanes[4] = { bgra, nullptr, nullptr, nullptr };
        const int srcStrides[4] = { width * 4, 0, 0, 0 };
        sws_scale(m_sws, srcPlanes, srcStrides, 0, height, m_frame->data, m_frame->linesize);
    }
    m_frame->pts = static_cast<int64_t>(g_frameCounter.fetch_add(1));
    return m_frame.get();
}
