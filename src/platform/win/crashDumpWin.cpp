// The Windows crash dump: an unhandled-exception filter that writes a
// minidump with the modules' data sections into the dump folder. Everything
// the filter needs is prepared before the crash, so it allocates nothing.
#include "platform/crashDump.h"
#include "platform/dumpName.h"
#include "platform/win/winSupport.h"

#include <dbghelp.h>

namespace {

// The dump folder, UTF-16, with room for "\Dump-YYYYMMDD-HHMMSS.dmp".
wchar_t dumpDir[MAX_PATH] = L".";

using miniDumpWriteDumpFn = BOOL(WINAPI *)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
    PMINIDUMP_EXCEPTION_INFORMATION, PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

LONG WINAPI writeMiniDump(EXCEPTION_POINTERS *exception)
{
    // A debugger gets the exception itself.
    if (IsDebuggerPresent())
        return EXCEPTION_CONTINUE_SEARCH;

    HMODULE dbgHelp = LoadLibraryW(L"DbgHelp.dll");
    if (dbgHelp) {
        auto writeDump = reinterpret_cast<miniDumpWriteDumpFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(dbgHelp, "MiniDumpWriteDump")));
        SYSTEMTIME now;
        GetLocalTime(&now);
        char name[32];
        wchar_t path[MAX_PATH + 32];
        if (writeDump
            && platform::formatDumpName(
                name, sizeof name, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond)) {
            size_t n = 0;
            for (; dumpDir[n] && n < MAX_PATH - 1; ++n)
                path[n] = dumpDir[n];
            path[n++] = L'\\';
            for (const char *c = name; *c; ++c)
                path[n++] = static_cast<wchar_t>(*c);
            path[n] = L'\0';
            // Only a new file: a link or any other reparse point planted at
            // the dump's name is opened as itself, so it exists and the dump
            // is not written, rather than written wherever it points.
            HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                MINIDUMP_EXCEPTION_INFORMATION info;
                info.ThreadId = GetCurrentThreadId();
                info.ExceptionPointers = exception;
                info.ClientPointers = FALSE;
                writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs,
                    exception ? &info : nullptr, nullptr, nullptr);
                CloseHandle(file);
            }
        }
        FreeLibrary(dbgHelp);
    }
    // The process ends here; the faulting code is never resumed.
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void platformInstallCrashHandler()
{
    SetUnhandledExceptionFilter(writeMiniDump);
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
