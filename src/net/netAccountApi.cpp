// The account endpoints of netMgr: password and QR login, the device report.
#include "net/netMgr.h"

#include "core/CVarList.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "net/servicePaths.h"

#include <QJsonObject>
#include <QNetworkReply>

namespace p = servicePaths;

void netMgr::login(const QString &phone, const QString &password, int type, const QString &verificationCode)
{
    trace("qxdbg login\n");
    QJsonObject body;
    body.insert("phone", phone);
    body.insert("password", cipherText(password));
    body.insert("type", type);
    body.insert("verificationCode", verificationCode);
    body.insert("loginType", p::kLoginType);
    // The device is reported with its public address: a login given while
    // the lookup still runs goes out when it ends.
    userMgr::instance()->whenDeviceInfoReady([this, body]() mutable {
        // Read when the callback runs, not when login was called, so a login that had to wait
        // carries the finished device info; the lambda is mutable because it completes its own
        // copy of the body.
        body.insert("deviceInfo", userMgr::instance()->deviceInfo);
        post(settings::apiBase() + p::kLogin, body);
    });
}

void netMgr::getQRCodeToken()
{
    trace("qxdbg getQRCodeToken\n");
    get(settings::apiBase() + p::kQrToken);
}

void netMgr::getQRCodeStatus(const QString &qrToken)
{
    trace("qxdbg getQRCodeStatus\n");
    // Asked again on the next poll, once the device has its public address.
    if (!userMgr::instance()->deviceInfoReady())
        return;
    QJsonObject body;
    body.insert("token", qrToken);
    body.insert("loginType", p::kLoginType);
    body.insert("deviceInfo", userMgr::instance()->deviceInfo);
    post(settings::apiBase() + p::kQrStatus, body);
}

void netMgr::saveDeviceInfo(const QString &videoName)
{
    trace("qxdbg saveDeviceInfo\n");
    QJsonObject body;
    addSession(body);
    body.insert("videoName", videoName);
    body.insert("videoInfo", QStringLiteral("videoInfo_t"));
    post(settings::apiBase() + p::kDeviceInfo, body);
}

// Handles the answer to both kinds of login. The window events go out before the session is
// filled, so code that needs the user's id or token must wait for WND_EVENT_TYPE_USER_INFO, sent
// last.
void netMgr::repLogin(QNetworkReply *reply)
{
    trace("qxdbg repLogin\n");
    QJsonValue data;
    if (!parseReply(reply, data))
        return;
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_LOGIN);
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_MAIN);

    const QJsonObject result = data.toObject();
    // Without userInfo the session keeps its earlier values and no WND_EVENT_TYPE_USER_INFO
    // follows.
    if (!result.contains("userInfo"))
        return;
    const QJsonObject user = result.value("userInfo").toObject();
    userMgr *session = userMgr::instance();
    // An id that is missing or not a JSON number, such as the string "12", gives 0.
    session->userId = user.value("id").toInt(0);
    // The request path tells the two logins apart. The comparison covers the whole path, so it
    // holds only while apiBase() contributes no path of its own.
    session->loginMethod = reply->url().path(QUrl::FullyDecoded) == servicePaths::kQrStatus
        ? QStringLiteral("qrcode")
        : QStringLiteral("password");
    session->userName = user.value("name").toString();
    session->token = user.value("token").toString();
    // Replaces the locally built device info with the service's copy; a missing field leaves it
    // empty.
    session->deviceInfo = user.value("deviceInfo").toString();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_USER_INFO);
}

void netMgr::repQRCodeToken(QNetworkReply *reply)
{
    trace("qxdbg repQRCodeToken\n");
    QJsonValue data;
    if (!parseReply(reply, data))
        return;
    // An answer without a token gives an empty string, and the event is still sent with it.
    const QString token = data.toObject().value("token").toString();
    CVarList args;
    args.Add(token.toLatin1().toStdString());
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_QRCODE_TOKEN, args);
}

void netMgr::repUpload(QNetworkReply *reply)
{
    trace("qxdbg repUpload\n");
    QJsonValue data;
    // The parsed data and the result are dropped: no event follows from here, whether parsing
    // succeeded or not.
    parseReply(reply, data);
}
