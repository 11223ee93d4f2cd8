#pragma once

#include <QString>
#include <string>

// Stateless helpers shared by several subsystems. All are re-entrant.

// Single DES in CBC mode with the fixed IV "60418273" and PKCS #5 padding.
// The key is the first eight bytes of `key`, zero-padded. The result is raw
// bytes (may hold zeros), always a non-empty multiple of 8.
std::string desEncrypt(const std::string &data, const std::string &key);
// Inverse of desEncrypt; empty on a bad length or bad padding.
std::string desDecrypt(const std::string &data, const std::string &key);
// RFC 4648 Base64 with padding and no line breaks; `len` bytes are encoded.
std::string base64Encode(const unsigned char *data, size_t len);
std::string base64Decode(const std::string &text);

// The key the service uses to decrypt passwords and addresses.
extern const char *const kTextCipherKey;

// Conversions with the system's narrow code page (the locale's codec here,
// GB2312 on Windows): at most 511 bytes, at most 255 UTF-16 units; longer
// text is cut at a character boundary.
std::string toAnsi(const std::u16string &text);
std::u16string fromAnsi(const std::string &text);

std::string intToString(int value);
std::string floatToString(float value);  // "%f", six decimals
int stringToInt(const std::string &text);  // 0 for text that is not a number
float stringToFloat(const std::string &text);

// The address inside an echo-service body: the text between the last "[" and
// the following "]", or the body itself when it has no brackets.
QString parsePublicIp(const QString &body);
// Blocking GET of the public-IP echo service (a nested event loop) on the
// calling thread. The whole exchange, from the name lookup to the last byte,
// gets kPublicIpTimeoutMs, however the peer paces its bytes, and a body of
// more than kPublicIpMaxBytes is refused unread; either gives empty text, as
// does any network error. The failure is logged. Start-up and the
// information worker both use it.
QString getPublicIp();
QString fetchPublicIp(const QString &url, int timeoutMs, qint64 maxBytes);
const int kPublicIpTimeoutMs = 10000;
const qint64 kPublicIpMaxBytes = 4096;
// Hardware address ("AA:BB:CC:DD:EE:FF") of the first interface that is up,
// running and not loopback; empty when there is none.
QString getMacAddress();
