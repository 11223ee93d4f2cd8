#pragma once

#include "core/Singleton.h"

#include <QMap>
#include <QString>
#include <QVariantList>

class QWidget;

// The login session and the choices of the current recording. Windows and the
// service client read and write the fields directly. Lives in memory only;
// UI thread only.
class userMgr : public Singleton<userMgr>
{
public:
    static userMgr *instance();

    // Builds deviceInfo: {"ip":..,"mac":..,"name":..} from the public-IP echo
    // (blocking), the MAC address and the host name.
    void init();
    // Logout: forgets who is logged in; device info and recording choices stay.
    void clearUser();
    static QString makeDeviceInfo(const QString &ip, const QString &mac, const QString &name);

    qint32 userId = 0;
    QString loginMethod; // how this session logged in: "password" or "qrcode"
    QString userName;
    QString token;
    QString deviceInfo;
    QVariantList videoFileList;
    qint32 fpsValue = 0;
    QString qualityProfile;
    bool drawMouse = false;
    QString targetHost;
    QString targetUrl;
    bool checkPending = false;
    QString pingText;
    QString tracertText;
    QString videoName;
    QString downloadPath;
    QVariantList videoFileDetails;
    QWidget *dialogParent = nullptr;  // not owned
    qint32 recordForm = 0;            // 0 website, otherwise other

private:
    userMgr() = default;
};
