/*
 * Converts text between UTF-8, UTF-16 and numbered code pages, and asks Windows for error
 * messages, the System32 folder, the OEM code page and system DLLs. UTF-16 is the hub:
 * decodeCodePage turns bytes into wide text and hands it to wideToUtf8, and errorText passes the
 * system's message through the same call. loadSystemLibrary falls back on systemDirectory for its
 * second attempt. A failed conversion gives an empty string, so a caller cannot tell it from empty
 * input.
 */
#include "platform/programRunner.h"
#include "platform/win/winSupport.h"

#include <cstdio>
#include <cwchar>

namespace platform {
namespace win {

std::wstring utf8ToWide(const std::string &text)
{
    // The converter rejects a length of 0 as an invalid parameter, so empty text is answered here.
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    // The call without a buffer only counts the UTF-16 units; the second call fills a string of
    // exactly that size. With an explicit byte count no terminator is added and embedded zeros
    // survive.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
    return wide;
}

std::string wideToUtf8(const wchar_t *text, size_t length)
{
    if (!text || length == 0)
        return std::string();
    const int size = static_cast<int>(length);
    // For CP_UTF8 the last two arguments must be null or the call fails. One unit can need three
    // bytes: U+20AC gives 3.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, size, &narrow[0], bytes, nullptr, nullptr);
    return narrow;
}

std::string errorText(DWORD code)
{
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer, hence the cast,
    // and the memory must go back through LocalFree. IGNORE_INSERTS leaves placeholders such as %1
    // alone, as no values are supplied for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::string text;
    if (length && buffer) {
        text = wideToUtf8(buffer, length);
        LocalFree(buffer);
    }
    // Strips the ending so that the number can follow: "Access is denied.\r\n" for code 5 becomes
    // "Access is denied (error 5)".
    while (!text.empty()
        && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    char number[32];
    snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return text.empty() ? std::string(number) : text + " (" + number + ")";
}

std::wstring systemDirectory()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the result is the size needed, not a length written, so folder
    // must not be read.
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    std::wstring path(folder, length);
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

UINT systemOemCodePage()
{
    const UINT process = GetOEMCP();
    if (process != CP_UTF8)
        return process;
    wchar_t text[16] = {};
    // One element is held back, so the zeroed last one still ends the text for wcstoul.
    DWORD bytes = sizeof text - sizeof text[0];
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", L"OEMCP",
            RRF_RT_REG_SZ, nullptr, text, &bytes)
        == ERROR_SUCCESS) {
        const unsigned long page = wcstoul(text, nullptr, 10);
        // Text without leading digits parses as 0 and is refused here, which leaves the process's
        // own page as the answer.
        if (page > 0 && page < 65536 && IsValidCodePage(static_cast<UINT>(page)))
            return static_cast<UINT>(page);
    }
    return process;
}

HMODULE loadSystemLibrary(const wchar_t *name)
{
    // The search flag needs an update on Windows 7 and older systems; the
    // full path works everywhere.
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module)
        return module;
    const std::wstring folder = systemDirectory();
    if (folder.empty())
        return nullptr;
    // With a full path, this flag makes the DLL's own dependencies resolve from its folder first.
    const std::wstring path = folder + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace win

std::string decodeCodePage(const std::string &bytes, uint32_t codePage)
{
    if (bytes.empty())
        return std::string();
    if (codePage == kUtf8CodePage) {
        // Still passed through the converter, so that invalid bytes become
        // U+FFFD as for every other code page.
        const std::wstring wide = win::utf8ToWide(bytes);
        return win::wideToUtf8(wide);
    }
    const int size = static_cast<int>(bytes.size());
    // Flags stay 0 because some code pages refuse any other value. In code page 850 the byte 0x82
    // becomes U+00E9, which leaves as the two UTF-8 bytes C3 A9.
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return std::string();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, &wide[0], length);
    return win::wideToUtf8(wide);
}

} // namespace platform
