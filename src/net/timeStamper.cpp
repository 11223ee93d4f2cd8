/*
 * Gets manifests time-stamped by an authority over HTTP and keeps the answers on disk. stamp
 * writes the request to a file, posts those same bytes, and its reply handler stores the body as
 * the token only once checkReply accepts it against that request and digest. Each attempt ends in
 * the signal finished, carrying the time on success or the reason on failure, and never before
 * stamp has returned. stampPending runs stamp over a folder. No attempt is remembered in memory,
 * so what is left to do is read from the files each time.
 */
#include "net/timeStamper.h"

#include "core/log.h"
#include "core/settings.h"
#include "core/timeStampToken.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace {

// A reply is a few kilobytes; anything far larger is not one.
constexpr qint64 kReplyLimitBytes = 1 << 20;

} // namespace

timeStamper::timeStamper(QObject *parent)
    : QObject(parent)
    , m_net(new QNetworkAccessManager(this))
{
}

timeStamper *timeStamper::instance()
{
    // Never deleted, so the network manager it owns is not torn down during static destruction.
    // The thread of the first call must run an event loop, or neither replies nor queued failures
    // are delivered.
    static timeStamper *stamper = new timeStamper();
    return stamper;
}

void timeStamper::fail(const QString &manifestPath, const QString &why)
{
    writeLog(
        "qxdbg time stamp of %s pending: %s", manifestPath.toUtf8().constData(), why.toUtf8().constData());
    // Always after the caller has returned, like a reply.
    QMetaObject::invokeMethod(
        this, [this, manifestPath, why] { emit finished(manifestPath, false, why); }, Qt::QueuedConnection);
}

void timeStamper::stamp(const QString &manifestPath)
{
    const QString copy = timeStamp::localCopyOfManifest(manifestPath);
    const QString url = settings::tsaUrl();
    if (copy.isEmpty())
        return fail(manifestPath, QStringLiteral("not the manifest of a local copy (FILE.json)"));
    if (url.isEmpty())
        return fail(manifestPath, QStringLiteral("no time-stamping authority is set (PELMAR_TSA_URL)"));
    // A token once stored is never replaced by another one.
    if (QFileInfo::exists(timeStamp::tokenPathFor(copy)))
        return fail(manifestPath,
            QStringLiteral("a token is already stored beside it: %1").arg(timeStamp::tokenPathFor(copy)));
    QString error;
    const QByteArray digest = timeStamp::manifestDigest(manifestPath, &error);
    if (digest.isEmpty())
        return fail(manifestPath, QStringLiteral("cannot read the manifest: %1").arg(error));
    const QByteArray request = timeStamp::makeRequest(digest, &error);
    if (request.isEmpty())
        return fail(manifestPath, error);
    // Kept for the check of the token later: it holds the nonce.
    if (!timeStamp::replaceFile(timeStamp::requestPathFor(copy), request, &error))
        return fail(
            manifestPath, QStringLiteral("cannot write %1: %2").arg(timeStamp::requestPathFor(copy), error));

    // Braces, because with parentheses this line would declare a function.
    QNetworkRequest post { QUrl(url) };
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/timestamp-query"));
    post.setTransferTimeout(kReplyLimitMs);
    // An authority over HTTPS is verified like the service, and may also be
    // vouched for by the CA its tokens are checked against.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!settings::tsaCaFile().isEmpty())
        tls.addCaCertificates(QSslCertificate::fromPath(settings::tsaCaFile(), QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    post.setSslConfiguration(tls);
    QNetworkReply *reply = m_net->post(post, request);
    // Everything is captured by value, as stamp has long returned when this runs. The token is
    // therefore checked against the digest that was sent, even if the manifest has changed since.
    connect(reply, &QNetworkReply::finished, this, [this, reply, manifestPath, copy, url, request, digest] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Without an HTTP response the attribute is an invalid QVariant and reads as 0, for
        // instance after a refused connection or a time-out before the headers.
        if (status == 0)
            return fail(manifestPath,
                QStringLiteral("the authority %1 cannot be reached: %2").arg(url, reply->errorString()));
        if (status != 200)
            return fail(
                manifestPath, QStringLiteral("the authority %1 answered HTTP %2").arg(url).arg(status));
        // At most 1048577 bytes are taken: a body of 1048576 arrives whole, a longer one is cut
        // one byte past the limit.
        const QByteArray body = reply->read(kReplyLimitBytes + 1);
        const timeStamp::tokenCheck check
            = timeStamp::checkReply(body, request, digest, settings::tsaCaFile());
        if (!check.ok)
            return fail(
                manifestPath, QStringLiteral("the token of %1 does not hold: %2").arg(url, check.problem));
        QString error;
        if (!timeStamp::replaceFile(timeStamp::tokenPathFor(copy), body, &error))
            return fail(manifestPath,
                QStringLiteral("cannot write %1: %2").arg(timeStamp::tokenPathFor(copy), error));
        const QString time = check.timeUtc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
        writeLog("qxdbg time stamp of %s: %s by %s", manifestPath.toUtf8().constData(),
            time.toUtf8().constData(), check.authority.toUtf8().constData());
        emit finished(manifestPath, true, time);
    });
}

// Returns the manifests asked for, not those stamped; the results follow through finished.
QStringList timeStamper::stampPending(const QString &folder)
{
    QStringList asked;
    // No folder is not the working folder.
    if (folder.isEmpty())
        return asked;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name)) {
        const QString manifest = dir.filePath(name);
        if (timeStamp::stateOf(timeStamp::localCopyOfManifest(manifest)) != timeStamp::state::pending)
            continue;
        asked << manifest;
        // Does not wait for the reply, so several requests may be under way at once. Even an
        // immediate failure is queued, so the caller has the list before the first result.
        stamp(manifest);
    }
    return asked;
}
