#pragma once

#include <string>
#include <vector>

// The console command lines of the network probes, as the Windows runner
// starts them: each maps to one program with an argument list, so nothing
// goes through the command interpreter and a host name is always exactly
// one argument. The pipe to findstr becomes a line filter of our own.

namespace platform {

struct consoleCommand
{
    bool accepted = false;
    std::string refusal; // why nothing runs, for the user; set when !accepted
    std::string program;
    std::vector<std::string> arguments;
    bool keepAddressLines = false; // only the lines that contain "address", any case
};

// Maps "ping <host>", "ping -n <count> <host>", "tracert <host>" (run as
// "tracert -d -w 1000 -h 20 <host>": numeric hops, 1 s a probe, 20 hops),
// "ipconfig/all" (or "ipconfig /all") and
// "nslookup %COMPUTERNAME% | findstr /i address" (with `computerName` for
// %COMPUTERNAME%). Command names and fixed words compare in any letter case,
// as the console does. A host that begins with "-" or "/" would be read as
// an option and is refused. Pure function.
consoleCommand mapConsoleCommand(const std::string &line, const std::string &computerName);

// The lines of `text` that contain `word` in any letter case (ASCII), each
// with its own line end, in order.
std::string keepLinesContaining(const std::string &text, const std::string &word);

} // namespace platform
