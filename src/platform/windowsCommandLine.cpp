/*
 * Joins a program name and its arguments into the single string a Windows process receives, and
 * recognises batch files by their extension. windowsCommandLine writes the program first, then
 * appends each argument after a space as quoteWindowsArgument returns it. It does not check for
 * batch files itself, so a caller that must keep them out has to ask isBatchProgram separately.
 */
#include "platform/windowsCommandLine.h"

#include <algorithm>
#include <cctype>

namespace platform {

std::string quoteWindowsArgument(const std::string &argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char ch : argument) {
        if (ch == '\\') {
            ++backslashes;
            continue;
        }
        if (ch == '"') {
            // Each backslash before a quote is doubled, and the quote escaped.
            quoted.append(backslashes * 2 + 1, '\\');
            quoted += '"';
        } else {
            quoted.append(backslashes, '\\');
            quoted += ch;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote would escape it.
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

bool windowsCommandLine(
    const std::string &program, const std::vector<std::string> &arguments, std::string &line)
{
    // On failure line is left as the caller passed it.
    if (program.empty() || program.find('"') != std::string::npos)
        return false;
    line = program.find_first_of(" \t") == std::string::npos ? program : "\"" + program + "\"";
    for (const std::string &argument : arguments) {
        line += ' ';
        line += quoteWindowsArgument(argument);
    }
    return true;
}

bool isBatchProgram(const std::string &program)
{
    std::string lower = program;
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Trailing dots and spaces are dropped by the system when it opens a file.
    while (!lower.empty() && (lower.back() == '.' || lower.back() == ' '))
        lower.pop_back();
    auto endsWith = [&lower](const char *suffix) {
        const std::string s(suffix);
        // The size test must come first: for a name shorter than the suffix the subtraction would
        // wrap around.
        return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    };
    return endsWith(".bat") || endsWith(".cmd");
}

} // namespace platform
