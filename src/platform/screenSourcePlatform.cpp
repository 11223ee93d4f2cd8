// The loader with the platform's own sources, kept apart from the plain
// loader logic so that the latter builds (and is tested) without a backend.
#include "platform/platformLog.h"
#include "platform/screenSource.h"

#include <cstdlib>

namespace platform {

std::vector<sourceKind> platformScreenSourceOrder()
{
    std::string warning;
    const std::vector<sourceKind> order = screenSourceOrder(getenv(kScreenSourceVariable), &warning);
    if (!warning.empty())
        platformLog("%s", warning.c_str());
    return order;
}

openedSource openPlatformScreenSource(const sourceRequest &request)
{
    return openScreenSource(platformScreenSourceOrder(), createPlatformScreenSource, request);
}

} // namespace platform
