#include "capture/x264Encoder.h"

#include "capture/h264Opener.h"
#include "core/log.h"
#include "core/ownFile.h"
#include "platform/fileAccess.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

x264Encoder::x264Encoder(int32_t width, int32_t height, const std::string &path)
{
    m_path = path;
    m_width = width;
    m_height = height;
    init();
}

x264Encoder::~x264Encoder()
{
    finish();
}

void x264Encoder::init()
{
    m_file.reset(new QFile(QString::fromStdString(m_path)));
    // The push goes on without its local copy; the log says why it is missing.
    // Unbuffered: a write that fails (a full disk) is known at once, not at
    // the close.
    if (!openOwnFile(*m_file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        reportWriteFailure();

    m_codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    // A context that did not open cannot encode: none is kept, so that
    // encodeFrame and finish see a closed encoder.
    m_codecCtx = openH264Encoder(localCopyH264Settings(), m_width, m_height, "baseline", false);
    if (!m_codecCtx) {
        trace("Could not open codec\n");
        writeLog("qxdbg local copy encoder cannot be opened (%dx%d)", m_width, m_height);
    }
}

void x264Encoder::reportWriteFailure()
{
    // Taken first: a short write leaves QFile without an error of its own
    // ("Unknown error"), while the system's reason (a full disk, a size
    // limit) is still in errno.
    const int systemError = errno;
    // Once per copy: a full disk fails every write after the first.
    if (m_writeFailed)
        return;
    m_writeFailed = true;
    const QString reason = m_file->error() != QFileDevice::NoError || systemError == 0
        ? m_file->errorString()
        : QString::fromLocal8Bit(std::strerror(systemError));
    writeLog("qxdbg local copy cannot be written (%s): %s", m_path.c_str(), reason.toUtf8().constData());
}

bool x264Encoder::appendPacket()
{
    if (m_file && m_file->isOpen()) {
        m_hasher.update(m_packet->data, static_cast<size_t>(m_packet->size));
        if (m_file->write(reinterpret_cast<const char *>(m_packet->data), m_packet->size) != m_packet->size)
            reportWriteFailure();
        // One frame in, one packet out (no B-frames): the oldest time waiting
        // is this packet's. Should the codec ever give more packets than
        // frames, the extra ones take the last time known.
        if (!m_pendingTimesMs.empty()) {
            m_frameTimesMs.push_back(m_pendingTimesMs.front());
            m_pendingTimesMs.pop_front();
        } else {
            m_frameTimesMs.push_back(m_frameTimesMs.empty() ? 0 : m_frameTimesMs.back());
        }
    }
    ++m_packetsWritten;
    av_packet_unref(m_packet.get());
    if (m_journal
        && (m_journalRenewedMs < 0 || steadyMs() - m_journalRenewedMs >= recordingJournal::kRenewMs))
        renewJournal();
    return true;
}

void x264Encoder::keepJournal(std::unique_ptr<recordingJournal> journal)
{
    m_journal = std::move(journal);
}

void x264Encoder::renewJournal()
{
    m_journalRenewedMs = steadyMs();
    if (!m_file || !m_file->isOpen())
        return;
    // The bytes the journal speaks of are on the disk before it says so.
    QString error;
    const bool synced = platform::syncFd(m_file->handle());
    if (!synced)
        error = QString::fromLocal8Bit(std::strerror(errno));
    if (synced
        && m_journal->write(
            m_hasher.bytesHashed(), m_hasher.hexSoFar(), m_frameTimesMs, m_writeFailed, &error))
        return;
    if (!m_journalFailed)
        writeLog("qxdbg journal of %s cannot be written: %s", m_path.c_str(), error.toUtf8().constData());
    m_journalFailed = true;
}

bool x264Encoder::refuse(const char *what, int ret)
{
    trace("Error encoding frame\n");
    // Once per copy: an encoder that refuses one frame usually refuses all.
    if (m_framesRefused++ == 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(ret, text, sizeof text);
        writeLog("qxdbg local copy encoder %s: %s", what, text);
    }
    return false;
}

bool x264Encoder::encodeFrame(const AVFrame *frame, int64_t captureMs)
{
    if (!m_codecCtx || !m_packet || !frame)
        return refuse("has no frame or is not open", AVERROR(EINVAL));
    av_packet_unref(m_packet.get());
    int ret = avcodec_send_frame(m_codecCtx.get(), frame);
    if (ret < 0)
        return refuse("refused a frame", ret);
    if (captureMs < 0)
        captureMs = m_frameTimesMs.empty() ? 0 : m_frameTimesMs.back();
    m_pendingTimesMs.push_back(captureMs);
    // Whatever is ready goes to the file; with frame threads the first
    // frames come out only a few frames later, which is no failure.
    for (;;) {
        ret = avcodec_receive_packet(m_codecCtx.get(), m_packet.get());
        m_gotOutput = ret == 0;
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return refuse("failed", ret);
        appendPacket();
    }
}

void x264Encoder::finish()
{
    if (m_codecCtx && m_packet) {
        fflush(stdout);
        // Draining: every packet still inside the encoder goes to the file.
        // An error here ends the draining, but the file and the codec are
        // closed all the same so that the copy is complete up to it.
        if (avcodec_send_frame(m_codecCtx.get(), nullptr) >= 0) {
            for (;;) {
                const int ret = avcodec_receive_packet(m_codecCtx.get(), m_packet.get());
                if (ret < 0)
                    break;
                appendPacket();
            }
        }
    }
    if (m_file) {
        if (m_file->isOpen() && !m_file->flush())
            reportWriteFailure();
        if (m_journal)
            renewJournal();
        m_journal.reset();
        m_file->close();
        m_file.reset();
        m_sha256 = m_hasher.finishHex();
    }
    m_codecCtx.reset();
}
