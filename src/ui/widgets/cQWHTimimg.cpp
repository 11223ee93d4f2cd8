/*
 * Counts down on a half-second timer while an animation swells and shrinks the number. start()
 * resets the count and the phase; the timeouts then alternate m_secondHalf, and the number drops
 * only after its shrinking half. paintEvent() reads the animated value straight from m_pulse and
 * derives both font size and opacity from it.
 */
#include "ui/widgets/cQWHTimimg.h"

#include <QPainter>
#include <QPen>
#include <QTimer>
#include <QVariantAnimation>

namespace {
const int kTickMs = 500;
// Shorter than a tick, so a pulse can finish before the next timeout restarts it.
const int kPulseMs = 400;
const int kPulseSmall = 100;
const int kPulseLarge = 300;
} // namespace

cQWHTimimg::cQWHTimimg(QWidget *parent)
    : QWidget(parent)
{
    m_timer = new QTimer(this);
    // A coarse timer may fire 5 % early; six ticks would end a 3 s count visibly short.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &cQWHTimimg::onTimeout);

    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(kPulseSmall);
    m_pulse->setEndValue(kPulseLarge);
    m_pulse->setDuration(kPulseMs);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void cQWHTimimg::setStartCount(int n)
{
    m_startCount = n;
}

bool cQWHTimimg::isRunning() const
{
    return m_timer->isActive();
}

void cQWHTimimg::setColor(QColor color)
{
    m_color = color;
    update();
}

void cQWHTimimg::setBrush(QBrush brush)
{
    m_brush = brush;
    update();
}

void cQWHTimimg::start(int n)
{
    if (n > 0)
        m_startCount = n;
    m_secondHalf = false;
    m_currentCount = m_startCount;
    m_pulse->stop();
    m_pulse->setStartValue(kPulseSmall);
    m_pulse->setEndValue(kPulseLarge);
    m_pulse->start();
    m_timer->start(kTickMs);
    update();
}

void cQWHTimimg::onTimeout()
{
    m_pulse->stop();
    if (m_secondHalf) {
        // After start(2), 2 grows at 0 s and shrinks at 0.5 s, 1 grows at 1 s and shrinks at 1.5
        // s, and the end comes at 2 s.
        if (m_currentCount == 1) {
            m_timer->stop();
            m_currentCount = 0;
            // The timer and count are settled first, so a slot may call start() again and nothing
            // below undoes it.
            emit timingFinished();
            update();
            return;
        }
        m_pulse->setStartValue(kPulseSmall);
        m_pulse->setEndValue(kPulseLarge);
        --m_currentCount;
    } else {
        m_pulse->setStartValue(kPulseLarge);
        m_pulse->setEndValue(kPulseSmall);
    }
    m_pulse->start();
    m_secondHalf = !m_secondHalf;
}

void cQWHTimimg::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    const int v = m_pulse->currentValue().isValid() ? m_pulse->currentValue().toInt() : kPulseSmall;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect(), m_brush);
    painter.translate(w / 2, h / 2);

    QFont font = painter.font();
    // At a height of 90 the text grows from 30 pixels at v = 100 to 90 at v = 300.
    const int pixelSize = static_cast<int>((static_cast<float>(v) / 100.0f) * static_cast<float>(h / 3));
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    painter.setFont(font);

    QColor color = m_color;
    // Opaque (255) at v = 100, down to 55 at v = 300.
    color.setAlpha(qBound(0, 355 - v, 255));
    painter.setPen(QPen(QBrush(color), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawText(QRect(-w / 2, -h / 2, w, h), Qt::AlignCenter, QString::number(m_currentCount));
}
