/*
 * Shows a short countdown in the middle of the screen and starts the recording when it has run
 * out. onEvent() reacts to the show event alone and sets the counter going; the counter's finished
 * signal leads to onTimeOver(), which hides the window and sends three events through wndMgr. The
 * name of the recording is read from the session only at that point.
 */
#include "ui/windows/timing/timingWnd.h"

#include "core/log.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "ui/widgets/cQWHTimimg.h"

#include <QGuiApplication>
#include <QScreen>

timingWnd::timingWnd(QWidget *parent)
    : baseWnd(parent)
{
    setSubWindowFlag();
    setShadowOff();
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    // No background picture: the window is just large enough for the number
    // (plus the transparent border) and sits in the middle of the screen.
    const int side = kCountdownSidePx + 2 * shadowWidth();
    // Without a primary screen the available size equals the window's own, so the position below
    // comes out as 0, 0.
    QSize avail(side, side);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        avail = screen->availableGeometry().size();
    setGeometry((avail.width() - side) / 2, (avail.height() - side) / 2, side, side);

    m_countdown = new cQWHTimimg(this);
    m_countdown->setObjectName("countdown");
    m_countdown->setBrush(QBrush(QColor(255, 255, 255, 0)));
    m_countdown->setColor(QColor(100, 100, 100, 200));
    m_countdown->setFixedSize(kCountdownSidePx, kCountdownSidePx);
    m_countdown->move((side - kCountdownSidePx) / 2, (side - kCountdownSidePx) / 2);
    m_countdown->hide();
    connect(m_countdown, &cQWHTimimg::timingFinished, this, &timingWnd::onTimeOver);
}

void timingWnd::onEvent(WND_EVENT_TYPE type, CVarList)
{
    if (type != WND_EVENT_TYPE_SHOW_TIMING)
        return;
    show();
    raise();
    // Set again for each showing, so that a later countdown also begins at 3.
    m_countdown->setStartCount(kStartCount);
    m_countdown->show();
    m_countdown->start(-1);
}

void timingWnd::onTimeOver()
{
    trace("qxdbg onTimeOver\n");
    hide();
    CVarList args;
    args.Add(userMgr::instance()->videoName.toLatin1().toStdString());
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_START, args);
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_ENABLE_STOP);
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CHECK);
}
