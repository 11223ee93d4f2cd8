#pragma once

#include "platform/screenSource.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A screen source that plays a script: pictures, pointer states, no-change
// answers and losses on demand; its open answers as told. Lets the capture
// faces and the pipeline run without any display. It draws its pointer with
// the common routine, as the real sources do.
//
// Thread contract: the script may be extended from any thread while the
// owner of the source consumes it; a mutex guards the queue.
class scriptedScreenSource : public platform::screenSource
{
public:
    struct step
    {
        platform::grabResult result = platform::grabResult::newFrame;
        std::vector<uint8_t> image; // width x height BGRA; empty keeps the last picture
        bool pointerChanged = false; // `pointer` replaces the one kept so far
        platform::pointerState pointer;
    };

    scriptedScreenSource(int32_t width, int32_t height);

    // How open answers, and what it says on the way (a log line, a notice
    // titled "Error"), as a real source would.
    platform::openResult openAnswer = platform::openResult::opened;
    std::string openLogLine;
    std::string openNotice;
    // When the script runs out: noChange (after sleeping emptyWaitMs, at most
    // the grab's time limit) or, with repeatLast, the last step again (a
    // desktop that keeps changing).
    bool repeatLast = false;
    uint32_t emptyWaitMs = 0;

    void push(const step &s);
    // A picture of one BGRA colour.
    step solidFrame(uint32_t bgra) const;
    int grabCalls() const;
    int openCalls() const;
    // A time the desktop was away, as a recovering source reports it once
    // the picture is back (on platform::monotonicMs()'s clock).
    void addGap(const platform::captureGap &gap);
    std::vector<platform::captureGap> takeGaps() override;

    const char *name() const override { return "scripted"; }
    platform::openResult open(uint32_t index) override;
    int32_t width() const override { return m_open ? m_width : 0; }
    int32_t height() const override { return m_open ? m_height : 0; }
    platform::grabResult grab(
        uint8_t *frame, size_t frameBytes, uint32_t timeoutMs, bool drawPointer) override;
    const platform::pointerState &pointer() const override { return m_pointer; }

private:
    mutable std::mutex m_mutex;
    std::vector<platform::captureGap> m_gaps;
    int32_t m_width;
    int32_t m_height;
    bool m_open = false;
    std::deque<step> m_steps;
    step m_last;
    std::vector<uint8_t> m_image;
    platform::pointerState m_pointer;
    int m_grabCalls = 0;
    int m_openCalls = 0;
};

// Sources for a pipeline under test: `duplication` (owned from here on) for
// the duplication kind, handed out once; `fallback` likewise for the
// fallback kind, or, when null, the platform's own fallback source; the null
// kind is the null source.
platform::sourceFactory scriptedSources(
    scriptedScreenSource *duplication, scriptedScreenSource *fallback = nullptr);
