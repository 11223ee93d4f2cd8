#pragma once

#include "core/Singleton.h"

#include <QString>
#include <QVariantMap>

// The user's capture settings, kept as one compact JSON object with sorted
// keys in "config/userConfig.json" (relative to the working directory) and
// written back on every change. UI thread only.
class configMgr : public Singleton<configMgr>
{
public:
    static configMgr *instance();  // the first call loads the file

    void setValue(const QString &key, const QVariant &value);  // stores and saves
    int getInt(const QString &key, int defaultValue) const;
    bool getBool(const QString &key, bool defaultValue) const;

    // Reads the file again (a missing, empty or malformed file gives no
    // values). Start-up relies on the first instance() call instead.
    void load();
    static QString filePath() { return QStringLiteral("config/userConfig.json"); }

    QVariantMap values;

private:
    configMgr();
    void save() const;
};
