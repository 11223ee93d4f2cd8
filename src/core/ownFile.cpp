#include "core/ownFile.h"

#include "core/log.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int openOwnFileFd(const char *path, int flags, mode_t mode, bool *linkReplaced)
{
    if (linkReplaced)
        *linkReplaced = false;
    const int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    // With O_NOFOLLOW, ELOOP means the last element is a symbolic link.
    if (fd >= 0 || errno != ELOOP)
        return fd;
    if (::unlink(path) != 0)
        return -1;
    if (linkReplaced)
        *linkReplaced = true;
    // O_EXCL: a link planted again between the unlink and here makes the
    // open fail instead of being followed.
    return ::open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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

    bool replaced = false;
    const int fd = openOwnFileFd(path.constData(), flags, 0644, &replaced);
    if (replaced)
        writeLog(
            "qxdbg %s was a symbolic link: the link was removed and a new file created", path.constData());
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
