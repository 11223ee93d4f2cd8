#include "capture/sendThread.h"

#include <cstdio>

sendThread *sendThread::instance()
{
    static sendThread *self = new sendThread();
    return self;
}

sendThread::sendThread() = default;

sendThread::~sendThread()
{
    if (isRunning())
        cexit();
}

void sendThread::start(AVFormatContext *output)
{
    m_exit = false;
    m_output = output;
    m_written = 0;
    m_writeErrors = 0;
    QThread::start();
}

void sendThread::enqueue(const AVPacket *packet)
{
    AVPacketPtr copy(av_packet_clone(packet));
    if (!copy)
        return;
    QMutexLocker lock(&m_queueLock);
    m_queue.push_back(std::move(copy));
}

int sendThread::queueSize()
{
    QMutexLocker lock(&m_queueLock);
    return static_cast<int>(m_queue.size());
}

void sendThread::cexit()
{
    m_exit = true;
    quit();
    wait();
    printf("qxdbg sendThread::cexit ok\n");
    fflush(stdout);
}

void sendThread::run()
{
    while (!m_exit) {
        {
            QMutexLocker lock(&m_queueLock);
            if (!m_queue.empty()) {
                AVPacketPtr packet = std::move(m_queue.front());
                m_queue.pop_front();
                // The muxer takes the packet's reference whether it succeeds or not.
                if (av_interleaved_write_frame(m_output, packet.get()) < 0)
                    ++m_writeErrors;
                ++m_written;
            }
        }
        msleep(10);
    }
    printf("qxdbg sendThread exit\n");
    fflush(stdout);
}
