#include "capture/liveOutput.h"

#include "capture/ffmpegHandles.h"
#include "core/evidenceManifest.h"
#include "core/log.h"
#include "platform/socketProgress.h"

#include <QString>

namespace {

// The TCP port of an RTMP URL, the scheme's own when it names none.
int serverPort(const std::string &url)
{
    char scheme[16] = {};
    char host[256] = {};
    int port = -1;
    av_url_split(scheme, sizeof scheme, nullptr, 0, host, sizeof host, &port, nullptr, 0, url.c_str());
    if (port > 0)
        return port;
    const std::string s = scheme;
    if (s == "rtmps")
        return 443;
    if (s == "rtmpt" || s == "rtmpts")
        return 80;
    return 1935;
}

} // namespace

bool openLiveOutput(AVFormatContext *out, const std::string &url, int *socket)
{
    bool ok = true;
    *socket = -1;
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
        int opened = -1;
        if (rtmpUrl) {
            // The connection's socket is kept to ask what the server has
            // acknowledged, not only what the socket accepted.
            *socket = platform::socketConnectedDuring(
                [&] {
                    opened = avio_open2(
                        &out->pb, url.c_str(), AVIO_FLAG_WRITE, &out->interrupt_callback, &options.dict);
                },
                serverPort(url));
        }
        if (opened < 0) {
            // The stream key is a secret of the build: never in the log.
            writeLog("Could not open output URL '%s'",
                evidenceManifest::maskPushUrl(QString::fromStdString(url)).toUtf8().constData());
            ok = false;
        }
    }
    if (ok && avformat_write_header(out, nullptr) < 0) {
        writeLog("Error occurred when opening output URL");
        ok = false;
    }
    if (ok && av_cmp_q(out->streams[0]->time_base, kFlvTimeBase) != 0) {
        // The packets queued meanwhile were stamped in the other time base.
        writeLog("The output chose the time base %d/%d", out->streams[0]->time_base.num,
            out->streams[0]->time_base.den);
        ok = false;
    }
    return ok;
}
