#pragma once

#include <string>

// Checks of the target address the user types for a website recording.
// Pure functions on byte strings (UTF-8 from the edit box); thread-safe.

// The address without an "http:" or "https:" scheme and the slashes after
// it; an address without such a scheme loses its path instead. No "/" at
// all: returned unchanged.
std::string stripScheme(const std::string &text);

// The host part: stripScheme, then cut at the first "/".
std::string getHost(const std::string &text);

// True when the host part is a syntactically valid domain name (at most 253
// characters, labels of 1-63 ASCII letters, digits and inner hyphens) whose
// last label is a known top-level domain. Case-sensitive: "COM" is not known.
bool isValidUrl(const std::string &text);

// "|com|net|org|...|": every known top-level domain, lower-case ASCII
// ("xn--" form for internationalised ones), each between two bars.
extern const char *const kTopLevelDomains;
