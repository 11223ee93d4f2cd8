// The probes' Windows programs translated into Linux ones. The command line
// itself is read by mapConsoleCommand; this only says which Linux programs
// give the same information.
#include "platform/consoleProbes.h"
#include "platform/linux/netAdaptersLinux.h"
#include "platform/windowsCommands.h"

namespace platform {

namespace {

// Windows ping sends four echo requests unless told otherwise.
const char *const kDefaultPingCount = "4";

programRequest call(const std::string &program, std::vector<std::string> arguments)
{
    programRequest request;
    request.program = program;
    request.arguments = std::move(arguments);
    return request;
}

probeStep step(std::vector<programRequest> alternatives)
{
    probeStep s;
    s.alternatives = std::move(alternatives);
    return s;
}

} // namespace

probePlan planProbe(const std::string &line, const std::string &computerName)
{
    probePlan plan;
    const consoleCommand command = mapConsoleCommand(line, computerName);
    if (!command.accepted) {
        plan.refusal = command.refusal;
        return plan;
    }
    const std::vector<std::string> &a = command.arguments;
    if (command.program == "ping" && a.size() == 1) {
        plan.steps = { step({ call("ping", { "-c", kDefaultPingCount, a[0] }) }) };
    } else if (command.program == "ping" && a.size() == 3 && a[0] == "-n") {
        plan.steps = { step({ call("ping", { "-c", a[1], a[2] }) }) };
    } else if (command.program == "tracert" && !a.empty()) {
        // tracert -d -w 1000 -h 20: numeric hops, 1 s a probe, 20 hops.
        const std::string &host = a.back();
        plan.steps = { step({ call("traceroute", { "-n", "-w", "1", "-m", "20", host }),
            call("tracepath", { "-n", "-m", "20", host }) }) };
    } else if (command.program == "ipconfig") {
        plan.steps = { step({ call("ip", { "addr", "show" }) }), step({ call("ip", { "route", "show" }) }) };
        plan.nameServersFrom = nameServersSource();
    } else if (command.program == "nslookup" && a.size() == 1) {
        plan.steps = { step({ call("nslookup", { a[0] }) }) };
    } else {
        plan.refusal = "unsupported command: " + line;
        return plan;
    }
    plan.keepAddressLines = command.keepAddressLines;
    plan.accepted = true;
    return plan;
}

} // namespace platform
