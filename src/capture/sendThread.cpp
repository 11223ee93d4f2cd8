#include "capture/sendThread.h"

#include "core/log.h"

#include <chrono>

sendThread::sendThread() = default;

sendThread::~sendThread()
{
    if (isRunning())
        cexit(0);
}

void sendThread::start(AVFormatContext *output, std::atomic<bool> *abortIo)
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_exit = false;
        m_dropRest = false;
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
    AVPacketPtr copy(av_packet_clone(packet));
    if (!copy)
        return;
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.push_back(std::move(copy));
    m_queueChanged.notify_one();
}

int sendThread::queueSize()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return static_cast<int>(m_queue.size());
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
        }
        // Written outside the lock: a slow network never holds up enqueue.
        const auto t0 = std::chrono::steady_clock::now();
        // The muxer takes the packet's reference whether it succeeds or not.
        if (av_interleaved_write_frame(m_output, packet.get()) < 0)
            ++m_writeErrors;
        ++m_written;
        m_writeUs += std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - t0)
                         .count();
    }
    trace("qxdbg sendThread exit\n");
}
