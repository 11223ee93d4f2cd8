#pragma once
// Small helpers shared by the fuzz harnesses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A property every input must keep. A broken one aborts, so libFuzzer keeps
// the input as a crash exactly like a sanitizer report.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #cond);             \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

// Reads the input front to back: a byte, a length-prefixed piece, the rest.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size)
        : p(data)
        , n(size)
    {
    }
    bool empty() const { return n == 0; }
    uint8_t byte()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    std::string piece(size_t maxLen)
    {
        size_t len = byte();
        if (len > maxLen)
            len = maxLen;
        return take(len);
    }
    std::string rest() { return take(n); }

private:
    std::string take(size_t len)
    {
        if (len > n)
            len = n;
        std::string out(reinterpret_cast<const char *>(p), len);
        p += len;
        n -= len;
        return out;
    }
    const uint8_t *p;
    size_t n;
};
