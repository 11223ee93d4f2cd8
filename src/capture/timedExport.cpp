#include "capture/timedExport.h"

#include "capture/ffmpegHandles.h"
#include "core/pendingFile.h"
#include "platform/fileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct AVFormatInputDeleter
{
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
using AVFormatInputPtr = std::unique_ptr<AVFormatContext, AVFormatInputDeleter>;

struct AVIOContextDeleter
{
    void operator()(AVIOContext *io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
using AVIOContextPtr = std::unique_ptr<AVIOContext, AVIOContextDeleter>;

QString avText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(strerror(code));
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The new file the export is written to, beside its final name, with the
// muxer's I/O callbacks on its descriptor.
class pendingOutput
{
public:
    // A short name of its own: an output's name as long as the system allows
    // still has room for it. errno on failure.
    bool create(const QString &outPath)
    {
        return m_file.create(QFileInfo(outPath).absolutePath() + "/.pelmar-export-");
    }
    int writeError() const { return m_writeError; }

    // The output's data is on the disk and its descriptor closed. errno on failure.
    bool finish() { return m_file.finish(); }

    // Renames the file to `outPath`. Without replace an output that appeared
    // meanwhile is not replaced either. errno on failure.
    bool place(const QString &outPath, exportExisting existing)
    {
        return m_file.place(outPath, existing == exportExisting::replace);
    }

    // AVIOContext callbacks on the descriptor.
    static int write(void *opaque, uint8_t *data, int bytes)
    {
        auto *self = static_cast<pendingOutput *>(opaque);
        if (!self->m_file.writeAll(data, bytes)) {
            self->m_writeError = errno;
            return AVERROR(errno);
        }
        return bytes;
    }
    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<pendingOutput *>(opaque);
        const int64_t at = whence == AVSEEK_SIZE
            ? platform::fileSizeFd(self->m_file.fd())
            : platform::seekFd(self->m_file.fd(), offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }

private:
    pendingFile m_file;
    int m_writeError = 0;
};

// The muxer's context does not own an I/O context it was handed: it is let
// go before the context is freed.
struct detachIo
{
    AVFormatContext *format;
    ~detachIo() { format->pb = nullptr; }
};

} // namespace

bool exportTimedCopy(const QString &rawPath, const std::vector<int64_t> &frameTimesMs, int64_t durationMs,
    const QString &outPath, QString *error, exportExisting existing, bool firstFramesOnly)
{
    const QString suffix = QFileInfo(outPath).suffix().toLower();
    const char *formatName = suffix == QLatin1String("mkv") ? "matroska"
        : suffix == QLatin1String("mp4")                    ? "mp4"
                                                            : nullptr;
    if (!formatName)
        return fail(error, QStringLiteral("the output must end in .mkv or .mp4: %1").arg(outPath));
    if (frameTimesMs.empty())
        return fail(error, QStringLiteral("no frame times for the local copy"));

    // FFmpeg's file names are UTF-8 on Windows too.
    const QByteArray rawName = rawPath.toUtf8();
    const QByteArray outName = outPath.toUtf8();
    // The copy is known by its file, not its name: a link at the output, or
    // a folder reached by another path, may lead to it.
    platform::fileIdentity copyId;
    if (!platform::identifyFile(rawName.toStdString(), true, &copyId))
        return fail(
            error, QStringLiteral("cannot open the local copy %1: %2").arg(rawPath, systemText(errno)));
    platform::fileIdentity outId;
    if (platform::identifyFile(outName.toStdString(), false, &outId)) {
        platform::fileIdentity followed;
        if (outId == copyId
            || (platform::identifyFile(outName.toStdString(), true, &followed) && followed == copyId))
            return fail(error, QStringLiteral("the output is the local copy itself: %1").arg(outPath));
        if (existing == exportExisting::refuse)
            return fail(error,
                QStringLiteral("the output exists and is kept (--force replaces it): %1").arg(outPath));
    }

    const AVInputFormat *rawFormat = av_find_input_format("h264");
    AVFormatContext *inRaw = nullptr;
    int ret = avformat_open_input(&inRaw, rawName.constData(), rawFormat, nullptr);
    if (ret < 0)
        return fail(error, QStringLiteral("cannot open the local copy %1: %2").arg(rawPath, avText(ret)));
    AVFormatInputPtr in(inRaw);
    if ((ret = avformat_find_stream_info(in.get(), nullptr)) < 0 || in->nb_streams != 1)
        return fail(error, QStringLiteral("the local copy is not an H.264 stream: %1").arg(rawPath));

    // First pass: the frames, so that their number is checked against the
    // times before anything is written.
    std::vector<AVPacketPtr> packets;
    while (!firstFramesOnly || packets.size() < frameTimesMs.size()) {
        AVPacketPtr pkt(av_packet_alloc());
        if (!pkt)
            return fail(error, QStringLiteral("out of memory"));
        ret = av_read_frame(in.get(), pkt.get());
        if (ret == AVERROR_EOF)
            break;
        if (ret < 0)
            return fail(error, QStringLiteral("cannot read the local copy: %1").arg(avText(ret)));
        packets.push_back(std::move(pkt));
    }
    if (packets.size() != frameTimesMs.size())
        return fail(error,
            QStringLiteral("the local copy has %1 frames, its manifest %2 frame times")
                .arg(packets.size())
                .arg(frameTimesMs.size()));

    pendingOutput file;
    if (!file.create(outPath))
        return fail(error, QStringLiteral("cannot write %1: %2").arg(outPath, systemText(errno)));
    AVFormatContext *outRaw = nullptr;
    ret = avformat_alloc_output_context2(&outRaw, nullptr, formatName, outName.constData());
    if (ret < 0 || !outRaw)
        return fail(error, QStringLiteral("cannot create the output: %1").arg(avText(ret)));
    AVFormatOutputPtr out(outRaw);
    const int ioBytes = 1 << 16;
    auto *ioBuffer = static_cast<unsigned char *>(av_malloc(ioBytes));
    AVIOContextPtr io(ioBuffer ? avio_alloc_context(
                          ioBuffer, ioBytes, 1, &file, nullptr, &pendingOutput::write, &pendingOutput::seek)
                               : nullptr);
    if (!io) {
        av_free(ioBuffer);
        return fail(error, QStringLiteral("out of memory"));
    }
    out->pb = io.get();
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    const detachIo detach { out.get() };
    AVStream *stream = avformat_new_stream(out.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar) < 0)
        return fail(error, QStringLiteral("cannot set up the output stream"));
    stream->codecpar->codec_tag = 0;
    stream->time_base = AVRational { 1, 1000 };
    auto writeFailed = [&](const QString &what, int code) {
        const QString reason = file.writeError() ? systemText(file.writeError()) : avText(code);
        return fail(error, QStringLiteral("cannot %1 %2: %3").arg(what, outPath, reason));
    };
    if ((ret = avformat_write_header(out.get(), nullptr)) < 0)
        return writeFailed(QStringLiteral("write the header of"), ret);

    const AVRational ms { 1, 1000 };
    int64_t last = -1;
    for (size_t i = 0; i < packets.size(); ++i) {
        AVPacket *pkt = packets[i].get();
        // Times never go back, and two frames never share one: a muxer
        // refuses both.
        const int64_t t = std::max(frameTimesMs[i], last + 1);
        int64_t next = i + 1 < frameTimesMs.size() ? frameTimesMs[i + 1] : durationMs;
        if (i + 1 == frameTimesMs.size() && next <= t)
            next = t + (i > 0 ? t - last : 50);
        pkt->pts = pkt->dts = t;
        pkt->duration = std::max<int64_t>(next - t, 1);
        pkt->stream_index = 0;
        pkt->pos = -1;
        av_packet_rescale_ts(pkt, ms, stream->time_base);
        last = t;
        if ((ret = av_interleaved_write_frame(out.get(), pkt)) < 0)
            return writeFailed(QStringLiteral("write"), ret);
    }
    if ((ret = av_write_trailer(out.get())) < 0)
        return writeFailed(QStringLiteral("finish"), ret);
    avio_flush(io.get());
    if (io->error < 0 || file.writeError())
        return writeFailed(QStringLiteral("write"), io->error);
    if (!file.finish())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(outPath, systemText(errno)));
    if (!file.place(outPath, existing)) {
        if (errno == EEXIST)
            return fail(error,
                QStringLiteral("the output exists and is kept (--force replaces it): %1").arg(outPath));
        return fail(error, QStringLiteral("cannot put %1 in place: %2").arg(outPath, systemText(errno)));
    }
    return true;
}
