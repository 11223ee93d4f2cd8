// The probes map a Windows console command line to programs with argument
// lists. The host part comes from what the user typed. Properties, for any
// command line: nothing but the mapped programs can be chosen; a host is
// passed as exactly one argument, never split, never an option; a refused
// line runs nothing.
#include "fuzzSupport.h"
#include "platform/consoleProbes.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const std::string localName = in.piece(40);
    const std::string line = in.rest();
    const platform::probePlan plan = platform::planProbe(line, localName);
    if (!plan.accepted) {
        FUZZ_CHECK(plan.steps.empty());
        FUZZ_CHECK(!plan.refusal.empty());
        return 0;
    }
    static const std::set<std::string> allowed = { "ping", "traceroute", "tracepath", "ip", "nslookup" };
    // The fixed arguments of the table; anything else is the host or a count.
    static const std::set<std::string> fixed = { "-c", "-n", "-w", "-m", "addr", "route", "show" };
    FUZZ_CHECK(!plan.steps.empty());
    for (const platform::probeStep &step : plan.steps) {
        FUZZ_CHECK(!step.alternatives.empty());
        for (const platform::programRequest &call : step.alternatives) {
            FUZZ_CHECK(allowed.count(call.program) == 1);
            for (const std::string &arg : call.arguments) {
                FUZZ_CHECK(!arg.empty());
                if (!fixed.count(arg))
                    FUZZ_CHECK(arg[0] != '-' && (arg[0] != '/' || call.program == "nslookup"));
                // Besides the table's words only a count (digits) or the
                // host typed in the line can appear.
                bool digits = true;
                for (const char c : arg)
                    digits = digits && c >= '0' && c <= '9';
                if (call.program != "nslookup")
                    FUZZ_CHECK(fixed.count(arg) || digits || line.find(arg) != std::string::npos);
            }
        }
    }
    return 0;
}
