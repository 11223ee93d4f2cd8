/*
 * Takes each setting from the environment or else from its build default, and adds an extra CA
 * file to Qt's TLS defaults. Values are looked up anew on each call. applyTlsTrust has to run
 * before the connections that need the extra certificates, because Qt applies a changed default
 * only to new ones.
 */
#include "core/settings.h"

#include "core/log.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

QString value(const char *name, const char *buildDefault)
{
    const QByteArray env = qgetenv(name);
    // Tests for null, not for empty: a variable that is set to nothing overrides the default with
    // an empty text, which is how a CA file can be switched off.
    if (!env.isNull())
        return QString::fromUtf8(env);
    return QString::fromUtf8(buildDefault);
}

} // namespace

namespace settings {

QString apiBase() { return value("PELMAR_API_BASE", PELMAR_DEFAULT_API_BASE); }
QString webEvidenceBase() { return value("PELMAR_WEB_EVIDENCE_BASE", PELMAR_DEFAULT_WEB_EVIDENCE_BASE); }
QString site() { return value("PELMAR_SITE", PELMAR_DEFAULT_SITE); }
QString liveBase() { return value("PELMAR_LIVE_BASE", PELMAR_DEFAULT_LIVE_BASE); }
QString streamKey() { return value("PELMAR_STREAM_KEY", PELMAR_DEFAULT_STREAM_KEY); }
QString ipEchoUrl() { return value("PELMAR_IP_ECHO_URL", PELMAR_DEFAULT_IP_ECHO_URL); }
QString caFile() { return value("PELMAR_CA_FILE", PELMAR_DEFAULT_CA_FILE); }
QString tsaUrl() { return value("PELMAR_TSA_URL", PELMAR_DEFAULT_TSA_URL); }
QString tsaCaFile() { return value("PELMAR_TSA_CA_FILE", PELMAR_DEFAULT_TSA_CA_FILE); }

bool applyTlsTrust()
{
    const QString path = caFile();
    if (path.isEmpty())
        return true;
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certs.isEmpty()) {
        trace("qxdbg no CA certificate read from PELMAR_CA_FILE\n");
        return false;
    }
    // Starts from the current default, so the certificates already in its list stay.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(certs);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    QSslConfiguration::setDefaultConfiguration(conf);
    return true;
}

} // namespace settings
