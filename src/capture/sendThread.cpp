#include "capture/sendThread.h"

#include "core/log.h"
#include "platform/socketProgress.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <chrono>
#include <thread>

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
        // What was queued (and dropped) while the output connected stays.
        m_exit = false;
        m_dropRest = false;
        m_writing = false;
        m_broken = false;
        m_unsent = 0;
        m_bytes = 0;
        m_lastWriteMs = -1;
        m_error.clear();
        m_inFlight.clear();
        m_acceptedBytes = 0;
        m_lastAcceptedCaptureMs = -1;
        m_anyAccepted = false;
        m_acceptedDigest = streamDigest();
        m_acceptedHistory.clear();
        m_progressMs = nowMs();
        m_outstanding = false;
        m_frozen = false;
        m_started = true;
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

void sendThread::enqueue(AVPacketPtr copy, int64_t captureMs)
{
    if (!copy)
        return;
    std::lock_guard<std::mutex> lock(m_queueLock);
    // A broken upload sends nothing more: there is no point in keeping packets.
    if (m_broken)
        return;
    if (!m_outstanding) {
        m_outstanding = true;
        m_outstandingSinceMs = nowMs();
    }
    if (m_queue.size() >= kQueueLimit) {
        m_queue.pop_front();
        ++m_dropped;
    }
    m_queue.push_back(queuedPacket { std::move(copy), captureMs });
    m_queueChanged.notify_one();
}

int sendThread::queueSize()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return static_cast<int>(m_queue.size());
}

void sendThread::noteAccepted(int64_t now)
{
    // What the server acknowledged: the bytes handed to the connection less
    // those its socket still holds unacknowledged. The connection adds its
    // own framing to the packets, so this never counts a packet the server
    // has not taken whole. Without the socket's word, what the connection
    // accepted counts.
    int64_t accepted = m_bytes;
    if (m_frozen) {
        accepted = m_acceptedBytes;
    } else if (m_socket >= 0) {
        const int64_t unacknowledged = platform::unacknowledgedBytes(m_socket);
        if (unacknowledged >= 0)
            accepted = std::max(m_acceptedBytes, m_bytes - unacknowledged);
    }
    while (!m_inFlight.empty() && m_inFlight.front().endByte <= accepted) {
        if (m_inFlight.front().captureMs >= 0)
            m_lastAcceptedCaptureMs = m_inFlight.front().captureMs;
        m_anyAccepted = true;
        if (!m_inFlight.front().digest.isEmpty())
            m_acceptedDigest.add(m_inFlight.front().ptsMs, m_inFlight.front().digest);
        m_inFlight.pop_front();
    }
    if (accepted > m_acceptedBytes)
        m_progressMs = now;
    m_acceptedBytes = accepted;
    // Since when something waits for the server with nothing taken.
    const bool outstanding = !m_queue.empty() || m_writing || !m_inFlight.empty();
    if (outstanding && !m_outstanding)
        m_outstandingSinceMs = now;
    m_outstanding = outstanding;
    if (m_acceptedHistory.empty() || m_acceptedHistory.back().second != accepted
        || now - m_acceptedHistory.back().first >= 100)
        m_acceptedHistory.emplace_back(now, accepted);
    // One reading from a second ago or more stays, as the base of the rate.
    while (m_acceptedHistory.size() > 1 && now - m_acceptedHistory[1].first >= 1000)
        m_acceptedHistory.pop_front();
}

uploadState sendThread::state()
{
    uploadState s;
    const int64_t now = nowMs();
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (m_started) {
        noteAccepted(now);
        // Bytes over the last second: from the reading a second ago (or the
        // start of the writer when it is younger).
        const auto &base = m_acceptedHistory.front();
        const int64_t spanMs = std::max<int64_t>(1000, now - base.first);
        s.bytesPerSecond = (m_acceptedBytes - base.second) * 1000 / spanMs;
    }
    s.lastAcceptedCaptureMs = m_lastAcceptedCaptureMs;
    s.packetsWritten = m_written.load() - m_writeErrors.load();
    s.bytesWritten = m_bytes;
    s.packetsWaiting = static_cast<int64_t>(m_queue.size()) + (m_writing ? 1 : 0);
    s.packetsDropped = m_dropped;
    s.packetsUnsent = m_unsent;
    s.errors = m_writeErrors.load();
    s.msSinceLastWrite = m_lastWriteMs < 0 ? -1 : now - m_lastWriteMs;
    s.error = m_error;
    if (m_broken) {
        s.state = uploadState::broken;
    } else if (m_started && m_outstanding && now - std::max(m_progressMs, m_outstandingSinceMs) >= kStallMs) {
        // Stalled: something waits for the server, and it took nothing for
        // kStallMs, at whatever bit rate.
        s.state = uploadState::stalled;
    } else if (!m_anyAccepted) {
        s.state = uploadState::connecting;
    }
    return s;
}

std::map<int64_t, streamSecond> sendThread::acceptedSeconds()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_acceptedDigest.seconds();
}

void sendThread::watchSocket(int socket)
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_socket = socket;
}

void sendThread::cexit(int drainMs)
{
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs < 0 ? 0 : drainMs);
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
    // Everything is written; within the same time the server acknowledges
    // it, or what it did not is not on the server.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            noteAccepted(nowMs());
            if (m_inFlight.empty() || std::chrono::steady_clock::now() >= deadline) {
                m_unsent += static_cast<int64_t>(m_inFlight.size());
                m_inFlight.clear();
                // The socket is the connection's, which closes next.
                m_socket = -1;
                m_frozen = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    trace("qxdbg sendThread::cexit ok\n");
}

void sendThread::run()
{
    for (;;) {
        AVPacketPtr packet;
        int64_t captureMs = -1;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            m_queueChanged.wait(lock, [this] { return !m_queue.empty() || m_exit; });
            if (m_queue.empty() || m_dropRest) {
                m_unsent += static_cast<int64_t>(m_queue.size());
                m_queue.clear();
                break;
            }
            packet = std::move(m_queue.front().packet);
            captureMs = m_queue.front().captureMs;
            m_queue.pop_front();
            m_writing = true;
        }
        // Written outside the lock: a slow network never holds up enqueue.
        const auto t0 = std::chrono::steady_clock::now();
        const int size = packet->size;
        // What the packet carries, known before the muxer takes it: the
        // server's recording of it is checked against this later.
        const QByteArray digest = packetDigest(packet->data, static_cast<size_t>(packet->size), true);
        const int64_t ptsMs = packet->pts == AV_NOPTS_VALUE
            ? 0
            : av_rescale_q(
                packet->pts, m_output->streams[packet->stream_index]->time_base, AVRational { 1, 1000 });
        // The muxer takes the packet's reference whether it succeeds or not.
        const int ret = av_interleaved_write_frame(m_output, packet.get());
        ++m_written;
        m_writeUs
            += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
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
                m_unsent += static_cast<int64_t>(m_queue.size());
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
        m_inFlight.push_back(sentPacket { m_bytes, captureMs, ptsMs, digest });
        noteAccepted(m_lastWriteMs);
    }
    trace("qxdbg sendThread exit\n");
}
