#pragma once

#include "net/responseTimeouts.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QWidget;
class fileDownload;

// The one client of the service's HTTP API. Each request builder sends one
// request and returns at once; the reply comes back through finishedPostSlot,
// which recognises it by its URL path alone and hands it to its handler.
// Results leave netMgr only two ways: into the session (userMgr) and as window
// events broadcast through wndMgr.
//
// Every POST body is the compact JSON text of an object with sorted keys and
// carries the session members itself ("userId", "token", "deviceInfo",
// "loginType" 2); no authorisation header is sent. HTTPS peers are verified
// against the default TLS configuration as it is when the request is built,
// so the extra CA of settings::applyTlsTrust() is honoured.
//
// Failures and confirmations for the user leave as the signal `message`; the
// windows show them (the application connects it to their message box).
//
// The envelope rules live in replyEnvelope, a download in fileDownload; the
// account endpoints are in netAccountApi.cpp, the evidence endpoints and the
// download's handlers in netEvidenceApi.cpp.
//
// Thread contract: UI thread only, like every manager. The message box is
// modal, so further replies may be dispatched while a handler waits on one.
class netMgr : public QObject
{
    Q_OBJECT
public:
    static netMgr *instance();

    // Creates the network access manager and responseTimer. Called once at
    // start-up, before any request.
    void init();

    // Account API. `type` is the login subject: 1 natural, 2 legal person.
    void login(const QString &phone, const QString &password, int type, const QString &verificationCode);
    void getQRCodeToken();
    void getQRCodeStatus(const QString &qrToken);
    void saveDeviceInfo(const QString &videoName);

    // Evidence API.
    void getVideoFileList();
    void saveVideo(const QString &name, const QString &description, const QString &videoName);
    void sendWebQz(const QString &webUrl);
    void getVideoFileDetail(const QString &videoName);
    // Downloads `fileName` (with its ".flv") to userMgr's downloadPath. The
    // bytes go to a temporary file beside the target, which replaces the
    // target only after a complete transfer (a 2xx status, as many bytes as
    // announced, or without an announced length the size the file list
    // gave); any failure removes the temporary file, keeps an earlier file
    // at the target untouched and says so. A download that receives nothing
    // for kDownloadStallMs fails.
    void downloadVideo(const QString &fileName);
    // Ends the current download at the user's request: nothing is kept,
    // nothing replaced, no message; the download window hides.
    void cancelDownload();
    static const int kDownloadStallMs = 30000;

    // Unpacks the reply envelope and shows its failures. True only for a
    // success envelope with "data", which is then copied to `data`. Schedules
    // the reply for deletion.
    bool parseReply(QNetworkReply *reply, QJsonValue &data);

    void repLogin(QNetworkReply *reply);
    void repQRCodeToken(QNetworkReply *reply);
    void repUpload(QNetworkReply *reply);
    void repFileList(QNetworkReply *reply);
    void repCommit(QNetworkReply *reply);
    void repWebQz(QNetworkReply *reply);
    void repVideoFileList(QNetworkReply *reply);

    // The capture name of a web-evidence request made now by `userId`:
    // "yyyy-MM-dd-hh:mm:ss_pc_<userId>" in local time.
    static QString webCaptureName(const QDateTime &when, qint32 userId);

    // Every message of the service client goes through here and leaves as
    // `message`. `parent` is the window the box belongs to, null for none.
    // Tests replace the signal with a hook that records (parent, text); an
    // empty hook restores the signal.
    using MessageHook = std::function<void(QWidget *parent, const QString &text)>;
    static void setMessageHook(MessageHook hook);
    static void showMessage(QWidget *parent, const QString &text);
    // The message of a download stored whole: says so, then gives the
    // SHA-256 and the size of the file for the user to quote.
    static QString downloadDoneText(const QString &sha256, qint64 bytes);
    // The line that says whether a downloaded recording holds what this
    // computer's push of it sent, as its manifest `manifestPath` records.
    // Reads the whole download again: about a second per hour of recording,
    // so endDownload runs it on a thread of its own.
    static QString serverCheckText(const QString &manifestPath, const QString &downloadedPath);
    // Waits for the checks of finished downloads that are still running; their
    // messages are then not shown. Called when the application quits.
    void waitServerChecks();

    // A 5000 ms limit for each request but downloads, ended by that
    // request's own reply; each limit that passes shows one
    // "服务器响应超时" through onTimeout.
    responseTimeouts *responseTimer = nullptr;
    static const int kResponseTimeoutMs = 5000;

    bool downloadInProgress() const { return download != nullptr; }

signals:
    // A message for the user, emitted on the UI thread. Connect it directly:
    // the receiver shows a modal box and returns when the user has answered,
    // so the broadcasts around a message keep their order.
    void message(QWidget *parent, const QString &text);

public slots:
    void finishedPostSlot(QNetworkReply *reply);
    // A request got no reply within its limit; it is left running. Shows
    // "服务器响应超时" unless that box is still open from an earlier time-out.
    void onTimeout();
    void onDownloadReadyRead();
    void onDownloadFinished();
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    netMgr();
    ~netMgr() override;
    QNetworkRequest makeRequest(const QString &url) const;
    void post(const QString &url, const QJsonObject &body);
    void get(const QString &url);
    void addSession(QJsonObject &body) const;
    // A text sealed by the text cipher, as its Base64 text.
    static QString cipherText(const QString &text);
    void writeDownloadData();
    // Ends the current download after its reply finished: the target is
    // replaced when the transfer is complete, otherwise the temporary file
    // is discarded and the user told.
    void endDownload();
    // Ends the current download as failed: the temporary file is discarded,
    // the window hides and `message` is shown.
    void failDownload(const char *why, const QString &message);
    void onDownloadStalled();

    QNetworkAccessManager *manager = nullptr;
    std::unique_ptr<fileDownload> download;
    QString downloadVideoName; // the recording being downloaded, without ".flv"
    bool quitting = false; // no message follows a check once the application quits
    bool timeoutBoxOpen = false;
};
