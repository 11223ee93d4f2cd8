#pragma once

#include "capture/pushStats.h"
#include "capture/recordingFrames.h"

#include <thread>

class sourceStage;

// Converts each picture to YUV 4:2:0 and hands the frame on: to the stream
// encoder, which takes every frame (when it is behind, the converter and so
// the source wait), and to the local copy, which never holds anything up
// (when it is behind, the oldest frame it has not started is skipped).
// Gives each picture buffer back to the source once converted.
//
// Ends when the source's queue is closed and empty; then closes both
// queues behind it, so the encoders finish with what they were handed.
//
// Thread contract: start and join from the recording's thread. The counters
// may be read at any time.
class converterStage
{
public:
    struct counters
    {
        stageCounter passes; // frames converted and handed on
        stageCounter conversionUs;
        stageCounter conversionCpuUs;
        stageCounter passUs; // conversion and hand-off
        stageCounter localSkipped;
    };

    // `local` may be null: no local copy.
    converterStage(
        int width, int height, imageQueue &in, sourceStage &source, frameQueue &stream, frameQueue *local);
    ~converterStage();

    void start();
    void join();
    const counters &figures() const { return m_counters; }

private:
    void run();

    int m_width;
    int m_height;
    imageQueue &m_in;
    sourceStage &m_source;
    frameQueue &m_stream;
    frameQueue *m_local;
    std::thread m_thread;
    counters m_counters;
};
