#pragma once

#include "capture/ffmpegHandles.h"
#include "core/recordingJournal.h"
#include "core/sha256Hasher.h"

#include <QFile>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// State shared by the local-copy encoders: the codec, its opened context, the
// output file and the packet reused for every encode.
//
// Thread contract: one thread at a time (the recording makes the local
// copy's encoder, then only its local-copy stage uses it).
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
    std::string m_path; // whole, however long the folder it is in
    int32_t m_gotOutput = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// The local copy of a recording: H.264 (libx264, baseline, "slow" preset,
// the settings of localCopyH264Settings) written to a file as a raw Annex B
// elementary stream. Its frame threads hold the first frames back: a frame
// that gives no packet yet is not a failure, its packet comes with a later
// frame or with finish().
class x264Encoder : public IEncoder
{
public:
    x264Encoder(int32_t width, int32_t height, const std::string &path);
    ~x264Encoder() override; // finish()

    void init() override;
    // Encodes one YUV 4:2:0 frame and appends the packets that are ready to
    // the file. `captureMs` (from the start of the push) is kept for the
    // packet the frame gives: the raw stream itself has no timing. False only
    // when the encoder refused the frame (it is not in the copy); the
    // failure is logged once.
    bool encodeFrame(const AVFrame *frame, int64_t captureMs = -1);
    // Drains the encoder into the file, then closes the file and the codec.
    // Safe to call more than once.
    void finish();
    bool isOpen() const { return m_codecCtx != nullptr; }
    // True once the file could not be created or a write to it failed (a
    // full or unwritable video folder); the failure is logged once.
    bool writeFailed() const { return m_writeFailed; }
    // Frames written, for the pipeline's figures, and frames the encoder refused.
    int64_t packetsWritten() const { return m_packetsWritten; }
    int64_t framesRefused() const { return m_framesRefused; }
    const std::string &path() const { return m_path; }

    // The SHA-256 of the bytes written to the file, hashed as they are
    // written; final once finish() has run (empty before).
    QString sha256() const { return m_sha256; }
    int64_t bytesWritten() const { return m_hasher.bytesHashed(); }
    // The capture time of every frame in the file, in file order.
    const std::vector<int64_t> &frameTimesMs() const { return m_frameTimesMs; }

    // From now on the copy keeps a journal: renewed with the first packet,
    // then every few seconds, and once more when finish() has drained the
    // encoder.
    void keepJournal(std::unique_ptr<recordingJournal> journal);

private:
    void renewJournal();
    bool appendPacket();
    void reportWriteFailure();
    bool refuse(const char *what, int ret);
    int64_t m_packetsWritten = 0;
    int64_t m_framesRefused = 0;
    bool m_writeFailed = false;
    sha256Hasher m_hasher;
    QString m_sha256;
    std::deque<int64_t> m_pendingTimesMs; // frames sent to the codec, not yet out
    std::vector<int64_t> m_frameTimesMs;
    std::unique_ptr<recordingJournal> m_journal;
    int64_t m_journalRenewedMs = -1; // steady clock; -1 not yet
    bool m_journalFailed = false; // logged once
};
