#pragma once

#include "capture/ffmpegHandles.h"

#include <QFile>
#include <cstdint>
#include <memory>

// State shared by the local-copy encoders: the codec, its opened context, the
// output file and the packet reused for every encode.
//
// Thread contract: an encoder is used by the thread that made it (the
// pipeline thread) only.
class IEncoder
{
public:
    virtual ~IEncoder() = default;
    // Creates the output file and opens the codec.
    virtual void init() = 0;

protected:
    const AVCodec *m_codec = nullptr;
    AVCodecContextPtr m_codecCtx;
    std::unique_ptr<QFile> m_file;
    AVPacketPtr m_packet { av_packet_alloc() };
    char m_path[256] = {};
    int32_t m_gotOutput = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// The local copy of a recording: H.264 (libx264, baseline, "slow" preset with
// zero-latency tuning so that every frame comes out at once) written to a
// file as a raw Annex B elementary stream.
class x264Encoder : public IEncoder
{
public:
    x264Encoder(int32_t width, int32_t height, const char *path);
    ~x264Encoder() override; // finish()

    void init() override;
    // Encodes one YUV 4:2:0 frame and appends its packet to the file.
    bool encodeFrame(const AVFrame *frame);
    // Drains the encoder into the file, then closes the file and the codec.
    // Safe to call more than once.
    void finish();
    bool isOpen() const { return m_codecCtx != nullptr; }
    // True once the file could not be created or a write to it failed (a
    // full or unwritable video folder); the failure is logged once.
    bool writeFailed() const { return m_writeFailed; }
    // Frames written, for the pipeline's figures.
    int64_t packetsWritten() const { return m_packetsWritten; }

private:
    bool appendPacket();
    void reportWriteFailure();
    int64_t m_packetsWritten = 0;
    bool m_writeFailed = false;
};
