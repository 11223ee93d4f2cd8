#pragma once

#include <string>
#include <vector>

// The command line of a Windows process, built from an argument list by the
// rules the C runtime and CommandLineToArgvW use to split it again, so that
// each argument arrives whole. Pure text work, tested on every system.

namespace platform {

// One argument, quoted only when it must be: empty, or containing a space,
// tab, newline, vertical tab or double quote. Backslashes double only before
// a quote (their own or the closing one).
std::string quoteWindowsArgument(const std::string &argument);

// The program name is split by simpler rules (no backslash escapes): it is
// quoted when it holds white space and cannot hold a double quote. False
// when the program name cannot be written (a quote, or empty).
bool windowsCommandLine(
    const std::string &program, const std::vector<std::string> &arguments, std::string &line);

// Programs that the system runs through its command interpreter (batch
// files), where the interpreter's own parsing would undo the quoting.
bool isBatchProgram(const std::string &program);

} // namespace platform
