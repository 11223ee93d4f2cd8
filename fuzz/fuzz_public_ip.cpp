// The public-IP echo service's body goes into the device information sent
// with every request. Property: no crash; the result is a substring of the
// body without brackets.
#include "core/utils.h"
#include "fuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString ip = parsePublicIp(body);
    FUZZ_CHECK(body.contains(ip));
    FUZZ_CHECK(!ip.contains('[') && !ip.contains(']'));
    return 0;
}
