/*
 * Judges a typed address from its characters alone, with no network lookup. isValidUrl takes the
 * host from getHost, which builds on stripScheme, scans it once and looks up its last label. A
 * port or user name fails the scan.
 */
#include "diag/urlCheck.h"

#include <cstring>

namespace {

constexpr size_t kMaxHostLength = 253;
constexpr size_t kMaxLabelLength = 63;

bool isAsciiLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isKnownTopLevelDomain(const std::string &label)
{
    // The bars make the search match whole entries: "co" becomes "|co|", which does not occur in
    // "|com|".
    const std::string needle = "|" + label + "|";
    return std::strstr(kTopLevelDomains, needle.c_str()) != nullptr;
}

} // namespace

std::string stripScheme(const std::string &text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return text;
    const std::string prefix = text.substr(0, slash);
    if (prefix == "http:" || prefix == "https:") {
        const std::string rest = text.substr(slash);
        const size_t firstNonSlash = rest.find_first_not_of('/');
        // Slashes alone stay as they are; the host check rejects them.
        if (firstNonSlash == std::string::npos)
            return rest;
        return rest.substr(firstNonSlash);
    }
    return prefix;
}

std::string getHost(const std::string &text)
{
    const std::string stripped = stripScheme(text);
    return stripped.substr(0, stripped.find('/'));
}

bool isValidUrl(const std::string &text)
{
    const std::string host = getHost(text);
    const size_t n = host.size();
    // The loop notices an empty label only on reaching a dot, so a trailing dot must be caught
    // here.
    if (n == 0 || n > kMaxHostLength || host.front() == '.' || host.back() == '.')
        return false;

    size_t labelLength = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = host[i];
        if (c == '.') {
            if (labelLength == 0)
                return false;
            labelLength = 0;
        } else if (isAsciiLetterOrDigit(c)) {
            ++labelLength;
        } else if (c == '-') {
            // A hyphen may neither open nor close a label: "-a.com" and "a-.com" both end here.
            if (labelLength == 0 || i + 1 == n || host[i + 1] == '.')
                return false;
            ++labelLength;
        } else {
            return false;
        }
        if (labelLength > kMaxLabelLength)
            return false;
    }

    const size_t lastDot = host.rfind('.');
    const std::string topLevel = lastDot == std::string::npos ? host : host.substr(lastDot + 1);
    return isKnownTopLevelDomain(topLevel);
}
