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
    // The file `name` + `suffix` in the video folder, for a recording name
    // that may come from the service: empty unless `name` is one plain file
    // name (no separator, not hidden), so a listed name never leads elsewhere.
    QString recordingFile(const QString &name, const QString &suffix) const;

private:
    dirMgr() = default;
    QString appDir;
    QString videoDir;
};
