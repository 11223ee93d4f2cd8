#pragma once
// Shared pieces of the login, main and record window tests: the working
// folder the windows expect (res/ and config/), the windows created and
// registered in the order of the real client, answers for the question box
// and the save dialog, clicks on image buttons, and screenshots.

#include "netTestSupport.h"

#include "core/configMgr.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "evidence/evidenceRoom.h"
#include "net/netMgr.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/login/loginWnd.h"
#include "ui/windows/main/mainWnd.h"
#include "ui/windows/record/commitWnd.h"
#include "ui/windows/record/downloadWnd.h"
#include "ui/windows/record/fileListWnd.h"
#include "ui/windows/timing/timingWnd.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// The client finds res/ and config/ relative to its working directory; tests
// run in a fresh folder, so both are made there (res/ as a link to the
// committed pictures).
inline void winPrepareWorkDir()
{
    QDir here(QDir::currentPath());
    if (!QFile::exists("res"))
        QFile::link(QStringLiteral(PELMAR_SOURCE_DIR "/res"), here.filePath("res"));
    here.mkpath("config");
}

// The windows this area builds, created and registered in the client's order
// (the diagnostics windows are left out), followed by the event recorder.
struct WinSet
{
    loginWnd *login = nullptr;
    mainWnd *main = nullptr;
    commitWnd *commit = nullptr;
    timingWnd *timing = nullptr;
    fileListWnd *fileList = nullptr;
    downloadWnd *download = nullptr;
    NetEventRecorder *events = nullptr;
};

// The windows' own boxes and the service client's messages land in one
// recorder, in the order the user would see them.
inline void winRecordMessages()
{
    NetMessageRecorder::instance()->install();
    setInfoHook([](QWidget *parent, const QString &text) {
        NetMessageRecorder::instance()->messages.append({ parent, text });
    });
}

inline WinSet winCreateWindows()
{
    winPrepareWorkDir();
    registerCVarListMetaType();
    netMgr::instance()->init();
    WinSet set;
    wndMgr *hub = wndMgr::instance();
    hub->addWnd(evidenceRoom::instance());
    set.login = new loginWnd();
    hub->addWnd(set.login);
    set.main = new mainWnd();
    hub->addWnd(set.main);
    set.commit = new commitWnd();
    hub->addWnd(set.commit);
    set.timing = new timingWnd();
    hub->addWnd(set.timing);
    set.fileList = new fileListWnd();
    hub->addWnd(set.fileList);
    set.download = new downloadWnd();
    hub->addWnd(set.download);
    set.events = NetEventRecorder::instance();
    winRecordMessages();
    return set;
}

// Answers every question box with `answer` and remembers the texts.
struct WinQuestions
{
    bool answer = false;
    QStringList asked;
    QVector<QWidget *> parents;
    void install()
    {
        setQuestionHook([this](QWidget *parent, const QString &text) {
            asked << text;
            parents << parent;
            return answer;
        });
    }
};

// A press and release in the middle of a widget, as a user's click: image
// buttons react to the mouse, not to QAbstractButton::click().
inline void winClick(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

template <typename T> T *winChild(QObject *parent, const char *name)
{
    T *child = parent->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qWarning("no child %s", name);
    return child;
}

// Waits until `predicate` holds, processing events; false after `timeoutMs`.
template <typename Pred> bool winWaitFor(Pred predicate, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!predicate()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Where screenshots are kept for people to look at (the test folder itself
// is removed after the run).
inline QString winScreenshotDir()
{
    const QString dir = QStringLiteral(PELMAR_BINARY_DIR "/tests/windows_main_screens");
    QDir().mkpath(dir);
    return dir;
}

// Decodes every QR symbol in a picture with zbarimg; empty when none.
inline QStringList winDecodeQr(const QString &pngPath)
{
    QProcess zbar;
    zbar.start("zbarimg", { "--quiet", "--raw", pngPath });
    if (!zbar.waitForFinished(20000))
        return QStringList();
    QStringList out;
    for (const QByteArray &line : zbar.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            out << QString::fromLatin1(line.trimmed());
    }
    return out;
}

// A record of the session's list as the service words it.
inline QVariantMap winRecord(const QString &fileName, const QString &optTime = "2019-03-08 12:00:00",
    const QString &day = QString::fromUtf8("7天"))
{
    return QVariantMap { { "fileName", fileName }, { "optTime", optTime }, { "day", day } };
}
