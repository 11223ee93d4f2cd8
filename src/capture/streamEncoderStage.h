#pragma once

#include "capture/pushStats.h"
#include "capture/recordingFrames.h"

#include <atomic>
#include <thread>

class sendThread;

// Encodes the live stream's frames and hands each packet to the writer,
// stamped with the 50 ms slot of its frame's capture time, so the stream
// plays in real time whatever the number of frames. Forces a key frame at
// least every two seconds of wall time.
//
// Frames queued before a stop are still encoded: they were captured before
// it. A failed encode ends the stage (failed() then true) and stops its
// queue, so the converter does not wait for it.
//
// Thread contract: start and join from the recording's thread. The counters
// may be read at any time.
class streamEncoderStage
{
public:
    struct counters
    {
        stageCounter packets; // handed to the writer
        stageCounter keyFrames;
        stageCounter encodeUs;
        stageCounter firstPacketElapsedUs {}; // -1 until the first packet
        stageCounter firstPacketPts {};
    };

    // `encoder` is the opened stream encoder; `streamTimeBase` the muxer's.
    streamEncoderStage(
        AVCodecContext *encoder, AVRational streamTimeBase, frameQueue &in, sendThread &writer);
    ~streamEncoderStage();

    void start();
    void join();

    bool failed() const { return m_failed.load(); }
    int failureCode() const { return m_failureCode.load(); }
    const counters &figures() const { return m_counters; }

private:
    void run();

    AVCodecContext *m_encoder;
    AVRational m_streamTimeBase;
    frameQueue &m_in;
    sendThread &m_writer;
    std::thread m_thread;
    std::atomic<bool> m_failed { false };
    std::atomic<int> m_failureCode { 0 };
    counters m_counters;
};
