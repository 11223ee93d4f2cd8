#include "platform/socketProgress.h"

// Not asked on Windows yet (SIO_TCP_INFO would say it from Windows 10 1703
// on): the writer then goes by what the connection accepted.

namespace platform {

int socketConnectedDuring(const std::function<void()> &work, int)
{
    if (work)
        work();
    return -1;
}

int64_t unacknowledgedBytes(int)
{
    return -1;
}

} // namespace platform
