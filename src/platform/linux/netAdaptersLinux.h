#pragma once

#include <string>
#include <vector>

// What the Linux name-server query reads, apart from the file itself, so
// that it can be tried on a known text.

namespace platform {

// The "nameserver" entries of a resolv.conf text, in order; comments ("#" or
// ";" to the line end) and other keywords are skipped. Pure function.
std::vector<std::string> nameServersOf(const std::string &resolvConf);

// The file queryDnsServers reads: "/etc/resolv.conf".
std::string nameServersSource();

} // namespace platform
