#include "net/netMgr.h"

#include "core/CVarList.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/sha256Hasher.h"
#include "core/userMgr.h"
#include "core/utils.h"
#include "core/wndMgr.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

namespace {

const int kResponseTimeoutMs = 5000;

// A reply of the JSON API is a few kilobytes. A peer that keeps sending must
// not make the client hold all of it: past this the reply is cut off and
// counts as a broken one.
const qint64 kMaxReplyBytes = 16 * 1024 * 1024;
const char kTooLargeProperty[] = "pelmarReplyTooLarge";
const qint64 kDownloadBufferBytes = 4 * 1024 * 1024;
const int kLoginType = 2;
const int kVideoType = 3;

// The service reads the body itself and ignores the content type; this is the
// value the requests have always carried, so keep sending exactly it.
const char kContentType[] = "application/x-www-form-urlencoded";

const char kPathLogin[] = "/vqa/user/u_login";
const char kPathDeviceInfo[] = "/vqa/saveEvidence/s_saveDeviceInfoRequest";
const char kPathFileList[] = "/vqa/saveEvidence/s_getVideoFileListRequest";
const char kPathCommit[] = "/vqa/saveEvidence/s_saveVideoRequest";
const char kPathWebQz[] = "/saveEvidence/s_sendWebQzRequest";
const char kPathDownload[] = "/vqa/downloadVideo";
const char kPathFileDetail[] = "/vqa/saveEvidence/s_getVideoFileDetailRequest";
const char kPathQrToken[] = "/vqa/user/s_getQRCodeTokenRequest/2";
const char kPathQrStatus[] = "/vqa/user/s_getQRCodeStatusRequest";

netMgr::MessageHook &messageHook()
{
    static netMgr::MessageHook hook;
    return hook;
}

QString cipherText(const QString &text)
{
    const std::string sealed = desEncrypt(text.toUtf8().toStdString(), kTextCipherKey);
    return QString::fromLatin1(
        base64Encode(reinterpret_cast<const unsigned char *>(sealed.data()), sealed.size()).c_str());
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

QVariantList toRecordList(const QJsonValue &data)
{
    return data.isArray() ? data.toArray().toVariantList() : QVariantList();
}

CVarList oneString(const QString &latin1Text)
{
    CVarList args;
    args.Add(latin1Text.toLatin1().toStdString());
    return args;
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

void netMgr::init()
{
    if (manager)
        return;
    manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &netMgr::finishedPostSlot);
    responseTimer = new QTimer(this);
    responseTimer->setSingleShot(false);
    connect(responseTimer, &QTimer::timeout, this, &netMgr::onTimeout);
    downloadStallTimer = new QTimer(this);
    downloadStallTimer->setSingleShot(true);
    connect(downloadStallTimer, &QTimer::timeout, this, &netMgr::onDownloadStalled);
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

QString netMgr::webCaptureName(const QDateTime &when, qint32 userId)
{
    return when.toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss")) + QStringLiteral("_pc_")
        + QString::number(userId);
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
    body.insert("loginType", kLoginType);
}

void netMgr::post(const QString &url, const QJsonObject &body)
{
    init();
    QNetworkRequest request = makeRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kContentType));
    limitReplySize(manager->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    responseTimer->start(kResponseTimeoutMs);
}

void netMgr::get(const QString &url)
{
    init();
    limitReplySize(manager->get(makeRequest(url)));
    responseTimer->start(kResponseTimeoutMs);
}

void netMgr::login(const QString &phone, const QString &password, int type, const QString &verificationCode)
{
    trace("qxdbg login\n");
    QJsonObject body;
    body.insert("phone", phone);
    body.insert("password", cipherText(password));
    body.insert("type", type);
    body.insert("verificationCode", verificationCode);
    body.insert("loginType", kLoginType);
    body.insert("deviceInfo", userMgr::instance()->deviceInfo);
    post(settings::apiBase() + kPathLogin, body);
}

void netMgr::getQRCodeToken()
{
    trace("qxdbg getQRCodeToken\n");
    get(settings::apiBase() + kPathQrToken);
}

void netMgr::getQRCodeStatus(const QString &qrToken)
{
    trace("qxdbg getQRCodeStatus\n");
    QJsonObject body;
    body.insert("token", qrToken);
    body.insert("loginType", kLoginType);
    body.insert("deviceInfo", userMgr::instance()->deviceInfo);
    post(settings::apiBase() + kPathQrStatus, body);
}

void netMgr::saveDeviceInfo(const QString &videoName)
{
    trace("qxdbg saveDeviceInfo\n");
    QJsonObject body;
    addSession(body);
    body.insert("videoName", videoName);
    body.insert("videoInfo", QStringLiteral("videoInfo_t"));
    post(settings::apiBase() + kPathDeviceInfo, body);
}

void netMgr::getVideoFileList()
{
    trace("qxdbg getVideoFileList\n");
    QJsonObject body;
    addSession(body);
    body.insert("vType", kVideoType);
    post(settings::apiBase() + kPathFileList, body);
}

void netMgr::saveVideo(const QString &name, const QString &description, const QString &videoName)
{
    trace("qxdbg saveVideo\n");
    QJsonObject body;
    addSession(body);
    body.insert("name", name);
    body.insert("description", description);
    body.insert("videoName", videoName);
    body.insert("vType", kVideoType);
    post(settings::apiBase() + kPathCommit, body);
}

void netMgr::sendWebQz(const QString &webUrl)
{
    trace("qxdbg sendWebQz\n");
    QJsonObject body;
    addSession(body);
    body.insert("name", webCaptureName(QDateTime::currentDateTime(), userMgr::instance()->userId));
    body.insert("webUrl", cipherText(webUrl));
    post(settings::webEvidenceBase() + kPathWebQz, body);
}

void netMgr::getVideoFileDetail(const QString &videoName)
{
    trace("qxdbg getVideoFileDetail\n");
    QJsonObject body;
    addSession(body);
    body.insert("videoName", videoName);
    post(settings::apiBase() + kPathFileDetail, body);
}

void netMgr::downloadVideo(const QString &fileName)
{
    trace("qxdbg downloadVideo\n");
    init();
    userMgr *session = userMgr::instance();

    // Create the temporary file beside the target before anything goes on
    // the wire: a download whose bytes have nowhere to go must not start.
    // The target itself is not touched until the transfer is complete, and
    // never written directly: an earlier download there stays whole.
    // Unbuffered, so a full disk shows up at the write that hits it.
    std::unique_ptr<QSaveFile> file(new QSaveFile(session->downloadPath));
    file->setDirectWriteFallback(false);
    if (session->downloadPath.isEmpty() || !file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        writeLog("qxdbg download file cannot be opened: %s", session->downloadPath.toUtf8().constData());
        showMessage(session->dialogParent, QString::fromUtf8("下载文件无法创建，请重新选择保存位置"));
        return;
    }

    // One download at a time: a replaced one must not keep writing into the
    // new file.
    dropDownload();

    // The name is the file name without its ".flv"; encoded so that a name
    // holding "&" or "#" still arrives as one query value.
    const QString videoName = fileName.left(qMax(0, fileName.size() - 4));
    const QString url = settings::apiBase() + kPathDownload + QStringLiteral("?fileName=")
        + QString::fromLatin1(QUrl::toPercentEncoding(videoName));
    downloadFile = file.release();
    downloadHash.reset(new sha256Hasher);
    downloadWritten = 0;
    downloadReply = manager->get(makeRequest(url));
    // The network thread pauses once this much waits to be written, so a
    // server faster than the disk does not fill the memory instead.
    downloadReply->setReadBufferSize(kDownloadBufferBytes);
    downloadStallTimer->start(kDownloadStallMs);

    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_DOWNLOAD, oneString(fileName));

    connect(downloadReply, &QNetworkReply::readyRead, this, &netMgr::onDownloadReadyRead);
    connect(downloadReply, &QNetworkReply::finished, this, &netMgr::onDownloadFinished);
    connect(downloadReply, &QNetworkReply::downloadProgress, this, &netMgr::onDownloadProgress);
}

// ---- replies --------------------------------------------------------------

void netMgr::finishedPostSlot(QNetworkReply *reply)
{
    trace("qxdbg finishedPostSlot\n");
    if (responseTimer && responseTimer->isActive())
        responseTimer->stop();
    if (!reply)
        return;

    const QString path = reply->url().path(QUrl::FullyDecoded);
    if (path == kPathLogin) {
        repLogin(reply);
    } else if (path == kPathDeviceInfo) {
        repUpload(reply);
    } else if (path == kPathFileList) {
        repFileList(reply);
    } else if (path == kPathCommit) {
        repCommit(reply);
    } else if (path == kPathWebQz) {
        repWebQz(reply);
    } else if (path == kPathDownload) {
        // This runs before the reply's own finished handler; take any bytes
        // still buffered into the file so none are discarded here.
        if (reply == downloadReply) {
            writeDownloadData();
        } else {
            reply->readAll();
            reply->deleteLater();
        }
    } else if (path == kPathFileDetail) {
        repVideoFileList(reply);
    } else if (path == kPathQrToken) {
        repQRCodeToken(reply);
    } else if (path == kPathQrStatus) {
        repLogin(reply);
    } else {
        reply->deleteLater();
    }
}

namespace {

// The envelope's "code" as a 32-bit integer: a JSON number without a
// fraction, or a text of decimal digits (a "0" in quotes has always meant
// success). False for anything else: a fraction, a number out of range, a
// word, true or false, null, an array or an object.
bool readEnvelopeCode(const QJsonValue &value, int &code)
{
    if (value.isString()) {
        bool ok = false;
        code = value.toString().toInt(&ok, 10);
        return ok;
    }
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
        || std::trunc(number) != number)
        return false;
    code = static_cast<int>(number);
    return true;
}

} // namespace

bool netMgr::parseReply(QNetworkReply *reply, QJsonValue &data)
{
    if (!reply)
        return false;
    // A body cut off for its size is as unusable as a broken one.
    const QByteArray body = reply->property(kTooLargeProperty).toBool() ? QByteArray() : reply->readAll();
    reply->deleteLater();

    QWidget *parent = userMgr::instance()->dialogParent;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull()) {
        showMessage(parent, QString::fromUtf8("服务器异常"));
        return false;
    }
    if (!doc.isObject()) {
        showMessage(parent, QString::fromUtf8("返回信息异常"));
        return false;
    }
    const QJsonObject envelope = doc.object();
    if (envelope.isEmpty() || !envelope.contains("code"))
        return false;

    int code = 0;
    if (!readEnvelopeCode(envelope.value("code"), code)) {
        // Read as 0 it would pass for success and hand on a "data" the
        // service never meant as a result.
        showMessage(parent, QString::fromUtf8("返回信息异常"));
        return false;
    }
    if (code == 0) {
        if (!envelope.contains("data")) {
            showMessage(parent, QString::fromUtf8("返回信息异常"));
            return false;
        }
        data = envelope.value("data");
        return true;
    }
    if (code == 1034) {
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_QRCODE_EXPIRED);
        return false;
    }
    if (code == 1036)
        return false;
    // Only a text is shown; a "des" of another JSON type is treated as absent.
    const QJsonValue des = envelope.value("des");
    if (des.isString())
        showMessage(parent, des.toString());
    return false;
}

void netMgr::repLogin(QNetworkReply *reply)
{
    trace("qxdbg repLogin\n");
    QJsonValue data;
    if (!parseReply(reply, data))
        return;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_LOGIN);
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_MAIN);

    const QJsonObject result = data.toObject();
    if (!result.contains("userInfo"))
        return;
    const QJsonObject user = result.value("userInfo").toObject();
    userMgr *session = userMgr::instance();
    session->userId = user.value("id").toInt(0);
    session->userName = user.value("name").toString();
    session->token = user.value("token").toString();
    session->deviceInfo = user.value("deviceInfo").toString();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_USER_INFO);
}

void netMgr::repQRCodeToken(QNetworkReply *reply)
{
    trace("qxdbg repQRCodeToken\n");
    QJsonValue data;
    if (!parseReply(reply, data))
        return;
    const QString token = data.toObject().value("token").toString();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_QRCODE_TOKEN, oneString(token));
}

void netMgr::repUpload(QNetworkReply *reply)
{
    trace("qxdbg repUpload\n");
    QJsonValue data;
    parseReply(reply, data);
}

void netMgr::repFileList(QNetworkReply *reply)
{
    trace("qxdbg repFileList\n");
    QJsonValue data;
    if (!parseReply(reply, data))
        return;
    userMgr::instance()->videoFileList = toRecordList(data);
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_FILE_LIST);
}

void netMgr::repCommit(QNetworkReply *reply)
{
    trace("qxdbg repCommit\n");
    QJsonValue data;
    if (!parseReply(reply, data))
        return;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_COMMIT);
    showMessage(nullptr, QString::fromUtf8("提交存证成功"));
}

void netMgr::repWebQz(QNetworkReply *reply)
{
    trace("qxdbg repWebQz\n");
    QJsonValue data;
    if (!parseReply(reply, data))
        return;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_COMMIT);
    showMessage(userMgr::instance()->dialogParent, QString::fromUtf8("成功"));
}

void netMgr::repVideoFileList(QNetworkReply *reply)
{
    trace("qxdbg repVideoFileList\n");
    QJsonValue data;
    if (!parseReply(reply, data))
        return;
    userMgr::instance()->videoFileDetails = toRecordList(data);
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_FILE_LIST);
}

void netMgr::onTimeout()
{
    trace("qxdbg net time out\n");
    responseTimer->stop();
    showMessage(nullptr, QString::fromUtf8("服务器响应超时"));
}

// ---- download -------------------------------------------------------------

namespace {

// The length the server announced for the body as it reaches us, or -1.
// A compressed body is unpacked by the HTTP stack, so its announced length
// says nothing about the bytes we get.
qint64 announcedLength(QNetworkReply *reply)
{
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return -1;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

} // namespace

void netMgr::writeDownloadData()
{
    if (!downloadReply || !downloadFile)
        return;
    const qint64 announced = announcedLength(downloadReply);
    while (downloadReply && !downloadReply->atEnd()) {
        const QByteArray chunk = downloadReply->readAll();
        if (chunk.isEmpty())
            break;
        downloadStallTimer->start(kDownloadStallMs);
        // Never more than the server said it would send.
        if (announced >= 0 && downloadWritten + chunk.size() > announced) {
            failDownload("longer than announced", QString::fromUtf8("下载失败，文件不完整，请重新下载"));
            return;
        }
        if (downloadFile->write(chunk) != chunk.size()) {
            // A file that silently misses bytes would look like a finished
            // download; end it here and say so.
            writeLog("qxdbg download write failed: %s", downloadFile->errorString().toUtf8().constData());
            failDownload("write failed", QString::fromUtf8("下载文件写入失败"));
            return;
        }
        downloadHash->update(chunk.constData(), size_t(chunk.size()));
        downloadWritten += chunk.size();
    }
}

void netMgr::dropDownload()
{
    downloadStallTimer->stop();
    if (downloadReply) {
        QNetworkReply *reply = downloadReply;
        downloadReply = nullptr;
        // Silenced first: its abort must neither reach the handlers of the
        // next download nor stop the response timer of other requests.
        reply->blockSignals(true);
        reply->abort();
        reply->deleteLater();
    }
    if (downloadFile) {
        // Removes the temporary file; the target stays as it was.
        downloadFile->cancelWriting();
        delete downloadFile;
        downloadFile = nullptr;
    }
}

void netMgr::failDownload(const char *why, const QString &message)
{
    writeLog("qxdbg download failed: %s, %lld bytes received", why, downloadWritten);
    dropDownload();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_DOWNLOAD);
    showMessage(userMgr::instance()->dialogParent, message);
}

void netMgr::cancelDownload()
{
    trace("qxdbg cancelDownload\n");
    if (!downloadReply)
        return;
    writeLog("qxdbg download cancelled, %lld bytes received", downloadWritten);
    dropDownload();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_DOWNLOAD);
}

void netMgr::onDownloadStalled()
{
    trace("qxdbg onDownloadStalled\n");
    if (!downloadReply)
        return;
    failDownload("no data in time", QString::fromUtf8("下载超时，请重新下载"));
}

void netMgr::onDownloadReadyRead()
{
    if (sender() && sender() != downloadReply)
        return;
    writeDownloadData();
}

void netMgr::onDownloadFinished()
{
    trace("qxdbg onDownloadFinished\n");
    if (!downloadReply || (sender() && sender() != downloadReply))
        return;
    endDownload();
}

void netMgr::endDownload()
{
    writeDownloadData();
    if (!downloadReply)
        return; // the last write failed and already ended the download
    // A download that broke off, or an error page instead of the file, must
    // not take the place of anything.
    const int status = downloadReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 announced = announcedLength(downloadReply);
    const char *broken = nullptr;
    if (downloadReply->error() != QNetworkReply::NoError)
        broken = "network error";
    else if (status < 200 || status > 299)
        broken = "not a 2xx status";
    else if (announced >= 0 && downloadWritten != announced)
        broken = "shorter than announced";
    if (broken) {
        writeLog("qxdbg download incomplete: http %d, %lld of %lld bytes, %s", status, downloadWritten,
            announced, downloadReply->errorString().toUtf8().constData());
        failDownload(broken, QString::fromUtf8("下载失败，文件不完整，请重新下载"));
        return;
    }
    downloadStallTimer->stop();
    downloadReply->deleteLater();
    downloadReply = nullptr;
    // The complete file takes the target's place in one rename.
    const QString path = downloadFile->fileName();
    const bool stored = downloadFile->commit();
    if (!stored)
        writeLog("qxdbg download cannot be stored: %s", downloadFile->errorString().toUtf8().constData());
    delete downloadFile;
    downloadFile = nullptr;
    // The file as it now lies on the disk: its hash is what the user quotes.
    const QString sha256 = downloadHash ? downloadHash->finishHex() : QString();
    const int64_t bytes = downloadWritten;
    downloadHash.reset();
    if (stored)
        writeLog("qxdbg download stored: %s, %lld bytes, sha256 %s", path.toUtf8().constData(),
            static_cast<long long>(bytes), sha256.toLatin1().constData());
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_DOWNLOAD);
    if (!stored)
        showMessage(userMgr::instance()->dialogParent, QString::fromUtf8("下载文件写入失败"));
    else
        showMessage(userMgr::instance()->dialogParent, downloadDoneText(sha256, bytes));
}

void netMgr::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (sender() && sender() != downloadReply)
        return;
    if (bytesTotal == 0) {
        // Nothing to store: the earlier file, if any, stays.
        if (!downloadReply)
            return;
        failDownload("empty reply", QString::fromUtf8("下载异常"));
        return;
    }
    // Clamped, not wrapped: without a length (total -1) a large download must
    // stay negative instead of folding into 0..100.
    const qint64 percent = bytesReceived * 100 / bytesTotal;
    CVarList args;
    args.Add(static_cast<int>(qBound<qint64>(INT_MIN, percent, INT_MAX)));
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_DOWNLOAD_PROGRESS, args);
}
