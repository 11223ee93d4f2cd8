#pragma once

#include "capture/duplicationManager.h"
#include "capture/ffmpegHandles.h"
#include "capture/gdiCapture.h"
#include "core/CVarList.h"

#include <QFile>
#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <string>

// Records the screen as a live stream. Sits in its own thread polling for a
// start request; a push then captures the desktop pass by pass, converts
// each frame to YUV 4:2:0, encodes it for the stream and for the local copy
// (<video folder>/<video name>, raw H.264), stamps the stream packet on a
// 50 ms wall-clock grid and queues it for sendThread, which muxes it as FLV
// onto the live URL. Failures reach the windows as events 14 (the output
// cannot be created), 15 (capture lost) and 16 (stream encoding failed)
// through sendMsgToMain.
//
// Thread contract: init runs once on the UI thread before the thread starts.
// start, stop and the setters are called from the UI thread. `m_lock` guards
// the video name and is held by the push for a whole pass, so stop() returns
// when the pass in progress has ended. The flags are atomics read by the
// idle loop without the lock. Lock order: m_lock, then sendThread's queue
// lock. The setters are plain stores meant for the time before start().
class videoMgr : public QThread
{
    Q_OBJECT
public:
    // Created on first use with the platform capture; never destroyed.
    static videoMgr *instance();
    // A pipeline over another capture backend (the scripted one in tests).
    explicit videoMgr(std::unique_ptr<IDuplicationBackend> backend);
    ~videoMgr() override;

    // Opens the duplication (or falls back to the monitor capture) and sets
    // up FFmpeg. UI thread, once, before QThread::start().
    void init();
    using QThread::start; // start() starts the thread itself
    // Requests a push of `videoName`.
    void start(const std::string &videoName);
    // Requests the end of the running push; returns once the current pass
    // has ended.
    void stop();
    void setUrl(const std::string &url) { m_url = url; }
    void setDrawMouse(bool draw) { m_drawMouse = draw ? 1 : 0; }
    void setFps(int fps) { m_fps = fps; } // kept; the stream's timing does not use it
    void setQuality(const QString &quality) { m_quality = quality; }
    // The local copy is always written; only the benchmark turns it off, to
    // measure the capture-and-stream path on its own.
    void setKeepLocalCopy(bool keep) { m_keepLocalCopy = keep; }
    // Called after the event loop has ended; the thread is left running.
    void exit() { }

    // The FLV output on the push URL with its H.264 stream, header written;
    // null (and nothing left open) when any step fails.
    AVFormatOutputPtr create_out_av(int width, int height);
    // One recording; returns when it has ended.
    void push();

    // True from start() until the push has closed its output and local copy.
    bool pushing() const { return m_pushing.load(); }
    bool usesGdi() const { return m_useGdi != 0; }
    int frameWidth() const { return m_GdiCapture.width; }
    int frameHeight() const { return m_GdiCapture.height; }
    std::string url() const { return m_url; }

    // Figures of the last push, for the benchmark.
    struct PassStats
    {
        int64_t passes = 0;
        int64_t packets = 0;
        double captureMs = 0; // capture and, on the first path, the snapshot file
        double conversionMs = 0;
        double streamEncodeMs = 0;
        double localEncodeMs = 0;
        double passMs = 0; // capture to the packet queued, pacing sleeps excluded
        double sleepMs = 0; // waits for the next 50 ms slot and the 10 ms pause
        // CPU of the process during each part (its own threads and the encoders')
        double captureCpuMs = 0;
        double conversionCpuMs = 0;
        double streamEncodeCpuMs = 0;
        double localEncodeCpuMs = 0;
        int64_t firstPacketElapsedUs = -1; // push start to the stamping of its first packet
        int64_t firstPacketPts = -1; // in codec time-base units (50 ms)
    };
    PassStats lastPushStats() const;

signals:
    void sendMsgToMain(CVarList msg);

protected:
    void run() override;

private:
    videoMgr();
    void emitEvent(int event);
    void writeSnapshot(QFile &file, const uint8_t *frame, int width, int height);

    QMutex m_lock;
    std::string m_url;
    std::string m_videoName;
    std::atomic<int> m_startFlag { 0 };
    std::atomic<int> m_stopFlag { 0 };
    DUPLICATIONMANAGER m_DuplMgr;
    GDI_CAPTURE m_GdiCapture;
    int m_useGdi = 0;
    AVFormatOutputPtr m_outAvformCxt;
    AVCodecContextPtr m_streamCodecCxt; // the stream encoder; its parameters are copied to the stream
    std::atomic<int> m_drawMouse { 0 };
    int m_fps = 0;
    QString m_quality;
    std::atomic<bool> m_quit { false };
    std::atomic<bool> m_pushing { false };
    std::atomic<bool> m_keepLocalCopy { true }; // only for pipelines that are destroyed (tests)
    mutable QMutex m_statsLock;
    PassStats m_stats;
};
