#include "capture/sendThread.h"

#include "core/log.h"

extern "C" {
#include <libavutil/error.h>
}

#include <chrono>

sendThread::sendThread() = default;

sendThread::~sendThread()
{
    if (isRunning())
        cexit(0);
}

int64_t sendThread::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sendThread::start(AVFormatContext *output, std::atomic<bool> *abortIo)
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_exit = false;
        m_dropRest = false;
        m_writing = false;
        m_broken = false;
        m_dropped = 0;
        m_bytes = 0;
        m_lastWriteMs = -1;
        m_error.clear();
    }
    m_output = output;
    m_abortIo = abortIo;
    m_written = 0;
    m_writeErrors = 0;
    m_writeUs = 0;
    QThread::start();
}

void sendThread::enqueue(const AVPacket *packet)
{
    enqueue(AVPacketPtr(av_packet_clone(packet)));
}

void sendThread::enqueue(AVPacketPtr copy)
{
    if (!copy)
        return;
    std::lock_guard<std::mutex> lock(m_queueLock);
    // A broken upload sends nothing more: there is no point in keeping packets.
    if (m_broken)
        return;
    if (m_queue.empty() && !m_writing)
        m_waitingSinceMs = nowMs();
    if (m_queue.size() >= kQueueLimit) {
        m_queue.pop_front();
        ++m_dropped;
    }
    m_queue.push_back(std::move(copy));
    m_queueChanged.notify_one();
}

int sendThread::queueSize()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return static_cast<int>(m_queue.size());
}

uploadState sendThread::state()
{
    uploadState s;
    const int64_t now = nowMs();
    std::lock_guard<std::mutex> lock(m_queueLock);
    s.packetsWritten = m_written.load() - m_writeErrors.load();
    s.bytesWritten = m_bytes;
    s.packetsWaiting = static_cast<int64_t>(m_queue.size()) + (m_writing ? 1 : 0);
    s.packetsDropped = m_dropped;
    s.errors = m_writeErrors.load();
    s.msSinceLastWrite = m_lastWriteMs < 0 ? -1 : now - m_lastWriteMs;
    s.error = m_error;
    if (m_broken) {
        s.state = uploadState::broken;
    } else if (s.packetsWaiting > 0) {
        const int64_t progress = std::max(m_lastWriteMs, m_waitingSinceMs);
        if (now - progress >= kStallMs)
            s.state = uploadState::stalled;
    }
    return s;
}

void sendThread::cexit(int drainMs)
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_exit = true;
        m_queueChanged.notify_one();
    }
    if (!wait(static_cast<unsigned long>(drainMs < 0 ? 0 : drainMs))) {
        // The live server does not take what is left: give up on it rather
        // than hold the end of the push.
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            m_dropRest = true;
        }
        if (m_abortIo)
            *m_abortIo = true;
        wait();
    }
    trace("qxdbg sendThread::cexit ok\n");
}

void sendThread::run()
{
    for (;;) {
        AVPacketPtr packet;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            m_queueChanged.wait(lock, [this] { return !m_queue.empty() || m_exit; });
            if (m_queue.empty() || m_dropRest) {
                m_queue.clear();
                break;
            }
            packet = std::move(m_queue.front());
            m_queue.pop_front();
            m_writing = true;
        }
        // Written outside the lock: a slow network never holds up enqueue.
        const auto t0 = std::chrono::steady_clock::now();
        const int size = packet->size;
        // The muxer takes the packet's reference whether it succeeds or not.
        const int ret = av_interleaved_write_frame(m_output, packet.get());
        ++m_written;
        m_writeUs += std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - t0)
                         .count();
        if (ret < 0) {
            ++m_writeErrors;
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(ret, text, sizeof text);
            bool first = false;
            {
                std::lock_guard<std::mutex> lock(m_queueLock);
                m_writing = false;
                if (!m_broken) {
                    first = true;
                    m_broken = true;
                    m_error = text;
                }
                // Nothing more is sent on this push: the queue is freed.
                m_queue.clear();
            }
            if (first)
                writeLog("qxdbg live upload broken: %s", text);
            continue;
        }
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_writing = false;
        m_bytes += size;
        m_lastWriteMs = nowMs();
    }
    trace("qxdbg sendThread exit\n");
}
