/*
 * Formats messages and writes them to standard output and, once a folder is set, to log.txt in
 * that folder. One mutex guards the folder name and the output, so lines from several threads come
 * out whole. The file is opened and closed again for each line, so a new folder takes effect with
 * the next one.
 */
#include "core/log.h"

#include "core/ownFile.h"
#include "platform/crashDump.h"
#include "platform/fileAccess.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

// Built on first use, so code that logs while other globals are still being set up finds a ready
// mutex.
std::mutex &logMutex()
{
    static std::mutex m;
    return m;
}

// Callers must hold logMutex() for as long as they use the reference.
std::string &logDirRef()
{
    static std::string dir;
    return dir;
}

// Continues after a partial write and retries an interrupted one. Any other failure drops the rest
// silently, as there is nowhere left to report it.
void writeAll(int fd, const char *data, size_t len)
{
    while (len > 0) {
        const int64_t n = platform::writeFd(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        len -= static_cast<size_t>(n);
    }
}

} // namespace

void setLogDir(const std::string &dir)
{
    {
        std::lock_guard<std::mutex> lock(logMutex());
        logDirRef() = dir;
    }
    platformSetDumpDir(dir.c_str());
}

std::string logDir()
{
    std::lock_guard<std::mutex> lock(logMutex());
    return logDirRef();
}

void writeLog(const char *format, ...)
{
    char message[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(message, sizeof message, format, ap);
    va_end(ap);

    const time_t now = time(nullptr);
    const std::tm local = platform::localCalendarTime(now);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d]", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

    std::string line = stamp;
    line += message;

    // Held until the return, so file and standard output get lines in the same order. The mutex is
    // not recursive: calling writeLog from here on would deadlock, which is why the note below is
    // written directly.
    std::lock_guard<std::mutex> lock(logMutex());
    if (!logDirRef().empty()) {
        const std::string path = logDirRef() + "/log.txt";
        ownFileReplaced replaced = ownFileReplaced::nothing;
        const int fd = platform::openOwnFileFd(
            path, platform::fileWriteOnly | platform::fileAppend | platform::fileCreate, &replaced);
        if (replaced != ownFileReplaced::nothing) {
            // The new log says why it starts here, and so does standard output.
            const std::string note = std::string(stamp) + "qxdbg log.txt was " + ownFileReplacedText(replaced)
                + ": that name was removed and a new log started";
            if (fd >= 0)
                writeAll(fd, (note + "\r\n").data(), note.size() + 2);
            platform::writeStandardOutput((note + "\n").data(), note.size() + 1);
        }
        if (fd >= 0) {
            const std::string fileLine = line + "\r\n";
            writeAll(fd, fileLine.data(), fileLine.size());
            platform::closeFd(fd);
        }
    }
    const std::string outLine = line + "\n";
    platform::writeStandardOutput(outLine.data(), outLine.size());
}

void trace(const char *format, ...)
{
    char message[4096];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the length the whole text would have had, so a cut message must be
    // clamped: 5,000 becomes 4,095, the characters before the terminating zero.
    const size_t len = static_cast<size_t>(n) < sizeof message ? static_cast<size_t>(n) : sizeof message - 1;
    std::lock_guard<std::mutex> lock(logMutex());
    platform::writeStandardOutput(message, len);
}

void installCrashHandler()
{
    platformInstallCrashHandler();
}
