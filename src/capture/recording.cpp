#include "capture/recording.h"

#include "capture/converterStage.h"
#include "capture/h264Opener.h"
#include "capture/liveOutput.h"
#include "capture/localCopyStage.h"
#include "capture/sourceStage.h"
#include "capture/streamEncoderStage.h"
#include "core/dirMgr.h"
#include "core/evidenceManifest.h"
#include "core/log.h"
#include "core/wndEvent.h"
#include "platform/threadTuning.h"

extern "C" {
#include <libavutil/time.h>
}

#include <QByteArray>
#include <chrono>

namespace {

// How often the recording looks at its stages, and how often the windows
// hear of the upload while nothing changes.
constexpr int kSuperviseMs = 100;
constexpr int64_t kHealthEveryMs = 1000;

int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The local copy is named after the recording: a name that carries folder
// separators must not place it outside the video folder.
QString localCopyName(const std::string &videoName)
{
    QString name = QString::fromStdString(videoName);
    name.replace('/', '_');
    name.replace('\\', '_');
    if (name == "." || name == "..")
        name.replace('.', '_');
    return name;
}

} // namespace

recording::recording(const pushSettings &settings, const screenGrabber &screen, eventSink events)
    : m_settings(settings)
    , m_screen(screen)
    , m_events(std::move(events))
{
}

recording::~recording()
{
    requestStop();
    m_images.stop();
    m_streamFrames.stop();
    m_localFrames.stop();
    std::lock_guard<std::mutex> lock(m_stagesMx);
    m_source.reset();
    m_converter.reset();
    m_stream.reset();
    m_local.reset();
    if (m_connector.joinable())
        m_connector.join();
    if (m_writer.isRunning())
        m_writer.cexit(0);
}

void recording::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_connectMx);
        m_stop = true;
        // Until the output is open a stop also ends the connection attempt.
        if (!m_connected)
            m_abortIo = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_stagesMx);
        if (m_source)
            m_source->stop();
    }
    std::lock_guard<std::mutex> lock(m_endMx);
    m_stopped.notify_all();
}

uploadState recording::upload()
{
    {
        std::lock_guard<std::mutex> lock(m_endMx);
        if (m_ended)
            return m_finalUpload;
    }
    return m_writer.state();
}

bool recording::localCopyFailed() const
{
    std::lock_guard<std::mutex> lock(m_stagesMx);
    return m_local ? m_local->copyFailed() : m_localResult.failed;
}

pushStats recording::stats() const
{
    pushStats s;
    std::lock_guard<std::mutex> lock(m_stagesMx);
    if (m_source) {
        const sourceStage::counters &c = m_source->figures();
        s.captureMs = c.captureUs.ms();
        s.captureCpuMs = c.captureCpuUs.ms();
        s.sleepMs = c.sleepUs.ms();
    }
    if (m_converter) {
        const converterStage::counters &c = m_converter->figures();
        s.passes = c.passes.value();
        s.conversionMs = c.conversionUs.ms();
        s.conversionCpuMs = c.conversionCpuUs.ms();
        s.passMs = c.passUs.ms();
        s.localSkipped = c.localSkipped.value();
    }
    if (m_stream) {
        const streamEncoderStage::counters &c = m_stream->figures();
        s.packets = c.packets.value();
        s.keyFrames = c.keyFrames.value();
        s.streamEncodeMs = c.encodeUs.ms();
        s.firstPacketElapsedUs = c.firstPacketElapsedUs.value();
        s.firstPacketPts = c.firstPacketPts.value();
    }
    if (m_local) {
        const localCopyStage::counters &c = m_local->figures();
        s.localFrames = c.frames.value();
        s.localEncodeMs = c.encodeUs.ms();
    }
    s.writeMs = m_writer.isRunning() ? m_writer.writeMs() : m_writeMs;
    return s;
}

int recording::interruptIo(void *opaque)
{
    return static_cast<recording *>(opaque)->m_abortIo.load() ? 1 : 0;
}

void recording::emitEvent(int event)
{
    if (!m_events)
        return;
    CVarList msg;
    msg.Add(event);
    m_events(msg);
}

void recording::reportHealth(bool force)
{
    const uploadState upload = m_writer.state();
    const int uploadHealth = upload.state;
    const bool localFailed = localCopyFailed();
    const int64_t now = monotonicMs();
    if (!force && uploadHealth == m_reportedUpload && localFailed == m_reportedLocalFailed
        && now - m_reportedAtMs < kHealthEveryMs)
        return;
    m_reportedUpload = uploadHealth;
    m_reportedLocalFailed = localFailed;
    m_reportedAtMs = now;
    if (m_events) {
        CVarList msg;
        msg.Add(static_cast<int>(WND_EVENT_TYPE_PUSH_HEALTH))
            .Add(uploadHealth)
            .Add(localFailed ? 1 : 0)
            .Add(static_cast<int>(upload.bytesPerSecond))
            .Add(static_cast<int>(upload.lastAcceptedCaptureMs));
        m_events(msg);
    }
}

AVFormatOutputPtr recording::create_out_av(int width, int height)
{
    const std::string &url = m_settings.url;
    AVFormatContext *raw = nullptr;
    avformat_alloc_output_context2(&raw, nullptr, "flv", url.c_str());
    AVFormatOutputPtr out(raw);
    if (!out) {
        writeLog("Could not create output context");
        return nullptr;
    }
    // A stop while the output connects ends the attempt at once.
    out->interrupt_callback.callback = &recording::interruptIo;
    out->interrupt_callback.opaque = this;
    AVStream *stream = avformat_new_stream(out.get(), nullptr);
    if (!stream) {
        writeLog("Failed allocating output stream");
        return nullptr;
    }

    const QByteArray profile = m_settings.quality.toLatin1();
    trace("qxdbg m_quality=%s\n", profile.constData());
    // FLV carries the parameter sets in its header.
    AVCodecContextPtr enc = openH264Encoder(streamH264Settings(), width, height, profile.toStdString(),
        (out->oformat->flags & AVFMT_GLOBALHEADER) != 0);
    if (!enc) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot open video encoder for stream #%u\n", 0u);
        writeLog("Cannot open video encoder for stream #%u (profile \"%s\", %dx%d)", 0u, profile.constData(),
            width, height);
        return nullptr;
    }
    if (avcodec_parameters_from_context(stream->codecpar, enc.get()) < 0)
        return nullptr;
    // The muxer's own time base, known before the header is written: the
    // stream encoder stamps packets in it while the output still connects.
    stream->time_base = kFlvTimeBase;
    m_streamCodecCxt = std::move(enc);
    return out;
}

void recording::connectOutput()
{
    int socket = -1;
    bool ok = openLiveOutput(m_outAvformCxt.get(), m_settings.url, &socket);
    if (ok) {
        std::lock_guard<std::mutex> lock(m_connectMx);
        // A stop that came first has already aborted the output's I/O.
        ok = !m_stop;
        m_connected = ok;
    }
    m_socket = socket;
    m_connectState = ok ? connectOpen : connectFailed;
}

void recording::takeConnection()
{
    const int state = m_connectState.load();
    if (m_connectTaken || state == connecting)
        return;
    m_connectTaken = true;
    if (m_connector.joinable())
        m_connector.join();
    if (state == connectOpen) {
        m_writer.setObjectName(QStringLiteral("rec-writer"));
        m_writer.watchSocket(m_socket);
        m_writer.start(m_outAvformCxt.get(), &m_abortIo);
        return;
    }
    trace("qxdbg create_out_av error\n");
    // A push the user stopped while it connected failed for no one: the
    // windows are told only of a real failure. The capture ends; its local
    // copy is kept.
    if (!m_stop && m_endCause == endStopped) {
        m_endCause = endPushFailed;
        emitEvent(WND_EVENT_TYPE_PUSH_CREATE_FAILED);
        requestStop();
    }
}

void recording::run()
{
    trace("qxdbg push m_outAvformCxt = NULL\n");
    m_outAvformCxt = create_out_av(m_screen.width, m_screen.height);
    if (!m_outAvformCxt) {
        trace("qxdbg create_out_av error\n");
        if (!m_stop)
            emitEvent(WND_EVENT_TYPE_PUSH_CREATE_FAILED);
        std::lock_guard<std::mutex> lock(m_endMx);
        m_ended = true;
        return;
    }
    // Gaps the source had before this recording are not this recording's.
    if (m_screen.takeGaps)
        m_screen.takeGaps();
    m_gapClockStartMs = platform::monotonicMs();
    m_startUs = av_gettime();
    m_startedUtc = QDateTime::currentDateTimeUtc();
    m_connector = std::thread([this] {
        platform::nameCurrentThread("rec-connect");
        connectOutput();
    });

    // A stop that came before the start is honoured here: nothing is captured.
    if (!m_stop) {
        QString localPath;
        if (m_settings.keepLocalCopy) {
            const QString videoDir = dirMgr::instance()->getVideoDir();
            if (!videoDir.isEmpty())
                localPath = videoDir + "/" + localCopyName(m_settings.videoName);
        }
        std::unique_ptr<localCopyStage> local;
        if (m_settings.keepLocalCopy) {
            local.reset(new localCopyStage(m_screen.width, m_screen.height, localPath, m_localFrames));
            evidenceManifest context = m_settings.journalContext;
            context.startUtc = m_startedUtc;
            context.utcOffsetSeconds = m_startedUtc.toLocalTime().offsetFromUtc();
            local->keepJournal(context, m_settings.journalSecrets, m_settings.journalTexts);
        }
        {
            std::lock_guard<std::mutex> lock(m_stagesMx);
            m_local = std::move(local);
            m_source.reset(
                new sourceStage(m_screen, m_settings.drawMouse, dirMgr::instance()->getAppDir(), m_images));
            m_converter.reset(new converterStage(m_screen.width, m_screen.height, m_images, *m_source,
                m_streamFrames, m_local ? &m_localFrames : nullptr));
            m_stream.reset(
                new streamEncoderStage(m_streamCodecCxt.get(), kFlvTimeBase, m_streamFrames, m_writer));
            if (m_stop)
                m_source->stop();
        }
        m_stream->start();
        m_converter->start();
        m_source->start(m_startUs);
        // The local copy last: the capture does not wait for its encoder to
        // open, and the threads that start meanwhile are the encoder's own
        // (the other stages start none after their own).
        if (m_local)
            m_local->start();
        reportHealth(true);
        superviseUntilStopped();
        // Each stage ends after the one before it, with what it was handed.
        m_source->join();
        m_capturedMs = (av_gettime() - m_startUs) / 1000;
        m_stoppedUtc = QDateTime::currentDateTimeUtc();
        takeCaptureGaps();
        m_converter->join();
        m_stream->join();
        // Wherever the local copy stands, it finishes at the normal priority:
        // there is no stream left to yield to.
        if (m_local)
            m_local->finishing();
    }
    // A connection still being made was aborted by the stop; one that opened
    // meanwhile still gets what is queued.
    if (m_connector.joinable())
        m_connector.join();
    takeConnection();

    trace("qxdbg to av_write_trailer\n");
    finishUpload();

    // The local copy takes the frames it still holds, drains its encoder and
    // closes its file. Only this thread changes the stage pointers, so the
    // wait needs no lock: the figures stay readable meanwhile.
    if (m_local) {
        m_local->join();
        const localCopyStage::result &r = m_local->outcome();
        m_localResult.made = r.made;
        m_localResult.path = r.path;
        m_localResult.sha256 = r.sha256;
        m_localResult.bytes = r.bytes;
        m_localResult.frameTimesMs = r.frameTimesMs;
        m_localResult.failed = r.failed;
    }
}

void recording::superviseUntilStopped()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_endMx);
            m_stopped.wait_for(
                lock, std::chrono::milliseconds(kSuperviseMs), [this] { return m_stop.load(); });
        }
        takeConnection();
        if (m_source->failed() && m_endCause == endStopped) {
            // Nothing more is captured; the windows end the recording.
            m_endCause = endCaptureFailed;
            emitEvent(WND_EVENT_TYPE_CAPTURE_INTERRUPTED);
            requestStop();
        }
        if (m_stream->failed() && m_endCause == endStopped) {
            m_endCause = endEncodeFailed;
            emitEvent(WND_EVENT_TYPE_ENCODE_FAILED);
            requestStop();
        }
        if (m_stop)
            return;
        reportHealth(false);
    }
}

void recording::finishUpload()
{
    if (m_connectState.load() != connectOpen) {
        // The live server was never reached: it has nothing of the recording,
        // and what the stream queued for it is given up.
        uploadState final = m_writer.state();
        final.packetsUnsent += final.packetsWaiting;
        final.packetsWaiting = 0;
        final.state = uploadState::broken;
        if (final.error.empty())
            final.error = "the live server could not be reached";
        m_breakMs = 0;
        m_streamCodecCxt.reset();
        m_outAvformCxt.reset();
        std::lock_guard<std::mutex> lock(m_endMx);
        m_finalUpload = final;
        m_ended = true;
        return;
    }
    // The packets already queued go out, unless the server no longer takes them.
    m_writer.cexit(kDrainMs);
    {
        std::lock_guard<std::mutex> lock(m_stagesMx);
        m_writeMs = m_writer.writeMs();
    }
    uploadState final = m_writer.state();
    m_acceptedSeconds = m_writer.acceptedSeconds();
    av_write_trailer(m_outAvformCxt.get());
    m_streamCodecCxt.reset();
    trace("qxdbg close m_outAvformCxt\n");
    if (!(m_outAvformCxt->oformat->flags & AVFMT_NOFILE) && avio_closep(&m_outAvformCxt->pb) < 0)
        trace("qxdbg avio_close error\n");
    m_outAvformCxt.reset();

    // Whatever did not reach the server by the end of the drain is a break:
    // the server has the recording up to the last packet it accepted.
    if (final.packetsDropped > 0 || final.packetsUnsent > 0)
        final.state = uploadState::broken;
    if (final.state != uploadState::healthy) {
        final.state = uploadState::broken;
        m_breakMs = final.lastAcceptedCaptureMs < 0 ? 0 : final.lastAcceptedCaptureMs;
    }
    std::lock_guard<std::mutex> lock(m_endMx);
    m_finalUpload = final;
    m_ended = true;
}

void recording::takeCaptureGaps()
{
    if (!m_screen.takeGaps)
        return;
    for (const platform::captureGap &gap : m_screen.takeGaps()) {
        // A gap that began before the start counts from the start.
        const int64_t start = static_cast<int64_t>(gap.startMs) - static_cast<int64_t>(m_gapClockStartMs);
        const int64_t length = static_cast<int64_t>(gap.lengthMs) + std::min<int64_t>(start, 0);
        if (length > 0)
            m_captureGaps.push_back(gapMs { std::max<int64_t>(start, 0), length });
    }
}

QString recording::endReason() const
{
    switch (m_endCause.load()) {
    case endCaptureFailed:
        return QStringLiteral("capture failure");
    case endEncodeFailed:
        return QStringLiteral("encoding failure");
    case endPushFailed:
        return QStringLiteral("push failure");
    default:
        return QStringLiteral("stopped");
    }
}
