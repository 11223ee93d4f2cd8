// Which code page a console program's output is in. Plain byte work, shared
// by the runners and tested on every system.
#include "platform/programRunner.h"

namespace platform {

size_t utf8SequenceLength(const unsigned char *at, const unsigned char *end)
{
    if (at >= end)
        return 0;
    const unsigned char lead = *at;
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - at) < length)
        return 0;
    unsigned code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (at[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool isValidUtf8(const std::string &bytes)
{
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = at + bytes.size();
    while (at < end) {
        const size_t length = utf8SequenceLength(at, end);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

uint32_t consoleOutputCodePage(const std::string &bytes, uint32_t consoleCodePage)
{
    // Plain ASCII reads the same in both; text in a legacy code page is
    // almost never valid UTF-8 by chance once it holds a few characters.
    bool ascii = true;
    for (unsigned char c : bytes)
        ascii = ascii && c < 0x80;
    if (!ascii && isValidUtf8(bytes))
        return kUtf8CodePage;
    return consoleCodePage;
}

} // namespace platform
