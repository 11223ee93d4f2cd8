#pragma once

#include "capture/ffmpegHandles.h"
#include "capture/sendThread.h"
#include "core/CVarList.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DUPLICATIONMANAGER;
struct GDI_CAPTURE;

// What one push is made with; copied when the push is requested, so that a
// setter called later only changes the next push.
struct pushSettings
{
    std::string url;
    std::string videoName;
    QString quality;
    bool drawMouse = false;
    bool keepLocalCopy = true;
};

// Figures of a push, for the benchmark and the tests. Times are wall-clock
// milliseconds summed over the frames of each stage; the CPU times are those
// of the stage's own thread (the encoders' helper threads are not in them).
struct pushStats
{
    int64_t passes = 0; // frames captured and converted
    int64_t packets = 0; // stream packets handed to the writer
    int64_t localFrames = 0; // frames given to the local-copy encoder
    int64_t localSkipped = 0; // frames the local copy could not take in time
    int64_t keyFrames = 0; // key frames of the stream
    double captureMs = 0; // capture and, on the duplication path, the snapshot file
    double conversionMs = 0;
    double streamEncodeMs = 0;
    double localEncodeMs = 0;
    double writeMs = 0; // the writer's time in the muxer and the network
    double passMs = 0; // the source's capture, conversion and hand-off
    double sleepMs = 0; // the source's waits for the next 50 ms slot
    double captureCpuMs = 0;
    double conversionCpuMs = 0;
    int64_t firstPacketElapsedUs = -1; // push start to the capture of the first packet's frame
    int64_t firstPacketPts = -1; // in codec time-base units (50 ms)
};

// Shared between a push and the pipeline that reports its figures.
struct pushStatsBoard
{
    std::mutex lock;
    pushStats stats;
};

// One recording: the FLV output on the live URL and the stages that feed it,
// each on a thread of its own, all owned by this object and joined before
// run() returns:
//
//   source (capture and snapshot, on the 50 ms grid, into one picture buffer)
//     -> converter (BGRA to YUV 4:2:0)
//     -> stream encoder (bounded queue of frames; stamps each packet with the
//        slot of its frame's capture time)
//     -> writer (sendThread: takes a packet under its lock, writes outside it)
//   converter -> local-copy encoder (a small ring of converted frames; when
//        it is full the oldest waiting frame is skipped, so nothing before it
//        ever waits for the local copy)
//
// requestStop() sets a flag and wakes every wait; no lock is ever held across
// capture, conversion, encoding, sleeping or network I/O. A stop that comes
// while the output is being opened aborts the connection attempt.
//
// Thread contract: construct, run() and destroy on one thread (the pipeline's);
// requestStop() from any thread while the object lives.
class recording
{
public:
    struct captureSource
    {
        DUPLICATIONMANAGER *duplication = nullptr;
        GDI_CAPTURE *gdi = nullptr;
        bool useGdi = false;
        int width = 0;
        int height = 0;
    };
    // Receives the events for the windows ([0] the event, then its values).
    using eventSink = std::function<void(const CVarList &msg)>;

    recording(const pushSettings &settings, const captureSource &source, eventSink events,
        pushStatsBoard *board);
    ~recording();
    recording(const recording &) = delete;
    recording &operator=(const recording &) = delete;

    // The whole push: opens the output, runs the stages until a stop or a
    // failure, then ends them in order (writer drained, trailer, output
    // closed, local copy flushed and closed). Returns when all is closed.
    void run();
    void requestStop();

    // The live upload as the writer sees it (the last state once it ended),
    // and whether the local copy failed to be written. Any thread.
    uploadState upload();
    bool localCopyFailed() const { return m_localFailed.load(); }

    // The local copy as it was written: its path, the SHA-256 and size of its
    // bytes and the capture time of each of its frames (milliseconds from the
    // start). Read once run() has returned.
    struct localCopyResult
    {
        bool made = false; // the encoder ran and the file was created
        QString path;
        QString sha256;
        int64_t bytes = 0;
        std::vector<int64_t> frameTimesMs;
        bool failed = false; // a write failed: the file is not all of it
    };
    const localCopyResult &localCopy() const { return m_localResult; }
    // When the capture began and ended (wall clock), and what ended it:
    // "stopped", "capture failure" or "encoding failure". After run().
    QDateTime startedUtc() const { return m_startedUtc; }
    int64_t capturedMs() const { return m_capturedMs; }
    QString endReason() const;

    // The FLV output on the push URL with its H.264 stream, header written;
    // null (and nothing left open) when any step fails.
    AVFormatOutputPtr create_out_av(int width, int height);

    // How long the writer may go on sending what is queued after a stop
    // before its output is cut off.
    static constexpr int kDrainMs = 2000;

private:
    using pixelBuffer = std::shared_ptr<std::vector<uint8_t>>;
    struct capturedImage
    {
        pixelBuffer pixels; // BGRA, shared read-only once handed on
        int64_t captureUs = 0; // since the push started
    };
    struct queuedFrame
    {
        AVFramePtr frame;
        int64_t captureUs = 0; // since the push started
    };

    void sourceLoop();
    void convertLoop();
    void streamLoop();
    void localLoop();
    // Waits on `cv` until `ready` or a stop; false on a stop.
    template <class Pred>
    bool waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, Pred ready);
    int64_t elapsedUs() const;
    void emitEvent(int event);
    void addStats(const std::function<void(pushStats &)> &update);
    // Tells the windows when the upload or the local copy changes its state.
    void reportHealth();
    static int interruptIo(void *opaque);

    pushSettings m_settings;
    captureSource m_source;
    eventSink m_events;
    pushStatsBoard *m_board;

    AVFormatOutputPtr m_outAvformCxt;
    AVCodecContextPtr m_streamCodecCxt;
    std::mutex m_writerMx; // guards m_writer's replacement and m_finalUpload
    std::unique_ptr<sendThread> m_writer;
    uploadState m_finalUpload;
    std::atomic<bool> m_localFailed { false };
    std::mutex m_reportMx; // guards what was last reported
    int m_reportedUpload = uploadState::healthy;
    bool m_reportedLocalFailed = false;
    localCopyResult m_localResult; // written by the local-copy thread before it ends
    QDateTime m_startedUtc;
    int64_t m_capturedMs = 0;
    enum endCause
    {
        endStopped,
        endCaptureFailed,
        endEncodeFailed,
    };
    std::atomic<int> m_endCause { endStopped };
    int64_t m_startUs = 0;

    std::atomic<bool> m_stop { false }; // the push is to end (stop or failure)
    std::atomic<bool> m_abortIo { false }; // blocked network calls give up
    std::atomic<bool> m_connected { false };

    // Guards the two hand-offs and the end flags; held only to move a frame.
    std::mutex m_mx;
    std::condition_variable m_sourceCv; // grid waits, the picture buffer still being converted
    std::condition_variable m_convertCv;
    std::condition_variable m_streamCv;
    std::condition_variable m_localCv;
    std::deque<capturedImage> m_convertQueue;
    std::deque<queuedFrame> m_streamQueue;
    std::deque<queuedFrame> m_localRing;
    bool m_sourceDone = false;
    bool m_convertDone = false;

    std::thread m_sourceThread;
    std::thread m_convertThread;
    std::thread m_streamThread;
    std::thread m_localThread;

    static constexpr size_t kStreamQueueFrames = 2;
    static constexpr size_t kLocalRingFrames = 2;
};
