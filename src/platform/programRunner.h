#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs one console program and collects what it writes, for the network
// probes. The program gets an argument list, never a shell line: every
// argument reaches it as exactly one argument, whatever it contains. The
// whole tree the program starts ends with the call: on a time-out it is
// killed, and anything still running when the program has ended gets the rest
// of the time to finish its output, then is killed too (a job object on
// Windows, the program's own process group on Linux).
//
// Thread contract: runProgram blocks the calling thread (a worker, not the
// UI thread) and may run on several threads at once; each call owns its
// process.

namespace platform {

struct programRequest
{
    std::string program; // UTF-8: a name looked up as the system does, or a full path
    std::vector<std::string> arguments; // UTF-8
    uint32_t timeoutMs = 300000;
    // Console programs print their errors on the console as well; merged,
    // the user sees what a person at the console would.
    bool mergeStandardError = true;
};

enum class programStatus
{
    finished,
    timedOut, // killed with its tree at the time limit
    notStarted, // not found, not runnable, or refused
};

struct programResult
{
    programStatus status = programStatus::notStarted;
    int exitCode = -1; // valid when finished
    std::string outputBytes; // as the program wrote them; on a time-out, what came before it
    uint32_t codePage = 0; // the code page of outputBytes (65001: UTF-8)
    std::string outputUtf8; // outputBytes decoded from codePage
    std::string error; // why it did not start, for the log
};

programResult runProgram(const programRequest &request);

// The full path of the program runProgram would start for `name`, empty when
// there is none. On Linux the sbin folders are searched after PATH: an
// ordinary user's PATH often lacks them, yet traceroute lives there.
std::string findProgram(const std::string &name);

// `bytes` in `codePage`, as UTF-8. Bytes the code page does not define
// become U+FFFD; nothing is dropped silently.
std::string decodeCodePage(const std::string &bytes, uint32_t codePage);

constexpr uint32_t kUtf8CodePage = 65001;

} // namespace platform
