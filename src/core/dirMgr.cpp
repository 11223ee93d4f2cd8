#include "core/dirMgr.h"

#include "core/log.h"

#include <QDir>
#include <QStandardPaths>

dirMgr *dirMgr::instance()
{
    static dirMgr *self = new dirMgr();
    return self;
}

void dirMgr::init()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    appDir = documents + "/pelmar";
    // A Linux home may have no Documents folder yet (Windows always has one),
    // so the parents are made too.
    QDir().mkpath(appDir);
    videoDir = appDir + "/video";
    QDir().mkpath(videoDir);
    setLogDir(QDir(appDir).exists() ? appDir.toStdString() : std::string());
}

QString dirMgr::recordingFile(const QString &name, const QString &suffix) const
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.startsWith(QLatin1Char('.')))
        return QString();
    return videoDir + QLatin1Char('/') + name + suffix;
}
