#include "capture/timedExport.h"

#include "capture/ffmpegHandles.h"

#include <QFile>
#include <QFileInfo>

namespace {

struct AVFormatInputDeleter
{
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
using AVFormatInputPtr = std::unique_ptr<AVFormatContext, AVFormatInputDeleter>;

QString avText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool exportTimedCopy(const QString &rawPath, const std::vector<int64_t> &frameTimesMs, int64_t durationMs,
    const QString &outPath, QString *error)
{
    const QString suffix = QFileInfo(outPath).suffix().toLower();
    const char *formatName = suffix == QLatin1String("mkv") ? "matroska"
        : suffix == QLatin1String("mp4")                    ? "mp4"
                                                            : nullptr;
    if (!formatName)
        return fail(error, QStringLiteral("the output must end in .mkv or .mp4: %1").arg(outPath));
    if (QFileInfo(outPath).absoluteFilePath() == QFileInfo(rawPath).absoluteFilePath())
        return fail(error, QStringLiteral("the output would overwrite the local copy"));
    if (frameTimesMs.empty())
        return fail(error, QStringLiteral("no frame times for the local copy"));

    const AVInputFormat *rawFormat = av_find_input_format("h264");
    AVFormatContext *inRaw = nullptr;
    const QByteArray rawName = QFile::encodeName(rawPath);
    int ret = avformat_open_input(&inRaw, rawName.constData(), rawFormat, nullptr);
    if (ret < 0)
        return fail(error, QStringLiteral("cannot open the local copy %1: %2").arg(rawPath, avText(ret)));
    AVFormatInputPtr in(inRaw);
    if ((ret = avformat_find_stream_info(in.get(), nullptr)) < 0 || in->nb_streams != 1)
        return fail(error, QStringLiteral("the local copy is not an H.264 stream: %1").arg(rawPath));

    // First pass: the frames, so that their number is checked against the
    // times before anything is written.
    std::vector<AVPacketPtr> packets;
    for (;;) {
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

    AVFormatContext *outRaw = nullptr;
    const QByteArray outName = QFile::encodeName(outPath);
    ret = avformat_alloc_output_context2(&outRaw, nullptr, formatName, outName.constData());
    if (ret < 0 || !outRaw)
        return fail(error, QStringLiteral("cannot create the output: %1").arg(avText(ret)));
    AVFormatOutputPtr out(outRaw);
    AVStream *stream = avformat_new_stream(out.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar) < 0)
        return fail(error, QStringLiteral("cannot set up the output stream"));
    stream->codecpar->codec_tag = 0;
    stream->time_base = AVRational { 1, 1000 };
    if ((ret = avio_open(&out->pb, outName.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail(error, QStringLiteral("cannot write %1: %2").arg(outPath, avText(ret)));
    bool written = false;
    // Whatever fails from here on, the part written so far is removed.
    struct removeUnlessWritten
    {
        const QString &path;
        const bool &written;
        AVFormatOutputPtr &out;
        ~removeUnlessWritten()
        {
            if (!written) {
                out.reset();
                QFile::remove(path);
            }
        }
    } cleanup { outPath, written, out };
    if ((ret = avformat_write_header(out.get(), nullptr)) < 0)
        return fail(error, QStringLiteral("cannot write the header of %1: %2").arg(outPath, avText(ret)));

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
            return fail(error, QStringLiteral("cannot write %1: %2").arg(outPath, avText(ret)));
    }
    if ((ret = av_write_trailer(out.get())) < 0)
        return fail(error, QStringLiteral("cannot finish %1: %2").arg(outPath, avText(ret)));
    if ((ret = avio_closep(&out->pb)) < 0)
        return fail(error, QStringLiteral("cannot close %1: %2").arg(outPath, avText(ret)));
    written = true;
    return true;
}
