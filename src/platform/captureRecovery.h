#pragma once

#include "platform/screenSource.h"

#include <cstdint>
#include <string>
#include <vector>

// Keeps a screen source going while the desktop is away: a lock screen, the
// secure desktop of a UAC prompt or Ctrl+Alt+Del, sleep and resume, a mode
// change. The source reports when its picture goes and comes back; meanwhile
// it answers "no change" (the recording keeps the last picture) and tries to
// get the picture back at growing intervals. Only a picture that stays away
// past the limit ends the recording. Each gap is logged and kept for the
// evidence manifest. Plain logic over a clock the caller passes in.
//
// Thread contract: one source owns one instance and calls it from the
// pipeline thread only.

namespace platform {

class captureRecovery
{
public:
    static constexpr uint32_t kGiveUpAfterMs = 30000;
    static constexpr uint32_t kFirstRetryMs = 50;
    static constexpr uint32_t kLongestRetryMs = 1000;

    explicit captureRecovery(uint32_t giveUpAfterMs = kGiveUpAfterMs);

    // The picture went away at nowMs (`why` goes to the log). Nothing more
    // happens while it is already away.
    void lost(uint64_t nowMs, const std::string &why);
    bool recovering() const { return m_recovering; }
    // Whether it is time for the next attempt to get the picture back.
    bool retryDue(uint64_t nowMs) const;
    // An attempt failed: the next one waits twice as long, up to a second.
    void retryFailed(uint64_t nowMs);
    // What a grab answers while the picture is away: noChange until the
    // limit, lost from then on (logged once).
    grabResult whileAway(uint64_t nowMs);
    // The picture is back at nowMs: the gap is logged and kept. Its length,
    // 0 when there was none.
    uint64_t recovered(uint64_t nowMs);

    // The gaps that ended since the last call, oldest first.
    std::vector<captureGap> takeGaps();

private:
    uint32_t m_giveUpAfterMs;
    bool m_recovering = false;
    bool m_gaveUp = false;
    uint64_t m_lostAtMs = 0;
    uint64_t m_nextRetryMs = 0;
    uint32_t m_retryMs = kFirstRetryMs;
    std::vector<captureGap> m_gaps;
};

} // namespace platform
