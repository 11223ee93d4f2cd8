/*
 * Builds the name from left to right in the caller's buffer: each helper writes at the cursor and
 * returns the position just after its text.
 */
#include "platform/dumpName.h"

namespace platform {

namespace {

// Writes `value` as exactly `digits` decimal digits (the lowest ones).
char *putDigits(char *out, int value, int digits)
{
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    // Filled from the right: 7 in two digits writes '7', then '0' before it, giving "07".
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return out + digits;
}

char *putText(char *out, const char *text)
{
    while (*text)
        *out++ = *text++;
    return out;
}

} // namespace

bool formatDumpName(char *buffer, size_t size, int year, int month, int day, int hour, int minute, int second)
{
    // sizeof counts the terminator, 24 characters plus one, so this single check covers the writes
    // below.
    const size_t needed = sizeof("Dump-YYYYMMDD-HHMMSS.dmp");
    if (!buffer || size < needed)
        return false;
    char *out = putText(buffer, "Dump-");
    out = putDigits(out, year, 4);
    out = putDigits(out, month, 2);
    out = putDigits(out, day, 2);
    *out++ = '-';
    out = putDigits(out, hour, 2);
    out = putDigits(out, minute, 2);
    out = putDigits(out, second, 2);
    out = putText(out, ".dmp");
    *out = '\0';
    return true;
}

} // namespace platform
