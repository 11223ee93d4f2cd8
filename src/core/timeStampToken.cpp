/*
 * Builds RFC 3161 requests over a SHA-256 and checks an authority's reply against the request it
 * answers, the manifest's hash and a set of trust anchors. makeRequest puts a fresh nonce in the
 * request, whose DER has to be kept: checkReply parses it again for the nonce and the imprint.
 * checkCopy gathers reply, request and hash from the files beside a local copy and hands them to
 * checkReply, while stateOf looks at a file's existence and a JSON field and verifies nothing.
 * OpenSSL objects sit in owning pointers, so early returns free them.
 */
#include "core/timeStampToken.h"

#include "core/ownFile.h"
#include "core/pendingFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace {

constexpr qint64 kManifestLimitBytes = 64 << 20;
// A reply is a few kilobytes (the token and two certificates).
constexpr qint64 kTokenLimitBytes = 1 << 20;
constexpr int kSha256Bytes = 32;

// A deleter with OpenSSL's free function fixed at compile time, so each alias below frees with the
// function that matches its type. unique_ptr skips it for null, so a failed allocation needs no
// special care.
template <typename T, void (*F)(T *)> struct freeWith
{
    void operator()(T *p) const { F(p); }
};
using reqPtr = std::unique_ptr<TS_REQ, freeWith<TS_REQ, TS_REQ_free>>;
using respPtr = std::unique_ptr<TS_RESP, freeWith<TS_RESP, TS_RESP_free>>;
using imprintPtr = std::unique_ptr<TS_MSG_IMPRINT, freeWith<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>>;
using algorPtr = std::unique_ptr<X509_ALGOR, freeWith<X509_ALGOR, X509_ALGOR_free>>;
using integerPtr = std::unique_ptr<ASN1_INTEGER, freeWith<ASN1_INTEGER, ASN1_INTEGER_free>>;
using bnPtr = std::unique_ptr<BIGNUM, freeWith<BIGNUM, BN_free>>;
using verifyPtr = std::unique_ptr<TS_VERIFY_CTX, freeWith<TS_VERIFY_CTX, TS_VERIFY_CTX_free>>;
using storePtr = std::unique_ptr<X509_STORE, freeWith<X509_STORE, X509_STORE_free>>;

// The first error OpenSSL queued, and the queue emptied.
QString opensslReason()
{
    // The queue belongs to the thread and hands out its oldest entry first; dropping the rest
    // keeps stale errors out of a later message.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return QString();
    const char *reason = ERR_reason_error_string(code);
    return QString::fromLatin1(reason ? reason : "unknown OpenSSL error");
}

QString hex(const ASN1_INTEGER *value)
{
    // A null value or a failed conversion falls through as null and gives an empty string.
    // BN_bn2hex allocates its text, so it is copied before OPENSSL_free, which accepts null.
    bnPtr bn(value ? ASN1_INTEGER_to_BN(value, nullptr) : nullptr);
    char *text = bn ? BN_bn2hex(bn.get()) : nullptr;
    const QString out = text ? QString::fromLatin1(text) : QString();
    OPENSSL_free(text);
    return out;
}

// struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes January
// 2024. A fraction of a second is dropped, and a missing or malformed time gives an invalid
// QDateTime.
QDateTime utcOf(const ASN1_GENERALIZEDTIME *time)
{
    struct tm t;
    std::memset(&t, 0, sizeof t);
    if (!time || !ASN1_TIME_to_tm(time, &t))
        return QDateTime();
    return QDateTime(
        QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC);
}

QString nameOf(X509_NAME *name)
{
    // With a null buffer X509_NAME_oneline allocates the result, which this function then has to
    // free.
    char *text = name ? X509_NAME_oneline(name, nullptr, 0) : nullptr;
    const QString out = text ? QString::fromUtf8(text) : QString();
    OPENSSL_free(text);
    return out;
}

bool readSmallFile(const QString &path, qint64 limit, QByteArray *out, QString *error)
{
    QFile file;
    if (!openRegularFileForReading(file, path, error))
        return false;
    // Checked before reading, so that an oversized file is refused without being loaded.
    if (file.size() > limit) {
        *error = QStringLiteral("larger than %1 bytes").arg(limit);
        return false;
    }
    *out = file.read(limit + 1);
    // A failed read can still return some bytes, so the error state decides. An empty file counts
    // as read and leaves `out` empty.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Each text completes checkReply's sentence "the authority ..."; the two granted statuses do not
// get here.
QString statusText(long status)
{
    switch (status) {
    case TS_STATUS_REJECTION:
        return QStringLiteral("rejected the request");
    case TS_STATUS_WAITING:
        return QStringLiteral("has not made the token yet");
    case TS_STATUS_REVOCATION_WARNING:
    case TS_STATUS_REVOCATION_NOTIFICATION:
        return QStringLiteral("reports its certificate revoked");
    default:
        return QStringLiteral("did not grant the token (status %1)").arg(status);
    }
}

} // namespace

namespace timeStamp {

QString tokenPathFor(const QString &localCopyPath)
{
    return localCopyPath + QStringLiteral(".tsr");
}

QString requestPathFor(const QString &localCopyPath)
{
    return localCopyPath + QStringLiteral(".tsq");
}

// Undoes the ".json" that stateOf and checkCopy append: "a.mp4.json" loses 5 characters and gives
// "a.mp4". The match is case-sensitive; other names give an empty string.
QString localCopyOfManifest(const QString &manifestPath)
{
    return manifestPath.endsWith(QLatin1String(".json")) ? manifestPath.chopped(5) : QString();
}

// Even an empty file hashes to 32 bytes, so an empty result means a failed read; checkCopy relies
// on that.
QByteArray manifestDigest(const QString &manifestPath, QString *error)
{
    QByteArray bytes;
    if (!readSmallFile(manifestPath, kManifestLimitBytes, &bytes, error))
        return QByteArray();
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray makeRequest(const QByteArray &sha256, QString *error)
{
    unsigned char nonceBytes[8];
    reqPtr req(TS_REQ_new());
    imprintPtr imprint(TS_MSG_IMPRINT_new());
    algorPtr algorithm(X509_ALGOR_new());
    bnPtr nonceBn;
    integerPtr nonce;
    bool ok = sha256.size() == kSha256Bytes && req && imprint && algorithm
        && RAND_bytes(nonceBytes, sizeof nonceBytes) == 1;
    if (ok) {
        nonceBn.reset(BN_bin2bn(nonceBytes, sizeof nonceBytes, nullptr));
        nonce.reset(nonceBn ? BN_to_ASN1_INTEGER(nonceBn.get(), nullptr) : nullptr);
        // The TS setters copy what they are given, so imprint, algorithm and nonce stay with their
        // own pointers and are freed on return, and the digest is only read despite the
        // const_cast. The certificate is asked for because checkReply looks for the signer's
        // inside the token.
        ok = nonce && X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr)
            && TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get())
            && TS_MSG_IMPRINT_set_msg(imprint.get(),
                reinterpret_cast<unsigned char *>(const_cast<char *>(sha256.constData())), kSha256Bytes)
            && TS_REQ_set_version(req.get(), 1) && TS_REQ_set_msg_imprint(req.get(), imprint.get())
            && TS_REQ_set_nonce(req.get(), nonce.get()) && TS_REQ_set_cert_req(req.get(), 1);
    }
    unsigned char *der = nullptr;
    // i2d_TS_REQ allocates the buffer because `der` starts null. A failed set-up becomes -1, so
    // one test covers it and a failed encoding.
    const int length = ok ? i2d_TS_REQ(req.get(), &der) : -1;
    if (length <= 0) {
        *error = QStringLiteral("cannot make a time-stamp request: %1").arg(opensslReason());
        return QByteArray();
    }
    const QByteArray out(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return out;
}

tokenCheck checkReply(
    const QByteArray &replyDer, const QByteArray &requestDer, const QByteArray &sha256, const QString &caFile)
{
    tokenCheck check;
    // Returns a copy of `check` as filled so far: ok stays false, but a time and serial already
    // read remain. They are unverified then, so callers must look at ok first.
    auto fail = [&check](const QString &why) {
        check.problem = why;
        ERR_clear_error();
        return check;
    };
    const unsigned char *p = reinterpret_cast<const unsigned char *>(requestDer.constData());
    reqPtr req(d2i_TS_REQ(nullptr, &p, requestDer.size()));
    if (!req)
        return fail(QStringLiteral("the stored time-stamp request cannot be read"));
    // Decoding moved `p` past the request, so it is pointed at the reply afresh.
    p = reinterpret_cast<const unsigned char *>(replyDer.constData());
    respPtr resp(d2i_TS_RESP(nullptr, &p, replyDer.size()));
    if (!resp)
        return fail(QStringLiteral("not a time-stamp reply"));
    // A refusal is a well-formed reply without a token, so the status is judged before the token
    // is looked for.
    const long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp.get())));
    if (status != TS_STATUS_GRANTED && status != TS_STATUS_GRANTED_WITH_MODS)
        return fail(QStringLiteral("the authority %1").arg(statusText(status)));
    // Borrowed from `resp`, as are the imprint, digest and nonce read through it: none is freed
    // here, and `resp` must outlive them.
    TS_TST_INFO *info = TS_RESP_get_tst_info(resp.get());
    if (!info || !TS_RESP_get_token(resp.get()))
        return fail(QStringLiteral("the reply holds no token"));
    check.timeUtc = utcOf(TS_TST_INFO_get_time(info));
    check.serial = hex(TS_TST_INFO_get_serial(info));

    // The imprint and the nonce first, with a plain reason each; then
    // OpenSSL checks them again together with the signature and the chain.
    TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(info);
    const ASN1_OBJECT *algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
    if (OBJ_obj2nid(algorithm) != NID_sha256)
        return fail(QStringLiteral("the token is not over a SHA-256 hash"));
    const ASN1_OCTET_STRING *digest = TS_MSG_IMPRINT_get_msg(imprint);
    const QByteArray stamped(
        reinterpret_cast<const char *>(ASN1_STRING_get0_data(digest)), ASN1_STRING_length(digest));
    if (sha256.size() != kSha256Bytes || stamped != sha256)
        return fail(QStringLiteral("the token is over another SHA-256 (%1) than the manifest's (%2)")
                        .arg(QString::fromLatin1(stamped.toHex()), QString::fromLatin1(sha256.toHex())));
    const ASN1_INTEGER *sent = TS_REQ_get_nonce(req.get());
    const ASN1_INTEGER *got = TS_TST_INFO_get_nonce(info);
    // A token without a nonce fails as well, since nothing would tie it to this request; hex shows
    // a missing one as an empty string.
    if (!sent || !got || ASN1_INTEGER_cmp(sent, got) != 0)
        return fail(
            QStringLiteral("the token's nonce (%1) is not the request's (%2)").arg(hex(got), hex(sent)));

    storePtr store(X509_STORE_new());
    if (!store || !X509_STORE_set_default_paths(store.get()))
        return fail(QStringLiteral("the system's trust anchors cannot be loaded: %1").arg(opensslReason()));
    // Adds to the system's anchors already in the store and does not replace them.
    if (!caFile.isEmpty() && !X509_STORE_load_file(store.get(), QFile::encodeName(caFile).constData()))
        return fail(
            QStringLiteral("the time-stamp CA file cannot be read: %1: %2").arg(caFile, opensslReason()));
    // The context takes its expected imprint and nonce from the stored request, not from `sha256`.
    // Together with the comparison above, token, request and manifest must all carry the same
    // hash.
    verifyPtr ctx(TS_REQ_to_TS_VERIFY_CTX(req.get(), nullptr));
    if (!ctx)
        return fail(QStringLiteral("cannot check the token: %1").arg(opensslReason()));
    // A context made from a request leaves signature checking off; without TS_VFY_SIGNATURE here
    // neither the signature nor the chain would be verified.
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_IMPRINT | TS_VFY_NONCE);
    TS_VERIFY_CTX_set_store(ctx.get(), store.release()); // the context owns it now
    if (TS_RESP_verify_response(ctx.get(), resp.get()) != 1) {
        // The last reason is the most precise (the chain's, before the
        // general "certificate verify error").
        QString reason;
        while (const unsigned long code = ERR_get_error()) {
            if (const char *text = ERR_reason_error_string(code))
                reason = QString::fromLatin1(text);
        }
        return fail(QStringLiteral("the token's signature or its authority's certificate does not verify "
                                   "against the trusted CAs: %1")
                        .arg(reason.isEmpty() ? QStringLiteral("unknown reason") : reason));
    }
    // Comes after verification, so the authority named is one whose signature held. The stack is
    // ours but its certificates belong to the token, hence sk_X509_free, which frees the stack
    // alone.
    STACK_OF(X509) *signers = PKCS7_get0_signers(TS_RESP_get_token(resp.get()), nullptr, 0);
    if (signers && sk_X509_num(signers) > 0)
        check.authority = nameOf(X509_get_subject_name(sk_X509_value(signers, 0)));
    sk_X509_free(signers);
    ERR_clear_error();
    check.ok = true;
    return check;
}

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // Written beside the target and renamed over it: a planted link is
    // replaced itself instead of written through, a crash leaves the old
    // file or the new one.
    const QFileInfo target(path);
    pendingFile file;
    // For "/d/a.tsr" create is given "/d/.a.tsr."; staying in the same directory keeps the rename
    // within one file system. The chain stops at the first step that fails, and errno is read
    // right after it.
    if (!file.create(target.absolutePath() + "/." + target.fileName() + ".")
        || !file.writeAll(bytes.constData(), bytes.size()) || !file.finish()
        || !file.place(target.absoluteFilePath(), true)) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    return true;
}

state stateOf(const QString &localCopyPath)
{
    // Existence alone decides, before the manifest is opened: a damaged token still counts as
    // present.
    if (QFileInfo::exists(tokenPathFor(localCopyPath)))
        return state::present;
    QByteArray bytes;
    QString error;
    if (!readSmallFile(localCopyPath + QStringLiteral(".json"), kManifestLimitBytes, &bytes, &error))
        return state::none;
    // Qt turns broken JSON and absent keys into empty objects and strings, so a malformed manifest
    // reads as none, like an unreadable one.
    const QJsonObject stamp = QJsonDocument::fromJson(bytes).object().value("timestamp").toObject();
    return stamp.value("authority").toString().isEmpty() ? state::none : state::pending;
}

tokenCheck checkCopy(const QString &localCopyPath, const QString &caFile)
{
    tokenCheck check;
    QString error;
    const QByteArray digest = manifestDigest(localCopyPath + QStringLiteral(".json"), &error);
    if (digest.isEmpty()) {
        check.problem = QStringLiteral("cannot read the manifest: %1").arg(error);
        return check;
    }
    // The manifest was read first, then come token and request; the first that fails gives the
    // problem, so a pending copy is reported as an unreadable token.
    QByteArray reply, request;
    if (!readSmallFile(tokenPathFor(localCopyPath), kTokenLimitBytes, &reply, &error)) {
        check.problem
            = QStringLiteral("cannot read the token %1: %2").arg(tokenPathFor(localCopyPath), error);
        return check;
    }
    if (!readSmallFile(requestPathFor(localCopyPath), kTokenLimitBytes, &request, &error)) {
        check.problem
            = QStringLiteral("cannot read the request %1: %2").arg(requestPathFor(localCopyPath), error);
        return check;
    }
    return checkReply(reply, request, digest, caFile);
}

} // namespace timeStamp
