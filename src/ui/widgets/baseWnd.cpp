/*
 * Gives a frameless, translucent window its picture, its shadow border and dragging by mouse.
 * setBackground derives the window's size from the picture and the shadow width, and a cImg child
 * fills the area inside the border, where paintEvent draws the rings. A left press inside the drag
 * area records where the pointer and the window were; moves shift the window from those two points
 * until the left button is released.
 */
#include "ui/widgets/baseWnd.h"

#include "ui/widgets/cImg.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>

baseWnd::baseWnd(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Until setDragArea: the single pixel at the content origin.
    m_dragX = m_shadowWidth;
    m_dragY = m_shadowWidth;
}

void baseWnd::setBackground(const char *path)
{
    setBackground(QString::fromUtf8(path));
}

void baseWnd::setBackground(const QString &path)
{
    const QString file = path + ".png";
    m_backgroundPath = file;

    // Only the size is needed here; cImg loads the pixels.
    QImageReader reader(file);
    QSize imgSize = reader.size();
    if (!imgSize.isValid())
        imgSize = QSize(0, 0);

    // The origin of the available area is deliberately ignored: windows are
    // centred by its size alone.
    QSize avail(0, 0);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        avail = screen->availableGeometry().size();
    const int x = (avail.width() - imgSize.width()) / 2;
    const int y = (avail.height() - imgSize.height()) / 2;
    // For a 400 by 300 picture on a 1920 by 1040 area, x is 760 and y is 370, and the window
    // becomes 420 by 320 with the 10 px border.
    setGeometry(x, y, imgSize.width() + 2 * m_shadowWidth, imgSize.height() + 2 * m_shadowWidth);

    // Created once and reused, so a pointer from backgroundWidget() survives a change of picture.
    if (!m_background)
        m_background = new cImg(this);
    m_background->setImage(file, 1.0f);
    m_background->move(m_shadowWidth, m_shadowWidth);
    // Keeps the picture beneath controls that are direct children of the window.
    m_background->lower();
}

void baseWnd::setDragArea(int x, int y, int w, int h)
{
    m_dragX = x + m_shadowWidth;
    m_dragY = y + m_shadowWidth;
    m_dragW = w;
    m_dragH = h;
}

void baseWnd::setSubWindowFlag()
{
    // Qt hides a visible widget when its flags change, so call this before showing the window, or
    // show it again.
    setWindowFlags(windowFlags() | Qt::SubWindow);
}

void baseWnd::setShadowOff()
{
    m_shadow = false;
    update();
}

QSize baseWnd::contentSize() const
{
    return m_background ? m_background->size() : size();
}

int baseWnd::shadowAlpha(int ring)
{
    // Ring 0 gives 150, ring 1 gives 100, ring 2 gives 79 and ring 9 gives 0. From ring 10 on the
    // result is negative, so a border wider than 10 needs another formula.
    return static_cast<int>(150.0 - std::sqrt(static_cast<double>(ring)) * 50.0);
}

void baseWnd::mousePressEvent(QMouseEvent *event)
{
    const QPoint g = event->globalPos();
    const QPoint t = frameGeometry().topLeft();
    const bool inside = t.x() + m_dragX <= g.x() && g.x() <= t.x() + m_dragX + m_dragW
        && t.y() + m_dragY <= g.y() && g.y() <= t.y() + m_dragY + m_dragH;
    if (inside && event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_pressGlobalPos = g;
        m_pressWindowPos = t;
    }
}

void baseWnd::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void baseWnd::mouseMoveEvent(QMouseEvent *event)
{
    // Measured from the press, not from the previous move, so errors cannot add up. Pressed at x
    // 500 with the window at 400, a pointer at 520 puts the window at 420.
    if (m_dragging)
        move(event->globalPos() - m_pressGlobalPos + m_pressWindowPos);
}

void baseWnd::paintEvent(QPaintEvent *)
{
    if (!m_shadow)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < m_shadowWidth; ++i) {
        // Ring 0 is drawn 10 px in, along the picture's edge, and ring 9 is drawn 1 px in.
        const int d = m_shadowWidth - i;
        painter.setPen(QColor(0, 0, 0, shadowAlpha(i)));
        painter.drawRect(d, d, width() - 2 * d, height() - 2 * d);
    }
}
