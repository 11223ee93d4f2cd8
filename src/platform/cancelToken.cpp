/*
 * One mutex covers both the flag and the action, so whichever of cancel() and arm() comes second
 * sees what the first left and runs the action.
 */
#include "platform/cancelToken.h"

namespace platform {

void cancelToken::cancel()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (m_action)
        m_action();
}

bool cancelToken::cancelled() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cancelled;
}

void cancelToken::arm(std::function<void()> action)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The lock is not recursive: an action must not call back into this token.
    m_action = std::move(action);
    if (m_cancelled && m_action)
        m_action();
}

void cancelToken::disarm()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_action = nullptr;
}

} // namespace platform
