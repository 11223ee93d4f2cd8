#pragma once

// Test helpers around the log file: point the log at a private folder and
// read back what was written.
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class LogCapture
{
public:
    LogCapture()
    {
        setLogDir(dir.path().toStdString());
    }
    ~LogCapture() { setLogDir(std::string()); }

    QByteArray contents() const
    {
        QFile f(dir.path() + "/log.txt");
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }
    int count(const QByteArray &needle) const { return contents().count(needle); }
    void clear() { QFile::remove(dir.path() + "/log.txt"); }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
};
