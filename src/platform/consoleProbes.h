#pragma once

#include "platform/programRunner.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The network probes' console command lines ("ping <host>",
// "ping -n <count> <host>", "tracert <host>", "ipconfig/all",
// "nslookup %COMPUTERNAME% | findstr /i address") run on this system. Each
// line is read once by mapConsoleCommand; each system then says which of its
// programs do the work, always as a program and an argument list.
//
// Thread contract: planProbe is a pure function; runProbe blocks the calling
// thread (a worker) and may run on several threads at once.

namespace platform {

// One program run of a probe: the first alternative that starts runs.
struct probeStep
{
    std::vector<programRequest> alternatives;
};

struct probePlan
{
    bool accepted = false;
    std::string refusal; // why nothing runs, for the user; set when !accepted
    std::vector<probeStep> steps; // run in order, their outputs joined by an empty line
    bool keepAddressLines = false; // only the lines that contain "address", any case
    std::string nameServersFrom; // when set, the name servers follow, under this source's name
};

// The line as this system runs it (`computerName` for %COMPUTERNAME%).
// Implemented per system.
probePlan planProbe(const std::string &line, const std::string &computerName);

enum class probeStatus
{
    refused, // not a probe line: nothing ran
    finished,
    failed, // a program could not be started
    timedOut, // the time ran out; text holds what was written until then
    cancelled, // the token was cancelled; text holds what was written until then
};

struct probeOutput
{
    probeStatus status = probeStatus::refused;
    // UTF-8: the output when finished (what there was when the time ran out
    // or the probe was cancelled), the reason when refused
    std::string text;
};

// Runs the plan of `line`, all steps within `timeoutMs` together. A
// cancelled `cancel` ends the running program and its tree at once.
probeOutput runProbe(const std::string &line, const std::string &computerName, uint32_t timeoutMs,
    const std::shared_ptr<cancelToken> &cancel = nullptr);

// The last part of the ipconfig text: a heading naming `source`, then one
// indented line per server, or "(none)". Pure function.
std::string nameServersText(const std::string &source, const std::vector<std::string> &servers);

} // namespace platform
