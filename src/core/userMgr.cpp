/*
 * Holds the session state and fills in the device text in two steps. init stores a text with an
 * empty IP, then a worker thread looks the address up and queues publicIpFound to the
 * application's thread, so the fields are not touched from the worker. Callers that need the
 * finished text queue through whenDeviceInfoReady.
 */
#include "core/userMgr.h"

#include "core/utils.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

userMgr *userMgr::instance()
{
    static userMgr *self = new userMgr();
    return self;
}

QString userMgr::makeDeviceInfo(const QString &ip, const QString &mac, const QString &name)
{
    // QJsonObject sorts its keys, so equal inputs give equal text; publicIpFound's comparison
    // depends on that.
    QJsonObject o;
    o.insert("name", name);
    o.insert("ip", ip);
    o.insert("mac", mac);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void userMgr::init()
{
    m_mac = getMacAddress();
    m_hostName = QHostInfo::localHostName();
    deviceInfo = makeDeviceInfo(QString(), m_mac, m_hostName);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        publicIpFound(getPublicIp());
        return;
    }
    // The application object outlives the lookup: the program waits for it
    // before it ends (waitForLookup).
    QThread *lookup = QThread::create([app] {
        const QString ip = getPublicIp();
        QMetaObject::invokeMethod(
            app, [ip] { userMgr::instance()->publicIpFound(ip); }, Qt::QueuedConnection);
    });
    m_lookupPending = true;
    lookup->setObjectName(QStringLiteral("public-ip"));
    QObject::connect(lookup, &QThread::finished, lookup, &QObject::deleteLater);
    m_lookup = lookup;
    lookup->start();
}

void userMgr::waitForLookup()
{
    // Waits for the thread only: the queued publicIpFound still needs the event loop. The QPointer
    // is null once the thread object is deleted.
    if (m_lookup)
        m_lookup->wait();
}

void userMgr::publicIpFound(const QString &ip)
{
    // A login meanwhile brought the server's device text: that one stays.
    if (deviceInfo == makeDeviceInfo(QString(), m_mac, m_hostName))
        deviceInfo = makeDeviceInfo(ip, m_mac, m_hostName);
    m_lookupPending = false;
    std::vector<std::function<void()>> waiting;
    // The flag is cleared and the list emptied first, so a callback that calls whenDeviceInfoReady
    // runs its function at once and leaves this loop's vector alone.
    waiting.swap(m_waiting);
    for (const auto &then : waiting)
        then();
}

void userMgr::whenDeviceInfoReady(std::function<void()> then)
{
    if (!m_lookupPending)
        then();
    else
        m_waiting.push_back(std::move(then));
}

void userMgr::clearUser()
{
    userId = 0;
    loginMethod.clear();
    userName.clear();
    token.clear();
    videoFileList.clear();
}
