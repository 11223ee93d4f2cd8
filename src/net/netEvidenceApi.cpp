// The evidence endpoints of netMgr: the record list, commit, web evidence,
// the files of a recording, and the download with its handlers.
#include "net/netMgr.h"

#include "core/CVarList.h"
#include "core/dirMgr.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/streamDigest.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "net/fileDownload.h"
#include "net/servicePaths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

#include <climits>
#include <memory>

namespace p = servicePaths;

namespace {

QVariantList toRecordList(const QJsonValue &data)
{
    return data.isArray() ? data.toArray().toVariantList() : QVariantList();
}

// The "fileSize" the last file list gave for `fileName`; invalid when the
// file is not in it.
QVariant listedSize(const QString &fileName)
{
    for (const QVariant &entry : userMgr::instance()->videoFileDetails) {
        const QVariantMap file = entry.toMap();
        if (file.value("fileName").toString() == fileName)
            return file.value("fileSize");
    }
    return QVariant();
}

} // namespace

void netMgr::getVideoFileList()
{
    trace("qxdbg getVideoFileList\n");
    QJsonObject body;
    addSession(body);
    body.insert("vType", p::kVideoType);
    post(settings::apiBase() + p::kFileList, body);
}

void netMgr::saveVideo(const QString &name, const QString &description, const QString &videoName)
{
    trace("qxdbg saveVideo\n");
    QJsonObject body;
    addSession(body);
    body.insert("name", name);
    body.insert("description", description);
    body.insert("videoName", videoName);
    body.insert("vType", p::kVideoType);
    post(settings::apiBase() + p::kCommit, body);
}

QString netMgr::webCaptureName(const QDateTime &when, qint32 userId)
{
    return when.toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss")) + QStringLiteral("_pc_")
        + QString::number(userId);
}

void netMgr::sendWebQz(const QString &webUrl)
{
    trace("qxdbg sendWebQz\n");
    QJsonObject body;
    addSession(body);
    body.insert("name", webCaptureName(QDateTime::currentDateTime(), userMgr::instance()->userId));
    body.insert("webUrl", cipherText(webUrl));
    post(settings::webEvidenceBase() + p::kWebQz, body);
}

void netMgr::getVideoFileDetail(const QString &videoName)
{
    trace("qxdbg getVideoFileDetail\n");
    QJsonObject body;
    addSession(body);
    body.insert("videoName", videoName);
    post(settings::apiBase() + p::kFileDetail, body);
}

void netMgr::repFileList(QNetworkReply *reply)
{
    trace("qxdbg repFileList\n");
    QJsonValue data;
    if (!parseReply(reply, data))
        return;
    // The old list goes before the new one is built: never two at once.
    userMgr::instance()->videoFileList = QVariantList();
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
    // Says what was asked of the service, not only that it answered.
    showMessage(userMgr::instance()->dialogParent, QString::fromUtf8("远程网址截屏请求已提交成功"));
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

// ---- download -------------------------------------------------------------

void netMgr::downloadVideo(const QString &fileName)
{
    trace("qxdbg downloadVideo\n");
    init();
    userMgr *session = userMgr::instance();

    // The temporary file beside the target comes before anything goes on
    // the wire: a download whose bytes have nowhere to go must not start.
    std::unique_ptr<fileDownload> next = fileDownload::open(session->downloadPath, listedSize(fileName));
    if (!next) {
        showMessage(session->dialogParent, QString::fromUtf8("下载文件无法创建，请重新选择保存位置"));
        return;
    }

    // One download at a time: a replaced one must not keep writing into the
    // new file.
    download = std::move(next);

    // The name is the file name without its ".flv"; encoded so that a name
    // holding "&" or "#" still arrives as one query value.
    const QString videoName = fileName.left(qMax(0, fileName.size() - 4));
    downloadVideoName = videoName;
    const QString url = settings::apiBase() + p::kDownload + QStringLiteral("?fileName=")
        + QString::fromLatin1(QUrl::toPercentEncoding(videoName));
    download->start(manager->get(makeRequest(url)), kDownloadStallMs);
    connect(download.get(), &fileDownload::stalled, this, &netMgr::onDownloadStalled);

    CVarList args;
    args.Add(fileName.toLatin1().toStdString());
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_DOWNLOAD, args);

    if (!download)
        return; // a window's answer to the event ended it already
    QNetworkReply *reply = download->reply();
    connect(reply, &QNetworkReply::readyRead, this, &netMgr::onDownloadReadyRead);
    connect(reply, &QNetworkReply::finished, this, &netMgr::onDownloadFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, &netMgr::onDownloadProgress);
}

void netMgr::writeDownloadData()
{
    if (!download)
        return;
    if (const fileDownload::failure f = download->takeData())
        failDownload(f.why, f.message);
}

void netMgr::failDownload(const char *why, const QString &message)
{
    writeLog("qxdbg download failed: %s, %lld bytes received", why, download ? download->bytes() : 0LL);
    download.reset();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_DOWNLOAD);
    showMessage(userMgr::instance()->dialogParent, message);
}

void netMgr::cancelDownload()
{
    trace("qxdbg cancelDownload\n");
    if (!download)
        return;
    writeLog("qxdbg download cancelled, %lld bytes received", download->bytes());
    download.reset();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_DOWNLOAD);
}

void netMgr::onDownloadStalled()
{
    trace("qxdbg onDownloadStalled\n");
    if (!download)
        return;
    failDownload("no data in time", QString::fromUtf8("下载超时，请重新下载"));
}

void netMgr::onDownloadReadyRead()
{
    if (!download || (sender() && sender() != download->reply()))
        return;
    writeDownloadData();
}

void netMgr::onDownloadFinished()
{
    trace("qxdbg onDownloadFinished\n");
    if (!download || (sender() && sender() != download->reply()))
        return;
    endDownload();
}

void netMgr::endDownload()
{
    if (const fileDownload::failure f = download->finish()) {
        failDownload(f.why, f.message);
        return;
    }
    const QString sha256 = download->sha256Hex();
    const qint64 bytes = download->bytes();
    const QString saved = download->targetPath();
    download.reset();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_DOWNLOAD);
    const QString text = downloadDoneText(sha256, bytes);
    const QString manifest = dirMgr::instance()->recordingFile(downloadVideoName, QStringLiteral(".json"));
    if (manifest.isEmpty() || !QFileInfo(manifest).isFile()) {
        showMessage(userMgr::instance()->dialogParent, text);
        return;
    }
    // The window stays responsive while the download is read again; the
    // message, with the check's line, follows when it is done.
    auto line = std::make_shared<QString>();
    QThread *check = QThread::create([line, manifest, saved] { *line = serverCheckText(manifest, saved); });
    check->setObjectName(QStringLiteral("server-check"));
    check->setParent(this);
    connect(check, &QThread::finished, this, [this, check, line, text] {
        check->deleteLater();
        if (quitting)
            return;
        showMessage(userMgr::instance()->dialogParent, text + QLatin1Char('\n') + *line);
    });
    check->start();
}

void netMgr::waitServerChecks()
{
    quitting = true;
    for (QThread *check : findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly))
        check->wait();
}

void netMgr::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (sender() && (!download || sender() != download->reply()))
        return;
    if (bytesTotal == 0) {
        // Nothing to store: the earlier file, if any, stays.
        if (!download)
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

QString netMgr::serverCheckText(const QString &manifestPath, const QString &downloadedPath)
{
    const serverCheck check = checkServerRecording(downloadedPath, manifestPath);
    if (!check.compared) {
        writeLog("qxdbg server copy of %s not compared: %s",
            QFileInfo(manifestPath).completeBaseName().toUtf8().constData(),
            check.problem.toUtf8().constData());
        return QString::fromUtf8("未能与本机推流记录比对");
    }
    const streamComparison &c = check.comparison;
    if (c.allMatch())
        return QString::fromUtf8("与本机推流记录一致");
    QStringList parts;
    if (!c.differing.isEmpty())
        parts << QString::fromUtf8("第 %1 秒不同").arg(streamComparison::ranges(c.differing));
    if (!c.cutShort.isEmpty())
        parts
            << QString::fromUtf8("第 %1 秒不完整（上传在此中断）").arg(streamComparison::ranges(c.cutShort));
    if (!c.missing.isEmpty())
        parts << QString::fromUtf8("第 %1 秒缺失").arg(streamComparison::ranges(c.missing));
    if (!c.extra.isEmpty())
        parts << QString::fromUtf8("第 %1 秒多出").arg(streamComparison::ranges(c.extra));
    return QString::fromUtf8("与本机推流记录不一致：") + parts.join(QString::fromUtf8("；"));
}
