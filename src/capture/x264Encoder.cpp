#include "capture/x264Encoder.h"

#include "core/log.h"
#include "core/ownFile.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cstdio>
#include <cstring>

x264Encoder::x264Encoder(int32_t width, int32_t height, const char *path)
{
    if (path) {
        strncpy(m_path, path, sizeof m_path - 1);
        m_path[sizeof m_path - 1] = '\0';
    }
    m_width = width;
    m_height = height;
    init();
}

x264Encoder::~x264Encoder()
{
    finish();
}

void x264Encoder::init()
{
    m_file.reset(new QFile(QString::fromUtf8(m_path)));
    // The push goes on without its local copy; the log says why it is missing.
    // Unbuffered: a write that fails (a full disk) is known at once, not at
    // the close.
    if (!openOwnFile(*m_file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        reportWriteFailure();

    m_codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (m_codec)
        m_codecCtx.reset(avcodec_alloc_context3(m_codec));
    if (!m_codecCtx) {
        printf("Could not open codec\n");
        return;
    }
    AVCodecContext *c = m_codecCtx.get();
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->width = m_width;
    c->height = m_height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational { 1, 13 };
    c->bit_rate = 0x400000;
    c->gop_size = 10;
    c->max_b_frames = 0;
    c->slices = 1;
    // One slice per frame: with zero-latency tuning x264 splits each frame
    // into one slice per thread, so its threads work on whole frames instead.
    c->thread_count = 2;
    c->thread_type = FF_THREAD_FRAME;
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "preset", "slow", 0);
    AVDictionaryOwner options;
    av_dict_set(&options.dict, "profile", "baseline", 0);
    if (avcodec_open2(c, m_codec, &options.dict) < 0) {
        printf("Could not open codec\n");
        // A context that did not open cannot encode: drop it so that
        // encodeFrame and finish see a closed encoder.
        m_codecCtx.reset();
    }
}

void x264Encoder::reportWriteFailure()
{
    // Once per copy: a full disk fails every write after the first.
    if (m_writeFailed)
        return;
    m_writeFailed = true;
    writeLog("qxdbg local copy cannot be written (%s): %s", m_path, m_file->errorString().toUtf8().constData());
}

bool x264Encoder::appendPacket()
{
    if (m_file && m_file->isOpen()) {
        m_hasher.update(m_packet->data, static_cast<size_t>(m_packet->size));
        if (m_file->write(reinterpret_cast<const char *>(m_packet->data), m_packet->size) != m_packet->size)
            reportWriteFailure();
        // One frame in, one packet out (no B-frames): the oldest time waiting
        // is this packet's. Should the codec ever give more packets than
        // frames, the extra ones take the last time known.
        if (!m_pendingTimesMs.empty()) {
            m_frameTimesMs.push_back(m_pendingTimesMs.front());
            m_pendingTimesMs.pop_front();
        } else {
            m_frameTimesMs.push_back(m_frameTimesMs.empty() ? 0 : m_frameTimesMs.back());
        }
    }
    ++m_packetsWritten;
    av_packet_unref(m_packet.get());
    return true;
}

bool x264Encoder::encodeFrame(const AVFrame *frame, int64_t captureMs)
{
    if (!m_codecCtx || !m_packet || !frame) {
        printf("Error encoding frame\n");
        return false;
    }
    av_packet_unref(m_packet.get());
    int ret = avcodec_send_frame(m_codecCtx.get(), frame);
    if (ret < 0) {
        printf("Error encoding frame\n");
        return false;
    }
    if (captureMs < 0)
        captureMs = m_frameTimesMs.empty() ? 0 : m_frameTimesMs.back();
    m_pendingTimesMs.push_back(captureMs);
    ret = avcodec_receive_packet(m_codecCtx.get(), m_packet.get());
    m_gotOutput = ret == 0;
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
        printf("Error encoding frame\n");
        return false;
    }
    if (m_gotOutput) {
        appendPacket();
        // With zero-latency tuning one frame gives one packet; should the
        // encoder ever hand out more, none of them is lost.
        while (avcodec_receive_packet(m_codecCtx.get(), m_packet.get()) == 0)
            appendPacket();
        return true;
    }
    printf("failed\n");
    return false;
}

void x264Encoder::finish()
{
    if (m_codecCtx && m_packet) {
        fflush(stdout);
        // Draining: every packet still inside the encoder goes to the file.
        // An error here ends the draining, but the file and the codec are
        // closed all the same so that the copy is complete up to it.
        if (avcodec_send_frame(m_codecCtx.get(), nullptr) >= 0) {
            for (;;) {
                const int ret = avcodec_receive_packet(m_codecCtx.get(), m_packet.get());
                if (ret < 0)
                    break;
                appendPacket();
            }
        }
    }
    if (m_file) {
        if (m_file->isOpen() && !m_file->flush())
            reportWriteFailure();
        m_file->close();
        m_file.reset();
        m_sha256 = m_hasher.finishHex();
    }
    m_codecCtx.reset();
}
