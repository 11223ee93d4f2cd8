#include "core/configMgr.h"

#include "core/log.h"
#include "core/ownFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The settings file, never written through a link or a second name planted
// in its place. A missing folder leaves the settings unsaved, as before,
// without a line in the log for every change.
bool openConfig(QFile &file, int flags, QIODevice::OpenMode mode)
{
    const QByteArray path = QFile::encodeName(configMgr::filePath());
    ownFileReplaced replaced = ownFileReplaced::nothing;
    const int fd = openOwnFileFd(path.constData(), flags, 0644, &replaced);
    if (replaced != ownFileReplaced::nothing)
        writeLog("qxdbg %s was %s: that name was removed and a new file created", path.constData(),
            ownFileReplacedText(replaced));
    if (fd < 0)
        return false;
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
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
    if (!openConfig(file, O_RDWR | O_CREAT, QIODevice::ReadWrite))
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
    if (!openConfig(file, O_WRONLY | O_CREAT | O_TRUNC, QIODevice::WriteOnly))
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
