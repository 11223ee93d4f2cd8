#include "capture/recording.h"

#include "capture/duplicationManager.h"
#include "capture/frameScaler.h"
#include "capture/gdiCapture.h"
#include "capture/x264Encoder.h"
#include "core/dirMgr.h"
#include "core/log.h"
#include "core/ownFile.h"
#include "core/urlMask.h"
#include "core/wndEvent.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include <QByteArray>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#ifdef __linux__
#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The stream's codec time base is 1/20: one slot of 50 ms per packet.
constexpr int64_t kSlotUs = 50000;
// The live stream gets a key frame at least this often, so that a viewer
// who joins or seeks never waits long for a picture.
constexpr int64_t kKeyIntervalUs = 2000000;
// After a conversion failure the source tries again this much later.
constexpr int kConversionRetryMs = 1000;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The local copy is encoded with the "slow" preset: it gets the processor
// time the live stream leaves over, never the other way round. On an idle
// machine that is all of it; on a busy one the stream keeps its rate. Threads
// made afterwards on this thread (the encoder's own) inherit the priority.
void lowerThisThreadsPriority()
{
#ifdef __linux__
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
#endif
}

// Once the stream has ended there is nothing left to yield to: the local
// copy's threads (its loop and the encoder's own, which took the loop's name
// and priority when they were made) go back to the normal priority, so that
// the last frames are written and the copy closed promptly on a busy machine
// too. Raising a priority again needs the privilege to (or a nice limit that
// allows it); without it they stay as they are.
void restoreLocalCopyPriority()
{
#ifdef __linux__
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent *entry = readdir(tasks)) {
        const long tid = strtol(entry->d_name, nullptr, 10);
        if (tid <= 0)
            continue;
        char path[64];
        snprintf(path, sizeof path, "/proc/self/task/%ld/comm", tid);
        FILE *comm = fopen(path, "re");
        if (!comm)
            continue;
        char name[32] = {};
        const bool named = fgets(name, sizeof name, comm) != nullptr;
        fclose(comm);
        if (named && strcmp(name, "rec-local\n") == 0)
            setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
    }
    closedir(tasks);
#endif
}

// Each stage's thread carries its name, so that a profiler or `top -H`
// shows where the time goes. The encoders' own threads inherit it.
void nameThisThread(const char *name)
{
#ifdef __linux__
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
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

void putLe16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putLe32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// "save.bmp": the last frame of the duplication path. Opened (and emptied)
// once per push, then rewritten in place: the frame size does not change
// during a push, and rewriting the pages of the page cache costs far less
// than truncating and growing the file anew.
void writeSnapshot(QFile &file, const uint8_t *frame, int width, int height)
{
    if (!file.isOpen()) {
        const QString appDir = dirMgr::instance()->getAppDir();
        if (appDir.isEmpty())
            return;
        file.setFileName(appDir + "/save.bmp");
        if (!openOwnFile(file, QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            return;
    }
    const uint32_t pixelBytes = static_cast<uint32_t>(width) * height * 4;
    std::vector<uint8_t> header;
    header.reserve(54);
    putLe16(header, 0x4D42);
    putLe32(header, pixelBytes + 54);
    putLe16(header, 0);
    putLe16(header, 0);
    putLe32(header, 54);
    putLe32(header, 40);
    putLe32(header, static_cast<uint32_t>(width));
    putLe32(header, static_cast<uint32_t>(-height)); // top-down rows
    putLe16(header, 1);
    putLe16(header, 32);
    for (int i = 0; i < 6; ++i)
        putLe32(header, 0);
    file.seek(0);
    file.write(reinterpret_cast<const char *>(header.data()), static_cast<qint64>(header.size()));
    file.write(reinterpret_cast<const char *>(frame), pixelBytes);
}

} // namespace

recording::recording(
    const pushSettings &settings, const captureSource &source, eventSink events, pushStatsBoard *board)
    : m_settings(settings)
    , m_source(source)
    , m_events(std::move(events))
    , m_board(board)
{
}

recording::~recording()
{
    requestStop();
    for (std::thread *t : { &m_sourceThread, &m_convertThread, &m_streamThread, &m_localThread })
        if (t->joinable())
            t->join();
    if (m_writer && m_writer->isRunning())
        m_writer->cexit(0);
}

void recording::requestStop()
{
    m_stop = true;
    // Until the output is open a stop also ends the connection attempt.
    if (!m_connected)
        m_abortIo = true;
    std::lock_guard<std::mutex> lock(m_mx);
    m_sourceCv.notify_all();
    m_convertCv.notify_all();
    m_streamCv.notify_all();
    m_localCv.notify_all();
}

uploadState recording::upload()
{
    std::lock_guard<std::mutex> lock(m_writerMx);
    return m_writer ? m_writer->state() : m_finalUpload;
}

void recording::reportHealth()
{
    // Called by the stream encoder after every frame and by the local-copy
    // encoder when its copy fails, so each change is told at once, once.
    const int uploadHealth = upload().state;
    const bool localFailed = m_localFailed.load();
    {
        std::lock_guard<std::mutex> lock(m_reportMx);
        if (uploadHealth == m_reportedUpload && localFailed == m_reportedLocalFailed)
            return;
        m_reportedUpload = uploadHealth;
        m_reportedLocalFailed = localFailed;
    }
    if (m_events) {
        CVarList msg;
        msg.Add(static_cast<int>(WND_EVENT_TYPE_PUSH_HEALTH)).Add(uploadHealth).Add(localFailed ? 1 : 0);
        m_events(msg);
    }
}

int recording::interruptIo(void *opaque)
{
    return static_cast<recording *>(opaque)->m_abortIo.load() ? 1 : 0;
}

int64_t recording::elapsedUs() const
{
    return av_gettime() - m_startUs;
}

void recording::emitEvent(int event)
{
    if (!m_events)
        return;
    CVarList msg;
    msg.Add(event);
    m_events(msg);
}

void recording::addStats(const std::function<void(pushStats &)> &update)
{
    if (!m_board)
        return;
    std::lock_guard<std::mutex> lock(m_board->lock);
    update(m_board->stats);
}

template <class Pred>
bool recording::waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, Pred ready)
{
    cv.wait(lock, [&] { return m_stop.load() || ready(); });
    return !m_stop.load();
}

AVFormatOutputPtr recording::create_out_av(int width, int height)
{
    const std::string &url = m_settings.url;
    AVFormatContext *raw = nullptr;
    avformat_alloc_output_context2(&raw, nullptr, "flv", url.c_str());
    AVFormatOutputPtr out(raw);
    if (!out) {
        printf("Could not create output context\n");
        fflush(stdout);
        return nullptr;
    }
    // A stop while the output is being opened ends the attempt at once.
    out->interrupt_callback.callback = &recording::interruptIo;
    out->interrupt_callback.opaque = this;
    AVStream *stream = avformat_new_stream(out.get(), nullptr);
    if (!stream) {
        printf("Failed allocating output stream\n");
        fflush(stdout);
        return nullptr;
    }

    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    AVCodecContextPtr enc(codec ? avcodec_alloc_context3(codec) : nullptr);
    bool opened = false;
    if (enc) {
        AVCodecContext *c = enc.get();
        c->codec_id = AV_CODEC_ID_H264;
        c->codec_type = AVMEDIA_TYPE_VIDEO;
        c->width = width;
        c->height = height;
        c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        c->time_base = AVRational { 1, 20 };
        c->bit_rate = 0x200000;
        c->max_b_frames = 0;
        c->refs = 3;
        c->me_range = 16;
        c->qmin = 10;
        c->qmax = 51;
        c->max_qdiff = 4;
        c->qcompress = 0.6f;
        c->thread_count = 4;
        // FLV carries the parameter sets in its header.
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        // A key frame asked for by the pipeline is an IDR frame, where a
        // viewer can start.
        av_opt_set(c->priv_data, "forced-idr", "1", 0);
        const QByteArray profile = m_settings.quality.toLatin1();
        printf("qxdbg m_quality=%s\n", profile.constData());
        fflush(stdout);
        av_opt_set(c->priv_data, "profile", profile.constData(), 0);
        opened = avcodec_open2(c, codec, nullptr) >= 0;
    }
    if (!opened) {
        av_log(nullptr, AV_LOG_ERROR, "Cannot open video encoder for stream #%u\n", 0u);
        return nullptr;
    }
    if (avcodec_parameters_from_context(stream->codecpar, enc.get()) < 0)
        return nullptr;
    stream->time_base = enc->time_base;

    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        // The URL names a live server: only the RTMP family may be reached
        // through it, never a local file or another protocol. A blocked read
        // or write gives up after 30 s without progress: a network that
        // pauses for less loses nothing.
        AVDictionaryOwner options;
        av_dict_set(&options.dict, "protocol_whitelist", "rtmp,rtmps,rtmpt,rtmpts,tcp,tls,http,https", 0);
        av_dict_set(&options.dict, "rw_timeout", "30000000", 0);
        // About a second of the stream in the socket: the writer learns soon
        // that the network stopped taking it, instead of filling megabytes
        // of kernel buffer first.
        av_dict_set(&options.dict, "send_buffer_size", "131072", 0);
        const bool rtmpUrl = url.rfind("rtmp", 0) == 0;
        if (!rtmpUrl
            || avio_open2(&out->pb, url.c_str(), AVIO_FLAG_WRITE, &out->interrupt_callback, &options.dict) < 0) {
            printf("Could not open output URL '%s'", maskUrlKey(url).c_str());
            fflush(stdout);
            return nullptr;
        }
    }
    if (avformat_write_header(out.get(), nullptr) < 0) {
        printf("Error occurred when opening output URL\n");
        fflush(stdout);
        return nullptr;
    }
    m_streamCodecCxt = std::move(enc);
    return out;
}

void recording::run()
{
    trace("qxdbg push m_outAvformCxt = NULL\n");
    {
        std::lock_guard<std::mutex> lock(m_writerMx);
        m_writer.reset(new sendThread());
    }
    m_outAvformCxt = create_out_av(m_source.width, m_source.height);
    if (!m_outAvformCxt) {
        trace("qxdbg create_out_av error\n");
        // A push the user stopped while it was being opened failed for no
        // one: the windows are told only of a real failure.
        if (!m_stop)
            emitEvent(WND_EVENT_TYPE_PUSH_CREATE_FAILED);
        return;
    }
    m_connected = true;
    m_writer->setObjectName(QStringLiteral("rec-writer"));
    m_writer->start(m_outAvformCxt.get(), &m_abortIo);
    m_startUs = av_gettime();
    m_startedUtc = QDateTime::currentDateTimeUtc();
    // A stop that came while the output was opened is honoured here: the
    // output is closed again and nothing is captured.
    if (!m_stop) {
        auto stage = [this](const char *name, void (recording::*loop)()) {
            return std::thread([this, name, loop] {
                nameThisThread(name);
                (this->*loop)();
            });
        };
        if (m_settings.keepLocalCopy)
            m_localThread = stage("rec-local", &recording::localLoop);
        m_streamThread = stage("rec-stream", &recording::streamLoop);
        m_convertThread = stage("rec-convert", &recording::convertLoop);
        m_sourceThread = stage("rec-source", &recording::sourceLoop);
        m_sourceThread.join();
    }
    m_capturedMs = elapsedUs() / 1000;
    // Each stage ends after the one before it, with what it was handed.
    {
        std::lock_guard<std::mutex> lock(m_mx);
        m_sourceDone = true;
        m_convertCv.notify_all();
    }
    if (m_convertThread.joinable())
        m_convertThread.join();
    {
        std::lock_guard<std::mutex> lock(m_mx);
        m_convertDone = true;
        m_streamCv.notify_all();
        m_localCv.notify_all();
    }
    // Wherever the local copy stands (even still opening its encoder), it
    // finishes at the normal priority.
    restoreLocalCopyPriority();
    if (m_streamThread.joinable())
        m_streamThread.join();

    trace("qxdbg to av_write_trailer\n");
    // The packets already queued go out, unless the server no longer takes them.
    m_writer->cexit(kDrainMs);
    addStats([this](pushStats &s) { s.writeMs = m_writer->writeMs(); });
    av_write_trailer(m_outAvformCxt.get());
    m_streamCodecCxt.reset();
    trace("qxdbg close m_outAvformCxt\n");
    if (!(m_outAvformCxt->oformat->flags & AVFMT_NOFILE) && avio_closep(&m_outAvformCxt->pb) < 0)
        trace("qxdbg avio_close error\n");
    m_outAvformCxt.reset();
    {
        std::lock_guard<std::mutex> lock(m_writerMx);
        m_finalUpload = m_writer->state();
        m_writer.reset();
    }

    // The local copy takes the frames it still holds, drains its encoder and
    // closes its file.
    if (m_localThread.joinable())
        m_localThread.join();
}

void recording::sourceLoop()
{
    const int width = m_source.width;
    const int height = m_source.height;
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    // One picture buffer, free again when only this loop holds it: capture
    // and conversion take a few milliseconds of the 50 ms slot, so the
    // converter is done with it long before the next capture, and a capture
    // without a change leaves the last picture in it. A second buffer would
    // cost a whole screen of memory for no frame more.
    const pixelBuffer picture = std::make_shared<std::vector<uint8_t>>(bytes);
    QFile snapshot;
    int64_t nextSlotUs = 0;

    while (!m_stop) {
        // The grid: at most one frame per 50 ms slot. The wait for the next
        // slot is also the pause that leaves the processor to the other stages.
        const auto ts = Clock::now();
        int64_t now = elapsedUs();
        if (now < nextSlotUs) {
            std::unique_lock<std::mutex> lock(m_mx);
            m_sourceCv.wait_for(
                lock, std::chrono::microseconds(nextSlotUs - now), [this] { return m_stop.load(); });
            if (m_stop)
                break;
            now = elapsedUs();
            if (now < nextSlotUs)
                continue;
        }
        {
            std::unique_lock<std::mutex> lock(m_mx);
            if (!waitFor(m_sourceCv, lock, [&] { return picture.use_count() == 1; }))
                break;
        }
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        int64_t captureUs = 0;
        bool lost = false;
        if (m_source.useGdi) {
            const int ret = captureGdiFrame(*m_source.gdi, m_settings.drawMouse);
            captureUs = elapsedUs();
            if (ret != 0) {
                // The display went away under the fallback capture.
                writeLog("qxdbg captureGdiFrame error ret=%d", ret);
                lost = true;
            } else if (m_source.gdi->bits && static_cast<size_t>(m_source.gdi->imageSize) >= bytes) {
                memcpy(picture->data(), m_source.gdi->bits, bytes);
            }
        } else {
            // Without a change the buffer keeps the last picture, which goes on.
            const int ret = m_source.duplication->GetFrame(picture->data(), m_settings.drawMouse);
            captureUs = elapsedUs();
            if (ret != 0) {
                writeLog("qxdbg m_DuplMgr.GetFrame error ret=%d", ret);
                lost = true;
            } else {
                writeSnapshot(snapshot, picture->data(), width, height);
            }
        }
        if (lost) {
            // Nothing more is captured; the windows end the recording.
            m_endCause = endCaptureFailed;
            emitEvent(WND_EVENT_TYPE_CAPTURE_INTERRUPTED);
            break;
        }
        const auto tc = Clock::now();
        const double cc = threadCpuMs();
        addStats([&](pushStats &s) {
            s.captureMs += msBetween(t0, tc);
            s.captureCpuMs += cc - c0;
            s.sleepMs += msBetween(ts, t0);
        });
        // The slot of this frame: the one its capture time falls in. The next
        // capture waits for the slot after it, so no two frames share one.
        nextSlotUs = (captureUs / kSlotUs + 1) * kSlotUs;
        std::lock_guard<std::mutex> lock(m_mx);
        m_convertQueue.push_back(capturedImage { picture, captureUs });
        m_convertCv.notify_one();
    }
}

void recording::convertLoop()
{
    const int width = m_source.width;
    const int height = m_source.height;
    frameScaler scaler(width, height);
    for (;;) {
        capturedImage image;
        {
            std::unique_lock<std::mutex> lock(m_mx);
            m_convertCv.wait(lock, [this] { return !m_convertQueue.empty() || m_sourceDone; });
            if (m_convertQueue.empty())
                break;
            image = std::move(m_convertQueue.front());
            m_convertQueue.pop_front();
        }
        const auto tc = Clock::now();
        const double cc = threadCpuMs();
        AVFrame *frame = scaler.convert(
            image.pixels->data(), static_cast<int64_t>(image.pixels->size()), width, height);
        image.pixels.reset();
        const auto tv = Clock::now();
        const double cv = threadCpuMs();
        {
            // The picture buffer is free again for the source.
            std::lock_guard<std::mutex> lock(m_mx);
            m_sourceCv.notify_all();
        }
        addStats([&](pushStats &s) {
            s.conversionMs += msBetween(tc, tv);
            s.conversionCpuMs += cv - cc;
        });
        if (!frame) {
            printf("Encoder error!!\n");
            fflush(stdout);
            std::unique_lock<std::mutex> lock(m_mx);
            m_convertCv.wait_for(
                lock, std::chrono::milliseconds(kConversionRetryMs), [this] { return m_stop.load(); });
            continue;
        }

        queuedFrame forStream { AVFramePtr(av_frame_clone(frame)), image.captureUs };
        queuedFrame forLocal;
        if (m_settings.keepLocalCopy)
            forLocal = queuedFrame { AVFramePtr(av_frame_clone(frame)), image.captureUs };
        {
            std::unique_lock<std::mutex> lock(m_mx);
            // The stream takes every frame: when its encoder is behind, the
            // converter (and so the source) waits.
            if (!waitFor(m_streamCv, lock, [this] { return m_streamQueue.size() < kStreamQueueFrames; }))
                break;
            if (forStream.frame) {
                m_streamQueue.push_back(std::move(forStream));
                m_streamCv.notify_all();
            }
            if (forLocal.frame) {
                // The local copy never holds up the pass: when it is behind,
                // the oldest frame it has not started is skipped.
                if (m_localRing.size() >= kLocalRingFrames) {
                    m_localRing.pop_front();
                    addStats([](pushStats &s) { ++s.localSkipped; });
                }
                m_localRing.push_back(std::move(forLocal));
                m_localCv.notify_one();
            }
        }
        const auto te = Clock::now();
        addStats([&](pushStats &s) {
            ++s.passes;
            s.passMs += msBetween(tc, te);
        });
    }
}

void recording::streamLoop()
{
    AVCodecContext *enc = m_streamCodecCxt.get();
    const AVRational codecTimeBase = enc->time_base;
    const AVRational streamTimeBase = m_outAvformCxt->streams[0]->time_base;
    AVPacketPtr packet(av_packet_alloc());
    // Frame number (the converter's count) -> its slot, for the packets.
    std::deque<std::pair<int64_t, int64_t>> captureTimes;
    int64_t lastPts = 0;
    int64_t lastKeyUs = 0;
    int64_t lastCaptureUs = 0;
    bool haveKey = false;

    for (;;) {
        queuedFrame item;
        {
            std::unique_lock<std::mutex> lock(m_mx);
            // After a stop the frames already queued are still encoded: they
            // were captured before it.
            m_streamCv.wait(lock, [this] { return !m_streamQueue.empty() || m_convertDone; });
            if (m_streamQueue.empty())
                break;
            item = std::move(m_streamQueue.front());
            m_streamQueue.pop_front();
            m_streamCv.notify_all(); // room for the converter
        }
        AVFrame *frame = item.frame.get();
        // A key frame at least every two seconds of wall time: forced when
        // the last one would otherwise be older than that by the next frame.
        const int64_t gapUs = item.captureUs - lastCaptureUs;
        if (!haveKey || item.captureUs - lastKeyUs >= kKeyIntervalUs
            || item.captureUs - lastKeyUs + gapUs > kKeyIntervalUs)
            frame->pict_type = AV_PICTURE_TYPE_I;
        else
            frame->pict_type = AV_PICTURE_TYPE_NONE;
        lastCaptureUs = item.captureUs;
        captureTimes.emplace_back(frame->pts, item.captureUs);

        const auto te = Clock::now();
        int ret = avcodec_send_frame(enc, frame);
        item.frame.reset();
        while (ret >= 0) {
            const int received = avcodec_receive_packet(enc, packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0) {
                ret = received;
                break;
            }
            int64_t captureUs = lastCaptureUs;
            while (!captureTimes.empty() && captureTimes.front().first <= packet->pts) {
                captureUs = captureTimes.front().second;
                captureTimes.pop_front();
            }
            // Stamped with the slot of the capture time: the stream plays in
            // real time whatever the number of frames. Strictly increasing
            // even if the encoder ever gave two packets for one frame.
            int64_t pts = captureUs / kSlotUs + 1;
            if (pts <= lastPts)
                pts = lastPts + 1;
            lastPts = pts;
            const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (key) {
                haveKey = true;
                lastKeyUs = captureUs;
            }
            packet->pts = av_rescale_q(pts, codecTimeBase, streamTimeBase);
            packet->dts = packet->pts;
            packet->duration = av_rescale_q(1, codecTimeBase, streamTimeBase);
            packet->pos = -1;
            packet->stream_index = 0;
            // Handed over whole: from here on only the writer touches it.
            AVPacketPtr handed(av_packet_alloc());
            if (handed)
                av_packet_move_ref(handed.get(), packet.get());
            av_packet_unref(packet.get());
            m_writer->enqueue(std::move(handed));
            addStats([&](pushStats &s) {
                if (s.firstPacketPts < 0) {
                    s.firstPacketPts = pts;
                    s.firstPacketElapsedUs = captureUs;
                }
                ++s.packets;
                if (key)
                    ++s.keyFrames;
            });
        }
        const double encodeMs = msBetween(te, Clock::now());
        addStats([&](pushStats &s) { s.streamEncodeMs += encodeMs; });
        reportHealth();
        if (ret < 0) {
            writeLog("qxdbg avcodec_encode_video2 error ret=%d", ret);
            m_endCause = endEncodeFailed;
            emitEvent(WND_EVENT_TYPE_ENCODE_FAILED);
            requestStop();
            break;
        }
    }
}

void recording::localLoop()
{
    lowerThisThreadsPriority();
    QString localPath;
    const QString videoDir = dirMgr::instance()->getVideoDir();
    if (!videoDir.isEmpty())
        localPath = videoDir + "/" + localCopyName(m_settings.videoName);
    x264Encoder localCopy(m_source.width, m_source.height, localPath.toUtf8().constData());
    if (localCopy.writeFailed()) {
        m_localFailed = true;
        reportHealth();
    }

    bool restored = false;
    for (;;) {
        queuedFrame item;
        bool ending = false;
        {
            std::unique_lock<std::mutex> lock(m_mx);
            // Frames handed over before the end are still written: the copy
            // keeps everything up to the stop.
            m_localCv.wait(lock, [this] { return !m_localRing.empty() || m_convertDone; });
            ending = m_convertDone;
            if (!m_localRing.empty()) {
                item = std::move(m_localRing.front());
                m_localRing.pop_front();
            }
        }
        // The end seen for the first time: this loop may have lowered its
        // priority only after the pipeline raised it again.
        if (ending && !restored) {
            restoreLocalCopyPriority();
            restored = true;
        }
        if (!item.frame)
            break;
        const auto tl = Clock::now();
        localCopy.encodeFrame(item.frame.get(), item.captureUs / 1000);
        // A failed write (a full disk) marks the copy failed at once.
        if (localCopy.writeFailed() && !m_localFailed) {
            m_localFailed = true;
            reportHealth();
        }
        const double ms = msBetween(tl, Clock::now());
        addStats([&](pushStats &s) {
            ++s.localFrames;
            s.localEncodeMs += ms;
        });
    }
    localCopy.finish();
    if (localCopy.writeFailed() && !m_localFailed) {
        m_localFailed = true;
        reportHealth();
    }
    m_localResult.made = !localPath.isEmpty();
    m_localResult.path = localPath;
    m_localResult.sha256 = localCopy.sha256();
    m_localResult.bytes = localCopy.bytesWritten();
    m_localResult.frameTimesMs = localCopy.frameTimesMs();
    m_localResult.failed = localCopy.writeFailed();
}

QString recording::endReason() const
{
    switch (m_endCause.load()) {
    case endCaptureFailed:
        return QStringLiteral("capture failure");
    case endEncodeFailed:
        return QStringLiteral("encoding failure");
    default:
        return QStringLiteral("stopped");
    }
}
