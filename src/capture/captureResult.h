#pragma once

#include "platform/screenSource.h"

// The capture faces' result code for what a screen source answered: 0 a
// picture (new, or the last one unchanged), 1 the desktop went away, 2 any
// other failure.
inline int captureResultCode(platform::grabResult result)
{
    switch (result) {
    case platform::grabResult::newFrame:
    case platform::grabResult::noChange:
        return 0;
    case platform::grabResult::lost:
        return 1;
    case platform::grabResult::failed:
    case platform::grabResult::unsupported:
        break;
    }
    return 2;
}
