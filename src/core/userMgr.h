#pragma once

#include "core/Singleton.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <functional>
#include <vector>

class QWidget;

// The login session and the choices of the current recording. Windows and the
// service client read and write the fields directly. Lives in memory only;
// UI thread only.
class userMgr : public Singleton<userMgr>
{
public:
    static userMgr *instance();

    // Builds deviceInfo: {"ip":..,"mac":..,"name":..} from the MAC address
    // and the host name at once, and from the public-IP echo once it answers:
    // the lookup runs on a thread of its own (bounded by its time limit), so
    // start-up does not wait for it. Without an application object it waits.
    void init();
    // False while the lookup init() started runs.
    bool deviceInfoReady() const { return !m_lookupPending; }
    // Runs `then` once deviceInfo is ready: at once when it is, else on the UI
    // thread when the lookup ends. For the requests that report the device.
    void whenDeviceInfoReady(std::function<void()> then);
    // Waits for a lookup still running (at most its time limit) before the
    // application object goes: the lookup's network objects live in it.
    void waitForLookup();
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
    QWidget *dialogParent = nullptr; // not owned
    qint32 recordForm = 0; // 0 website, otherwise other

private:
    userMgr() = default;
    void publicIpFound(const QString &ip);

    QString m_mac;
    QString m_hostName;
    bool m_lookupPending = false;
    QPointer<QThread> m_lookup;
    std::vector<std::function<void()>> m_waiting;
};
