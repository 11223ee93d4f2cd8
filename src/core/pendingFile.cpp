/*
 * Writes a new file under a temporary name and gives it its final name by a rename. The calls go
 * create, writeAll as often as needed, finish, then place. The destructor closes a descriptor
 * still open and removes a file that place did not move.
 */
#include "core/pendingFile.h"

#include "platform/fileAccess.h"

#include <cerrno>

pendingFile::~pendingFile()
{
    if (m_fd >= 0)
        platform::closeFd(m_fd);
    if (!m_path.empty() && !m_placed)
        platform::removeFile(m_path);
}

bool pendingFile::create(const QString &pathPrefix)
{
    std::string name = (pathPrefix + QStringLiteral("XXXXXX")).toUtf8().toStdString();
    m_fd = platform::createUniqueFileFd(name);
    if (m_fd < 0)
        return false;
    m_path = name;
    return true;
}

bool pendingFile::writeAll(const void *data, int64_t bytes)
{
    const char *at = static_cast<const char *>(data);
    while (bytes > 0) {
        const int64_t n = platform::writeFd(m_fd, at, static_cast<size_t>(bytes));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // A write that takes nothing is no error to the system and would repeat without end,
            // so it gets a reason here.
            errno = ENOSPC;
            return false;
        }
        at += n;
        bytes -= n;
    }
    return true;
}

bool pendingFile::finish()
{
    bool ok = platform::publishFileFd(m_fd);
    // closeFd may change errno, so the reason of a failed publish is kept across it.
    int saved = errno;
    if (platform::closeFd(m_fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    m_fd = -1;
    errno = saved;
    return ok;
}

bool pendingFile::place(const QString &target, bool replace)
{
    m_placed = platform::renameFile(m_path, target.toUtf8().toStdString(), replace);
    return m_placed;
}
