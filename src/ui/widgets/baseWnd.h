#pragma once

#include "core/CVarList.h"
#include "core/wndEvent.h"

#include <QWidget>

// Base of every top-level window: receives the broadcasts of wndMgr.
class baseWnd : public QWidget
{
    Q_OBJECT
public:
    explicit baseWnd(QWidget *parent = nullptr);
    virtual void onEvent(WND_EVENT_TYPE type, CVarList args) = 0;
};
