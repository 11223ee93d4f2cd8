#pragma once

#include <QIODevice>
#include <QString>
#include <sys/types.h>

class QByteArray;
class QFile;

// Files the client writes in its own folder (the log, the last frame, the
// local copy of a recording, the user's settings) are opened so that nothing
// planted in their place is ever written through. A symbolic link, a second
// name of another file (a hard link) or anything that is not a plain file is
// removed (what it pointed to, or the file's other name, stays untouched) and
// a new file is created where it was. The name is checked on the open file,
// before anything is truncated or written. Only the last element of the path
// is checked; the folders are the client's own.

// What stood at the name and was replaced by a new file.
enum class ownFileReplaced
{
    nothing,
    symbolicLink,
    hardLink, // a plain file with another name as well
    notPlainFile, // a pipe, a device, a socket
};
// "a symbolic link", "a hard link to a file with another name", ...
const char *ownFileReplacedText(ownFileReplaced what);

// open(2) with `flags` and `mode`, refusing to write through anything planted
// as above; *replaced (if given) says what was replaced. The descriptor is
// close-on-exec; -1 with errno set on failure. Does not log, so that the log
// itself can use it.
int openOwnFileFd(const char *path, int flags, mode_t mode, ownFileReplaced *replaced = nullptr);

// The same for a QFile whose file name is set: `mode` as for QFile::open
// (ReadOnly, WriteOnly, ReadWrite, with Truncate, Append, Unbuffered). A
// replaced name and a failure are written to the log. The QFile owns the
// descriptor.
bool openOwnFile(QFile &file, QIODevice::OpenMode mode);

// Writes `bytes` to a new file in the folder of `path` (created
// exclusively, mode 0644, on the disk before it takes the name) and renames
// it over `path`: a reader sees the old file or the whole new one, never part
// of one, and a link planted at `path` is replaced, not written through.
// False, with the system's reason in `error`, when it could not.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error);

// Opens `path` (links followed: it may be anywhere) for reading only when it
// is a plain file, checked on the open descriptor: a pipe, a device or a
// folder is refused at once instead of being read for ever or hanging the
// open. False, with `error` (the system's reason or "not a regular file"),
// when it cannot. The QFile's file name is set and it owns the descriptor.
bool openRegularFileForReading(QFile &file, const QString &path, QString *error);
