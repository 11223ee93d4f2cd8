// The hosts viewer and the task manager on Windows: Notepad on the hosts
// file and Task Manager, both from the System32 folder. A process is known
// by its handle's image name, so a reused process id never passes for the
// program; its windows are found by enumerating the top-level ones.
#include "platform/desktopPrograms.h"
#include "platform/win/winSupport.h"

#include <vector>

namespace platform {

namespace {

// The process `pid` while it runs the program at `programPath`.
win::handle openRunningProgram(int64_t pid, const std::string &programPath)
{
    if (pid <= 0 || pid > 0xFFFFFFFFll)
        return win::handle();
    win::handle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process || WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT)
        return win::handle();
    wchar_t image[32768];
    DWORD length = sizeof image / sizeof image[0];
    if (!QueryFullProcessImageNameW(process.get(), 0, image, &length))
        return win::handle();
    const std::wstring wanted = win::utf8ToWide(programPath);
    // File names compare without regard to case, as the file system does.
    if (CompareStringOrdinal(
            image, static_cast<int>(length), wanted.c_str(), static_cast<int>(wanted.size()), TRUE)
        != CSTR_EQUAL)
        return win::handle();
    return process;
}

struct windowSearch
{
    DWORD pid = 0;
    std::vector<HWND> windows;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<windowSearch *>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->pid && IsWindowVisible(window) && !GetWindow(window, GW_OWNER))
        search->windows.push_back(window);
    return TRUE;
}

std::vector<HWND> mainWindowsOf(int64_t pid)
{
    windowSearch search;
    search.pid = static_cast<DWORD>(pid);
    EnumWindows(&collectWindow, reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

} // namespace

std::string hostsFilePath()
{
    const std::wstring system = win::systemDirectory();
    if (system.empty())
        return std::string();
    return win::wideToUtf8(system + L"\\drivers\\etc\\hosts");
}

std::vector<desktopProgram> hostsViewerCandidates()
{
    const std::string hosts = hostsFilePath();
    if (hosts.empty())
        return {};
    return { { "notepad.exe", { hosts } } };
}

std::vector<desktopProgram> taskManagerCandidates()
{
    return { { "taskmgr.exe", {} } };
}

bool isProgramRunning(int64_t pid, const std::string &programPath)
{
    return static_cast<bool>(openRunningProgram(pid, programPath));
}

bool closeProgram(int64_t pid, const std::string &programPath)
{
    if (!openRunningProgram(pid, programPath))
        return false;
    // As the close box does: the program may still ask to save.
    const std::vector<HWND> windows = mainWindowsOf(pid);
    for (HWND window : windows)
        PostMessageW(window, WM_CLOSE, 0, 0);
    return !windows.empty();
}

bool bringProcessForward(int64_t pid)
{
    const std::vector<HWND> windows = mainWindowsOf(pid);
    for (HWND window : windows) {
        if (IsIconic(window))
            ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
    }
    return true;
}

} // namespace platform
