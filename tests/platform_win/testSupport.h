#pragma once

#include "platform/win/winSupport.h"

#include <cstdio>
#include <string>

// Paths the tests share: the helper program beside the test, and a fresh
// scratch folder.
namespace winTest {

inline std::wstring besideMe(const wchar_t *file)
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    const size_t slash = path.find_last_of(L"\\/");
    return path.substr(0, slash + 1) + file;
}

inline std::string childProgram()
{
    return platform::win::wideToUtf8(besideMe(L"winTestChild.exe"));
}

inline std::wstring scratchFolder(const wchar_t *name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

inline DWORD readPid(const std::wstring &file)
{
    FILE *f = _wfopen(file.c_str(), L"r");
    unsigned long pid = 0;
    if (f) {
        if (fscanf(f, "%lu", &pid) != 1)
            pid = 0;
        fclose(f);
    }
    return static_cast<DWORD>(pid);
}

// True when the process has ended (or never existed) within waitMs.
inline bool processGone(DWORD pid, DWORD waitMs)
{
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return true;
    const bool gone = WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

} // namespace winTest
