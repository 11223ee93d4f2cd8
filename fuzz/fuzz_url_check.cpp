// The target address is typed by the user and then becomes an argument of
// ping and tracert. Properties: no crash; getHost never holds a "/"; an
// address that passes isValidUrl has a host of 1-253 characters made only of
// ASCII letters, digits, dots and inner hyphens, which can never be read as a
// command-line option.
#include "diag/urlCheck.h"
#include "fuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string stripped = stripScheme(text);
    const std::string host = getHost(text);
    FUZZ_CHECK(host.find('/') == std::string::npos);
    FUZZ_CHECK(stripped.size() <= text.size());
    FUZZ_CHECK(stripped.compare(0, host.size(), host) == 0);
    if (isValidUrl(text)) {
        FUZZ_CHECK(!host.empty() && host.size() <= 253);
        FUZZ_CHECK(host.front() != '-' && host.front() != '.');
        for (char c : host) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                || c == '.' || c == '-';
            FUZZ_CHECK(ok);
        }
        FUZZ_CHECK(host.find("..") == std::string::npos);
        FUZZ_CHECK(host.find(".-") == std::string::npos && host.find("-.") == std::string::npos);
    }
    return 0;
}
