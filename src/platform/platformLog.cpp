/*
 * Formats log lines and passes them, and notices, to replaceable sinks. Without a sink, a log line
 * goes to standard output and a notice goes to the log as its text, without the title. Sinks are
 * copied under one shared lock and called after it is released, so a call under way may still
 * reach a sink that was just replaced.
 */
#include "platform/platformLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::mutex sinkLock; // guards both sinks
logSink currentLog;
noticeSink currentNotice;

} // namespace

void setLogSink(logSink sink)
{
    std::lock_guard<std::mutex> guard(sinkLock);
    currentLog = std::move(sink);
}

void setNoticeSink(noticeSink sink)
{
    std::lock_guard<std::mutex> guard(sinkLock);
    currentNotice = std::move(sink);
}

void platformLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Measuring uses up its argument list, so it gets a copy and args stays fresh for the second
    // pass.
    va_list measure;
    va_copy(measure, args);
    const int needed = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string line;
    if (needed > 0) {
        // The extra byte holds the terminating zero, which is not copied into the line.
        std::vector<char> text(static_cast<size_t>(needed) + 1);
        vsnprintf(text.data(), text.size(), format, args);
        line.assign(text.data(), static_cast<size_t>(needed));
    }
    va_end(args);

    logSink sink;
    {
        std::lock_guard<std::mutex> guard(sinkLock);
        sink = currentLog;
    }
    // The sink runs outside the lock: it may take its own.
    if (sink) {
        sink(line);
    } else {
        fprintf(stdout, "%s\n", line.c_str());
        fflush(stdout);
    }
}

void platformNotice(const std::string &title, const std::string &text)
{
    noticeSink sink;
    {
        std::lock_guard<std::mutex> guard(sinkLock);
        sink = currentNotice;
    }
    if (sink)
        sink(title, text);
    else
        platformLog("%s", text.c_str());
}

} // namespace platform
