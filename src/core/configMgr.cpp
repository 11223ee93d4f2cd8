#include "core/configMgr.h"

#include "core/log.h"
#include "core/ownFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The settings file, never written through a link or a second name planted
// in its place. A missing folder leaves the settings unsaved, as before,
// without a line in the log for every change.
bool openConfig(QFile &file, int flags, QIODevice::OpenMode mode)
{
    const QByteArray path = configMgr::filePath().toUtf8();
    ownFileReplaced replaced = ownFileReplaced::nothing;
    const int fd = platform::openOwnFileFd(path.toStdString(), flags, &replaced);
    if (replaced != ownFileReplaced::nothing)
        writeLog("qxdbg %s was %s: that name was removed and a new file created", path.constData(),
            ownFileReplacedText(replaced));
    if (fd < 0)
        return false;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        platform::closeFd(fd);
        return false;
    }
    return true;
}

} // namespace

configMgr *configMgr::instance()
{
    static configMgr *self = new configMgr();
    return self;
}

configMgr::configMgr()
{
    load();
}

void configMgr::load()
{
    values.clear();
    QFile file;
    // Created when the folder exists and the file does not.
    if (!openConfig(file, platform::fileReadWrite | platform::fileCreate, QIODevice::ReadWrite))
        return;
    const QByteArray text = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    values = doc.object().toVariantMap();
}

void configMgr::save() const
{
    QFile file;
    if (!openConfig(file, platform::fileWriteOnly | platform::fileCreate | platform::fileTruncate,
            QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Compact));
}

void configMgr::setValue(const QString &key, const QVariant &value)
{
    values[key] = value;
    save();
}

int configMgr::getInt(const QString &key, int defaultValue) const
{
    const auto it = values.constFind(key);
    return it == values.constEnd() ? defaultValue : it->toInt();
}

bool configMgr::getBool(const QString &key, bool defaultValue) const
{
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return defaultValue;
    // Numbers from the JSON file arrive as doubles: any non-zero is true.
    return it->toDouble() != 0.0;
}
