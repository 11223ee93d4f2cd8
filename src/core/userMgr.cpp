#include "core/userMgr.h"

#include "core/utils.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>

userMgr *userMgr::instance()
{
    static userMgr *self = new userMgr();
    return self;
}

QString userMgr::makeDeviceInfo(const QString &ip, const QString &mac, const QString &name)
{
    QJsonObject o;
    o.insert("name", name);
    o.insert("ip", ip);
    o.insert("mac", mac);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void userMgr::init()
{
    const QString ip = getPublicIp();
    const QString mac = getMacAddress();
    deviceInfo = makeDeviceInfo(ip, mac, QHostInfo::localHostName());
}

void userMgr::clearUser()
{
    userId = 0;
    loginMethod.clear();
    userName.clear();
    token.clear();
    videoFileList.clear();
}
