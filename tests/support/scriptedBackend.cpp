/*
 * Plays back queued steps in place of real screen duplication. push() appends a step,
 * acquireNextFrame() takes the next one as the current step, and the map, pointer, release and
 * removed-reason calls answer from what it left behind. One mutex covers the queue and that
 * current state.
 */
#include "scriptedBackend.h"

#include <chrono>
#include <cstring>
#include <thread>

// A pitch of zero or less means tightly packed rows: width 100 gives 400 bytes. m_image is sized
// from m_pitch, so m_pitch must stay declared before it.
scriptedBackend::scriptedBackend(int32_t width, int32_t height, int32_t rowPitch)
    : m_width(width)
    , m_height(height)
    , m_pitch(rowPitch > 0 ? rowPitch : width * 4)
    , m_image(static_cast<size_t>(m_pitch) * height, 0)
    , m_imageWidth(width)
    , m_imagePitch(m_pitch)
{
}

void scriptedBackend::push(const Step &step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.push_back(step);
}

scriptedBackend::Step scriptedBackend::solidFrame(uint32_t bgra) const
{
    Step step;
    // A non-zero present time marks the frame as carrying a new desktop image.
    step.info.LastPresentTime = 1;
    step.image.assign(static_cast<size_t>(m_pitch) * m_height, 0xEE); // padding shows up if copied
    for (int32_t y = 0; y < m_height; ++y)
        for (int32_t x = 0; x < m_width; ++x)
            memcpy(&step.image[static_cast<size_t>(y) * m_pitch + x * 4], &bgra, 4);
    return step;
}

int scriptedBackend::acquireCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_acquireCalls;
}

HRESULT scriptedBackend::getOutput(uint32_t index, OUTPUT_DESC *desc)
{
    if (FAILED(getOutputResult))
        return getOutputResult;
    if (index != 0)
        return DXGI_ERROR_NOT_FOUND;
    *desc = OUTPUT_DESC();
    const char16_t name[] = u"scripted";
    memcpy(desc->DeviceName, name, sizeof name);
    desc->DesktopCoordinates = { 0, 0, m_width, m_height };
    desc->AttachedToDesktop = true;
    return S_OK;
}

HRESULT scriptedBackend::acquireNextFrame(uint32_t, FRAME_INFO *info)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_acquireCalls;
    // With repeatLast an empty queue falls through and m_current is played again.
    if (m_steps.empty()) {
        if (!repeatLast) {
            // The wait is copied and the lock released before sleeping, so push() from another
            // thread is not held up.
            const uint32_t waitMs = emptyWaitMs;
            lock.unlock();
            if (waitMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            return DXGI_ERROR_WAIT_TIMEOUT;
        }
    } else {
        m_current = m_steps.front();
        m_steps.pop_front();
    }
    // Stored before the failure return, so a failing step can already explain itself through
    // getDeviceRemovedReason().
    m_removedReason = m_current.removedReason;
    if (m_current.acquireResult != S_OK)
        return m_current.acquireResult;
    if (!m_current.image.empty()) {
        m_image = m_current.image;
        m_imageWidth = m_current.imageWidth ? m_current.imageWidth : m_width;
        m_imagePitch = m_current.imagePitch ? m_current.imagePitch : m_pitch;
    }
    *info = m_current.info;
    return S_OK;
}

HRESULT scriptedBackend::mapFrame(MAPPED_FRAME *mapped)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    mapped->data = m_image.data();
    mapped->rowPitch = m_imagePitch;
    mapped->width = m_imageWidth;
    // Rows follow from the byte count: 1600 bytes at pitch 400 give 4.
    mapped->height = static_cast<int32_t>(m_image.size() / m_imagePitch);
    return S_OK;
}

HRESULT scriptedBackend::getFramePointerShape(
    uint32_t bufferBytes, void *buffer, uint32_t *requiredBytes, POINTER_SHAPE_INFO *info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (FAILED(m_current.shapeResult))
        return m_current.shapeResult;
    *requiredBytes = static_cast<uint32_t>(m_current.shape.size());
    // The needed size is already set, so a caller can enlarge its buffer and ask again: a
    // 4096-byte shape with a 1024-byte buffer fails here.
    if (m_current.shape.size() > bufferBytes)
        return DXGI_ERROR_INVALID_CALL; // the "more data" case of the real API
    if (!m_current.shape.empty())
        memcpy(buffer, m_current.shape.data(), m_current.shape.size());
    *info = m_current.shapeInfo;
    return S_OK;
}

HRESULT scriptedBackend::releaseFrame()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current.releaseResult;
}

HRESULT scriptedBackend::getDeviceRemovedReason()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_removedReason;
}
