#pragma once

#include "capture/ffmpegHandles.h"
#include "core/streamDigest.h"

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

// What the writer knows of the live upload.
struct uploadState
{
    enum health
    {
        healthy = 0, // packets go out, or none wait
        stalled = 1, // something waits for the server, which took nothing for kStallMs
        broken = 2, // a write failed or the connection closed; nothing more is sent
        connecting = 3, // the server has taken nothing yet: the output connects, or just did
    };
    health state = healthy;
    // Handed to the connection (whether the server took them or not): the
    // packets and their H.264 bytes.
    int64_t packetsWritten = 0;
    int64_t bytesWritten = 0;
    int64_t packetsWaiting = 0; // queued, and the one being written
    int64_t packetsDropped = 0; // the oldest, dropped from a full queue
    // Given up at the end: still queued when the drain after the stop ended,
    // or cleared when the upload broke.
    int64_t packetsUnsent = 0;
    int64_t errors = 0;
    int64_t msSinceLastWrite = -1; // -1 before the first successful write
    // What the server took: bytes a second over the last second (-1 before
    // the writer started), and the capture time (ms from the push start) of
    // the last packet it accepted whole (-1 none yet).
    int64_t bytesPerSecond = -1;
    int64_t lastAcceptedCaptureMs = -1;
    std::string error; // FFmpeg's text of the write that broke the upload
};

// The writer of one push: muxes the stream's packets onto the live output,
// first in first out, as soon as they come. Belongs to its recording, which
// starts it once the output is open and ends it before the trailer.
//
// The queue holds about 30 s of packets; when it is full the oldest packet is
// dropped (and counted), so the capture never waits for the network. A write
// that fails (the connection closed, or no progress within the output's write
// time limit) marks the upload broken: the writer logs FFmpeg's error text,
// frees its queue and writes nothing more.
//
// Thread contract: start, enqueue, queueSize, state and cexit are called by
// the recording's threads; run is the writer. The queue is touched only under
// m_queueLock, which is held to take a packet off the queue and never while
// it is written, so enqueue never waits for the network. The output belongs to
// the writer between start and cexit.
class sendThread : public QThread
{
    Q_OBJECT
public:
    static constexpr size_t kQueueLimit = 600; // 30 s at 20 packets a second
    static constexpr int64_t kStallMs = 10000;

    sendThread();
    ~sendThread() override;

    // `abortIo` is the flag the output's interrupt callback reads: raised by
    // cexit when the queue cannot be written in time, it makes a blocked
    // network write give up.
    void start(AVFormatContext *output, std::atomic<bool> *abortIo = nullptr);
    // Queues a copy of `packet` (its data is referenced, never shared for writing).
    void enqueue(const AVPacket *packet);
    // Queues `packet` itself: the writer becomes its only owner.
    // `captureMs` is the capture time of its frame (ms from the push start),
    // for lastAcceptedCaptureMs.
    void enqueue(AVPacketPtr packet, int64_t captureMs = -1);
    int queueSize();
    uploadState state();
    // The output's socket, asked what the server acknowledged (else what the
    // connection accepted counts as taken). Before start.
    void watchSocket(int socket);
    // Ends the writer: what is queued is written, and acknowledged, within
    // `drainMs`; then the output is cut off, the rest counted unsent, and the
    // writer ends. The socket is not asked any more afterwards.
    void cexit(int drainMs = 2000);

    // Packets handed to the muxer since start, how many it refused, and the
    // time spent writing.
    int64_t packetsWritten() const { return m_written.load(); }
    int64_t writeErrors() const { return m_writeErrors.load(); }
    // The packets the server accepted, by second of the stream (see
    // streamDigest.h). Final once cexit has returned.
    std::map<int64_t, streamSecond> acceptedSeconds();
    double writeMs() const { return m_writeUs.load() / 1000.0; }

protected:
    void run() override;

private:
    static int64_t nowMs();
    // Moves what the server has taken out of m_inFlight. Under m_queueLock.
    void noteAccepted(int64_t now);
    struct queuedPacket
    {
        AVPacketPtr packet;
        int64_t captureMs = -1;
    };
    struct sentPacket
    {
        int64_t endByte = 0; // m_bytes once it was written
        int64_t captureMs = -1;
        int64_t ptsMs = 0;
        QByteArray digest; // packetDigest of its NAL units
    };

    std::deque<queuedPacket> m_queue;
    AVFormatContext *m_output = nullptr;
    std::atomic<bool> *m_abortIo = nullptr;
    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    // Under m_queueLock:
    bool m_exit = false;
    bool m_dropRest = false;
    bool m_writing = false; // a packet is being written
    bool m_broken = false;
    int64_t m_dropped = 0;
    int64_t m_unsent = 0;
    int64_t m_bytes = 0;
    int64_t m_lastWriteMs = -1;
    int64_t m_progressMs = 0; // when the server last took something
    bool m_outstanding = false; // something waits for the server
    int64_t m_outstandingSinceMs = 0;
    int m_socket = -1; // the connection's socket, while the writer may ask it
    bool m_frozen = false; // the account is closed: nothing more is taken
    std::string m_error;
    std::deque<sentPacket> m_inFlight; // written, not yet known to be taken
    int64_t m_acceptedBytes = 0;
    int64_t m_lastAcceptedCaptureMs = -1;
    bool m_anyAccepted = false; // the server has taken a packet whole
    streamDigest m_acceptedDigest;
    std::deque<std::pair<int64_t, int64_t>> m_acceptedHistory; // (ms, accepted bytes) of the last second
    bool m_started = false;

    std::atomic<int64_t> m_written { 0 };
    std::atomic<int64_t> m_writeErrors { 0 };
    std::atomic<int64_t> m_writeUs { 0 };
};
