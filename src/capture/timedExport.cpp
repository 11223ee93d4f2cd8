#include "capture/timedExport.h"

#include "capture/ffmpegHandles.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The new file the export is written to, beside its final name: created
// exclusively (nothing planted can be written through) and removed unless
// it was put in place.
class pendingOutput
{
public:
    pendingOutput() = default;
    pendingOutput(const pendingOutput &) = delete;
    pendingOutput &operator=(const pendingOutput &) = delete;
    ~pendingOutput()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty() && !m_placed)
            ::unlink(m_path.c_str());
    }

    // errno on failure.
    bool create(const QString &outPath)
    {
        // A short name of its own: an output's name as long as the system
        // allows still has room for it.
        std::string name
            = QFile::encodeName(QFileInfo(outPath).absolutePath() + "/.pelmar-export-XXXXXX").toStdString();
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0)
            return false;
        m_path = name;
        return true;
    }
    int writeError() const { return m_writeError; }

    // The output's data is on the disk and its descriptor closed. errno on failure.
    bool finish()
    {
        // Readable like the local copy, not only by its writer.
        bool ok = ::fchmod(m_fd, 0644) == 0 && ::fsync(m_fd) == 0;
        int saved = errno;
        if (::close(m_fd) != 0 && ok) {
            ok = false;
            saved = errno;
        }
        m_fd = -1;
        errno = saved;
        return ok;
    }

    // Renames the file to `outPath`. Without replace an output that appeared
    // meanwhile is not replaced either. errno on failure.
    bool place(const QByteArray &outPath, exportExisting existing)
    {
        int rc = 0;
        if (existing == exportExisting::replace) {
            rc = ::rename(m_path.c_str(), outPath.constData());
        } else {
            rc = ::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, outPath.constData(), RENAME_NOREPLACE);
            // A file system without that rename: a new name never replaces
            // one either, and the temporary name is then removed.
            if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
                rc = ::link(m_path.c_str(), outPath.constData());
                if (rc == 0)
                    ::unlink(m_path.c_str());
            }
        }
        m_placed = rc == 0;
        return m_placed;
    }

    // AVIOContext callbacks on the descriptor.
    static int write(void *opaque, uint8_t *data, int bytes)
    {
        auto *self = static_cast<pendingOutput *>(opaque);
        for (int done = 0; done < bytes;) {
            const ssize_t n = ::write(self->m_fd, data + done, size_t(bytes - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                self->m_writeError = errno;
                return AVERROR(errno);
            }
            done += int(n);
        }
        return bytes;
    }
    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<pendingOutput *>(opaque);
        if (whence == AVSEEK_SIZE) {
            struct stat st;
            return ::fstat(self->m_fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        const off_t at = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }

private:
    int m_fd = -1;
    std::string m_path;
    bool m_placed = false;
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

    const QByteArray rawName = QFile::encodeName(rawPath);
    const QByteArray outName = QFile::encodeName(outPath);
    // The copy is known by its file, not its name: a link at the output, or
    // a folder reached by another path, may lead to it.
    struct stat copyStat;
    if (::stat(rawName.constData(), &copyStat) != 0)
        return fail(
            error, QStringLiteral("cannot open the local copy %1: %2").arg(rawPath, systemText(errno)));
    struct stat outStat;
    if (::lstat(outName.constData(), &outStat) == 0) {
        struct stat followed;
        if (sameFile(outStat, copyStat)
            || (::stat(outName.constData(), &followed) == 0 && sameFile(followed, copyStat)))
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
    if (!file.place(outName, existing)) {
        if (errno == EEXIST)
            return fail(error,
                QStringLiteral("the output exists and is kept (--force replaces it): %1").arg(outPath));
        return fail(error, QStringLiteral("cannot put %1 in place: %2").arg(outPath, systemText(errno)));
    }
    return true;
}
