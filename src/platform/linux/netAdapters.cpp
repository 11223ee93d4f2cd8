// The Linux adapter and name-server query: getifaddrs (the hardware address
// from the AF_PACKET entry of each interface) and the nameserver lines of
// /etc/resolv.conf.
#include "platform/netAdapters.h"

#include "platform/linux/netAdaptersLinux.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <unistd.h>

namespace platform {

namespace {

const char *const kResolvConfPath = "/etc/resolv.conf";
const char *const kRoutePath = "/proc/net/route";

std::string readText(const char *path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (file)
        text << file.rdbuf();
    return text.str();
}

adapterInfo &adapterNamed(std::vector<adapterInfo> &adapters, const std::string &name)
{
    for (adapterInfo &adapter : adapters) {
        if (adapter.name == name)
            return adapter;
    }
    adapters.push_back(adapterInfo());
    adapters.back().name = name;
    adapters.back().description = name;
    return adapters.back();
}

} // namespace

std::vector<adapterInfo> queryAdapters()
{
    std::vector<adapterInfo> adapters;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return adapters;
    // getifaddrs lists the AF_PACKET entry of every interface first, in the
    // kernel's interface order, then the addresses.
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        adapterInfo &adapter = adapterNamed(adapters, entry->ifa_name);
        adapter.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
        adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (!entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family == AF_PACKET) {
            const auto *link = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
            // A loopback or tunnel has no hardware address, or one of zeros.
            bool allZero = true;
            for (unsigned i = 0; i < link->sll_halen && i < sizeof link->sll_addr; ++i)
                allZero = allZero && link->sll_addr[i] == 0;
            if (!allZero)
                adapter.mac
                    = formatMac(link->sll_addr, std::min<size_t>(link->sll_halen, sizeof link->sll_addr));
        } else if (family == AF_INET || family == AF_INET6) {
            char text[INET6_ADDRSTRLEN] = {};
            const void *address = family == AF_INET
                ? static_cast<const void *>(&reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr)
                : static_cast<const void *>(
                    &reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr)->sin6_addr);
            if (::inet_ntop(family, address, text, sizeof text))
                adapter.addresses.push_back(text);
        }
    }
    ::freeifaddrs(list);
    const std::string routed = defaultRouteInterface(readText(kRoutePath));
    for (adapterInfo &adapter : adapters) {
        // A network card has a device behind it; bridges, veth pairs, tunnels
        // and the loopback have none. Some virtual drivers do, so their
        // names count too.
        adapter.hardware = !adapter.loopback && !isVirtualInterfaceName(adapter.name)
            && ::access(("/sys/class/net/" + adapter.name + "/device").c_str(), F_OK) == 0;
        adapter.defaultRoute = !routed.empty() && adapter.name == routed;
    }
    return adapters;
}

std::vector<std::string> nameServersOf(const std::string &resolvConf)
{
    std::vector<std::string> servers;
    std::istringstream lines(resolvConf);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos)
            line.erase(comment);
        std::istringstream words(line);
        std::string keyword;
        std::string address;
        if (words >> keyword >> address && keyword == "nameserver")
            servers.push_back(address);
    }
    return servers;
}

std::vector<std::string> queryDnsServers()
{
    std::ifstream file(kResolvConfPath, std::ios::binary);
    if (!file)
        return std::vector<std::string>();
    std::ostringstream text;
    text << file.rdbuf();
    return nameServersOf(text.str());
}

std::string nameServersSource()
{
    return kResolvConfPath;
}

} // namespace platform
