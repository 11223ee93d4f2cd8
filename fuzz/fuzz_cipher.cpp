// The stand-in service decrypts cipher text that clients send (passwords and
// addresses): Base64 first, then DES-CBC with PKCS #5 padding. Properties: no
// crash on any text; what decrypts encrypts back to the same bytes; any
// plain text survives encrypt, encode, decode, decrypt.
#include "core/utils.h"
#include "fuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    const std::string sealed = base64Decode(text);
    const std::string plain = desDecrypt(sealed, kTextCipherKey);
    if (!plain.empty())
        FUZZ_CHECK(desEncrypt(plain, kTextCipherKey) == sealed);

    const std::string again = desEncrypt(text, kTextCipherKey);
    FUZZ_CHECK(!again.empty() && again.size() % 8 == 0);
    const std::string armored
        = base64Encode(reinterpret_cast<const unsigned char *>(again.data()), again.size());
    FUZZ_CHECK(desDecrypt(base64Decode(armored), kTextCipherKey) == text);
    return 0;
}
