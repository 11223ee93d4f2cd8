// The adapter and name-server query returns the machine's MACs and DNS
// servers, well formed.
#include "check.h"
#include "platform/netAdapters.h"
#include "testSupport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

using namespace platform;

namespace {

bool wellFormedMac(const std::string &mac)
{
    if (mac.size() != 17)
        return false;
    for (size_t i = 0; i < mac.size(); ++i) {
        const char c = mac[i];
        if (i % 3 == 2 ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

bool wellFormedAddress(const std::string &text)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

} // namespace

int main()
{
    const std::vector<adapterInfo> adapters = queryAdapters();
    CHECK(!adapters.empty());
    int withMac = 0;
    for (const adapterInfo &a : adapters) {
        printf("adapter \"%s\" (%s) mac %s up %d loopback %d hardware %d default route %d\n", a.name.c_str(),
            a.description.c_str(), a.mac.c_str(), a.up, a.loopback, a.hardware, a.defaultRoute);
        // Loopback adapters may report a hardware address of no bytes or of
        // zeros; six bytes are always written as six groups.
        CHECK(a.mac.empty() || wellFormedMac(a.mac));
        if (!a.mac.empty() && a.mac != "00:00:00:00:00:00")
            ++withMac;
        for (const std::string &address : a.addresses)
            CHECK(wellFormedAddress(address));
    }
    CHECK(withMac > 0);
    const std::string chosen = deviceMac(adapters);
    CHECK(chosen.empty() || wellFormedMac(chosen));
    int routed = 0;
    for (const adapterInfo &a : adapters) {
        // Wine's adapters are the host's; its loopback is never a card.
        if (a.loopback)
            CHECK(!a.hardware);
        routed += a.defaultRoute ? 1 : 0;
    }
    CHECK(routed <= 1);

    const std::vector<std::string> servers = queryDnsServers();
    CHECK(!servers.empty());
    for (const std::string &server : servers) {
        printf("dns %s\n", server.c_str());
        CHECK(wellFormedAddress(server));
    }
    return winTest::result();
}
