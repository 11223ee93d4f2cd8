#pragma once

#include "platform/captureRecovery.h"
#include "platform/frameGeometry.h"
#include "platform/pointerOverlay.h"
#include "platform/screenSource.h"

#include <cstdint>
#include <vector>

// What desktop duplication does with the answers of the system, apart from
// the calls themselves: the frame turned upright, the pointer drawn where the
// upright desktop has it, the picture kept through a desktop switch (access
// lost, a removed device, a secure desktop) while the duplication is made
// again, and a new desktop size fitted into the recording's. The Windows
// source supplies the calls (DXGI and Direct3D 11); tests supply scripted
// answers.
//
// Thread contract: as for a screen source: open once, then grab from the
// pipeline thread only.

namespace platform {

// The desktop as a duplication shows it.
struct duplicationMode
{
    int32_t width = 0; // upright desktop size (the output's desktop coordinates)
    int32_t height = 0;
    displayRotation rotation = displayRotation::identity;
};

// An acquired frame mapped for reading, in the panel's own orientation.
struct acquiredImage
{
    const uint8_t *pixels = nullptr; // BGRA
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitchBytes = 0;
    // On a failure after the acquire itself (the texture, the copy): the
    // step, for the log line.
    const char *failedStep = nullptr;
};

class duplicationCalls
{
public:
    virtual ~duplicationCalls() = default;
    // The first open: device and duplication, failures logged by the
    // classification, as the start-up log shows them.
    virtual openResult open(duplicationMode &mode) = 0;
    // The duplication made again (with a new device when asked), quietly:
    // the code of the step that failed, 0 on success.
    virtual int32_t reopen(bool newDevice, duplicationMode &mode) = 0;
    // Releases the duplication, and the device too when asked.
    virtual void close(bool device) = 0;
    // The next frame within timeoutMs, mapped: the code of AcquireNextFrame
    // (or of the copy). On success releaseFrame must follow.
    virtual int32_t acquire(uint32_t timeoutMs, acquiredImage &image, pointerFrameInfo &pointer) = 0;
    virtual void releaseFrame() = 0;
    virtual bool fetchPointerShape(uint8_t *buffer, uint32_t bufferBytes, pointerShape &shape) = 0;
    // The device's removed reason (0 when it has none).
    virtual int32_t removedReason() = 0;
    // A monotonic clock, and a pause while the desktop is away.
    virtual uint64_t nowMs() = 0;
    virtual void pause(uint32_t ms) = 0;
};

class duplicationSession
{
public:
    explicit duplicationSession(duplicationCalls &calls);

    openResult open();
    // The recording's size: the desktop's when it was opened.
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    grabResult grab(uint8_t *frame, size_t frameBytes, uint32_t timeoutMs, bool drawPointer);
    const pointerState &pointer() const { return m_pointer.state(); }
    std::vector<captureGap> takeGaps() { return m_recovery.takeGaps(); }

private:
    grabResult away(uint64_t nowMs, uint32_t timeoutMs);

    duplicationCalls &m_calls;
    captureRecovery m_recovery;
    pointerTracker m_pointer;
    duplicationMode m_mode;
    bool m_open = false;
    bool m_newDevice = false; // the next reopen makes a new device as well
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint8_t> m_upright; // the upright desktop when it must be fitted
};

} // namespace platform
