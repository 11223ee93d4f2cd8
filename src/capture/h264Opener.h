#pragma once

#include "capture/ffmpegHandles.h"

#include <string>

// The two H.264 encoders of a recording, as one table: the live stream
// (fast, so that it keeps 20 frames a second on a busy machine) and the local
// copy (slower and better, at whatever priority the stream leaves it).
struct h264Settings
{
    const char *preset;
    const char *tune;
    AVRational timeBase;
    int64_t bitRate;
    int gopSize; // -1: the codec's default
    int refs; // -1: the preset's
    int meRange; // -1: the preset's
    int qmin; // -1: the codec's default
    int qmax;
    int maxQdiff;
    float qcompress; // < 0: the codec's default
    int threadCount;
    int threadType; // FF_THREAD_* or 0 for the codec's choice
    int slices; // 0: the codec's choice
    bool forcedIdr; // a key frame asked for is an IDR frame, where a viewer can start
};

// The live stream: H.264 in FLV at 1/20 s a frame.
const h264Settings &streamH264Settings();
// The local copy: a raw H.264 stream, baseline.
const h264Settings &localCopyH264Settings();

// Opens libx264 with `settings` for width x height YUV 4:2:0 frames and the
// H.264 profile `profile`; `globalHeader` when the container carries the
// parameter sets in its header. Null when the codec is missing or refuses
// (the caller reports it in its own words).
AVCodecContextPtr openH264Encoder(
    const h264Settings &settings, int width, int height, const std::string &profile, bool globalHeader);
