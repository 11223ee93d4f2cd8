// The client's files on Windows: CreateFileW on wide paths, the name
// checked on the open handle (FILE_FLAG_OPEN_REPARSE_POINT opens a link
// itself, so it is seen and never followed), then handed to the C runtime
// as a binary descriptor. Handles are never inheritable. Win32 errors are
// mapped to errno, which the callers report.
#include "platform/fileAccess.h"
#include "platform/win/winSupport.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <random>

namespace platform {

namespace {

void setErrnoFromWin32(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        errno = EACCES;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        errno = ENAMETOOLONG;
        break;
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
        errno = EINVAL;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        errno = ENOMEM;
        break;
    case ERROR_DIR_NOT_EMPTY:
        errno = ENOTEMPTY;
        break;
    default:
        errno = EIO;
        break;
    }
}

int failWithLastError()
{
    setErrnoFromWin32(GetLastError());
    return -1;
}

// Gives `h` to the C runtime. On failure the handle is closed.
int toDescriptor(HANDLE h, int flags)
{
    int crtFlags = _O_BINARY | _O_NOINHERIT;
    if ((flags & fileReadWrite) == fileReadOnly)
        crtFlags |= _O_RDONLY;
    if (flags & fileAppend)
        crtFlags |= _O_APPEND;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crtFlags);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

DWORD accessOf(int flags)
{
    switch (flags & fileReadWrite) {
    case fileReadWrite:
        return GENERIC_READ | GENERIC_WRITE;
    case fileWriteOnly:
        return GENERIC_WRITE;
    default:
        return GENERIC_READ;
    }
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What stands at an open handle, judged as openOwnFileFd does.
ownFileReplaced judge(HANDLE h)
{
    if (GetFileType(h) != FILE_TYPE_DISK)
        return ownFileReplaced::notPlainFile;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return ownFileReplaced::notPlainFile;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return ownFileReplaced::symbolicLink;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return ownFileReplaced::notPlainFile;
    if (info.nNumberOfLinks > 1)
        return ownFileReplaced::hardLink;
    return ownFileReplaced::nothing;
}

} // namespace

int openOwnFileFd(const std::string &path, int flags, ownFileReplaced *replaced)
{
    if (replaced)
        *replaced = ownFileReplaced::nothing;
    const std::wstring wide = win::utf8ToWide(path);
    const DWORD access = accessOf(flags);
    // Truncation waits until the file is known to be our own.
    win::handle h(CreateFileW(wide.c_str(), access, kShareAll, nullptr,
        (flags & fileCreate) ? OPEN_ALWAYS : OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        const DWORD code = GetLastError();
        // A folder (or a link to one) cannot be opened as a file.
        if (code != ERROR_ACCESS_DENIED) {
            setErrnoFromWin32(code);
            return -1;
        }
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES
            || !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
            setErrnoFromWin32(code);
            return -1;
        }
        // A folder stays; a link to one is removed below.
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            errno = EISDIR;
            return -1;
        }
        if (!RemoveDirectoryW(wide.c_str()))
            return failWithLastError();
        if (replaced)
            *replaced = ownFileReplaced::symbolicLink;
    } else {
        const ownFileReplaced what = judge(h.get());
        if (what == ownFileReplaced::nothing) {
            if (flags & fileTruncate) {
                LARGE_INTEGER zero {};
                if (!SetFilePointerEx(h.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h.get()))
                    return failWithLastError();
            }
            return toDescriptor(h.release(), flags);
        }
        h.reset();
        // Removing the name leaves what it led to as it was.
        if (!DeleteFileW(wide.c_str()))
            return failWithLastError();
        if (replaced)
            *replaced = what;
    }
    // CREATE_NEW: anything planted again meanwhile makes the open fail
    // instead of being written through.
    win::handle created(
        CreateFileW(wide.c_str(), access, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!created)
        return failWithLastError();
    return toDescriptor(created.release(), flags);
}

int openPlainFileForReading(const std::string &path, bool *notPlainFile)
{
    if (notPlainFile)
        *notPlainFile = false;
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is told
    // apart from a missing file.
    win::handle h(CreateFileW(win::utf8ToWide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h)
        return failWithLastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (notPlainFile)
            *notPlainFile = true;
        errno = 0;
        return -1;
    }
    return toDescriptor(h.release(), fileReadOnly);
}

int createUniqueFileFd(std::string &pathTemplate)
{
    const size_t length = pathTemplate.size();
    if (length < 6 || pathTemplate.compare(length - 6, 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<size_t> letter(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = pathTemplate;
        for (size_t i = length - 6; i < length; ++i)
            name[i] = letters[letter(pick)];
        win::handle h(CreateFileW(win::utf8ToWide(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h) {
            pathTemplate = name;
            return toDescriptor(h.release(), fileReadWrite);
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return failWithLastError();
    }
    errno = EEXIST;
    return -1;
}

bool publishFileFd(int fd)
{
    // Files inherit their folder's permissions here: only the flush remains.
    return syncFd(fd);
}

bool syncFd(int fd)
{
    return _commit(fd) == 0;
}

bool renameFile(const std::string &from, const std::string &to, bool replace)
{
    const DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(win::utf8ToWide(from).c_str(), win::utf8ToWide(to).c_str(), how))
        return true;
    failWithLastError();
    return false;
}

bool removeFile(const std::string &path)
{
    if (DeleteFileW(win::utf8ToWide(path).c_str()))
        return true;
    failWithLastError();
    return false;
}

bool identifyFile(const std::string &path, bool followLinks, fileIdentity *identity)
{
    // No access is asked: the attributes can be read even from a file that
    // another program holds open exclusively.
    win::handle h(CreateFileW(win::utf8ToWide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || !GetFileInformationByHandle(h.get(), &info)) {
        failWithLastError();
        return false;
    }
    identity->device = info.dwVolumeSerialNumber;
    identity->node = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

int64_t writeFd(int fd, const void *data, size_t bytes)
{
    // The C runtime writes at most INT_MAX bytes at a time.
    const unsigned int chunk = bytes > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(bytes);
    return _write(fd, data, chunk);
}

int64_t seekFd(int fd, int64_t offset, int whence)
{
    return _lseeki64(fd, offset, whence);
}

int64_t fileSizeFd(int fd)
{
    return _filelengthi64(fd);
}

int closeFd(int fd)
{
    return _close(fd);
}

void writeStandardOutput(const char *data, size_t bytes)
{
    fflush(stdout);
    // A program of the windows subsystem started without a console has no
    // standard output: the bytes are dropped.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE)
        return;
    while (bytes > 0) {
        DWORD written = 0;
        const DWORD chunk = bytes > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes);
        if (!WriteFile(out, data, chunk, &written, nullptr) || written == 0)
            return;
        data += written;
        bytes -= written;
    }
}

std::tm localCalendarTime(std::time_t when)
{
    std::tm local {};
    localtime_s(&local, &when);
    return local;
}

} // namespace platform
