// The low-level DES calls are deprecated in OpenSSL 3 but still in libcrypto;
// the EVP route would need the legacy provider loaded at run time.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/utils.h"

#include <cstring>
#include <openssl/des.h>

namespace {

const char kIv[] = "60418273";

// Only the first 8 bytes of the key count, and a shorter key is filled up with zero bytes. The
// unchecked call takes the bytes without testing their parity, so ordinary text works as a key.
void keySchedule(const std::string &key, DES_key_schedule *schedule)
{
    DES_cblock block;
    memset(block, 0, sizeof block);
    memcpy(block, key.data(), key.size() < 8 ? key.size() : 8);
    DES_set_key_unchecked(&block, schedule);
}

} // namespace

const char *const kTextCipherKey = "PelmarWb";

std::string desEncrypt(const std::string &data, const std::string &key)
{
    DES_key_schedule schedule;
    keySchedule(key, &schedule);
    // A working copy, since DES_ncbc_encrypt updates the vector it is given. desDecrypt must start
    // from the same bytes.
    DES_cblock iv;
    memcpy(iv, kIv, 8);

    // Padding is always added, 1 to 8 bytes that each hold the pad length: 5 bytes get three 3s, 8
    // bytes get eight 8s. Even empty data gives one block.
    const size_t pad = 8 - data.size() % 8;
    std::string plain = data;
    plain.append(pad, static_cast<char>(pad));
    std::string out(plain.size(), '\0');
    DES_ncbc_encrypt(reinterpret_cast<const unsigned char *>(plain.data()),
                     reinterpret_cast<unsigned char *>(&out[0]), static_cast<long>(plain.size()),
                     &schedule, &iv, DES_ENCRYPT);
    return out;
}

std::string desDecrypt(const std::string &data, const std::string &key)
{
    // Whole blocks only, which also ensures that out.back() exists and that removing up to 8 bytes
    // cannot go below zero.
    if (data.empty() || data.size() % 8 != 0)
        return std::string();
    DES_key_schedule schedule;
    keySchedule(key, &schedule);
    DES_cblock iv;
    memcpy(iv, kIv, 8);
    std::string out(data.size(), '\0');
    DES_ncbc_encrypt(reinterpret_cast<const unsigned char *>(data.data()),
                     reinterpret_cast<unsigned char *>(&out[0]), static_cast<long>(data.size()),
                     &schedule, &iv, DES_DECRYPT);
    const unsigned pad = static_cast<unsigned char>(out.back());
    if (pad < 1 || pad > 8)
        return std::string();
    // All pad bytes must agree: a last byte of 3 needs two more 3s before it, otherwise the result
    // is empty.
    for (size_t i = out.size() - pad; i < out.size(); ++i) {
        if (static_cast<unsigned char>(out[i]) != pad)
            return std::string();
    }
    out.resize(out.size() - pad);
    return out;
}

std::string base64Encode(const unsigned char *data, size_t len)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((len + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < len because len - 2 would wrap for fewer than two bytes. The bytes of Man
    // give the indexes 19, 22, 5 and 46, so TWFu.
    for (; i + 2 < len; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left gives two characters and two signs of padding (M becomes TQ==); two bytes left
    // give three and one.
    if (i + 1 == len) {
        const unsigned v = data[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == len) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64Decode(const std::string &text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const int v = value(c);
        // A character outside the alphabet, line breaks included, discards what was decoded so
        // far.
        if (v < 0)
            return std::string();
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        // A byte leaves as soon as 8 bits are waiting. For TQ== the accumulator holds 1232 in 12
        // bits; shifted by 4 that is 77, an M. The 4 bits left over are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}
