#pragma once

#include "diag/msgThread.h"

#include <QObject>
#include <QString>

class QTimer;

// What the recording window asks of the diagnostics workers while a
// recording runs, and when: the recording clock (a tick every second), the
// network facts every 10 s, a ping of the target every 30 s once a jump has
// named its host, the tracert of that host and the ipconfig button's command.
// The answers come back as window events (24, 25, 30, 31, 32, 40), which the
// window shows.
//
// Each kind of request has its own owner tag on the workers, so a new ping
// cancels only our older pings and a stop cancels only what this window
// posted, never the wizard's requests.
//
// UI thread only.
class netInfoPoller : public QObject
{
    Q_OBJECT
public:
    static const int kDurationIntervalMs = 1000;
    static const int kRefreshIntervalMs = 10000;
    static const int kPingIntervalSeconds = 30;

    explicit netInfoPoller(QObject *parent = nullptr);

    // A recording begins: the clock counts from now.
    void startClock();
    // The window is shown for the recording: the facts are asked for at once
    // and every 10 s.
    void startRefresh();
    // The recording ends: the timers stop, our waiting and running pings,
    // tracert and ipconfig are dropped and the ping host is forgotten.
    void stop();

    // Seconds since startClock(), by the windows' clock.
    qint64 elapsedSeconds() const;
    // Pings the host if the last ping is older than the interval and the
    // recording is of a website. Called on every tick of the clock.
    void pingIfDue(bool website);
    // A jump accepted `host`: it is pinged now and every 30 s, and traced.
    void setTarget(const QString &host);
    void requestFacts();
    // Runs ipconfig/all on the worker within `timeoutMs`; the answer is
    // event 40. A click while one still waits adds nothing.
    void runIpconfig(int timeoutMs);

    QString pingHost() const { return m_pingHost; }
    QTimer *durationTimer() const { return m_durationTimer; }
    QTimer *refreshTimer() const { return m_refreshTimer; }

signals:
    void ticked();

private:
    void pingTarget();

    QTimer *m_durationTimer = nullptr;
    QTimer *m_refreshTimer = nullptr;
    qint64 m_startSeconds = 0;
    qint64 m_lastPingSeconds = 0;
    QString m_pingHost;

    const int m_pingOwner = msgThread::newOwner();
    const int m_factsOwner = msgThread::newOwner();
    const int m_tracertOwner = msgThread::newOwner();
    const int m_ipconfigOwner = msgThread::newOwner();
};
