#pragma once

#include "core/CVarList.h"
#include "core/wndEvent.h"

// All that the window manager knows of a window: the handler of its
// broadcasts. The window base class implements it; the manager never sees a
// widget. UI thread only.
class wndEventHandler
{
public:
    virtual ~wndEventHandler() = default;

    // Receives every broadcast of wndMgr, in registration order, with its own
    // copy of the list.
    virtual void onEvent(WND_EVENT_TYPE type, CVarList args) = 0;
};
