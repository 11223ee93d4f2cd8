#include "platform/consoleProbes.h"

#include "platform/netAdapters.h"
#include "platform/windowsCommands.h"

#include <chrono>

namespace platform {

namespace {

void endLine(std::string &text)
{
    if (!text.empty() && text.back() != '\n')
        text += '\n';
}

} // namespace

probeOutput runProbe(const std::string &line, const std::string &computerName, uint32_t timeoutMs)
{
    probeOutput out;
    const probePlan plan = planProbe(line, computerName);
    if (!plan.accepted) {
        out.text = plan.refusal;
        return out;
    }

    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    out.status = probeStatus::failed;
    std::string text;
    for (const probeStep &step : plan.steps) {
        bool ran = false;
        for (programRequest request : step.alternatives) {
            const auto leftMs
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (leftMs <= 0)
                return out;
            request.timeoutMs = static_cast<uint32_t>(leftMs);
            const programResult result = runProgram(request);
            if (result.status == programStatus::notStarted)
                continue; // not installed, or there but not runnable: the next one may be
            if (result.status == programStatus::timedOut)
                return out;
            endLine(text);
            if (!text.empty())
                text += '\n';
            text += result.outputUtf8;
            ran = true;
            break;
        }
        if (!ran)
            return out;
    }
    if (plan.keepAddressLines)
        text = keepLinesContaining(text, "address");
    if (!plan.nameServersFrom.empty()) {
        endLine(text);
        text += '\n' + nameServersText(plan.nameServersFrom, queryDnsServers());
    }
    out.status = probeStatus::finished;
    out.text = text;
    return out;
}

std::string nameServersText(const std::string &source, const std::vector<std::string> &servers)
{
    std::string text = "DNS servers (" + source + "):\n";
    for (const std::string &server : servers)
        text += "    " + server + '\n';
    if (servers.empty())
        text += "    (none)\n";
    return text;
}

} // namespace platform
