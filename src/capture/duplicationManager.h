#pragma once

#include "platform/screenSource.h"

#include <cstdint>
#include <memory>

// Takes pictures of the desktop for the streaming pipeline, which owns one
// (its m_DuplMgr): the face of a screen source of the duplication kind
// (desktop duplication on Windows, X11 shared memory here). BGRA rows top
// first, the pointer drawn in on request.
//
// Result codes of OpenOutput and GetFrame: 0 success, 1 expected failure (a
// transition such as losing the desktop), 2 unexpected failure (the source
// has logged why). How a platform's failures are classified is the source's
// business.
//
// Thread contract: OpenOutput runs on the UI thread at start-up before the
// pipeline thread uses the object; afterwards only the pipeline thread calls
// it. The class takes no lock.
class DUPLICATIONMANAGER
{
public:
    // How long GetFrame waits for the desktop to change.
    static constexpr uint32_t kFrameTimeoutMs = 500;

    DUPLICATIONMANAGER() = default; // no source: every call fails with 2
    explicit DUPLICATIONMANAGER(std::unique_ptr<platform::screenSource> source);
    DUPLICATIONMANAGER(DUPLICATIONMANAGER &&) = default;
    DUPLICATIONMANAGER &operator=(DUPLICATIONMANAGER &&) = default;

    int OpenOutput(uint32_t output);
    // Takes a source the loader has already opened: the face of whatever
    // source stands where duplication stands.
    void AdoptOpened(std::unique_ptr<platform::screenSource> source);
    // Writes GetWidth() x GetHeight() x 4 bytes into `frame` when the desktop
    // changed within 500 ms; otherwise returns 0 and leaves the buffer as it
    // is. 1 when the desktop was lost, 2 on any other failure.
    int GetFrame(uint8_t *frame, bool drawPointer);
    // Whether the last GetFrame wrote a frame (false after a time-out).
    bool FrameUpdated() const { return m_FrameUpdated; }
    // The opened output's size; 0 before OpenOutput succeeded.
    int32_t GetWidth() const;
    int32_t GetHeight() const;

    const platform::screenSource *source() const { return m_Source.get(); }
    // The times the desktop was away and the last picture stood in for it,
    // ended since the last call.
    std::vector<platform::captureGap> TakeGaps()
    {
        return m_Source ? m_Source->takeGaps() : std::vector<platform::captureGap>();
    }

private:
    std::unique_ptr<platform::screenSource> m_Source;
    bool m_Open = false;
    bool m_FrameUpdated = false;
};
