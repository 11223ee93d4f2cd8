#pragma once

#include "capture/boundedQueue.h"
#include "capture/ffmpegHandles.h"
#include "platform/screenSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What travels between the stages of a recording.

// One screen picture: BGRA rows of width * 4 bytes, top first. A recording
// has one; it goes from the source to the converter and back.
using pictureBuffer = std::unique_ptr<std::vector<uint8_t>>;

struct capturedImage
{
    pictureBuffer pixels;
    int64_t captureUs = 0; // since the push started
};

struct queuedFrame
{
    AVFramePtr frame; // YUV 4:2:0
    int64_t captureUs = 0; // since the push started
};

using pictureQueue = boundedQueue<pictureBuffer>;
using imageQueue = boundedQueue<capturedImage>;
using frameQueue = boundedQueue<queuedFrame>;

// The screen as a recording takes it: one grab function and what the source
// can do, whichever source was opened.
struct screenGrabber
{
    // Fills `frame` (width * height * 4 bytes) with the current picture and
    // the pointer when `drawPointer`; sets `changed` false when the picture
    // did not change (the buffer then keeps the last one). Returns 0, 1 when
    // the desktop went away, 2 on another failure. The recording's source
    // stage is its only caller.
    std::function<int(uint8_t *frame, bool drawPointer, bool *changed)> grab;
    int width = 0;
    int height = 0;
    // A grab waits (a bounded time) for the picture to change and says when
    // it did not; a source that does not wait copies a new picture each time.
    bool waitsForChange = false;
    // Every new picture is also kept in "save.bmp".
    bool keepsSnapshot = false;
    // The times the source had no picture, ended since the last call (on
    // platform::monotonicMs()'s clock); none when unset.
    std::function<std::vector<platform::captureGap>()> takeGaps;
};
