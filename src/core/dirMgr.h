#pragma once

#include "core/Singleton.h"

#include <QString>

// The application folder (<documents>/pelmar: log, dumps, last frame) and the
// video folder (<appDir>/video: the local copy of each recording).
class dirMgr : public Singleton<dirMgr>
{
public:
    static dirMgr *instance();

    // Creates both folders and points the log at appDir. Failures are not
    // reported: the log then goes to standard output only.
    void init();
    QString getAppDir() const { return appDir; }
    QString getVideoDir() const { return videoDir; }

private:
    dirMgr() = default;
    QString appDir;
    QString videoDir;
};
