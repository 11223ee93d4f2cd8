#include "capture/videoMgr.h"

#include "capture/frameScaler.h"
#include "capture/sendThread.h"
#include "capture/x264Encoder.h"
#include "core/dirMgr.h"
#include "core/log.h"
#include "core/ownFile.h"
#include "core/wndEvent.h"
#include "diag/msgThread.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

#include <QByteArray>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// CPU of the whole process: the encoders work on threads of their own.
double processCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The push URL as it may be printed: the stream key of its query is a
// secret of the build and never reaches the output.
std::string printableUrl(const std::string &url)
{
    const size_t key = url.find("key=");
    if (key == std::string::npos)
        return url;
    const size_t end = url.find('&', key);
    return url.substr(0, key + 4) + "***" + (end == std::string::npos ? std::string() : url.substr(end));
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

} // namespace

videoMgr *videoMgr::instance()
{
    static videoMgr *self = new videoMgr();
    return self;
}

videoMgr::videoMgr()
    : videoMgr(createPlatformDuplicationBackend())
{
}

videoMgr::videoMgr(std::unique_ptr<IDuplicationBackend> backend)
    : m_url("rtmp://127.0.0.1:1935/live/01")
    , m_DuplMgr(std::move(backend))
{
}

videoMgr::~videoMgr()
{
    m_stopFlag = 1;
    m_quit = true;
    wait();
}

void videoMgr::init()
{
    m_url = "rtmp://127.0.0.1:1935/live/01";
    m_startFlag = 0;
    m_stopFlag = 0;
    m_useGdi = 0;
    m_drawMouse = 0;
    if (m_DuplMgr.OpenOutput(0) != 0) {
        printf("qxdbg init error only suppot win8 or up\n");
        fflush(stdout);
        m_useGdi = 1;
    }
    m_GdiCapture.width = m_DuplMgr.GetWidth();
    m_GdiCapture.height = m_DuplMgr.GetHeight();
    if (m_useGdi) {
        m_GdiCapture.width = m_GdiCapture.height = 0;
        initGdiCapture(m_GdiCapture, 1);
    }
    avdevice_register_all();
    avformat_network_init();
    // The diagnostics workers are created here, on the UI thread, so that
    // their queued answers reach the windows; every push starts and stops them.
    infoThread::instance();
    tracertThread::instance();
    sendThread::instance();
}

void videoMgr::start(const std::string &videoName)
{
    QMutexLocker lock(&m_lock);
    m_startFlag = 1;
    m_stopFlag = 0;
    m_videoName = videoName;
    m_pushing = true;
}

void videoMgr::stop()
{
    QMutexLocker lock(&m_lock);
    m_stopFlag = 1;
}

void videoMgr::run()
{
    while (!m_quit) {
        if (m_startFlag == 1) {
            m_startFlag = 0;
            push();
            m_pushing = false;
        }
        msleep(100);
    }
}

void videoMgr::emitEvent(int event)
{
    CVarList msg;
    msg.Add(event);
    emit sendMsgToMain(msg);
}

videoMgr::PassStats videoMgr::lastPushStats() const
{
    QMutexLocker lock(&m_statsLock);
    return m_stats;
}

AVFormatOutputPtr videoMgr::create_out_av(int width, int height)
{
    AVFormatContext *raw = nullptr;
    avformat_alloc_output_context2(&raw, nullptr, "flv", m_url.c_str());
    AVFormatOutputPtr out(raw);
    if (!out) {
        printf("Could not create output context\n");
        fflush(stdout);
        return nullptr;
    }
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
        const QByteArray profile = m_quality.toLatin1();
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
        // through it, never a local file or another protocol. A server that
        // stops answering ends a blocked read or write after five seconds.
        AVDictionaryOwner options;
        av_dict_set(&options.dict, "protocol_whitelist", "rtmp,rtmps,rtmpt,rtmpts,tcp,tls,http,https", 0);
        av_dict_set(&options.dict, "rw_timeout", "5000000", 0);
        const bool rtmpUrl = m_url.rfind("rtmp", 0) == 0;
        if (!rtmpUrl
            || avio_open2(&out->pb, m_url.c_str(), AVIO_FLAG_WRITE, &out->interrupt_callback, &options.dict)
                < 0) {
            printf("Could not open output URL '%s'", printableUrl(m_url).c_str());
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

void videoMgr::writeSnapshot(QFile &file, const uint8_t *frame, int width, int height)
{
    // Opened (and emptied) once per push, then rewritten in place: the frame
    // size does not change during a push, and rewriting the pages of the
    // page cache costs far less than truncating and growing the file anew.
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

void videoMgr::push()
{
    trace("qxdbg push m_outAvformCxt = NULL\n");
    m_outAvformCxt.reset();
    const int width = m_GdiCapture.width;
    const int height = m_GdiCapture.height;
    m_outAvformCxt = create_out_av(width, height);
    if (!m_outAvformCxt) {
        trace("qxdbg create_out_av error\n");
        emitEvent(WND_EVENT_TYPE_PUSH_CREATE_FAILED);
        return;
    }

    sendThread *writer = sendThread::instance();
    writer->start(m_outAvformCxt.get());
    infoThread::instance()->start();
    tracertThread::instance()->start();

    const int64_t startTimeUs = av_gettime();
    AVPacketPtr packet(av_packet_alloc());
    QString localPath;
    {
        QMutexLocker lock(&m_lock);
        const QString videoDir = dirMgr::instance()->getVideoDir();
        if (!videoDir.isEmpty())
            localPath = videoDir + "/" + localCopyName(m_videoName);
    }
    std::unique_ptr<frameScaler> scaler(new frameScaler(width, height));
    std::unique_ptr<x264Encoder> localCopy;
    if (m_keepLocalCopy)
        localCopy.reset(new x264Encoder(width, height, localPath.toUtf8().constData()));
    // One frame of the capture size; the buffer is the only frame memory of the push.
    std::vector<uint8_t> frameBuffer(static_cast<size_t>(width) * height * 4);
    const AVRational codecTimeBase = m_streamCodecCxt->time_base;
    const AVRational streamTimeBase = m_outAvformCxt->streams[0]->time_base;
    const int64_t frameDurationUs
        = static_cast<int64_t>(static_cast<double>(codecTimeBase.num) / codecTimeBase.den * 1000000);

    QFile snapshot;
    PassStats stats;
    {
        QMutexLocker lock(&m_statsLock);
        m_stats = stats;
    }

    for (;;) {
        m_lock.lock();
        const auto t0 = Clock::now();
        const double c0 = processCpuMs();
        AVFrame *frame = nullptr;
        if (m_useGdi) {
            const int ret = captureGdiFrame(m_GdiCapture, m_drawMouse != 0);
            if (ret != 0) {
                // The display went away under the fallback capture.
                writeLog("qxdbg captureGdiFrame error ret=%d", ret);
                m_stopFlag = 1;
                emitEvent(WND_EVENT_TYPE_CAPTURE_INTERRUPTED);
            }
            stats.captureMs += msBetween(t0, Clock::now());
            const double cc = processCpuMs();
            stats.captureCpuMs += cc - c0;
            const auto tc = Clock::now();
            frame = scaler->convert(m_GdiCapture.bits, m_GdiCapture.imageSize, width, height);
            stats.conversionMs += msBetween(tc, Clock::now());
            stats.conversionCpuMs += processCpuMs() - cc;
        } else {
            const int ret = m_DuplMgr.GetFrame(frameBuffer.data(), m_drawMouse != 0);
            if (ret != 0) {
                writeLog("qxdbg m_DuplMgr.GetFrame error ret=%d", ret);
                m_stopFlag = 1;
                emitEvent(WND_EVENT_TYPE_CAPTURE_INTERRUPTED);
            }
            writeSnapshot(snapshot, frameBuffer.data(), width, height);
            stats.captureMs += msBetween(t0, Clock::now());
            const double cc = processCpuMs();
            stats.captureCpuMs += cc - c0;
            const auto tc = Clock::now();
            frame = scaler->convert(
                frameBuffer.data(), static_cast<int64_t>(frameBuffer.size()), width, height);
            stats.conversionMs += msBetween(tc, Clock::now());
            stats.conversionCpuMs += processCpuMs() - cc;
        }
        if (!frame) {
            printf("Encoder error!!\n");
            fflush(stdout);
            msleep(1000);
            m_lock.unlock();
            if (m_stopFlag == 1) {
                // A stop request must not wait for a frame that never converts.
                m_stopFlag = 0;
                break;
            }
            continue;
        }

        const auto te = Clock::now();
        const double ce = processCpuMs();
        av_packet_unref(packet.get());
        int ret = avcodec_send_frame(m_streamCodecCxt.get(), frame);
        int gotPacket = -1;
        if (ret >= 0) {
            const int received = avcodec_receive_packet(m_streamCodecCxt.get(), packet.get());
            gotPacket = received == 0 ? 1 : 0;
            if (received < 0 && received != AVERROR(EAGAIN) && received != AVERROR_EOF)
                ret = received;
        }
        stats.streamEncodeMs += msBetween(te, Clock::now());
        stats.streamEncodeCpuMs += processCpuMs() - ce;

        if (m_stopFlag == 1) {
            m_stopFlag = 0;
            m_lock.unlock();
            break;
        }
        const auto tl = Clock::now();
        const double cl = processCpuMs();
        if (localCopy)
            localCopy->encodeFrame(frame);
        stats.localEncodeMs += msBetween(tl, Clock::now());
        stats.localEncodeCpuMs += processCpuMs() - cl;

        if (ret < 0) {
            m_lock.unlock();
            writeLog("qxdbg avcodec_encode_video2 error ret=%d", ret);
            emitEvent(WND_EVENT_TYPE_ENCODE_FAILED);
            break;
        }
        if (gotPacket != 1) {
            stats.passMs += msBetween(t0, Clock::now());
            ++stats.passes;
            m_lock.unlock();
            continue;
        }

        // Wall-clock timestamps on the codec's 50 ms grid: the stream plays in
        // real time whatever the number of frames, and a pass that comes
        // early waits for the next free slot so that no two packets share one.
        const int64_t elapsedUs = av_gettime() - startTimeUs;
        const int64_t pts = elapsedUs / frameDurationUs + 1;
        const int64_t dueUs = pts * frameDurationUs;
        if (stats.firstPacketPts < 0) {
            stats.firstPacketPts = pts;
            stats.firstPacketElapsedUs = elapsedUs;
        }
        stats.passMs += msBetween(t0, Clock::now());
        const auto ts = Clock::now();
        if (dueUs > elapsedUs)
            av_usleep(static_cast<unsigned>(dueUs - elapsedUs));
        packet->pts = av_rescale_q(pts, codecTimeBase, streamTimeBase);
        packet->dts = packet->pts;
        packet->duration = av_rescale_q(1, codecTimeBase, streamTimeBase);
        packet->pos = -1;
        packet->stream_index = 0;

        writer->enqueue(packet.get());
        av_packet_unref(packet.get());
        ++stats.passes;
        ++stats.packets;
        {
            QMutexLocker statsLock(&m_statsLock);
            m_stats = stats;
        }
        m_lock.unlock();
        msleep(10);
        stats.sleepMs += msBetween(ts, Clock::now());
    }

    trace("qxdbg to av_write_trailer\n");
    frameBuffer = std::vector<uint8_t>();
    while (writer->queueSize() >= 1)
        av_usleep(100);
    writer->cexit();
    av_write_trailer(m_outAvformCxt.get());
    infoThread::instance()->cexit();
    tracertThread::instance()->cexit();
    m_streamCodecCxt.reset();
    trace("qxdbg close m_outAvformCxt\n");
    if (!(m_outAvformCxt->oformat->flags & AVFMT_NOFILE) && avio_closep(&m_outAvformCxt->pb) < 0)
        trace("qxdbg avio_close error\n");
    m_outAvformCxt.reset();
    localCopy.reset();
    scaler.reset();
    QMutexLocker statsLock(&m_statsLock);
    m_stats = stats;
}
