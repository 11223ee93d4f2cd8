/*
 * Picks a monitor by its primary flag and finds the adapter and output that show a given monitor,
 * both by a linear scan in which the first match wins.
 */
#include "platform/monitorChoice.h"

namespace platform {

size_t choosePrimaryMonitor(const std::vector<bool> &primaryFlags, size_t preferred)
{
    for (size_t i = 0; i < primaryFlags.size(); ++i) {
        if (primaryFlags[i])
            return i;
    }
    return primaryFlags.size() > preferred ? preferred : 0;
}

outputChoice findOutputOfMonitor(const std::vector<displayOutput> &outputs, uintptr_t monitor)
{
    outputChoice choice;
    // Zero is also what an unfilled displayOutput holds, so it must not match one.
    if (!monitor)
        return choice;
    for (const displayOutput &o : outputs) {
        if (o.attached && o.monitor == monitor) {
            choice.found = true;
            choice.adapter = o.adapter;
            choice.output = o.output;
            return choice;
        }
    }
    return choice;
}

} // namespace platform
