#pragma once

#include <cstddef>

// The crash dump's file name, "Dump-YYYYMMDD-HHMMSS.dmp" from the local time.
// Async-signal-safe and allocation-free: the crash handlers call it while the
// process is falling over.

namespace platform {

// Writes the name into `buffer` (at least 25 bytes with its terminator);
// false when it does not fit.
bool formatDumpName(
    char *buffer, size_t size, int year, int month, int day, int hour, int minute, int second);

} // namespace platform
