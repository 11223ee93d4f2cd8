#include "capture/frameScaler.h"

#include "capture/bgraToYuv.h"

extern "C" {
#include <libavutil/buffer.h>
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

namespace {

// Rows start on 64-byte boundaries, as the widest vector loads of the
// encoders like them.
constexpr int kRowAlign = 64;

} // namespace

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
    if (width <= 0 || height <= 0)
        return;
    // The pictures come from a pool: the encoders hold a few at a time, and
    // a picture they let go is used again instead of being freed and
    // allocated anew twenty times a second.
    ptrdiff_t strides[4];
    size_t planeBytes[4];
    av_image_fill_linesizes(m_linesize, AV_PIX_FMT_YUV420P, FFALIGN(width, kRowAlign));
    for (int i = 0; i < 4; ++i)
        strides[i] = m_linesize[i];
    if (av_image_fill_plane_sizes(planeBytes, AV_PIX_FMT_YUV420P, height, strides) < 0) {
        m_frame.reset();
        return;
    }
    for (int i = 0; i < 3; ++i)
        m_planeBytes[i] = planeBytes[i];
    const size_t total = planeBytes[0] + planeBytes[1] + planeBytes[2];
    if (total == 0 || total > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) {
        m_frame.reset();
        return;
    }
    m_pool = av_buffer_pool_init(total + AV_INPUT_BUFFER_PADDING_SIZE, av_buffer_alloc);
    if (!m_pool || !attachPicture())
        m_frame.reset();
}

frameScaler::~frameScaler()
{
    sws_freeContext(m_sws);
    if (m_codecCtx)
        avcodec_free_context(&m_codecCtx);
    // Pictures still held by an encoder go back to the pool's memory when
    // they are let go; the pool itself ends with the last of them.
    m_frame.reset();
    av_buffer_pool_uninit(&m_pool);
}

bool frameScaler::attachPicture()
{
    av_frame_unref(m_frame.get());
    m_frame->width = m_width;
    m_frame->height = m_height;
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->buf[0] = av_buffer_pool_get(m_pool);
    if (!m_frame->buf[0])
        return false;
    uint8_t *base = m_frame->buf[0]->data;
    for (int i = 0; i < 3; ++i) {
        m_frame->data[i] = base;
        m_frame->linesize[i] = m_linesize[i];
        base += m_planeBytes[i];
    }
    return true;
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
    if (!av_frame_is_writable(m_frame.get()) && !attachPicture())
        return nullptr;
    if (!convertBgraToI420(bgra, width, height, m_frame->data[0], m_frame->linesize[0], m_frame->data[1],
            m_frame->linesize[1], m_frame->data[2], m_frame->linesize[2])) {
        // Odd sizes: the scaling library, with the same filter.
        if (!m_sws)
            m_sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_sws)
            return nullptr;
        const uint8_t *srcPlanes[4] = { bgra, nullptr, nullptr, nullptr };
        const int srcStrides[4] = { width * 4, 0, 0, 0 };
        sws_scale(m_sws, srcPlanes, srcStrides, 0, height, m_frame->data, m_frame->linesize);
    }
    m_frame->pts = static_cast<int64_t>(g_frameCounter.fetch_add(1));
    return m_frame.get();
}
