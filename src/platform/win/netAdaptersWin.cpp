// Adapters from GetAdaptersAddresses, name servers from GetNetworkParams
// (IPv4, the system's order) followed by the per-adapter servers that
// GetAdaptersAddresses adds (IPv6 among them).
#include "platform/netAdapters.h"
#include "platform/win/winSupport.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, whose types it uses.
#include <iphlpapi.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace platform {

namespace {

std::string addressText(const SOCKET_ADDRESS &address)
{
    if (!address.lpSockaddr)
        return std::string();
    char text[INET6_ADDRSTRLEN] = {};
    if (address.lpSockaddr->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address.lpSockaddr);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address.lpSockaddr->sa_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address.lpSockaddr);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

// GetAdaptersAddresses into a buffer that grows until it fits.
std::vector<unsigned char> adapterTable(ULONG flags)
{
    ULONG size = 16 * 1024;
    std::vector<unsigned char> table;
    for (int attempt = 0; attempt < 4; ++attempt) {
        table.assign(size, 0);
        const ULONG status = GetAdaptersAddresses(
            AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(table.data()), &size);
        if (status == NO_ERROR)
            return table;
        if (status != ERROR_BUFFER_OVERFLOW)
            break;
    }
    return std::vector<unsigned char>();
}

// The interface of the default IPv4 route with the lowest metric; 0 when
// there is none.
DWORD defaultRouteIndex()
{
    ULONG size = 0;
    if (GetIpForwardTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return 0;
    std::vector<unsigned char> buffer(size);
    auto *table = reinterpret_cast<MIB_IPFORWARDTABLE *>(buffer.data());
    if (GetIpForwardTable(table, &size, FALSE) != NO_ERROR)
        return 0;
    DWORD index = 0;
    DWORD bestMetric = 0;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW &row = table->table[i];
        if (row.dwForwardDest != 0 || row.dwForwardMask != 0)
            continue;
        if (index == 0 || row.dwForwardMetric1 < bestMetric) {
            index = row.dwForwardIfIndex;
            bestMetric = row.dwForwardMetric1;
        }
    }
    return index;
}

void addUnique(std::vector<std::string> &list, const std::string &text)
{
    if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(text);
}

} // namespace

std::vector<adapterInfo> queryAdapters()
{
    std::vector<adapterInfo> adapters;
    std::vector<unsigned char> table
        = adapterTable(GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER);
    if (table.empty())
        return adapters;
    const DWORD routed = defaultRouteIndex();
    for (auto *a = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(table.data()); a; a = a->Next) {
        adapterInfo info;
        if (a->FriendlyName)
            info.name = win::wideToUtf8(a->FriendlyName, wcslen(a->FriendlyName));
        if (a->Description)
            info.description = win::wideToUtf8(a->Description, wcslen(a->Description));
        if (a->PhysicalAddressLength > 0)
            info.mac = formatMac(
                a->PhysicalAddress, std::min<ULONG>(a->PhysicalAddressLength, MAX_ADAPTER_ADDRESS_LENGTH));
        for (auto *u = a->FirstUnicastAddress; u; u = u->Next)
            addUnique(info.addresses, addressText(u->Address));
        info.up = a->OperStatus == IfOperStatusUp;
        info.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        // Hyper-V, WSL and VPN adapters report Ethernet too; their
        // descriptions give them away.
        info.hardware = (a->IfType == IF_TYPE_ETHERNET_CSMACD || a->IfType == IF_TYPE_IEEE80211)
            && a->PhysicalAddressLength == 6 && !isVirtualAdapterDescription(info.description);
        info.defaultRoute = routed != 0 && a->IfIndex == routed;
        adapters.push_back(std::move(info));
    }
    return adapters;
}

std::vector<std::string> queryDnsServers()
{
    std::vector<std::string> servers;
    ULONG size = 0;
    if (GetNetworkParams(nullptr, &size) == ERROR_BUFFER_OVERFLOW && size > 0) {
        std::vector<unsigned char> buffer(size);
        auto *params = reinterpret_cast<FIXED_INFO *>(buffer.data());
        if (GetNetworkParams(params, &size) == NO_ERROR) {
            for (const IP_ADDR_STRING *s = &params->DnsServerList; s; s = s->Next)
                addUnique(servers, s->IpAddress.String);
        }
    }
    std::vector<unsigned char> table = adapterTable(GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST);
    if (!table.empty()) {
        for (auto *a = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(table.data()); a; a = a->Next) {
            for (auto *d = a->FirstDnsServerAddress; d; d = d->Next)
                addUnique(servers, addressText(d->Address));
        }
    }
    return servers;
}

} // namespace platform
