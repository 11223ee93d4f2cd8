// A crash while a debugger is attached writes no dump: the debugger gets the
// exception. This test is the debugger: it starts the helper's crash under
// the debugging interface, passes the fault on, and ends the program when
// the fault comes back unhandled.
#include "check.h"
#include "testSupport.h"

#include <string>

int main()
{
    const std::wstring folder = winTest::scratchFolder(L"crash-debugger");
    std::wstring line = L"\"" + winTest::besideMe(L"winTestChild.exe") + L"\" crash \"" + folder + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    CHECK(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
        nullptr, &startup, &info));
    if (!info.hProcess)
        return winTest::result();

    bool sawFault = false;
    bool sawUnhandled = false;
    bool running = true;
    const DWORD until = GetTickCount() + 120000;
    while (running && static_cast<LONG>(until - GetTickCount()) > 0) {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, 1000))
            continue;
        DWORD continueStatus = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
                if (event.u.Exception.dwFirstChance) {
                    sawFault = true;
                    continueStatus = DBG_EXCEPTION_NOT_HANDLED;
                } else {
                    // Nobody in the program handled it: no filter wrote a dump.
                    sawUnhandled = true;
                    TerminateProcess(info.hProcess, 9);
                }
            } else if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                continueStatus = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            running = false;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
    }
    if (running)
        TerminateProcess(info.hProcess, 9);
    WaitForSingleObject(info.hProcess, 10000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    CHECK(!running);
    CHECK(sawFault);
    CHECK(sawUnhandled);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\Dump-*.dmp").c_str(), &found);
    CHECK(search == INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    return winTest::result();
}
