#pragma once

// Owners of the FFmpeg handles: every handle is released on every path.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

struct AVFrameDeleter
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct AVPacketDeleter
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct AVCodecContextDeleter
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct SwsContextDeleter
{
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
// Closes the I/O of an output (unless the format has none) and frees it.
struct AVFormatOutputDeleter
{
    void operator()(AVFormatContext *f) const
    {
        if (!f)
            return;
        if (f->oformat && !(f->oformat->flags & AVFMT_NOFILE) && f->pb)
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct AVDictionaryOwner
{
    AVDictionary *dict = nullptr;
    ~AVDictionaryOwner() { av_dict_free(&dict); }
};

using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using AVFormatOutputPtr = std::unique_ptr<AVFormatContext, AVFormatOutputDeleter>;
