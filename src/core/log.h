#pragma once

#include <string>

// Appends "[YYYY-MM-DD hh:mm:ss]" + message + "\r\n" to <appDir>/log.txt and
// echoes the line (with "\n") to standard output. The message is formatted
// into 1,024 bytes; longer messages are cut. Each line is written with one
// write under a process-wide lock, so lines of several threads never mix.
// Thread-safe. When the file cannot be opened only standard output gets it.
void writeLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Trace line ("qxdbg ...\n") to standard output only. Thread-safe.
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The folder of the log file and crash dumps; set by dirMgr::init. Until then
// (or when empty) writeLog goes to standard output only.
void setLogDir(const std::string &dir);
std::string logDir();

// Installs the process-wide crash handler that writes
// "Dump-YYYYMMDD-HHMMSS.dmp" into the log folder. The first thing main does.
void installCrashHandler();
