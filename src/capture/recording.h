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
// This object only opens the output, wires the queues, starts the stages,
// tells the windows how the upload goes and decides the end: a stop, a lost
// desktop or a failed encode. No lock is held across capture, conversion,
// encoding, sleeping or network I/O. A stop that comes while the output is
// being opened aborts the connection attempt.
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

    // The whole push: opens the output, runs the stages until a stop or a
    // failure, then ends them in order (writer drained, trailer, output
    // closed, local copy flushed and closed). Returns when all is closed.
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
    // "stopped", "capture failure" or "encoding failure". After run().
    QDateTime startedUtc() const { return m_startedUtc; }
    int64_t capturedMs() const { return m_capturedMs; }
    QString endReason() const;
    // The capture time (ms from the start) up to which the server has the
    // recording, when it does not have all of it; -1 when it has it all.
    // After run().
    int64_t breakMs() const { return m_breakMs; }

    // The FLV output on the push URL with its H.264 stream, header written;
    // null (and nothing left open) when any step fails.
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
    };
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
    std::atomic<bool> m_connected { false };
    std::atomic<int> m_endCause { endStopped };

    int m_reportedUpload = uploadState::healthy;
    bool m_reportedLocalFailed = false;
    int64_t m_reportedAtMs = 0;

    localCopyResult m_localResult;
    QDateTime m_startedUtc;
    int64_t m_startUs = 0;
    int64_t m_capturedMs = 0;
    int64_t m_breakMs = -1;
};
