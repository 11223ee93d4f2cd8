/*
 * Turns a command line into a plan and runs its steps in order, gathering their output in one
 * text. The steps draw on a single deadline, and within a step the first alternative that starts
 * is the one used. A completed plan has its text filtered and the name servers appended as the
 * plan asks; a time-out or a cancel leaves early with what was gathered.
 */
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

probeOutput runProbe(const std::string &line, const std::string &computerName, uint32_t timeoutMs,
    const std::shared_ptr<cancelToken> &cancel)
{
    probeOutput out;
    const probePlan plan = planProbe(line, computerName);
    if (!plan.accepted) {
        out.text = plan.refusal;
        return out;
    }

    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    // From here on a plain return of `out` means failed with an empty text, which is how a step
    // without a startable program ends, even when earlier steps had output.
    out.status = probeStatus::failed;
    std::string text;
    // What ran so far, with the status it ended in: a trace cut short by
    // the time limit still shows the hops it found.
    auto cutShort = [&](probeStatus status) {
        out.status = status;
        // The same filter as at the normal end, so a partial result shows no lines that a finished
        // one would hide.
        out.text = plan.keepAddressLines ? keepLinesContaining(text, "address") : text;
        return out;
    };
    for (const probeStep &step : plan.steps) {
        bool ran = false;
        for (programRequest request : step.alternatives) {
            if (cancel && cancel->cancelled())
                return cutShort(probeStatus::cancelled);
            const auto leftMs
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            // Checked before the cast below, which would turn a negative rest into a huge time
            // limit.
            if (leftMs <= 0)
                return cutShort(probeStatus::timedOut);
            // Each program gets only what is left: with 10000 ms in all and 4000 used, this one
            // may take 6000.
            request.timeoutMs = static_cast<uint32_t>(leftMs);
            request.cancel = cancel;
            const programResult result = runProgram(request);
            if (result.status == programStatus::notStarted)
                continue; // not installed, or there but not runnable: the next one may be
            // An unfinished last line is closed first, then an empty line separates the outputs;
            // the first output gets neither because the text is still empty.
            endLine(text);
            if (!text.empty())
                text += '\n';
            text += result.outputUtf8;
            if (result.status == programStatus::timedOut)
                return cutShort(probeStatus::timedOut);
            if (result.status == programStatus::cancelled)
                return cutShort(probeStatus::cancelled);
            ran = true;
            break;
        }
        if (!ran)
            return out;
    }
    if (plan.keepAddressLines)
        text = keepLinesContaining(text, "address");
    // Appended after the filter, which would otherwise drop the server lines.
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
