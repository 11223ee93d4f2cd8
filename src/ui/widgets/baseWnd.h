#pragma once

#include "core/CVarList.h"
#include "core/wndEvent.h"
#include "core/wndEventHandler.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class cImg;

// Base of every top-level window of the client: frameless and translucent, a
// background picture inset by a transparent border in which a soft shadow is
// painted, dragging by a chosen area, and the handler through which wndMgr
// delivers its broadcasts (onEvent, pure here; each window handles the events
// it cares about).
//
// Build order for a window: setBackground first (it sizes and centres the
// window), then setDragArea, then controls placed with contentSize(),
// preferably as children of backgroundWidget() so their coordinates are those
// of the picture. UI thread only.
class baseWnd : public QWidget, public wndEventHandler
{
    Q_OBJECT
public:
    explicit baseWnd(QWidget *parent = nullptr);

    // `path` is a base path without ".png", relative to the working directory.
    // Sizes the window to the picture plus the shadow border and centres it on
    // the primary screen's available area; may be called again to swap the
    // picture (the window is re-centred).
    void setBackground(const char *path);
    void setBackground(const QString &path);

    // Rectangle of the content (picture) in which a left press starts a drag;
    // all four edges belong to it. Without a call only the pixel at the
    // content origin does.
    void setDragArea(int x, int y, int w, int h);

    // Adds Qt::SubWindow to the window flags (secondary windows).
    void setSubWindowFlag();
    // The border stays transparent and keeps its width; no rings are painted.
    void setShadowOff();

    // Size of the background picture, or of the window before there is one.
    QSize contentSize() const;
    // The child showing the background; null before the first setBackground.
    cImg *backgroundWidget() const { return m_background; }
    QString backgroundPath() const { return m_backgroundPath; }
    int shadowWidth() const { return m_shadowWidth; }
    bool shadowEnabled() const { return m_shadow; }

    // Alpha of the shadow ring `ring` pixels outside the picture's edge
    // (ring 0 lies on the edge): trunc(150 - sqrt(ring) * 50).
    static int shadowAlpha(int ring);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Drag area in window coordinates: x and y already include the border.
    int m_dragX = 0;
    int m_dragY = 0;
    int m_dragW = 0;
    int m_dragH = 0;
    bool m_dragging = false;
    QPoint m_pressGlobalPos;
    QPoint m_pressWindowPos;
    bool m_shadow = true;
    int m_shadowWidth = 10;
    cImg *m_background = nullptr;
    QString m_backgroundPath;
};
