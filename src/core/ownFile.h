#pragma once

#include <QIODevice>
#include <QString>

#include "platform/fileAccess.h"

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

using platform::ownFileReplaced;
using platform::ownFileReplacedText;

// platform::openOwnFileFd for a QFile whose file name is set: `mode` as for
// QFile::open (ReadOnly, WriteOnly, ReadWrite, with Truncate, Append,
// Unbuffered). A replaced name and a failure are written to the log. The
// QFile owns the descriptor.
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
