#pragma once

#include "capture/ffmpegHandles.h"

#include <QMutex>
#include <QThread>
#include <atomic>
#include <deque>

// Writes the stream's packets to the live output, first in first out, at
// most one every 10 ms, so that a slow network write never holds up the
// capture. Write failures are not reported: a packet that cannot be written
// is dropped and the push goes on.
//
// Thread contract: start, enqueue, queueSize and cexit are called by the
// pipeline thread; run is the writer. The queue is touched only under
// queueLock, which the writer holds while it writes one packet (the pipeline
// takes it while holding videoMgr's lock, never the other way round). The
// output belongs to the writer between start and cexit.
class sendThread : public QThread
{
    Q_OBJECT
public:
    // Created on first use, never destroyed.
    static sendThread *instance();
    sendThread();
    ~sendThread() override;

    void start(AVFormatContext *output);
    // Queues a copy of `packet` (its data is referenced, never shared for writing).
    void enqueue(const AVPacket *packet);
    int queueSize();
    // Ends the writer and waits for it without a time limit.
    void cexit();

    // Packets handed to the muxer since start, and how many it refused.
    int64_t packetsWritten() const { return m_written.load(); }
    int64_t writeErrors() const { return m_writeErrors.load(); }

protected:
    void run() override;

private:
    std::deque<AVPacketPtr> m_queue;
    AVFormatContext *m_output = nullptr;
    QMutex m_queueLock;
    std::atomic<bool> m_exit { false };
    std::atomic<int64_t> m_written { 0 };
    std::atomic<int64_t> m_writeErrors { 0 };
};
