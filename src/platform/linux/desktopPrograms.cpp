// The hosts viewer and the task manager on Linux: the desktop editors and
// system monitors that may be installed, and xdotool to bring a running one
// forward (activating needs a window manager, raising does not).
#include "platform/desktopPrograms.h"
#include "platform/programRunner.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace platform {

std::string hostsFilePath()
{
    return "/etc/hosts";
}

std::vector<desktopProgram> hostsViewerCandidates()
{
    const std::string hosts = hostsFilePath();
    // Each asked for a process of its own: an editor that hands the file to
    // an instance already running ends at once, and closing it would then
    // leave the hosts file open.
    return {
        { "gedit", { "--standalone", hosts } },
        { "mousepad", { "--disable-server", hosts } },
        { "kate", { "--new", hosts } },
        { "xed", { hosts } },
        { "xmessage", { "-file", hosts } },
    };
}

std::vector<desktopProgram> taskManagerCandidates()
{
    return {
        { "gnome-system-monitor", {} },
        { "xfce4-taskmanager", {} },
        { "plasma-systemmonitor", {} },
        { "lxtask", {} },
        { "xterm", { "-e", "top" } },
    };
}

bool isProgramRunning(int64_t pid, const std::string &programPath)
{
    if (pid <= 0 || pid > INT_MAX || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) S ...": the state follows the last ")".
    const size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
        return false;
    char exe[PATH_MAX];
    const ssize_t length = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    char wanted[PATH_MAX];
    if (length <= 0 || !::realpath(programPath.c_str(), wanted))
        return false;
    return std::string(exe, static_cast<size_t>(length)) == wanted;
}

bool closeProgram(int64_t pid, const std::string &programPath)
{
    if (!isProgramRunning(pid, programPath))
        return false;
    // A terminal that ends takes the program in it along (SIGHUP).
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool bringProcessForward(int64_t pid)
{
    if (findProgram("xdotool").empty())
        return false;
    for (const char *action : { "windowraise", "windowactivate" }) {
        programRequest request;
        request.program = "xdotool";
        request.arguments = { "search", "--pid", std::to_string(pid), action, "%@" };
        request.timeoutMs = 3000;
        runProgram(request);
    }
    return true;
}

} // namespace platform
