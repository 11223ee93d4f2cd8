#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// The live connection of a push's FLV output: what may be reached through
// the push URL, the time limits of the connection, and the header.
//
// FLV stamps in milliseconds; the stream encoder stamps its packets in that
// time base before the output has connected.
constexpr AVRational kFlvTimeBase { 1, 1000 };

// Connects `out` (prepared, not yet open) to `url` and writes its header.
// Blocks up to the connection's time limit unless the output's interrupt
// callback ends it. `socket` receives the connection's TCP socket when it can
// be found (-1 otherwise). False, logged, when any step fails.
bool openLiveOutput(AVFormatContext *out, const std::string &url, int *socket);
