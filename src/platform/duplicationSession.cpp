/*
 * Delivers desktop pictures upright and at the size that open() fixed. A grab first tries to
 * reopen a lost duplication when an attempt is due, then acquires a frame, turns it, draws the
 * pointer and fits the result if the desktop size has changed. Losses go to m_recovery, which
 * decides between noChange and lost, while m_newDevice remembers from one grab to the next whether
 * the device must be rebuilt too.
 */
#include "platform/duplicationSession.h"

#include "platform/dxgiResult.h"

#include <algorithm>

namespace platform {

duplicationSession::duplicationSession(duplicationCalls &calls)
    : m_calls(calls)
{
}

openResult duplicationSession::open()
{
    const openResult result = m_calls.open(m_mode);
    if (result != openResult::opened)
        return result;
    m_open = true;
    // Set only here: a later reopen changes m_mode but not this size, so the caller's buffer stays
    // large enough.
    m_width = m_mode.width;
    m_height = m_mode.height;
    return result;
}

grabResult duplicationSession::away(uint64_t nowMs, uint32_t timeoutMs)
{
    const grabResult result = m_recovery.whileAway(nowMs);
    // A grab waits for a change as long as it may; away, the next attempt
    // is what there is to wait for.
    if (result == grabResult::noChange)
        m_calls.pause(std::min<uint32_t>(timeoutMs, captureRecovery::kLongestRetryMs));
    return result;
}

grabResult duplicationSession::grab(uint8_t *frame, size_t frameBytes, uint32_t timeoutMs, bool drawPointer)
{
    // Four bytes per pixel, so 1920x1080 needs 8294400 bytes; the cast comes first to keep the
    // product out of 32-bit arithmetic.
    if (!m_open || !frame || frameBytes < static_cast<size_t>(m_width) * m_height * 4)
        return grabResult::unsupported;

    uint64_t now = m_calls.nowMs();
    if (m_recovery.recovering()) {
        if (!m_recovery.retryDue(now))
            return away(now, timeoutMs);
        duplicationMode mode;
        const int32_t hr = m_calls.reopen(m_newDevice, mode);
        // Reopening can take a while, so the clock is read again and the retry delay counts from
        // the end of the attempt.
        now = m_calls.nowMs();
        if (hr != dxgi::ok) {
            // Refused while the secure desktop shows, or the device is gone
            // too: the next attempt makes everything anew.
            if (dxgi::judgedResult(hr, true, m_calls.removedReason()) == dxgi::deviceRemoved) {
                m_calls.close(true);
                m_newDevice = true;
            }
            m_recovery.retryFailed(now);
            return away(now, timeoutMs);
        }
        // Cleared only on success; until then each further attempt asks for a new device again.
        m_newDevice = false;
        m_mode = mode;
        m_recovery.recovered(now);
    }

    acquiredImage image;
    pointerFrameInfo pointerInfo;
    const int32_t hr = m_calls.acquire(timeoutMs, image, pointerInfo);
    // No frame was acquired, so there is none to release.
    if (hr == dxgi::waitTimeout)
        return grabResult::noChange;
    if (hr != dxgi::ok) {
        const int32_t judged = dxgi::judgedResult(hr, true, m_calls.removedReason());
        if (judged == dxgi::accessLost || judged == dxgi::deviceRemoved) {
            // Lost access costs only the duplication and keeps the device; a removed device takes
            // both with it.
            const bool device = judged == dxgi::deviceRemoved;
            m_calls.close(device);
            m_newDevice = device;
            m_recovery.lost(now, device ? "device removed" : "access lost");
            return away(now, timeoutMs);
        }
        dxgi::reportFailure(
            image.failedStep ? image.failedStep : "Failed to acquire next frame in DUPLICATIONMANAGER", hr,
            true, m_calls.removedReason(), dxgi::expectedList::frameInfo);
        return grabResult::failed;
    }

    int32_t uprightWidth = 0;
    int32_t uprightHeight = 0;
    rotatedSize(image.width, image.height, m_mode.rotation, uprightWidth, uprightHeight);
    // A 1080x1920 panel image turned by a quarter becomes 1920x1080 and fits a recording of that
    // size directly, without the extra buffer.
    const bool fits = uprightWidth == m_width && uprightHeight == m_height;
    uint8_t *target = frame;
    if (!fits) {
        m_upright.resize(static_cast<size_t>(uprightWidth) * uprightHeight * 4);
        target = m_upright.data();
    }
    copyRotated(target, image.pixels, image.width, image.height, image.pitchBytes, m_mode.rotation);
    // The pointer's place is given on the upright desktop.
    const int pointerKnown
        = m_pointer.update(pointerInfo, [this](uint8_t *buffer, uint32_t bytes, pointerShape &shape) {
              return m_calls.fetchPointerShape(buffer, bytes, shape);
          });
    // Drawn before any fitting, so the pointer is scaled together with the picture.
    if (pointerKnown == 0 && drawPointer)
        drawPointerShape(target, uprightWidth, uprightHeight, m_pointer.state());
    // The pixel copy and the pointer shape both need the acquired frame, so it is released only
    // after them; fitting works on the session's own copy.
    m_calls.releaseFrame();
    if (!fits)
        fitInto(frame, m_width, m_height, m_upright.data(), uprightWidth, uprightHeight);
    return grabResult::newFrame;
}

} // namespace platform
