#pragma once

// Crash dump seam. On Windows an unhandled-exception filter writes a
// minidump; on Linux a fatal-signal handler writes a text dump (signal,
// fault address, backtrace, memory map). Both name the file
// "Dump-YYYYMMDD-HHMMSS.dmp" in the folder given to platformSetDumpDir and
// write nothing while a debugger is attached.

// Thread contract: both run on the main thread at start-up; the handler then
// runs on whichever thread crashed.

void platformInstallCrashHandler();
// Copies the folder (UTF-8) into a static buffer so the handler needs no
// allocation.
void platformSetDumpDir(const char *dir);
