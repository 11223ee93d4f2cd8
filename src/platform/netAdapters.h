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
};

// In the order the system lists them.
std::vector<adapterInfo> queryAdapters();

// The name servers in use, in the system's order, as address text.
std::vector<std::string> queryDnsServers();

// Six two-digit upper-case hex groups joined by ":" for a six-byte address;
// other lengths: every byte the same way. Empty for no bytes.
std::string formatMac(const unsigned char *bytes, size_t length);

// The MAC of the first adapter that is up and not a loopback and has one;
// empty when there is none.
std::string firstActiveMac(const std::vector<adapterInfo> &adapters);

} // namespace platform
