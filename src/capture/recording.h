#pragma once

#include "capture/ffmpegHandles.h"
#include "capture/pushStats.h"
#include "capture/recordingFrames.h"
#include "capture/sendThread.h"
#include "core/CVarList.h"
#include "core/evidenceManifest.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class sourceStage;
class converterStage;
class streamEncoderStage;
class localCopyStage;

// What one push is made with; copied when the push is requested, so that a
// setter called later only changes the next push.
struct pushSettings
{
    std::string url;
    std::string videoName;
    QString quality;
    bool drawMouse = false;
    bool keepLocalCopy = true;
    // What the local copy's journal says of the recording besides the copy
    // (its start time is the push's), and the texts kept out of it.
    evidenceManifest journalContext;
    QStringList journalSecrets;
    // Brings the recording window's texts into the journal as they are now;
    // called on the local copy's thread.
    std::function<void(evidenceManifest &)> journalTexts;
};

// One recording: the FLV output on the live URL and the stages that feed it,
// each an object with its own thread, counters and error, all owned here and
// joined before run() returns:
//
//   sourceStage (the screen on the 50 ms grid, the snapshot file)
//     -> converterStage (BGRA to YUV 4:2:0)
//       -> streamEncoderStage (waits for room: the stream takes every frame)
//         -> sendThread (the writer: muxes onto the live connection)
//       -> localCopyStage (drops its oldest frame when behind: never holds
//          anything up)
//
// This object only prepares the output, wires the queues, starts the stages,
// tells the windows how the upload goes and decides the end: a stop, a lost
// desktop, a failed encode or a live server that cannot be reached. No lock
// is held across capture, conversion, encoding, sleeping or network I/O.
//
// The capture and the local copy start at once; the live connection is made
// meanwhile on a thread of its own, and the stream's packets wait in the
// writer's queue (about 30 s) until it is open, so a slow server never costs
// the start of the recording. A stop while it connects aborts the attempt;
// a connection that fails ends the recording, whose local copy is kept.
//
// Thread contract: construct, run() and destroy on one thread (the
// pipeline's); requestStop(), upload(), localCopyFailed() and stats() from
// any thread while the object lives.
class recording
{
public:
    // Receives the events for the windows ([0] the event, then its values).
    using eventSink = std::function<void(const CVarList &msg)>;

    recording(const pushSettings &settings, const screenGrabber &screen, eventSink events);
    ~recording();
    recording(const recording &) = delete;
    recording &operator=(const recording &) = delete;

    // The whole push: prepares the output, runs the stages while the output
    // connects, until a stop or a failure, then ends them in order (writer
    // drained, trailer, output closed, local copy flushed and closed).
    // Returns when all is closed.
    void run();
    void requestStop();

    // The live upload as the writer sees it. Once run() has returned, the
    // final state: broken too when packets never reached the server (dropped,
    // or still unsent when the drain after the stop ended).
    uploadState upload();
    bool localCopyFailed() const;
    // A snapshot of the stages' figures, without stopping any of them.
    pushStats stats() const;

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
    // "stopped", "capture failure", "encoding failure" or "push failure" (the
    // live server could not be reached). After run().
    QDateTime startedUtc() const { return m_startedUtc; }
    // Read from the clock when the capture ended; invalid when none ran.
    QDateTime stoppedUtc() const { return m_stoppedUtc; }
    int64_t capturedMs() const { return m_capturedMs; }
    QString endReason() const;
    // The capture time (ms from the start) up to which the server has the
    // recording, when it does not have all of it; -1 when it has it all.
    // After run().
    int64_t breakMs() const { return m_breakMs; }
    // The times the desktop was away during the capture (a desktop switch, a
    // lock screen): the recording kept the last picture. From the start, in
    // order. After run().
    struct gapMs
    {
        int64_t atMs = 0;
        int64_t lengthMs = 0;
    };
    const std::vector<gapMs> &captureGaps() const { return m_captureGaps; }
    // The packets the server accepted, by second of the stream. After run().
    const std::map<int64_t, streamSecond> &acceptedSeconds() const { return m_acceptedSeconds; }

    // The FLV output for the push URL with its H.264 stream and encoder, not
    // yet connected; null when any step fails. Nothing touches the network.
    AVFormatOutputPtr create_out_av(int width, int height);

    // How long the writer may go on sending what is queued after a stop
    // before its output is cut off.
    static constexpr int kDrainMs = 2000;

private:
    enum endCause
    {
        endStopped,
        endCaptureFailed,
        endEncodeFailed,
        endPushFailed,
    };
    // The network half of the output: the connection and the header. Runs on
    // m_connector; publishes m_connectState.
    void connectOutput();
    // Takes the outcome of the connection once it is known: the writer starts
    // on an open output, a failure ends the recording.
    void takeConnection();
    // The source's gaps, placed in the recording's own time.
    void takeCaptureGaps();
    // Watches the stages until the recording ends: a failure ends it, and
    // the windows hear of the upload on each change and once a second.
    void superviseUntilStopped();
    void reportHealth(bool force);
    void finishUpload();
    void emitEvent(int event);
    static int interruptIo(void *opaque);

    pushSettings m_settings;
    screenGrabber m_screen;
    eventSink m_events;

    AVFormatOutputPtr m_outAvformCxt;
    AVCodecContextPtr m_streamCodecCxt;
    int m_socket = -1; // the output's connection, owned by the output
    sendThread m_writer;

    // The hand-offs between the stages.
    imageQueue m_images { 1 };
    frameQueue m_streamFrames { 2 };
    frameQueue m_localFrames { 2 };

    // Created by run(); their pointers change only under m_stagesMx.
    mutable std::mutex m_stagesMx;
    std::unique_ptr<sourceStage> m_source;
    std::unique_ptr<converterStage> m_converter;
    std::unique_ptr<streamEncoderStage> m_stream;
    std::unique_ptr<localCopyStage> m_local;
    double m_writeMs = 0; // the writer's, once it ended; under m_stagesMx

    std::mutex m_endMx; // guards m_stop's wake-up and m_finalUpload
    std::condition_variable m_stopped;
    bool m_ended = false;
    uploadState m_finalUpload;
    std::atomic<bool> m_stop { false }; // the push is to end (stop or failure)
    std::atomic<bool> m_abortIo { false }; // blocked network calls give up
    std::thread m_connector;
    std::mutex m_connectMx; // orders a stop against the connection's success
    bool m_connected = false; // the output is open; under m_connectMx
    enum connectState
    {
        connecting,
        connectOpen,
        connectFailed,
    };
    std::atomic<int> m_connectState { connecting };
    bool m_connectTaken = false; // run()'s thread only
    std::atomic<int> m_endCause { endStopped };

    int m_reportedUpload = uploadState::healthy;
    bool m_reportedLocalFailed = false;
    int64_t m_reportedAtMs = 0;

    localCopyResult m_localResult;
    QDateTime m_startedUtc;
    QDateTime m_stoppedUtc;
    int64_t m_startUs = 0;
    int64_t m_capturedMs = 0;
    int64_t m_breakMs = -1;
    uint64_t m_gapClockStartMs = 0; // platform::monotonicMs() at the start
    std::vector<gapMs> m_captureGaps;
    std::map<int64_t, streamSecond> m_acceptedSeconds;
};
