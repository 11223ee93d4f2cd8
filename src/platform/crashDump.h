#pragma once

// Crash dump seam. On Windows an unhandled-exception filter writes a
// minidump; on Linux a fatal-signal handler writes a text dump (signal,
// fault address, backtrace, memory map). Both name the file
// "Dump-YYYYMMDD-HHMMSS.dmp" in the folder given to platformSetDumpDir and
// write nothing while a debugger is attached.

void platformInstallCrashHandler();
// Copies the folder into a static buffer so the handler needs no allocation.
void platformSetDumpDir(const char *dir);
