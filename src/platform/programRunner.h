#pragma once

#include "platform/cancelToken.h"

#include <cstdint>
#include <memory>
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
// process, and its child inherits nothing but its own output and NUL (or
// /dev/null), so one call's program never holds another call's pipe open.
// The request's cancel token may be cancelled from any thread.

namespace platform {

struct programRequest
{
    // UTF-8: a full path, or a bare name. A bare name is a program of the
    // system (Windows: the System32 folder only, never the program's own or
    // the current folder; Linux: PATH, then the sbin folders).
    std::string program;
    std::vector<std::string> arguments; // UTF-8
    uint32_t timeoutMs = 300000;
    // Console programs print their errors on the console as well; merged,
    // the user sees what a person at the console would.
    bool mergeStandardError = true;
    // When set and cancelled (before or during the run), the program and its
    // tree end at once and the call returns `cancelled`.
    std::shared_ptr<cancelToken> cancel;
};

enum class programStatus
{
    finished,
    timedOut, // killed with its tree at the time limit
    cancelled, // killed with its tree because the request's token was cancelled
    notStarted, // not found, not runnable, or refused
};

struct programResult
{
    programStatus status = programStatus::notStarted;
    int exitCode = -1; // valid when finished
    std::string outputBytes; // as the program wrote them; on a time-out or cancel, what came before it
    uint32_t codePage = 0; // the code page of outputBytes (65001: UTF-8)
    std::string outputUtf8; // outputBytes decoded from codePage
    std::string error; // why it did not start, for the log
};

programResult runProgram(const programRequest &request);

// The full path of the program runProgram would start for `name`, empty when
// there is none. On Linux the sbin folders are searched after PATH: an
// ordinary user's PATH often lacks them, yet traceroute lives there. On
// Windows a bare name is looked for in the System32 folder alone.
std::string findProgram(const std::string &name);

// `bytes` in `codePage`, as UTF-8. Bytes the code page does not define
// become U+FFFD; nothing is dropped silently.
std::string decodeCodePage(const std::string &bytes, uint32_t codePage);

// True when `bytes` is well-formed UTF-8 (ASCII included). Pure function.
bool isValidUtf8(const std::string &bytes);
// The length of the well-formed UTF-8 sequence that begins at `at` (1 for
// ASCII), 0 when none does (a stray byte, an overlong form, a surrogate, a
// sequence cut by `end`). Pure function.
size_t utf8SequenceLength(const unsigned char *at, const unsigned char *end);

// The code page a console program's output is in: UTF-8 when the bytes are
// valid UTF-8 and hold more than ASCII (a console switched to 65001 writes
// that), else `consoleCodePage` (the OEM code page on Windows). Pure function.
uint32_t consoleOutputCodePage(const std::string &bytes, uint32_t consoleCodePage);

constexpr uint32_t kUtf8CodePage = 65001;

} // namespace platform
