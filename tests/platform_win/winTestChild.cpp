// The helper program the runner and crash tests start:
//   args                 prints each argument as [argument] on its own line
//   exit N               ends with code N
//   sleep MS             sleeps
//   stderr TEXT          writes TEXT to standard error
//   bytes N              writes N bytes of a known pattern
//   tree PIDFILE         starts a sleeping grandchild on the same output,
//                        writes its id to PIDFILE, prints "started", sleeps
//   orphan PIDFILE       the same, but ends at once with code 0
//   write-handle HEX     writes "leaked" to the handle of that value, as a
//                        child that inherited it could
//   wait NAME            waits (at most 2 minutes) for the named event
//   crash DIR            installs the crash handler for DIR and crashes
//   crash-two DIR        the same, two threads crashing at the same moment
//   abort DIR            installs the crash handler for DIR and calls abort()
//   terminate DIR        installs it and lets an exception escape a thread
//   overflow DIR         installs it and overflows the stack
//   any other mode       prints "winTestChild: unknown mode" and ends with 101
#include "platform/crashDump.h"
#include "platform/win/winSupport.h"

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

void writeOut(HANDLE out, const std::string &bytes)
{
    DWORD written = 0;
    size_t offset = 0;
    while (offset < bytes.size()
        && WriteFile(out, bytes.data() + offset, static_cast<DWORD>(bytes.size() - offset), &written, nullptr)
        && written > 0)
        offset += written;
}

int startSleeper(const std::wstring &pidFile, HANDLE out)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 600000";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return 2;
    FILE *file = _wfopen(pidFile.c_str(), L"w");
    if (file) {
        fprintf(file, "%lu\n", static_cast<unsigned long>(info.dwProcessId));
        fclose(file);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    writeOut(out, "started\n");
    return 0;
}

void installCrashHandler(const std::wstring &folder)
{
    platformSetDumpDir(platform::win::wideToUtf8(folder).c_str());
    platformInstallCrashHandler();
}

void crashNow()
{
    // volatile: the write must happen, not be proven undefined and dropped.
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

// Deep enough to overflow any stack: each call keeps a page of its own and
// uses it after the next call returns, so the compiler cannot make a loop of
// it.
int recurse(int depth)
{
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    if (depth < 0) // never: the depth only grows
        return 0;
    return recurse(depth + 1) + page[0];
}

struct crashSignal
{
    HANDLE ready;
    HANDLE start;
};

DWORD WINAPI crashOnSignal(void *parameter)
{
    const crashSignal *signal = static_cast<const crashSignal *>(parameter);
    SetEvent(signal->ready);
    WaitForSingleObject(signal->start, INFINITE);
    crashNow();
    return 0;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count < 2)
        return 100;
    const std::wstring mode = argv[1];
    const std::wstring value = count > 2 ? argv[2] : L"";
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);

    if (mode == L"args") {
        for (int i = 2; i < count; ++i)
            writeOut(out, "[" + platform::win::wideToUtf8(argv[i], wcslen(argv[i])) + "]\n");
        return 0;
    }
    if (mode == L"exit")
        return _wtoi(value.c_str());
    if (mode == L"sleep") {
        Sleep(static_cast<DWORD>(_wtoi(value.c_str())));
        return 0;
    }
    if (mode == L"stderr") {
        writeOut(GetStdHandle(STD_ERROR_HANDLE), platform::win::wideToUtf8(value));
        return 0;
    }
    if (mode == L"bytes") {
        std::string bytes(static_cast<size_t>(_wtoi(value.c_str())), '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        writeOut(out, bytes);
        return 0;
    }
    if (mode == L"tree" || mode == L"orphan") {
        const int started = startSleeper(value, out);
        if (started != 0 || mode == L"orphan")
            return started;
        Sleep(600000);
        return 0;
    }
    if (mode == L"write-handle") {
        const HANDLE target
            = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(wcstoull(value.c_str(), nullptr, 16)));
        DWORD written = 0;
        WriteFile(target, "leaked", 6, &written, nullptr);
        return 0;
    }
    if (mode == L"wait") {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, value.c_str());
        if (!event)
            return 2;
        WaitForSingleObject(event, 120000);
        CloseHandle(event);
        return 0;
    }
    if (mode == L"crash") {
        installCrashHandler(value);
        crashNow();
        return 0;
    }
    if (mode == L"crash-two") {
        installCrashHandler(value);
        HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        crashSignal signals[2];
        HANDLE ready[2];
        HANDLE threads[2];
        for (int i = 0; i < 2; ++i) {
            ready[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            signals[i] = { ready[i], start };
            threads[i] = CreateThread(nullptr, 0, crashOnSignal, &signals[i], 0, nullptr);
        }
        // Both are at the start line; one event releases them together.
        WaitForMultipleObjects(2, ready, TRUE, INFINITE);
        SetEvent(start);
        WaitForMultipleObjects(2, threads, TRUE, INFINITE);
        return 0;
    }
    if (mode == L"abort") {
        installCrashHandler(value);
        abort();
    }
    if (mode == L"terminate") {
        installCrashHandler(value);
        std::thread thrower([] { throw std::runtime_error("nobody catches this"); });
        thrower.join();
        return 0;
    }
    if (mode == L"overflow") {
        installCrashHandler(value);
        return recurse(0);
    }
    writeOut(out, "winTestChild: unknown mode\n");
    return 101;
}
