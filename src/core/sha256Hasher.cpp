/*
 * Feeds bytes into an OpenSSL digest context and gives the SHA-256 as hex text. Two flags steer
 * it: m_ok turns false when OpenSSL fails and stays so, and m_finished closes the hash to further
 * bytes. A caller can therefore leave the single steps unchecked, since a failure shows as an
 * empty text at the end.
 */
#include "core/sha256Hasher.h"

#include <QFile>
#include <openssl/evp.h>
#include <vector>

void sha256Hasher::ctxDeleter::operator()(evp_md_ctx_st *c) const
{
    EVP_MD_CTX_free(c);
}

sha256Hasher::sha256Hasher()
    : m_ctx(EVP_MD_CTX_new())
{
    m_ok = m_ctx && EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) == 1;
}

sha256Hasher::~sha256Hasher() = default;

void sha256Hasher::update(const void *data, size_t bytes)
{
    if (!m_ok || m_finished || bytes == 0)
        return;
    if (EVP_DigestUpdate(m_ctx.get(), data, bytes) != 1) {
        m_ok = false;
        return;
    }
    // Reached only when the digest took the bytes, so the count matches what was hashed.
    m_bytes += static_cast<int64_t>(bytes);
}

QString sha256Hasher::finishHex()
{
    if (m_finished)
        return m_hex;
    // Set before the outcome is known: the context cannot be finished twice, so after a failure
    // too a later call returns the stored text.
    m_finished = true;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (m_ok && EVP_DigestFinal_ex(m_ctx.get(), digest, &length) == 1)
        m_hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    else
        m_ok = false;
    return m_hex;
}

QString sha256Hasher::hexSoFar() const
{
    if (m_finished)
        return m_hex;
    if (!m_ok)
        return QString();
    // EVP_DigestFinal_ex ends the context it is given, so a copy is finished and m_ctx can take
    // more bytes.
    std::unique_ptr<evp_md_ctx_st, ctxDeleter> copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), m_ctx.get()) != 1
        || EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString sha256Hasher::fileSha256(const QString &path, int64_t *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QString();
    }
    sha256Hasher hasher;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) {
            if (error)
                *error = file.errorString();
            return QString();
        }
        // An empty file comes here at once and gets the SHA-256 of no bytes, not an empty text.
        if (got == 0)
            break;
        hasher.update(buffer.data(), static_cast<size_t>(got));
    }
    const QString hex = hasher.finishHex();
    if (hex.isEmpty() && error)
        *error = QStringLiteral("the hash could not be computed");
    if (bytes)
        *bytes = hasher.bytesHashed();
    return hex;
}
