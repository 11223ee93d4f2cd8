#pragma once

#include <string>
#include <vector>

// The machine's network adapters and name servers, for the device report
// and the recording window.
//
// Thread contract: both queries block briefly and may run on any thread.

namespace platform {

struct adapterInfo
{
    std::string name; // UTF-8, as the system names it
    std::string description; // UTF-8
    std::string mac; // "AA:BB:CC:DD:EE:FF"; empty without a hardware address
    std::vector<std::string> addresses; // IPv4 and IPv6 unicast addresses as text
    bool up = false; // up and running
    bool loopback = false;
    // A network card of the machine: not a loopback, tunnel, bridge, VPN,
    // container or virtual machine adapter (Linux: the interface has a
    // device behind it and no virtual name; Windows: Ethernet or Wi-Fi and
    // no virtual description).
    bool hardware = false;
    bool defaultRoute = false; // carries the default IPv4 route
};

// In the order the system lists them.
std::vector<adapterInfo> queryAdapters();

// The name servers in use, in the system's order, as address text.
std::vector<std::string> queryDnsServers();

// Six two-digit upper-case hex groups joined by ":" for a six-byte address;
// other lengths: every byte the same way. Empty for no bytes.
std::string formatMac(const unsigned char *bytes, size_t length);

// The MAC that identifies this machine: a six-byte unicast hardware address
// of a hardware adapter, that of the default route's adapter first, then of
// one that is up, then of any; empty when there is none. Virtual adapters
// (Hyper-V, WSL, VPN, containers) are never taken, wherever they are listed.
std::string deviceMac(const std::vector<adapterInfo> &adapters);

// Interface names of virtual Linux interfaces: veth*, docker*, br-*,
// virbr*, vmnet*, vboxnet*, tun*, tap*, wg*, zt*, tailscale*. Pure function.
bool isVirtualInterfaceName(const std::string &name);

// Windows adapter descriptions of virtual adapters (Hyper-V, VMware,
// VirtualBox, TAP and other VPN drivers, WAN miniports...), any letter case.
// Pure function.
bool isVirtualAdapterDescription(const std::string &description);

// The interface of the default route in a /proc/net/route text (destination
// and mask 0, the lowest metric); empty when there is none. Pure function.
std::string defaultRouteInterface(const std::string &procNetRoute);

} // namespace platform
