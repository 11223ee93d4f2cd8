#include "net/netMgr.h"

#include "core/CVarList.h"
#include "core/log.h"
#include "core/userMgr.h"
#include "core/utils.h"
#include "core/wndMgr.h"
#include "net/fileDownload.h"
#include "net/replyEnvelope.h"
#include "net/servicePaths.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

namespace {

// A reply of the JSON API is a few kilobytes. A peer that keeps sending must
// not make the client hold all of it: past this the reply is cut off and
// counts as a broken one.
const qint64 kMaxReplyBytes = 16 * 1024 * 1024;
const char kTooLargeProperty[] = "pelmarReplyTooLarge";

// The service reads the body itself and ignores the content type; this is the
// value the requests have always carried, so keep sending exactly it.
const char kContentType[] = "application/x-www-form-urlencoded";

netMgr::MessageHook &messageHook()
{
    static netMgr::MessageHook hook;
    return hook;
}

void limitReplySize(QNetworkReply *reply)
{
    // A length announced beyond the limit ends the reply before its body.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (!reply->property(kTooLargeProperty).toBool()
            && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxReplyBytes) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (reply->property(kTooLargeProperty).toBool())
            return;
        if (received > kMaxReplyBytes || total > kMaxReplyBytes) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });
}

} // namespace

netMgr *netMgr::instance()
{
    static netMgr *self = new netMgr();
    return self;
}

netMgr::netMgr()
    : QObject(nullptr)
{
}

netMgr::~netMgr() = default;

void netMgr::init()
{
    if (manager)
        return;
    manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &netMgr::finishedPostSlot);
    responseTimer = new responseTimeouts(kResponseTimeoutMs, this);
    connect(responseTimer, &responseTimeouts::timedOut, this, &netMgr::onTimeout);
    if (QCoreApplication::instance())
        connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &netMgr::waitServerChecks);
}

void netMgr::setMessageHook(MessageHook hook)
{
    messageHook() = std::move(hook);
}

void netMgr::showMessage(QWidget *parent, const QString &text)
{
    if (messageHook()) {
        messageHook()(parent, text);
        return;
    }
    emit instance()->message(parent, text);
}

QString netMgr::downloadDoneText(const QString &sha256, qint64 bytes)
{
    QString text = QString::fromUtf8("下载完成");
    if (!sha256.isEmpty())
        text += QString::fromUtf8("\nSHA-256：%1\n大小：%2 字节").arg(sha256).arg(bytes);
    return text;
}

QString netMgr::cipherText(const QString &text)
{
    const std::string sealed = desEncrypt(text.toUtf8().toStdString(), kTextCipherKey);
    return QString::fromLatin1(
        base64Encode(reinterpret_cast<const unsigned char *>(sealed.data()), sealed.size()).c_str());
}

// ---- requests -------------------------------------------------------------

QNetworkRequest netMgr::makeRequest(const QString &url) const
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    // Taken now rather than at start-up, so CA certificates added to the
    // default configuration later are trusted too. Verification stays on.
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    return request;
}

void netMgr::addSession(QJsonObject &body) const
{
    const userMgr *session = userMgr::instance();
    body.insert("userId", session->userId);
    body.insert("token", session->token);
    body.insert("deviceInfo", session->deviceInfo);
    body.insert("loginType", servicePaths::kLoginType);
}

void netMgr::post(const QString &url, const QJsonObject &body)
{
    init();
    QNetworkRequest request = makeRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kContentType));
    QNetworkReply *reply = manager->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    limitReplySize(reply);
    responseTimer->watch(reply);
}

void netMgr::get(const QString &url)
{
    init();
    QNetworkReply *reply = manager->get(makeRequest(url));
    limitReplySize(reply);
    responseTimer->watch(reply);
}

// ---- replies --------------------------------------------------------------

void netMgr::finishedPostSlot(QNetworkReply *reply)
{
    trace("qxdbg finishedPostSlot\n");
    if (!reply)
        return;
    // This request's limit ends here; the others keep theirs.
    if (responseTimer)
        responseTimer->release(reply);

    namespace p = servicePaths;
    const QString path = reply->url().path(QUrl::FullyDecoded);
    if (path == p::kLogin) {
        repLogin(reply);
    } else if (path == p::kDeviceInfo) {
        repUpload(reply);
    } else if (path == p::kFileList) {
        repFileList(reply);
    } else if (path == p::kCommit) {
        repCommit(reply);
    } else if (path == p::kWebQz) {
        repWebQz(reply);
    } else if (path == p::kDownload) {
        // This runs before the reply's own finished handler; take any bytes
        // still buffered into the file so none are discarded here.
        if (download && reply == download->reply()) {
            writeDownloadData();
        } else {
            reply->readAll();
            reply->deleteLater();
        }
    } else if (path == p::kFileDetail) {
        repVideoFileList(reply);
    } else if (path == p::kQrToken) {
        repQRCodeToken(reply);
    } else if (path == p::kQrStatus) {
        repLogin(reply);
    } else {
        reply->deleteLater();
    }
}

bool netMgr::parseReply(QNetworkReply *reply, QJsonValue &data)
{
    if (!reply)
        return false;
    // A body cut off for its size is as unusable as a broken one.
    const QByteArray body = reply->property(kTooLargeProperty).toBool() ? QByteArray() : reply->readAll();
    reply->deleteLater();

    const replyEnvelope envelope = replyEnvelope::parse(body);
    if (envelope.qrExpired)
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_QRCODE_EXPIRED);
    if (envelope.tellsUser)
        showMessage(userMgr::instance()->dialogParent, envelope.message);
    if (envelope.success)
        data = envelope.data;
    return envelope.success;
}

void netMgr::onTimeout()
{
    trace("qxdbg net time out\n");
    // The box is modal and the event loop runs on while it is open. A time-out
    // that passes meanwhile is already told by it; another box would only stack
    // on it (a QR poll every 3 s against a hung service would pile them up).
    if (timeoutBoxOpen)
        return;
    timeoutBoxOpen = true;
    showMessage(nullptr, QString::fromUtf8("服务器响应超时"));
    timeoutBoxOpen = false;
}
