#include "core/ownFile.h"

#include "core/log.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

const char *ownFileReplacedText(ownFileReplaced what)
{
    switch (what) {
    case ownFileReplaced::symbolicLink:
        return "a symbolic link";
    case ownFileReplaced::hardLink:
        return "a hard link to a file with another name";
    case ownFileReplaced::notPlainFile:
        return "not a plain file";
    case ownFileReplaced::nothing:
        break;
    }
    return "the client's own file";
}

int openOwnFileFd(const char *path, int flags, mode_t mode, ownFileReplaced *replaced)
{
    if (replaced)
        *replaced = ownFileReplaced::nothing;
    // Truncation waits until the file is known to be our own: O_TRUNC would
    // empty a file reached through a second name before it could be checked.
    // O_NONBLOCK: a pipe planted at the name must not hold the open until a
    // reader or writer comes.
    const int openFlags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC;
    ownFileReplaced what = ownFileReplaced::nothing;
    const int fd = ::open(path, openFlags | O_NONBLOCK, mode);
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
            if (!clearNonBlocking(fd) || ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0))
                return closeKeepingErrno(fd);
            return fd;
        }
        ::close(fd);
    }
    // Removing the name leaves what it led to as it was. A folder cannot be
    // removed this way, and the open then fails.
    if (::unlink(path) != 0)
        return -1;
    if (replaced)
        *replaced = what;
    // O_EXCL: anything planted again between the unlink and here makes the
    // open fail instead of being written through.
    return ::open(path, openFlags | O_CREAT | O_EXCL, mode);
}

bool openOwnFile(QFile &file, QIODevice::OpenMode mode)
{
    const QByteArray path = QFile::encodeName(file.fileName());
    int flags = 0;
    if (mode & QIODevice::ReadOnly)
        flags = (mode & QIODevice::WriteOnly) ? O_RDWR : O_RDONLY;
    else
        flags = O_WRONLY;
    if (mode & QIODevice::WriteOnly) {
        flags |= O_CREAT;
        if (mode & QIODevice::Append)
            flags |= O_APPEND;
        // As QFile does: write-only without Append starts the file anew.
        if ((mode & QIODevice::Truncate) || !(mode & (QIODevice::ReadOnly | QIODevice::Append)))
            flags |= O_TRUNC;
    }

    ownFileReplaced replaced = ownFileReplaced::nothing;
    const int fd = openOwnFileFd(path.constData(), flags, 0644, &replaced);
    if (replaced != ownFileReplaced::nothing)
        writeLog("qxdbg %s was %s: that name was removed and a new file created", path.constData(),
            ownFileReplacedText(replaced));
    if (fd < 0) {
        writeLog("qxdbg cannot open %s: %s", path.constData(), strerror(errno));
        return false;
    }
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    auto systemFailure = [error] {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    };
    const QFileInfo target(path);
    QTemporaryFile temp(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
    temp.setAutoRemove(true);
    if (!temp.open()) {
        if (error)
            *error = temp.errorString();
        return false;
    }
    // Written on the descriptor itself: a short write (a full disk) then
    // fails with the system's reason, where QFile would give none.
    const int fd = temp.handle();
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemFailure();
        done += n;
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
        return systemFailure();
    temp.close();
    // rename replaces a link itself instead of following it.
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(temp.fileName().toStdWString()),
        std::filesystem::path(target.absoluteFilePath().toStdWString()), ec);
    if (ec) {
        if (error)
            *error = QString::fromLocal8Bit(ec.message().c_str());
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

bool openRegularFileForReading(QFile &file, const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    QString reason;
    if (fd < 0)
        reason = QString::fromLocal8Bit(strerror(errno));
    else if (::fstat(fd, &st) != 0 || !clearNonBlocking(fd))
        reason = QString::fromLocal8Bit(strerror(errno));
    else if (!S_ISREG(st.st_mode))
        reason = QStringLiteral("not a regular file");
    if (reason.isEmpty()) {
        file.setFileName(path);
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return true;
        reason = file.errorString();
    }
    if (fd >= 0)
        ::close(fd);
    if (error)
        *error = reason;
    return false;
}
