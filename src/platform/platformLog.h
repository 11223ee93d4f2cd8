#pragma once

#include <functional>
#include <string>

// Where the platform layer reports what the log file must keep (capture
// failures, their result codes) and what the user must be told. The layer has
// no logger or dialog of its own: the application connects both at start-up
// (the log file, a message box); until then lines go to standard output and
// notices to the log.
//
// Thread contract: set the sinks once at start-up, before any backend runs;
// platformLog and platformNotice may then be called from any thread.

namespace platform {

using logSink = std::function<void(const std::string &line)>;
using noticeSink = std::function<void(const std::string &title, const std::string &text)>;

void setLogSink(logSink sink); // empty: standard output
void setNoticeSink(noticeSink sink); // empty: the text goes to the log

// printf-style; the line carries no line end.
void platformLog(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void platformNotice(const std::string &title, const std::string &text);

} // namespace platform
