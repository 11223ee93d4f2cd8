#pragma once

#include "core/CVarList.h"
#include "core/Singleton.h"
#include "core/wndEvent.h"

#include <QWidget>
#include <vector>

class baseWnd;

// The event hub. Owns the top-level windows and broadcasts every window
// event to all of them in registration order. Windows never call each other.
//
// Thread contract: everything here runs on the UI thread. The only entry from
// other threads is onRecvTheardMsg, reached through queued connections from
// the workers' sendMsgToMain signals. Never call sendEvent off the UI thread.
//
// The QWidget base is never shown; it makes the hub a QObject that lives on
// the UI thread and can receive queued signals (moc needs it listed first).
class wndMgr : public QWidget, public Singleton<wndMgr>
{
    Q_OBJECT
public:
    static wndMgr *instance();

    // Creates and registers the nine windows (hidden), registers the CVarList
    // meta-type and connects the workers. Called once by start-up.
    void init();
    void addWnd(baseWnd *wnd);

    // Synchronous, re-entrant broadcast: a nested broadcast reaches every
    // window before the outer one moves on.
    void sendEvent(WND_EVENT_TYPE type, CVarList args);
    void sendEvent(WND_EVENT_TYPE type);

    const std::vector<baseWnd *> &registeredWindows() const { return windows; }

public slots:
    // Rebroadcasts a worker message: the type is read from index 0 and the
    // whole list, type included, is passed on.
    void onRecvTheardMsg(CVarList msg);

private:
    wndMgr();
    std::vector<baseWnd *> windows;
};

// Registers CVarList for queued connections; safe to call more than once.
void registerCVarListMetaType();
