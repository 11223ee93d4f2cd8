#include "core/ownFile.h"

#include "core/log.h"
#include "core/pendingFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

bool openOwnFile(QFile &file, QIODevice::OpenMode mode)
{
    const QByteArray path = file.fileName().toUtf8();
    int flags = 0;
    if (mode & QIODevice::ReadOnly)
        flags = (mode & QIODevice::WriteOnly) ? platform::fileReadWrite : platform::fileReadOnly;
    else
        flags = platform::fileWriteOnly;
    if (mode & QIODevice::WriteOnly) {
        flags |= platform::fileCreate;
        if (mode & QIODevice::Append)
            flags |= platform::fileAppend;
        // As QFile does: write-only without Append starts the file anew.
        if ((mode & QIODevice::Truncate) || !(mode & (QIODevice::ReadOnly | QIODevice::Append)))
            flags |= platform::fileTruncate;
    }

    ownFileReplaced replaced = ownFileReplaced::nothing;
    const int fd = platform::openOwnFileFd(path.toStdString(), flags, &replaced);
    if (replaced != ownFileReplaced::nothing)
        writeLog("qxdbg %s was %s: that name was removed and a new file created", path.constData(),
            ownFileReplacedText(replaced));
    if (fd < 0) {
        writeLog("qxdbg cannot open %s: %s", path.constData(), strerror(errno));
        return false;
    }
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        platform::closeFd(fd);
        return false;
    }
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    // A new file of our own beside the name, on the disk before it takes the
    // name: rename replaces a link itself instead of following it. Written
    // on the descriptor itself, so that a short write (a full disk) fails
    // with the system's reason, where QFile would give none.
    const QFileInfo target(path);
    pendingFile temp;
    if (!temp.create(target.absolutePath() + "/." + target.fileName() + ".")
        || !temp.writeAll(bytes.constData(), bytes.size()) || !temp.finish()
        || !temp.place(target.absoluteFilePath(), true)) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    return true;
}

bool openRegularFileForReading(QFile &file, const QString &path, QString *error)
{
    bool notPlainFile = false;
    const int fd = platform::openPlainFileForReading(path.toUtf8().toStdString(), &notPlainFile);
    QString reason;
    if (notPlainFile)
        reason = QStringLiteral("not a regular file");
    else if (fd < 0)
        reason = QString::fromLocal8Bit(strerror(errno));
    if (reason.isEmpty()) {
        file.setFileName(path);
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return true;
        reason = file.errorString();
        platform::closeFd(fd);
    }
    if (error)
        *error = reason;
    return false;
}
