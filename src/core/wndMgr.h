#pragma once

#include "core/CVarList.h"
#include "core/Singleton.h"
#include "core/wndEvent.h"
#include "core/wndEventHandler.h"

#include <QWidget>
#include <vector>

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

    // Appends a window to the broadcast list. The application registers its
    // nine windows once at start-up, in the broadcast order; the list does not
    // change afterwards.
    void addWnd(wndEventHandler *wnd);

    // Synchronous, re-entrant broadcast: a nested broadcast reaches every
    // window before the outer one moves on.
    void sendEvent(WND_EVENT_TYPE type, CVarList args);
    void sendEvent(WND_EVENT_TYPE type);

    const std::vector<wndEventHandler *> &registeredWindows() const { return windows; }

public slots:
    // Rebroadcasts a worker message: the type is read from index 0 and the
    // whole list, type included, is passed on.
    void onRecvTheardMsg(CVarList msg);

private:
    wndMgr();
    std::vector<wndEventHandler *> windows;
};
