#include "net/responseTimeouts.h"

#include <QNetworkReply>
#include <QTimer>

responseTimeouts::responseTimeouts(int limitMs, QObject *parent)
    : QObject(parent)
    , limitMs(limitMs)
{
}

void responseTimeouts::watch(QNetworkReply *reply)
{
    if (!reply || limits.contains(reply))
        return;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, reply] { expire(reply); });
    // A reply deleted without being dispatched must not leave its limit
    // behind to report a request nobody waits for.
    connect(reply, &QObject::destroyed, this, [this, reply] { release(reply); });
    limits.insert(reply, timer);
    timer->start(limitMs);
}

void responseTimeouts::release(QNetworkReply *reply)
{
    QTimer *timer = limits.take(reply);
    if (timer)
        delete timer;
}

int responseTimeouts::remainingTime() const
{
    int next = -1;
    for (const QTimer *timer : limits) {
        const int left = timer->remainingTime();
        if (left >= 0 && (next < 0 || left < next))
            next = left;
    }
    return next;
}

void responseTimeouts::stop()
{
    qDeleteAll(limits);
    limits.clear();
}

void responseTimeouts::expire(QNetworkReply *reply)
{
    QTimer *timer = limits.take(reply);
    if (!timer)
        return;
    timer->deleteLater(); // its own timeout signal is running
    emit timedOut();
}
