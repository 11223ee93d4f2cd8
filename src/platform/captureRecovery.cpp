/*
 * Follows one absence at a time on the caller's clock: lost() opens it, retryDue() and
 * retryFailed() pace the attempts, whileAway() answers in between, and recovered() closes it and
 * stores the gap for takeGaps(). Times are subtracted unsigned, so they must not run backwards.
 */
#include "platform/captureRecovery.h"

#include "platform/platformLog.h"

#include <algorithm>

namespace platform {

captureRecovery::captureRecovery(uint32_t giveUpAfterMs)
    : m_giveUpAfterMs(giveUpAfterMs)
{
}

void captureRecovery::lost(uint64_t nowMs, const std::string &why)
{
    // A repeated report must not move the start of the gap or reset the retry delay.
    if (m_recovering)
        return;
    m_recovering = true;
    m_gaveUp = false;
    m_lostAtMs = nowMs;
    m_retryMs = kFirstRetryMs;
    m_nextRetryMs = nowMs; // the first attempt at once
    platformLog("Screen capture interrupted (%s); the last picture is kept meanwhile", why.c_str());
}

bool captureRecovery::retryDue(uint64_t nowMs) const
{
    return m_recovering && nowMs >= m_nextRetryMs;
}

void captureRecovery::retryFailed(uint64_t nowMs)
{
    // The delay is used before it is doubled, so successive failures wait 50, 100, 200, 400, 800
    // and then 1000 ms.
    m_nextRetryMs = nowMs + m_retryMs;
    m_retryMs = std::min<uint32_t>(m_retryMs * 2, kLongestRetryMs);
}

grabResult captureRecovery::whileAway(uint64_t nowMs)
{
    if (!m_recovering)
        return grabResult::noChange;
    // With the default limit, a picture lost at 1000 still gives noChange at 30999 and lost at
    // 31000.
    if (nowMs - m_lostAtMs < m_giveUpAfterMs)
        return grabResult::noChange;
    if (!m_gaveUp) {
        m_gaveUp = true;
        platformLog("Screen capture unavailable for %llu ms; the recording ends",
            static_cast<unsigned long long>(nowMs - m_lostAtMs));
    }
    return grabResult::lost;
}

uint64_t captureRecovery::recovered(uint64_t nowMs)
{
    if (!m_recovering)
        return 0;
    m_recovering = false;
    const uint64_t lengthMs = nowMs - m_lostAtMs;
    captureGap gap;
    gap.startMs = m_lostAtMs;
    gap.lengthMs = lengthMs;
    m_gaps.push_back(gap);
    platformLog("Screen capture resumed after %llu ms", static_cast<unsigned long long>(lengthMs));
    return lengthMs;
}

std::vector<captureGap> captureRecovery::takeGaps()
{
    std::vector<captureGap> gaps;
    gaps.swap(m_gaps);
    return gaps;
}

} // namespace platform
