// The client's files on Linux: open(2) with O_NOFOLLOW, the checks on the
// open descriptor, mkostemp and renameat2. File names are UTF-8 here, the
// locale's encoding.
#include "platform/fileAccess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes `fd` without losing the errno of the failure that made us give up.
int closeKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

bool clearNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int systemFlags(int flags)
{
    int out = 0;
    switch (flags & fileReadWrite) {
    case fileReadWrite:
        out = O_RDWR;
        break;
    case fileWriteOnly:
        out = O_WRONLY;
        break;
    default:
        out = O_RDONLY;
        break;
    }
    if (flags & fileCreate)
        out |= O_CREAT;
    if (flags & fileAppend)
        out |= O_APPEND;
    return out;
}

} // namespace

int openOwnFileFd(const std::string &path, int flags, ownFileReplaced *replaced)
{
    if (replaced)
        *replaced = ownFileReplaced::nothing;
    // Truncation waits until the file is known to be our own: O_TRUNC would
    // empty a file reached through a second name before it could be checked.
    // O_NONBLOCK: a pipe planted at the name must not hold the open until a
    // reader or writer comes.
    const int openFlags = systemFlags(flags) | O_NOFOLLOW | O_CLOEXEC;
    const mode_t mode = 0644;
    ownFileReplaced what = ownFileReplaced::nothing;
    const int fd = ::open(path.c_str(), openFlags | O_NONBLOCK, mode);
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP means the last element is a symbolic link;
        // ENXIO is a pipe without a reader or a socket.
        if (errno == ELOOP)
            what = ownFileReplaced::symbolicLink;
        else if (errno == ENXIO)
            what = ownFileReplaced::notPlainFile;
        else
            return -1;
    } else {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return closeKeepingErrno(fd);
        if (!S_ISREG(st.st_mode))
            what = ownFileReplaced::notPlainFile;
        else if (st.st_nlink > 1)
            what = ownFileReplaced::hardLink;
        if (what == ownFileReplaced::nothing) {
            if (!clearNonBlocking(fd) || ((flags & fileTruncate) && ::ftruncate(fd, 0) != 0))
                return closeKeepingErrno(fd);
            return fd;
        }
        ::close(fd);
    }
    // Removing the name leaves what it led to as it was. A folder cannot be
    // removed this way, and the open then fails.
    if (::unlink(path.c_str()) != 0)
        return -1;
    if (replaced)
        *replaced = what;
    // O_EXCL: anything planted again between the unlink and here makes the
    // open fail instead of being written through.
    return ::open(path.c_str(), openFlags | O_CREAT | O_EXCL, mode);
}

int openPlainFileForReading(const std::string &path, bool *notPlainFile)
{
    if (notPlainFile)
        *notPlainFile = false;
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !clearNonBlocking(fd))
        return closeKeepingErrno(fd);
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (notPlainFile)
            *notPlainFile = true;
        errno = 0;
        return -1;
    }
    return fd;
}

int createUniqueFileFd(std::string &pathTemplate)
{
    return ::mkostemp(&pathTemplate[0], O_CLOEXEC);
}

bool publishFileFd(int fd)
{
    return ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
}

bool syncFd(int fd)
{
    return ::fsync(fd) == 0;
}

bool renameFile(const std::string &from, const std::string &to, bool replace)
{
    if (replace)
        return ::rename(from.c_str(), to.c_str()) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that rename: a new name never replaces one
    // either, and the old name is then removed.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

bool removeFile(const std::string &path)
{
    return ::unlink(path.c_str()) == 0;
}

bool identifyFile(const std::string &path, bool followLinks, fileIdentity *identity)
{
    struct stat st;
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return false;
    identity->device = static_cast<uint64_t>(st.st_dev);
    identity->node = static_cast<uint64_t>(st.st_ino);
    return true;
}

int64_t writeFd(int fd, const void *data, size_t bytes)
{
    return ::write(fd, data, bytes);
}

int64_t seekFd(int fd, int64_t offset, int whence)
{
    return ::lseek(fd, static_cast<off_t>(offset), whence);
}

int64_t fileSizeFd(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int closeFd(int fd)
{
    return ::close(fd);
}

void writeStandardOutput(const char *data, size_t bytes)
{
    fflush(stdout);
    while (bytes > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
}

std::tm localCalendarTime(std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    return local;
}

} // namespace platform
