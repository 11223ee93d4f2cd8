#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;

// Asks the time-stamping authority (settings::tsaUrl()) for RFC 3161 tokens
// over evidence manifests and keeps each one beside its local copy once it
// has checked it (timeStampToken.h): the request as "<copy>.tsq" when it is
// sent, the reply as "<copy>.tsr" only when it is granted and verifies. A
// request that fails leaves the manifest pending; stampPending() asks again
// for every pending manifest of a folder (the client does so at start).
// Nothing here ever waits: each request runs in the event loop and ends with
// `finished`.
//
// Thread contract: the thread that created it (the UI thread in the client),
// like every network manager.
class timeStamper : public QObject
{
    Q_OBJECT
public:
    explicit timeStamper(QObject *parent = nullptr);
    // The client's one instance; created on first use, never destroyed.
    static timeStamper *instance();

    // Requests a token for the manifest at `manifestPath` ("<copy>.json").
    // Returns at once; `finished` follows, also when nothing could be sent.
    void stamp(const QString &manifestPath);
    // Requests tokens for the manifests in `folder` that asked for one and
    // have none; the paths of the manifests it asks for.
    QStringList stampPending(const QString &folder);

    // How long an authority may take to answer.
    static constexpr int kReplyLimitMs = 30000;

signals:
    // `stamped` with the authority's time in `detail` ("2026-12-17 04:54:05
    // UTC"), or pending with the reason in `detail`.
    void finished(const QString &manifestPath, bool stamped, const QString &detail);

private:
    void fail(const QString &manifestPath, const QString &why);

    QNetworkAccessManager *m_net = nullptr;
};
