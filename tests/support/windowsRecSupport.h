#pragma once
// Shared pieces of the recording-window and check-wizard tests: the pictures
// in the working folder, a recorder of broadcasts and message boxes, the
// workers started and stopped around a test, stub programs on PATH, a
// loopback public-IP echo, the desktop's URL handler, and a layout checker.

#include "core/CVarList.h"
#include "core/wndMgr.h"
#include "diag/msgThread.h"
#include "evidence/evidenceRoom.h"
#include "net/netMgr.h"
#include "ui/widgets/baseWnd.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cImg.h"
#include "ui/windows/check/checkWnd.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/netinfo/cmdWnd.h"
#include "ui/windows/netinfo/newNetInfoWnd.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QVector>

#include <atomic>
#include <chrono>
#include <functional>
#include <signal.h>
#include <thread>

#include "diagProcesses.h"

// ---- pictures -----------------------------------------------------------------

// The windows load "res/..." relative to the working folder (a fresh one per
// test): link the project's pictures there.
inline bool recLinkResources()
{
    const QString source = QStringLiteral(PELMAR_SOURCE_DIR "/res");
    if (!QFileInfo::exists(source + "/check/bg.png") || !QFileInfo::exists(source + "/new_net_info/bg.png"))
        return false;
    if (QFileInfo::exists(QStringLiteral("res")))
        return true;
    return QFile::link(source, QStringLiteral("res"));
}

// ---- broadcasts ------------------------------------------------------------------

struct RecEvent
{
    int type;
    CVarList args;
};

// Registered last, so it sees every broadcast after the real windows have
// handled it; an optional probe runs on each one (to look at the windows at
// that moment).
class RecEventLog : public baseWnd
{
public:
    static RecEventLog *instance()
    {
        static RecEventLog *self = new RecEventLog();
        return self;
    }
    void onEvent(WND_EVENT_TYPE type, CVarList args) override
    {
        events.append({ static_cast<int>(type), args });
        if (probe)
            probe(static_cast<int>(type));
    }
    int count(int type) const
    {
        int n = 0;
        for (const RecEvent &e : events)
            n += e.type == type ? 1 : 0;
        return n;
    }
    QVector<int> types() const
    {
        QVector<int> out;
        for (const RecEvent &e : events)
            out << e.type;
        return out;
    }
    // Index of the first event of `type`, -1 when none.
    int indexOf(int type) const
    {
        for (int i = 0; i < events.size(); ++i) {
            if (events[i].type == type)
                return i;
        }
        return -1;
    }
    void clear() { events.clear(); }

    QVector<RecEvent> events;
    std::function<void(int)> probe;
};

// netMgr's message boxes as a list.
// The recording windows and the event recorder, registered with the hub in
// their broadcast order. Once per test program: the hub never forgets a window.
struct RecWindowSet
{
    newNetInfoWnd *info;
    checkWnd *wizard;
    cmdWnd *cmd;
    RecEventLog *log;
};

inline RecWindowSet recRegisterWindows()
{
    wndMgr *hub = wndMgr::instance();
    RecWindowSet set { new newNetInfoWnd(nullptr), new checkWnd(nullptr), new cmdWnd(nullptr),
                       RecEventLog::instance() };
    hub->addWnd(evidenceRoom::instance());
    hub->addWnd(set.info);
    hub->addWnd(set.wizard);
    hub->addWnd(set.cmd);
    hub->addWnd(set.log);
    return set;
}

struct RecMessages
{
    struct entry
    {
        QWidget *parent;
        QString text;
    };
    static RecMessages &instance()
    {
        static RecMessages self;
        return self;
    }
    // The windows' own boxes and the service client's messages land in one
    // list, in the order the user would see them.
    void install()
    {
        auto record = [this](QWidget *parent, const QString &text) { shown.append({ parent, text }); };
        netMgr::setMessageHook(record);
        setInfoHook(record);
    }
    QStringList texts() const
    {
        QStringList out;
        for (const entry &e : shown)
            out << e.text;
        return out;
    }
    QVector<entry> shown;
};

// ---- workers -----------------------------------------------------------------------

// Wires the workers to the hub as the application does at start-up; once per process.
inline void recConnectWorkers()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerCVarListMetaType();
    QObject::connect(
        infoThread::instance(), &msgThread::sendMsgToMain, wndMgr::instance(), &wndMgr::onRecvTheardMsg);
    QObject::connect(
        tracertThread::instance(), &msgThread::sendMsgToMain, wndMgr::instance(), &wndMgr::onRecvTheardMsg);
}

// Kills this test's child processes named `name` (by their own ids).
inline void recKillChildren(const QString &name)
{
    for (const diagChild &child : diagChildProcesses()) {
        if (child.name == name && child.state != 'Z')
            ::kill(child.pid, SIGKILL);
    }
}

// Stops both workers, also when a test fails half-way: the queues are
// emptied and, while the threads are joined, whatever runs of `running` is
// killed again and again (a command may run several programs in turn), so
// the current request ends at once.
struct RecWorkerStop
{
    QStringList running;
    ~RecWorkerStop()
    {
        infoThread::instance()->cancel();
        tracertThread::instance()->cancel();
        std::atomic<bool> joined { false };
        std::thread killer([this, &joined] {
            while (!joined) {
                for (const QString &name : running)
                    recKillChildren(name);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        infoThread::instance()->cexit();
        tracertThread::instance()->cexit();
        joined = true;
        killer.join();
    }
};

// A worker request whose answer event nobody handles: posted after other
// requests it marks the point by which every earlier one has been answered.
inline CVarList recMarkerRequest(int answerEvent)
{
    CVarList request;
    request.Add(4).Add(answerEvent);
    return request;
}

// ---- stub programs ---------------------------------------------------------------------

// How long a test waits for a stub program to be started: a bound, not a
// delay, wide enough for a busy machine.
constexpr int kRecStubStartMs = 20000;

// A folder of shell scripts put in front of PATH for the life of the object.
// Each script may log its arguments to <folder>/<name>.log, one line per run.
class RecStubBin
{
public:
    RecStubBin()
    {
        oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()) + ":" + oldPath);
    }
    ~RecStubBin() { qputenv("PATH", oldPath); }

    // `body` runs under /bin/sh with the arguments in "$@"; $LOG is the log.
    void add(const QString &name, const QString &body)
    {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("#!/bin/sh\nLOG='" + QFile::encodeName(logPath(name)) + "'\n" + body.toUtf8() + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString logPath(const QString &name) const { return dir.filePath(name + ".log"); }
    QStringList logLines(const QString &name) const
    {
        QFile file(logPath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void clearLog(const QString &name) const { QFile::remove(logPath(name)); }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
    QByteArray oldPath;
};

// ---- the public-IP echo on loopback -------------------------------------------------------

class RecIpEcho : public QTcpServer
{
public:
    explicit RecIpEcho(const QByteArray &address)
        : answer(address)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                        + QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/dyndns/getip").arg(serverPort()); }

private:
    QByteArray answer;
};

// ---- the desktop's browser ---------------------------------------------------------------

// Takes the place of the default browser for http and https while it lives.
class RecBrowser : public QObject
{
    Q_OBJECT
public:
    RecBrowser()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~RecBrowser() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QStringList opened;

public slots:
    void open(const QUrl &url) { opened << url.toString(); }
};

// A browser that cannot be started: the handler's method does not exist, so
// the desktop reports failure without running anything.
struct RecBrokenBrowser
{
    QObject handler;
    RecBrokenBrowser()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &handler, "noSuchBrowser");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &handler, "noSuchBrowser");
    }
    ~RecBrokenBrowser()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
};

// ---- layout --------------------------------------------------------------------------------

// What looks wrong among the visible controls under `root` (labels, check
// boxes and picture buttons; the background and frame pictures are
// excluded): text wider than its label, a control that sticks out of `area`
// (in root's coordinates) while part of it lies inside, and two controls that
// overlap. Controls entirely outside `area` count as clipped away on purpose.
inline QStringList recLayoutProblems(QWidget *root, const QRect &area)
{
    struct control
    {
        QWidget *widget;
        QRect rect;
    };
    QVector<control> controls;
    const QList<QWidget *> all = root->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (!w->isVisibleTo(root) || qobject_cast<cImg *>(w))
            continue;
        const bool isLabel = qobject_cast<QLabel *>(w) != nullptr;
        if (!isLabel && !qobject_cast<QCheckBox *>(w) && !qobject_cast<cButton *>(w))
            continue;
        const QRect rect(w->mapTo(root, QPoint(0, 0)), w->size());
        if (!rect.intersects(area))
            continue;
        controls.append({ w, rect });
    }

    QStringList problems;
    auto name = [](QWidget *w) {
        const auto *label = qobject_cast<QLabel *>(w);
        return w->objectName() + (label ? "(\"" + label->text() + "\")" : QString());
    };
    for (const control &c : controls) {
        if (!area.contains(c.rect))
            problems << QStringLiteral("%1 is cut: %2,%3 %4x%5 outside the area")
                            .arg(name(c.widget))
                            .arg(c.rect.x())
                            .arg(c.rect.y())
                            .arg(c.rect.width())
                            .arg(c.rect.height());
        if (auto *label = qobject_cast<QLabel *>(c.widget)) {
            const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
            if (needed > label->contentsRect().width())
                problems << QStringLiteral("%1 needs %2 px, has %3")
                                .arg(name(label))
                                .arg(needed)
                                .arg(label->contentsRect().width());
            if (QFontMetrics(label->font()).height() > label->height())
                problems << QStringLiteral("%1 is lower than its font").arg(name(label));
        }
    }
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            if (controls[i].rect.intersects(controls[j].rect))
                problems << QStringLiteral("%1 overlaps %2")
                                .arg(name(controls[i].widget), name(controls[j].widget));
        }
    }
    return problems;
}
