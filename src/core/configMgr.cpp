#include "core/configMgr.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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
    QFile file(filePath());
    // ReadWrite creates the file when the folder exists and the file does not.
    if (!file.open(QIODevice::ReadWrite))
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
    QFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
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
