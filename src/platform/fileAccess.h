#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// The file operations the client needs below Qt: its own files opened so
// that nothing planted at their names is written through, new files created
// exclusively and put in place by a rename, and the calendar time of the
// log. Paths are UTF-8 on every system (wide paths on Windows, so no code
// page limits them). Descriptors are the C runtime's, in binary mode, and
// never inherited by programs the client starts. Failures set errno, so the
// caller reports strerror(errno).
//
// Thread contract: every function may run on any thread; a descriptor is
// used by one thread at a time.

namespace platform {

// What stood at the name and was replaced by a new file.
enum class ownFileReplaced
{
    nothing,
    symbolicLink, // or another reparse point on Windows
    hardLink, // a plain file with another name as well
    notPlainFile, // a pipe, a device, a socket, a folder link
};
// "a symbolic link", "a hard link to a file with another name", ...
const char *ownFileReplacedText(ownFileReplaced what);

// Flags of openOwnFileFd: one of the access modes, with any of the others.
enum fileOpenFlag : int
{
    fileReadOnly = 0x01,
    fileWriteOnly = 0x02,
    fileReadWrite = 0x03,
    fileCreate = 0x04,
    fileAppend = 0x08,
    fileTruncate = 0x10,
};

// Opens `path` refusing to write through a symbolic link, a second name of
// another file or anything that is not a plain file: such a name is removed
// (what it led to stays untouched) and a new file is created in its place,
// exclusively. The name is checked on the open file, before anything is
// truncated. Only the last element of the path is checked; the folders are
// the client's own. *replaced (if given) says what was replaced. -1 with
// errno on failure.
int openOwnFileFd(const std::string &path, int flags, ownFileReplaced *replaced = nullptr);

// Opens `path` (links followed) for reading only when it is a plain file,
// checked on the open file: a pipe, a device or a folder is refused at once
// (*notPlainFile set, errno 0) instead of being read for ever or hanging the
// open. -1 on failure.
int openPlainFileForReading(const std::string &path, bool *notPlainFile);

// Creates a new file from `pathTemplate`, whose name ends in "XXXXXX": the
// X's are replaced (the name is written back) until a name is free. Opened
// for reading and writing. -1 with errno on failure.
int createUniqueFileFd(std::string &pathTemplate);

// Makes a finished file readable by other users like the client's other
// files and waits until its data is on the disk. False with errno.
bool publishFileFd(int fd);

// Waits until what was written to `fd` (a descriptor of this interface or
// of a QFile) is on the disk. False with errno.
bool syncFd(int fd);

// Renames `from` to `to`. With `replace` an existing `to` is replaced
// (a link at `to` is replaced itself, never followed); without it an
// existing `to` makes the rename fail with EEXIST. False with errno.
bool renameFile(const std::string &from, const std::string &to, bool replace);

// Removes the name `path`. False with errno.
bool removeFile(const std::string &path);

// What identifies a file whatever its name: two names of one file, or a
// link and its target, give the same identity.
struct fileIdentity
{
    uint64_t device = 0;
    uint64_t node = 0;
    bool operator==(const fileIdentity &other) const { return device == other.device && node == other.node; }
};

// The identity of what is at `path`: a link itself unless `followLinks`.
// False with errno (ENOENT when nothing is there).
bool identifyFile(const std::string &path, bool followLinks, fileIdentity *identity);

// write(2), lseek(2), the file's size and close(2) on a descriptor
// of this interface. -1 with errno on failure.
int64_t writeFd(int fd, const void *data, size_t bytes);
int64_t seekFd(int fd, int64_t offset, int whence);
int64_t fileSizeFd(int fd);
int closeFd(int fd);

// Writes all of `bytes` to the process's standard output, unbuffered (a
// program without a console drops them).
void writeStandardOutput(const char *data, size_t bytes);

// The local calendar time of `when`.
std::tm localCalendarTime(std::time_t when);

} // namespace platform
