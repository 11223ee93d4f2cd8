#include "ui/widgets/cButton.h"

#include "core/log.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

cButton::cButton(QWidget *parent)
    : QPushButton(parent)
{
}

void cButton::setImage(QString base)
{
    m_base = base;
    const QSize size = QImageReader(base + ".png").size();
    if (size.isValid() && !size.isEmpty()) {
        setFixedSize(size);
    } else {
        // Without its picture the button must still be usable: fall back to
        // the text-sized push button geometry.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(sizeHint());
    }
    update();
}

void cButton::setCheckedState(bool on)
{
    setChecked(on);
    m_checked = on;
    update();
}

QString cButton::currentImageFile() const
{
    if (isCheckable() && m_checked)
        return m_base + "_press.png";
    const int state = isEnabled() ? m_state : StateNormal;
    switch (state) {
    case StateHover:
        return m_base + "_hover.png";
    case StatePressed:
        return m_base + "_press.png";
    default:
        return m_base + ".png";
    }
}

void cButton::mousePressEvent(QMouseEvent *event)
{
    // The toolkit's own press handling is skipped on purpose: the state
    // pictures, not QPushButton's down state, show the press.
    if (event->button() != Qt::LeftButton)
        return;
    m_pressedInside = true;
    m_state = StatePressed;
    update();
}

void cButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressedInside)
        return;
    m_pressedInside = false;
    if (!rect().contains(event->pos()))
        return; // released elsewhere: no click; the picture stays pressed until enter/leave
    m_state = StateHover;
    update();
    // Last statement on purpose: a slot may delete this button (the pager
    // rebuilds itself on a click).
    emit clicked(false);
}

void cButton::enterEvent(QEvent *)
{
    m_state = StateHover;
    update();
}

void cButton::leaveEvent(QEvent *)
{
    m_state = StateNormal;
    update();
}

void cButton::paintEvent(QPaintEvent *)
{
    QPixmap pixmap;
    if (isCheckable() && m_checked) {
        pixmap.load(m_base + "_press.png");
    } else {
        if (!isEnabled())
            m_state = StateNormal;
        const QString file = currentImageFile();
        setCursor(m_state == StateNormal ? Qt::ArrowCursor : Qt::PointingHandCursor);
        if (!pixmap.load(file))
            trace("qxdbg load pic error path:%s\n", m_base.toLatin1().constData());
    }
    QPainter painter(this);
    if (!pixmap.isNull())
        painter.drawPixmap(rect(), pixmap);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
