// The Windows crash dump: a minidump with the modules' data sections in the
// dump folder, for every way the program can die of a fault: an unhandled
// exception, abort(), std::terminate, a pure virtual call and an invalid
// parameter to the C runtime. Everything is prepared at install time: DbgHelp
// is loaded from System32 and a thread of its own, with its own stack, waits
// to write the dump. The crashing thread only claims the one dump and hands
// over; a thread that crashes while the dump is being written waits for the
// end of the process. So a stack overflow, a corrupted heap or two threads
// failing at once still give one whole dump.
#include "platform/crashDump.h"
#include "platform/dumpName.h"
#include "platform/win/winSupport.h"

#include <dbghelp.h>

#include <csignal>
#include <cstdlib>
#include <exception>

namespace {

using miniDumpWriteDumpFn = BOOL(WINAPI *)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
    PMINIDUMP_EXCEPTION_INFORMATION, PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// abort() ends the process with 3; the other fatal ends here do the same.
constexpr UINT kFatalExitCode = 3;
// The codes the dump records for ends that are not exceptions of their own.
constexpr DWORD kFatalAppExit = 0x40000015; // STATUS_FATAL_APP_EXIT, what the runtime uses for abort
constexpr DWORD kInvalidRuntimeParameter = 0xC0000417; // STATUS_INVALID_CRUNTIME_PARAMETER
// The longest the crashing thread waits for the writer before it ends the
// process anyway: a writer that hangs must not keep a dead program alive.
constexpr DWORD kDumpWaitMs = 120000;

// The dump folder, UTF-16, with room for "\Dump-YYYYMMDD-HHMMSS.dmp".
wchar_t dumpDir[MAX_PATH] = L".";

// Set once at install, read by the crash path.
miniDumpWriteDumpFn writeDump = nullptr;
HANDLE dumpRequested = nullptr; // set by the crashing thread
HANDLE dumpWritten = nullptr; // set by the writer
HANDLE writerThread = nullptr;
// What the writer needs from the crashing thread; written before
// dumpRequested is set, read after.
DWORD crashThreadId = 0;
EXCEPTION_POINTERS *crashPointers = nullptr;
// 0 until a thread claims the dump.
volatile LONG dumpClaimed = 0;

void writeDumpFile(DWORD threadId, EXCEPTION_POINTERS *exception)
{
    if (!writeDump)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[32];
    wchar_t path[MAX_PATH + 32];
    if (!platform::formatDumpName(
            name, sizeof name, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond))
        return;
    size_t n = 0;
    for (; dumpDir[n] && n < MAX_PATH - 1; ++n)
        path[n] = dumpDir[n];
    path[n++] = L'\\';
    for (const char *c = name; *c; ++c)
        path[n++] = static_cast<wchar_t>(*c);
    path[n] = L'\0';
    // Only a new file: a link or any other reparse point planted at the
    // dump's name is opened as itself, so it exists and the dump is not
    // written, rather than written wherever it points.
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    MINIDUMP_EXCEPTION_INFORMATION info;
    info.ThreadId = threadId;
    info.ExceptionPointers = exception;
    info.ClientPointers = FALSE;
    writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs,
        exception ? &info : nullptr, nullptr, nullptr);
    CloseHandle(file);
}

DWORD WINAPI dumpWriter(void *)
{
    WaitForSingleObject(dumpRequested, INFINITE);
    writeDumpFile(crashThreadId, crashPointers);
    SetEvent(dumpWritten);
    return 0;
}

// The one dump of the process. The first thread to get here has it written
// and returns when it is on disk; any later one waits for the process to end.
void dumpOnce(EXCEPTION_POINTERS *exception)
{
    if (InterlockedCompareExchange(&dumpClaimed, 1, 0) != 0) {
        for (;;)
            Sleep(INFINITE);
    }
    crashThreadId = GetCurrentThreadId();
    crashPointers = exception;
    if (writerThread && dumpRequested && dumpWritten) {
        SetEvent(dumpRequested);
        WaitForSingleObject(dumpWritten, kDumpWaitMs);
    } else {
        // No writer could be started: this thread's own stack has to do.
        writeDumpFile(crashThreadId, crashPointers);
    }
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS *exception)
{
    // A debugger gets the exception itself.
    if (IsDebuggerPresent())
        return EXCEPTION_CONTINUE_SEARCH;
    dumpOnce(exception);
    // The process ends here; the faulting code is never resumed.
    return EXCEPTION_EXECUTE_HANDLER;
}

// A fatal end that is not an exception: the dump gets this thread's own
// context under `code`, then the process ends as abort() would.
[[noreturn]] void dumpAndEnd(DWORD code)
{
    if (!IsDebuggerPresent()) {
        CONTEXT context = {};
        RtlCaptureContext(&context);
        EXCEPTION_RECORD record = {};
        record.ExceptionCode = code;
        record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
#if defined(_M_X64) || defined(__x86_64__)
        record.ExceptionAddress = reinterpret_cast<void *>(context.Rip);
#endif
        EXCEPTION_POINTERS pointers = { &record, &context };
        dumpOnce(&pointers);
    }
    TerminateProcess(GetCurrentProcess(), kFatalExitCode);
    for (;;)
        Sleep(INFINITE);
}

void onAbortSignal(int)
{
    dumpAndEnd(kFatalAppExit);
}

[[noreturn]] void onTerminate()
{
    dumpAndEnd(kFatalAppExit);
}

void onPureCall()
{
    dumpAndEnd(kFatalAppExit);
}

void onInvalidParameter(const wchar_t *, const wchar_t *, const wchar_t *, unsigned int, uintptr_t)
{
    dumpAndEnd(kInvalidRuntimeParameter);
}

// abort() would otherwise show its message and ask to report the fault
// before SIGABRT comes to us. The old system runtime lacks the switch, so it
// is looked up in whichever runtime the program uses.
void quietAbort()
{
    using setAbortBehaviorFn = unsigned int(__cdecl *)(unsigned int, unsigned int);
    for (const wchar_t *runtime : { L"ucrtbase.dll", L"msvcrt.dll" }) {
        HMODULE module = GetModuleHandleW(runtime);
        auto set = module ? reinterpret_cast<setAbortBehaviorFn>(
                       reinterpret_cast<void (*)()>(GetProcAddress(module, "_set_abort_behavior")))
                          : nullptr;
        if (set)
            set(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
    }
}

} // namespace

void platformInstallCrashHandler()
{
    if (!writeDump) {
        HMODULE dbgHelp = platform::win::loadSystemLibrary(L"dbghelp.dll");
        if (dbgHelp)
            writeDump = reinterpret_cast<miniDumpWriteDumpFn>(
                reinterpret_cast<void (*)()>(GetProcAddress(dbgHelp, "MiniDumpWriteDump")));
        // Kept loaded: the crash path must not load anything.
    }
    if (!writerThread) {
        dumpRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        dumpWritten = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (dumpRequested && dumpWritten)
            writerThread = CreateThread(nullptr, 0, dumpWriter, nullptr, 0, nullptr);
    }
    SetUnhandledExceptionFilter(onUnhandledException);
    quietAbort();
    signal(SIGABRT, onAbortSignal);
    std::set_terminate(onTerminate);
    _set_purecall_handler(onPureCall);
    _set_invalid_parameter_handler(onInvalidParameter);
}

void platformSetDumpDir(const char *dir)
{
    if (!dir || !*dir)
        return;
    // UTF-8 in, UTF-16 kept; a folder too long for a dump path keeps the last one.
    wchar_t wide[MAX_PATH];
    const int length = MultiByteToWideChar(CP_UTF8, 0, dir, -1, wide, MAX_PATH);
    if (length <= 1)
        return;
    size_t n = static_cast<size_t>(length - 1);
    while (n > 0 && (wide[n - 1] == L'/' || wide[n - 1] == L'\\'))
        --n;
    for (size_t i = 0; i < n; ++i)
        dumpDir[i] = wide[i] == L'/' ? L'\\' : wide[i];
    dumpDir[n] = L'\0';
}
