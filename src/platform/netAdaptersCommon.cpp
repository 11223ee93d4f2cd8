#include "platform/netAdapters.h"

#include <cstdio>

namespace platform {

std::string formatMac(const unsigned char *bytes, size_t length)
{
    std::string text;
    for (size_t i = 0; bytes && i < length; ++i) {
        char group[4];
        snprintf(group, sizeof group, "%02X", bytes[i]);
        if (i)
            text += ':';
        text += group;
    }
    return text;
}

std::string firstActiveMac(const std::vector<adapterInfo> &adapters)
{
    for (const adapterInfo &adapter : adapters) {
        if (adapter.up && !adapter.loopback && !adapter.mac.empty())
            return adapter.mac;
    }
    return std::string();
}

} // namespace platform
