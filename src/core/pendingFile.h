#pragma once

#include <QString>
#include <cstdint>
#include <string>

// A new file written beside the name it is meant for and put in place by a
// rename at the end, so that a crash leaves the old file or the new one,
// never half of one. Created exclusively (nothing planted at its name is
// written through) and removed unless it was put in place.
//
// Thread contract: one thread at a time; methods that fail leave errno set.
class pendingFile
{
public:
    pendingFile() = default;
    ~pendingFile();
    pendingFile(const pendingFile &) = delete;
    pendingFile &operator=(const pendingFile &) = delete;

    // A new file whose name is `pathPrefix` and six characters of its own.
    bool create(const QString &pathPrefix);
    int fd() const { return m_fd; }

    // All of `bytes`, or false.
    bool writeAll(const void *data, int64_t bytes);

    // Readable like the client's other files, on the disk, and closed.
    bool finish();

    // Renames the finished file to `target`. Without `replace` a file that
    // appeared at `target` meanwhile is kept and the call fails with EEXIST.
    bool place(const QString &target, bool replace);

private:
    int m_fd = -1;
    std::string m_path;
    bool m_placed = false;
};
