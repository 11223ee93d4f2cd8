#pragma once

#include <QBrush>
#include <QColor>
#include <QWidget>

class QTimer;
class QVariantAnimation;

// Countdown number drawn in the middle of the widget. Each number stays one
// second: 500 ms growing and fading, 500 ms shrinking back. start(n) ends n
// seconds later with timingFinished() and 0 on display. UI thread only.
class cQWHTimimg : public QWidget
{
    Q_OBJECT
public:
    explicit cQWHTimimg(QWidget *parent = nullptr);

    void setStartCount(int n);
    int startCount() const { return m_startCount; }
    int currentCount() const { return m_currentCount; }
    bool isRunning() const;

    void setColor(QColor color);
    void setBrush(QBrush brush);

    // n > 0 replaces the start count; 0 or less reuses the one set before.
    void start(int n);

signals:
    void timingFinished();

public slots:
    void onTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_startCount = 10;
    int m_currentCount = 10;
    bool m_secondHalf = false;
    QColor m_color = Qt::blue;
    QBrush m_brush = QBrush(Qt::gray);
    QTimer *m_timer = nullptr;
    QVariantAnimation *m_pulse = nullptr;
};
