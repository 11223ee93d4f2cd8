#include "capture/h264Opener.h"

extern "C" {
#include <libavutil/opt.h>
}

const h264Settings &streamH264Settings()
{
    static const h264Settings s { "ultrafast", "zerolatency", AVRational { 1, 20 }, 0x200000, -1, 3, 16, 10,
        51, 4, 0.6f, 4, 0, 0, true };
    return s;
}

const h264Settings &localCopyH264Settings()
{
    // One slice per frame: with zero-latency tuning x264 splits each frame
    // into one slice per thread, so its threads work on whole frames instead.
    static const h264Settings s { "slow", "zerolatency", AVRational { 1, 13 }, 0x400000, 10, -1, -1, -1, -1,
        -1, -1.0f, 2, FF_THREAD_FRAME, 1, false };
    return s;
}

AVCodecContextPtr openH264Encoder(
    const h264Settings &settings, int width, int height, const std::string &profile, bool globalHeader)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    AVCodecContextPtr enc(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!enc)
        return nullptr;
    AVCodecContext *c = enc.get();
    c->codec_id = AV_CODEC_ID_H264;
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = settings.timeBase;
    c->bit_rate = settings.bitRate;
    c->max_b_frames = 0;
    if (settings.gopSize >= 0)
        c->gop_size = settings.gopSize;
    if (settings.refs >= 0)
        c->refs = settings.refs;
    if (settings.meRange >= 0)
        c->me_range = settings.meRange;
    if (settings.qmin >= 0)
        c->qmin = settings.qmin;
    if (settings.qmax >= 0)
        c->qmax = settings.qmax;
    if (settings.maxQdiff >= 0)
        c->max_qdiff = settings.maxQdiff;
    if (settings.qcompress >= 0)
        c->qcompress = settings.qcompress;
    c->thread_count = settings.threadCount;
    if (settings.threadType)
        c->thread_type = settings.threadType;
    if (settings.slices)
        c->slices = settings.slices;
    if (globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", settings.preset, 0);
    av_opt_set(c->priv_data, "tune", settings.tune, 0);
    if (settings.forcedIdr)
        av_opt_set(c->priv_data, "forced-idr", "1", 0);
    av_opt_set(c->priv_data, "profile", profile.c_str(), 0);
    if (avcodec_open2(c, codec, nullptr) < 0)
        return nullptr;
    return enc;
}
