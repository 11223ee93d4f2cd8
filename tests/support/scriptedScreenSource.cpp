/*
 * Plays queued steps back as capture results. push() and addGap() fill queues under the mutex;
 * open() decides whether grab() will work at all, and each accepted grab() takes one step from the
 * front, updates the kept picture and pointer, and composes the caller's frame from them.
 * scriptedSources() wraps such sources in a factory for the pipeline.
 */
#include "scriptedScreenSource.h"

#include "platform/platformLog.h"
#include "platform/pointerOverlay.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

scriptedScreenSource::scriptedScreenSource(int32_t width, int32_t height)
    : m_width(width)
    , m_height(height)
    , m_image(static_cast<size_t>(width) * height * 4, 0)
{
}

void scriptedScreenSource::push(const step &s)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.push_back(s);
}

scriptedScreenSource::step scriptedScreenSource::solidFrame(uint32_t bgra) const
{
    step s;
    s.image.resize(static_cast<size_t>(m_width) * m_height * 4);
    // Bytes go in host order: on a little-endian machine 0xFF102030 is stored as 30 20 10 FF, that
    // is B, G, R, A.
    for (size_t i = 0; i < s.image.size(); i += 4)
        memcpy(&s.image[i], &bgra, 4);
    return s;
}

void scriptedScreenSource::addGap(const platform::captureGap &gap)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gaps.push_back(gap);
}

std::vector<platform::captureGap> scriptedScreenSource::takeGaps()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Leaves the list empty, so each gap is reported once.
    return std::exchange(m_gaps, {});
}

int scriptedScreenSource::grabCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_grabCalls;
}

int scriptedScreenSource::openCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openCalls;
}

platform::openResult scriptedScreenSource::open(uint32_t)
{
    {
        // The lock ends before the log and notice calls, so code they run can query this source
        // without deadlocking.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_openCalls;
        m_open = openAnswer == platform::openResult::opened;
    }
    if (!openLogLine.empty())
        platform::platformLog("%s", openLogLine.c_str());
    if (!openNotice.empty())
        platform::platformNotice("Error", openNotice);
    return openAnswer;
}

platform::grabResult scriptedScreenSource::grab(
    uint8_t *frame, size_t frameBytes, uint32_t timeoutMs, bool drawPointer)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_grabCalls;
    // A refused grab is counted but uses up no step.
    if (!m_open || !frame || frameBytes < m_image.size())
        return platform::grabResult::unsupported;
    if (!m_steps.empty()) {
        m_last = std::move(m_steps.front());
        m_steps.pop_front();
    } else if (!repeatLast) {
        // With emptyWaitMs 50 and timeoutMs 20 this sleeps 20 ms. The lock is dropped first so
        // push() is not held up; a step pushed meanwhile waits for the next grab.
        const uint32_t waitMs = std::min(emptyWaitMs, timeoutMs);
        lock.unlock();
        if (waitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        return platform::grabResult::noChange;
    }
    // The step just taken, or the last one again.
    const step &current = m_last;
    // Other results leave the frame, picture and pointer untouched.
    if (current.result != platform::grabResult::newFrame)
        return current.result;
    if (current.image.size() == m_image.size())
        m_image = current.image;
    if (current.pointerChanged)
        m_pointer = current.pointer;
    // The pointer is drawn on the caller's copy only, so m_image stays free of old pointers.
    memcpy(frame, m_image.data(), m_image.size());
    if (drawPointer)
        platform::drawPointerShape(frame, m_width, m_height, m_pointer);
    return platform::grabResult::newFrame;
}

platform::sourceFactory scriptedSources(scriptedScreenSource *duplication, scriptedScreenSource *fallback)
{
    // The shared holder keeps the lambda copyable, and its copies share one source.
    auto dup = std::make_shared<std::unique_ptr<platform::screenSource>>(duplication);
    auto fb = std::make_shared<std::unique_ptr<platform::screenSource>>(fallback);
    return [dup, fb](platform::sourceKind kind) -> std::unique_ptr<platform::screenSource> {
        switch (kind) {
        case platform::sourceKind::duplication:
            return std::move(*dup);
        case platform::sourceKind::fallback:
            // Once handed out, the holder is empty and later requests get the platform's source.
            if (*fb)
                return std::move(*fb);
            return platform::createPlatformScreenSource(kind);
        case platform::sourceKind::null:
            return platform::createNullScreenSource();
        }
        return nullptr;
    };
}
