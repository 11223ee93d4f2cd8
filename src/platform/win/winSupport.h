#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

// Owners of Win32 handles and COM references, and the text conversions the
// Windows backends share. Every handle has exactly one owner, so no early
// return leaks one.

namespace platform {
namespace win {

// A kernel handle closed with CloseHandle. Both null and
// INVALID_HANDLE_VALUE count as empty.
class handle
{
public:
    handle() = default;
    explicit handle(HANDLE h)
        : m_h(h)
    {
    }
    ~handle() { reset(); }
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;
    handle(handle &&other) noexcept
        : m_h(other.release())
    {
    }
    handle &operator=(handle &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    HANDLE get() const { return m_h; }
    HANDLE *receive()
    {
        reset();
        return &m_h;
    }
    explicit operator bool() const { return m_h && m_h != INVALID_HANDLE_VALUE; }
    HANDLE release()
    {
        HANDLE h = m_h;
        m_h = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr)
    {
        if (m_h && m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
        m_h = h;
    }

private:
    HANDLE m_h = nullptr;
};

// A COM reference released on destruction.
template <class T> class comPtr
{
public:
    comPtr() = default;
    ~comPtr() { reset(); }
    comPtr(const comPtr &) = delete;
    comPtr &operator=(const comPtr &) = delete;
    comPtr(comPtr &&other) noexcept
        : m_p(other.m_p)
    {
        other.m_p = nullptr;
    }
    comPtr &operator=(comPtr &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out-parameters: releases what is held first.
    T **receive()
    {
        reset();
        return &m_p;
    }
    void **receiveVoid() { return reinterpret_cast<void **>(receive()); }
    void reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }

private:
    T *m_p = nullptr;
};

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD, never an error.
std::wstring utf8ToWide(const std::string &text);
std::string wideToUtf8(const wchar_t *text, size_t length);
inline std::string wideToUtf8(const std::wstring &text)
{
    return wideToUtf8(text.data(), text.size());
}

// The system's message for a Win32 error code, UTF-8, without the line end.
std::string errorText(DWORD code);

// The System32 folder (GetSystemDirectoryW), without a trailing backslash;
// empty if the system does not say.
std::wstring systemDirectory();

// The OEM code page of the system, which console programs write. A program
// whose manifest asks for UTF-8 as its code page gets 65001 from GetOEMCP()
// while the console programs it starts still write the system's: then the
// system's setting is read.
UINT systemOemCodePage();

// `name` (e.g. L"dbghelp.dll") loaded from the System32 folder only, never
// from the program's folder or the current one. Null when it is not there.
HMODULE loadSystemLibrary(const wchar_t *name);

} // namespace win
} // namespace platform
