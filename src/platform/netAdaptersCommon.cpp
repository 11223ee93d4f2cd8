/*
 * Works on adapter and routing data already gathered, without asking the system: bytes become MAC
 * text, names and descriptions are tested against lists of virtual adapters, and a routing table
 * yields its default interface. deviceMac then chooses among finished adapter entries, so it needs
 * their flags set beforehand and their mac in the form formatMac writes.
 */
#include "platform/netAdapters.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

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

namespace {

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "AA:BB:CC:DD:EE:FF", not all zeros and not a group (multicast) address.
bool isHardwareMacText(const std::string &mac)
{
    // Six groups of two digits and five colons make 17 characters.
    if (mac.size() != 17 || mac == "00:00:00:00:00:00")
        return false;
    for (size_t i = 0; i < mac.size(); ++i) {
        // Indexes 2, 5, 8, 11 and 14 must be colons and the rest hex digits, which also means
        // stoul below cannot throw.
        if (i % 3 == 2 ? mac[i] != ':' : !std::isxdigit(static_cast<unsigned char>(mac[i])))
            return false;
    }
    const unsigned firstOctet = static_cast<unsigned>(std::stoul(mac.substr(0, 2), nullptr, 16));
    // The lowest bit of the first octet marks a group address: 01 is refused, 02 passes.
    return (firstOctet & 0x01) == 0;
}

} // namespace

std::string deviceMac(const std::vector<adapterInfo> &adapters)
{
    // Fallbacks, each keeping its first match: the loop must run on, since a later adapter may be
    // up and carry the default route.
    const adapterInfo *up = nullptr;
    const adapterInfo *any = nullptr;
    for (const adapterInfo &adapter : adapters) {
        if (!adapter.hardware || adapter.loopback || !isHardwareMacText(adapter.mac))
            continue;
        if (adapter.up && adapter.defaultRoute)
            return adapter.mac;
        if (adapter.up && !up)
            up = &adapter;
        if (!any)
            any = &adapter;
    }
    return up ? up->mac : any ? any->mac : std::string();
}

bool isVirtualInterfaceName(const std::string &name)
{
    static const char *const prefixes[]
        = { "veth", "docker", "br-", "virbr", "vmnet", "vboxnet", "tun", "tap", "wg", "zt", "tailscale" };
    for (const char *prefix : prefixes) {
        if (name.compare(0, strlen(prefix), prefix) == 0)
            return true;
    }
    return false;
}

bool isVirtualAdapterDescription(const std::string &description)
{
    static const char *const words[] = { "virtual", "hyper-v", "vmware", "virtualbox", "tap-", "tap adapter",
        "wan miniport", "tunnel", "vpn", "loopback", "wireguard", "tailscale", "zerotier", "npcap", "docker",
        "wsl", "bluetooth", "pseudo" };
    // The words are compared with lower-cased text, so a new one must be written in lower case.
    const std::string text = lower(description);
    for (const char *word : words) {
        if (text.find(word) != std::string::npos)
            return true;
    }
    return false;
}

std::string defaultRouteInterface(const std::string &procNetRoute)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first
    // line is the heading.
    std::istringstream lines(procNetRoute);
    std::string line;
    std::string best;
    unsigned long bestMetric = 0;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        if (destination != "00000000" || mask != "00000000")
            continue;
        const unsigned long value = std::strtoul(metric.c_str(), nullptr, 10);
        // The first default route is taken whatever its metric. After that only a strictly lower
        // one replaces it: with 600, 100 and 100, the second line wins.
        if (best.empty() || value < bestMetric) {
            best = iface;
            bestMetric = value;
        }
    }
    return best;
}

} // namespace platform
