#include "platform/threadTuning.h"

#include "winSupport.h"

#include <malloc.h>
#include <set>
#include <string>
#include <tlhelp32.h>

namespace platform {

namespace {

class winThread : public threadHandle
{
public:
    explicit winThread(HANDLE h)
        : m_handle(h)
    {
    }
    bool setPriority(threadPriority priority) override
    {
        if (!m_handle)
            return false;
        return SetThreadPriority(m_handle.get(),
                   priority == threadPriority::lowest ? THREAD_PRIORITY_LOWEST : THREAD_PRIORITY_NORMAL)
            != 0;
    }

private:
    win::handle m_handle;
};

std::set<DWORD> processThreads()
{
    std::set<DWORD> ids;
    win::handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return ids;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == self)
            ids.insert(entry.th32ThreadID);
    return ids;
}

} // namespace

std::unique_ptr<threadHandle> currentThread()
{
    HANDLE own = nullptr;
    // GetCurrentThread is a pseudo handle that means "the caller": a real
    // one is needed to reach this thread from another.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own,
        THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, 0);
    return std::make_unique<winThread>(own);
}

void nameCurrentThread(const char *name)
{
    // SetThreadDescription exists from Windows 10 1607; earlier systems
    // simply keep their threads unnamed.
    using setDescription = HRESULT(WINAPI *)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set = kernel ? reinterpret_cast<setDescription>(
                   reinterpret_cast<void *>(GetProcAddress(kernel, "SetThreadDescription")))
                      : nullptr;
    if (!set || !name)
        return;
    std::wstring wide;
    for (const char *p = name; *p; ++p)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    set(GetCurrentThread(), wide.c_str());
}

std::vector<std::unique_ptr<threadHandle>> threadsStartedDuring(const std::function<void()> &work)
{
    const std::set<DWORD> before = processThreads();
    if (work)
        work();
    std::vector<std::unique_ptr<threadHandle>> started;
    for (DWORD id : processThreads()) {
        if (before.count(id))
            continue;
        HANDLE h = OpenThread(THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, id);
        if (h)
            started.push_back(std::make_unique<winThread>(h));
    }
    return started;
}

void returnFreeMemory()
{
    _heapmin();
}

} // namespace platform
