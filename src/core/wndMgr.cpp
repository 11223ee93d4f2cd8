#include "core/wndMgr.h"

#include "core/log.h"

wndMgr *wndMgr::instance()
{
    static wndMgr *self = new wndMgr();
    return self;
}

wndMgr::wndMgr()
    : QWidget(nullptr)
{
}

void wndMgr::addWnd(wndEventHandler *wnd)
{
    windows.push_back(wnd);
}

void wndMgr::sendEvent(WND_EVENT_TYPE type, CVarList args)
{
    // `windows` never changes after start-up, so indexing stays valid even when a
    // handler broadcasts again.
    for (size_t i = 0; i < windows.size(); ++i)
        windows[i]->onEvent(type, args);
}

void wndMgr::sendEvent(WND_EVENT_TYPE type)
{
    sendEvent(type, CVarList());
}

void wndMgr::onRecvTheardMsg(CVarList msg)
{
    trace("qxdbg onRecvTheardMsg\n");
    const int type = msg.GetIntValue(0);
    sendEvent(static_cast<WND_EVENT_TYPE>(type), msg);
}
