#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_md_ctx_st;

// SHA-256 of a stream of bytes handed over piece by piece, so that a file can
// be hashed while it is written instead of being read again afterwards.
//
// Thread contract: one thread at a time (the one that writes the file).
class sha256Hasher
{
public:
    sha256Hasher();
    ~sha256Hasher();
    sha256Hasher(const sha256Hasher &) = delete;
    sha256Hasher &operator=(const sha256Hasher &) = delete;

    void update(const void *data, size_t bytes);
    // The digest as 64 lower-case hex digits; ends the hash (update afterwards
    // is ignored, and a second call returns the same text).
    QString finishHex();
    // The digest of the bytes hashed so far, without ending the hash: what a
    // journal of a file still being written records. Empty when not ok().
    QString hexSoFar() const;
    // False when OpenSSL could not set up or feed the hash; finishHex is then empty.
    bool ok() const { return m_ok; }
    int64_t bytesHashed() const { return m_bytes; }

    // Reads the file once in large pieces. Empty text (and `error` says why)
    // when the file cannot be opened or read to its end.
    static QString fileSha256(const QString &path, int64_t *bytes = nullptr, QString *error = nullptr);

private:
    struct ctxDeleter
    {
        void operator()(evp_md_ctx_st *c) const;
    };
    std::unique_ptr<evp_md_ctx_st, ctxDeleter> m_ctx;
    QString m_hex;
    int64_t m_bytes = 0;
    bool m_ok = false;
    bool m_finished = false;
};
