#pragma once

#include "ui/widgets/baseWnd.h"

class cQWHTimimg;

// The always-on-top countdown between the begin button and the real start of
// a recording: 3, 2, 1, then the recording starts (event 13), the stop
// buttons come alive (11) and the check wizard or the information window
// follows (20), in that order.
class timingWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit timingWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    cQWHTimimg *countdown() const { return m_countdown; }

    static const int kCountdownSidePx = 200;
    static const int kStartCount = 3;

public slots:
    void onTimeOver();

private:
    cQWHTimimg *m_countdown = nullptr;
};
