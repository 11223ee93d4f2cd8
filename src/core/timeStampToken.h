#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// RFC 3161 time stamps of evidence manifests: the request the client sends,
// the check of the authority's reply, and the files a stamped recording
// keeps beside its local copy. The token covers the manifest's bytes as they
// are on disk, so a manifest cannot hold its own token: it names, before it
// is hashed, the authority it asks and the token file it expects; the token
// (`<copy>.tsr`, the authority's DER reply) and the request it answers
// (`<copy>.tsq`, which holds the nonce) are files of their own. A manifest
// that asked for a token while that file is missing is pending.
//
// Pure functions over bytes and files; any thread.
namespace timeStamp {

QString tokenPathFor(const QString &localCopyPath); // "<copy>.tsr"
QString requestPathFor(const QString &localCopyPath); // "<copy>.tsq"
// The local copy a manifest ("<copy>.json") belongs to.
QString localCopyOfManifest(const QString &manifestPath);

// The SHA-256 (32 bytes) of a manifest's bytes; empty with `error` when the
// file is not a plain readable file of at most 64 MB.
QByteArray manifestDigest(const QString &manifestPath, QString *error);

// The DER of a TimeStampReq over a SHA-256 digest, asking for the
// authority's certificates, with a fresh random 64-bit nonce. Empty (and
// `error`) when OpenSSL could not make one.
QByteArray makeRequest(const QByteArray &sha256, QString *error);

struct tokenCheck
{
    bool ok = false;
    QString problem; // why the token does not hold (empty when ok)
    QDateTime timeUtc; // the authority's time (genTime)
    QString authority; // the signer's subject
    QString serial; // the token's serial number, hex
};

// Checks an authority's DER reply: the status is granted; the token's
// imprint is SHA-256 and equals `sha256`; its nonce is the one of
// `requestDer` (the request it answers); its signature and the signer's chain
// verify against the system's trust anchors plus the PEM certificates of
// `caFile` (may be empty), for the timeStamping purpose.
tokenCheck checkReply(const QByteArray &replyDer, const QByteArray &requestDer, const QByteArray &sha256,
    const QString &caFile);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so a
// reader sees the old file or the whole new one. False, with `error`, when
// it could not.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *error);

// What a local copy's manifest says and holds of its time stamp.
enum class state
{
    none, // the manifest asked for no token
    pending, // it asked for one and there is none yet
    present, // a token file is there (check it with checkCopy)
};
state stateOf(const QString &localCopyPath);

// The token beside a local copy checked against its manifest's bytes as they
// are now, the request stored beside it and the anchors.
tokenCheck checkCopy(const QString &localCopyPath, const QString &caFile);

} // namespace timeStamp
