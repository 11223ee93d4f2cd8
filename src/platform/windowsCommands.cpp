/*
 * Translates a typed command line into a program with an argument list, and filters text line by
 * line. mapConsoleCommand splits the line with tokens and compares the result with fixed patterns
 * through wordsAre; a match is built by run, and whatever matches nothing ends in refuse. The
 * nslookup form only sets keepAddressLines in its result, as no output exists yet at that point.
 */
#include "platform/windowsCommands.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace platform {

namespace {

std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // non-ASCII bytes are where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> tokens(const std::string &line)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        const size_t end = line.find_first_of(" \t", at);
        out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // After the last token end is npos, which is larger than any line size and so ends the
        // loop.
        at = end;
    }
    return out;
}

bool isCount(const std::string &text)
{
    // The order matters: at most nine digits, so up to 999999999, fit an int, and std::stoi cannot
    // throw once both checks have passed. "0" is refused.
    return !text.empty() && text.size() <= 9
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })
        && std::stoi(text) > 0;
}

consoleCommand refuse(const std::string &why)
{
    consoleCommand command;
    command.refusal = why;
    return command;
}

consoleCommand run(const std::string &program, std::vector<std::string> arguments)
{
    consoleCommand command;
    command.accepted = true;
    command.program = program;
    command.arguments = std::move(arguments);
    return command;
}

// An empty word stands for any one token. The other words must be given in lower case, since only
// the token is folded.
bool wordsAre(const std::vector<std::string> &t, std::initializer_list<const char *> words)
{
    if (t.size() != words.size())
        return false;
    size_t i = 0;
    for (const char *w : words) {
        if (*w && lower(t[i]) != w)
            return false;
        ++i;
    }
    return true;
}

} // namespace

consoleCommand mapConsoleCommand(const std::string &line, const std::string &computerName)
{
    const std::vector<std::string> t = tokens(line);
    if (t.empty())
        return refuse("empty command");
    const std::string name = lower(t[0]);

    if (name == "ping" || name == "tracert") {
        const std::string &host = t.back();
        // The host is the last token in each accepted form, and tokens never yields an empty one,
        // so host[0] exists. A lone "ping" skips this test and ends as unsupported.
        if (t.size() >= 2 && (host[0] == '-' || host[0] == '/'))
            return refuse(
                "invalid host name (a host name cannot begin with \"" + host.substr(0, 1) + "\"): " + host);
        // A bare trace waits 4 s for each of 3 probes to each of 30 hops and
        // looks up every hop's name: minutes on a network that drops probes.
        // Numeric hops, 1 s a probe and 20 hops keep it within about a minute.
        if (name == "tracert" && wordsAre(t, { "", "" }))
            return run(name, { "-d", "-w", "1000", "-h", "20", host });
        if (wordsAre(t, { "", "" }))
            return run(name, { host });
        // The count is rewritten from its number, so "007" is passed on as "7".
        if (name == "ping" && wordsAre(t, { "", "-n", "", "" }) && isCount(t[2]))
            return run(name, { "-n", std::to_string(std::stoi(t[2])), host });
    }
    if (wordsAre(t, { "ipconfig/all" }) || wordsAre(t, { "ipconfig", "/all" }))
        return run("ipconfig", { "/all" });
    // The pipe must stand as a token of its own: "|findstr" without a blank does not match and is
    // refused.
    if (wordsAre(t, { "nslookup", "%computername%", "|", "findstr", "/i", "address" })) {
        if (computerName.empty() || computerName[0] == '-')
            return refuse("no usable computer name: " + computerName);
        consoleCommand command = run("nslookup", { computerName });
        command.keepAddressLines = true;
        return command;
    }
    // At least one token exists here, so both searches succeed. For "  dir c " they give 2 and 6,
    // and the message quotes the 5 characters "dir c".
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t");
    return refuse("unsupported command: " + line.substr(first, last - first + 1));
}

std::string keepLinesContaining(const std::string &text, const std::string &word)
{
    const std::string needle = lower(word);
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // Stepping past the newline keeps it with its line; a last line without one runs to the
        // end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (lower(line).find(needle) != std::string::npos)
            kept += line;
        at = end;
    }
    return kept;
}

} // namespace platform
