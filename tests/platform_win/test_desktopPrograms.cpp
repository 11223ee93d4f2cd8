// The task manager and the hosts viewer are the system's own programs, found
// in System32; a started one is recognised by its process, brought forward
// and closed through its window; a process id of another program is never
// taken for it.
#include "check.h"
#include "platform/desktopPrograms.h"
#include "platform/programRunner.h"
#include "platform/win/winSupport.h"

using namespace platform;

namespace {

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

void candidates()
{
    const std::string system = lower(win::wideToUtf8(win::systemDirectory()));
    CHECK_EQ_STR(lower(hostsFilePath()), system + "\\drivers\\etc\\hosts");
    const std::vector<desktopProgram> viewers = hostsViewerCandidates();
    CHECK(viewers.size() == 1 && viewers[0].program == "notepad.exe" && viewers[0].arguments.size() == 1
        && viewers[0].arguments[0] == hostsFilePath());
    const std::vector<desktopProgram> managers = taskManagerCandidates();
    CHECK(managers.size() == 1 && managers[0].program == "taskmgr.exe" && managers[0].arguments.empty());
    CHECK_EQ_STR(lower(findProgram("taskmgr.exe")), system + "\\taskmgr.exe");
}

void startedTaskManager()
{
    const std::string path = findProgram("taskmgr.exe");
    std::wstring line = L"\"" + win::utf8ToWide(path) + L"\"";
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info {};
    CHECK(CreateProcessW(win::utf8ToWide(path).c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
        nullptr, &startup, &info));
    win::handle process(info.hProcess);
    win::handle thread(info.hThread);
    const int64_t pid = info.dwProcessId;

    CHECK(isProgramRunning(pid, path));
    // The same process is not another program, and no process is ours.
    CHECK(!isProgramRunning(pid, findProgram("notepad.exe")));
    CHECK(!isProgramRunning(0, path));
    CHECK(!isProgramRunning(GetCurrentProcessId(), path));

    // Its window appears some time after the start: closing waits for it.
    WaitForInputIdle(process.get(), 20000);
    bool closed = false;
    for (int attempt = 0; attempt < 200 && !closed; ++attempt) {
        CHECK(bringProcessForward(pid));
        closed = closeProgram(pid, path);
        if (!closed)
            Sleep(100);
    }
    CHECK(closed);
    CHECK(WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0);
    CHECK(!isProgramRunning(pid, path));
    CHECK(!closeProgram(pid, path));
    if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0)
        TerminateProcess(process.get(), 1);
}

} // namespace

int main()
{
    candidates();
    startedTaskManager();
    return winTest::result();
}
