#pragma once

#include "capture/ffmpegHandles.h"

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

// The writer of one push: muxes the stream's packets onto the live output,
// first in first out, as soon as they come. Belongs to its recording, which
// starts it once the output is open and ends it before the trailer.
//
// Thread contract: start, enqueue, queueSize and cexit are called by the
// recording's threads; run is the writer. The queue is touched only under
// m_queueLock, which is held to take a packet off the queue and never while
// it is written, so enqueue never waits for the network. The output belongs to
// the writer between start and cexit.
class sendThread : public QThread
{
    Q_OBJECT
public:
    sendThread();
    ~sendThread() override;

    // `abortIo` is the flag the output's interrupt callback reads: raised by
    // cexit when the queue cannot be written in time, it makes a blocked
    // network write give up.
    void start(AVFormatContext *output, std::atomic<bool> *abortIo = nullptr);
    // Queues a copy of `packet` (its data is referenced, never shared for writing).
    void enqueue(const AVPacket *packet);
    int queueSize();
    // Ends the writer: what is queued is written for at most `drainMs`; then
    // the output is cut off, the rest dropped, and the writer ends.
    void cexit(int drainMs = 2000);

    // Packets handed to the muxer since start, how many it refused, and the
    // time spent writing.
    int64_t packetsWritten() const { return m_written.load(); }
    int64_t writeErrors() const { return m_writeErrors.load(); }
    double writeMs() const { return m_writeUs.load() / 1000.0; }

protected:
    void run() override;

private:
    std::deque<AVPacketPtr> m_queue;
    AVFormatContext *m_output = nullptr;
    std::atomic<bool> *m_abortIo = nullptr;
    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    bool m_exit = false; // under m_queueLock
    bool m_dropRest = false; // under m_queueLock
    std::atomic<int64_t> m_written { 0 };
    std::atomic<int64_t> m_writeErrors { 0 };
    std::atomic<int64_t> m_writeUs { 0 };
};
