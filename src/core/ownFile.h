#pragma once

#include <QIODevice>
#include <sys/types.h>

class QFile;

// Files the client writes in its own folder (the log, the last frame, the
// local copy of a recording) are opened so that a symbolic link planted in
// their place is never written through: the link itself is removed (what it
// points to stays untouched) and a new file is created where it was. Only
// the last element of the path is checked; the folders are the client's own.

// open(2) with `flags` and `mode`, refusing to follow a link as above. When a
// link was removed, *linkReplaced (if given) is set to true. The descriptor
// is close-on-exec; -1 with errno set on failure. Does not log, so that the
// log itself can use it.
int openOwnFileFd(const char *path, int flags, mode_t mode, bool *linkReplaced = nullptr);

// The same for a QFile whose file name is set: `mode` as for QFile::open
// (WriteOnly, ReadWrite, with Truncate, Append, Unbuffered). A removed link
// and a failure are written to the log. The QFile owns the descriptor.
bool openOwnFile(QFile &file, QIODevice::OpenMode mode);
