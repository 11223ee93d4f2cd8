#include "capture/duplicationManager.h"

#include "capture/captureResult.h"

DUPLICATIONMANAGER::DUPLICATIONMANAGER(std::unique_ptr<platform::screenSource> source)
    : m_Source(std::move(source))
{
}

int DUPLICATIONMANAGER::OpenOutput(uint32_t output)
{
    if (!m_Source)
        return 2;
    const platform::openResult result = m_Source->open(output);
    m_Open = result == platform::openResult::opened;
    return static_cast<int>(result);
}

void DUPLICATIONMANAGER::AdoptOpened(std::unique_ptr<platform::screenSource> source)
{
    m_Source = std::move(source);
    m_Open = m_Source != nullptr;
}

int32_t DUPLICATIONMANAGER::GetWidth() const
{
    return m_Open ? m_Source->width() : 0;
}

int32_t DUPLICATIONMANAGER::GetHeight() const
{
    return m_Open ? m_Source->height() : 0;
}

int DUPLICATIONMANAGER::GetFrame(uint8_t *frame, bool drawPointer)
{
    m_FrameUpdated = false;
    if (!m_Open)
        return 2;
    const size_t bytes = static_cast<size_t>(GetWidth()) * GetHeight() * 4;
    const platform::grabResult result = m_Source->grab(frame, bytes, kFrameTimeoutMs, drawPointer);
    m_FrameUpdated = result == platform::grabResult::newFrame;
    return captureResultCode(result);
}
