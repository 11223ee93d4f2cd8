#pragma once

#include "capture/pushStats.h"
#include "capture/recordingFrames.h"

#include <QString>
#include <atomic>
#include <thread>

// The first stage of a recording: takes the screen's picture on the 50 ms
// grid (at most one picture a slot), keeps the snapshot file when the source
// does, and hands each picture to the converter. One picture buffer goes
// round: the converter gives it back once converted, so a source that keeps
// the last picture when nothing changed leaves it there.
//
// Ends on stop(), or when the desktop is lost (failed() then true); either
// way it closes the converter's queue behind it.
//
// Thread contract: start, stop and join from the recording's thread; stop
// also from any thread. The counters may be read at any time.
class sourceStage
{
public:
    struct counters
    {
        stageCounter captureUs; // grabbing and the snapshot file
        stageCounter captureCpuUs;
        stageCounter sleepUs; // waits for the next slot
    };

    sourceStage(const screenGrabber &screen, bool drawPointer, const QString &appDir, imageQueue &out);
    ~sourceStage();

    // `startUs` is the push's start on the wall clock (av_gettime).
    void start(int64_t startUs);
    void stop();
    void join();

    // Gives the picture buffer back to the source (the converter, once done).
    void release(pictureBuffer picture);

    bool failed() const { return m_failed.load(); }
    int failureCode() const { return m_failureCode.load(); }
    const counters &figures() const { return m_counters; }

private:
    void run();
    int64_t elapsedUs() const;

    screenGrabber m_screen;
    bool m_drawPointer;
    QString m_appDir;
    imageQueue &m_out;
    pictureQueue m_free { 1 };
    int64_t m_startUs = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested { false };
    std::atomic<bool> m_failed { false };
    std::atomic<int> m_failureCode { 0 };
    counters m_counters;
};
