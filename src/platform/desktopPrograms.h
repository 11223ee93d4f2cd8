#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The system's own windows that the recording windows and the wizard open
// beside the recording: a viewer of the hosts file and the task manager.
// Each system lists its candidates in order; the first one installed that
// starts is taken (started by the caller, which owns the process).
//
// Thread contract: the lists are pure; the process functions may run on any
// thread.

namespace platform {

struct desktopProgram
{
    std::string program; // a name, found with findProgram
    std::vector<std::string> arguments;
};

std::vector<desktopProgram> hostsViewerCandidates();
std::vector<desktopProgram> taskManagerCandidates();

// The hosts file the viewer shows.
std::string hostsFilePath();

// True while `pid` is a live process (not a zombie) of the program at
// `programPath` (a process id of an ended program may have been given to
// another one since).
bool isProgramRunning(int64_t pid, const std::string &programPath);

// Asks the program `pid` (checked as isProgramRunning does) to end, as
// closing its window would. False when it was not running.
bool closeProgram(int64_t pid, const std::string &programPath);

// Raises and activates the windows of `pid`. False when the system gives no
// way to do it (on Linux: xdotool is not installed).
bool bringProcessForward(int64_t pid);

} // namespace platform
