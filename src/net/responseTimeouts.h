#pragma once

#include <QHash>
#include <QObject>

class QNetworkReply;
class QTimer;

// One response limit per outstanding request. A limit starts when its
// request is sent and ends with that request's own reply, so a reply to
// another request in between never silences it. A request whose limit
// passes is reported once through `timedOut` and left running: its late
// reply is still handled.
//
// Thread contract: UI thread only, like netMgr that owns it.
class responseTimeouts : public QObject
{
    Q_OBJECT
public:
    explicit responseTimeouts(int limitMs, QObject *parent = nullptr);

    // Starts the limit of a request just sent.
    void watch(QNetworkReply *reply);
    // The request's reply has come: its limit ends without a report.
    void release(QNetworkReply *reply);

    // Whether any request is still within its limit.
    bool isActive() const { return !limits.isEmpty(); }
    // Time left until the next limit passes, -1 when none runs.
    int remainingTime() const;
    // The limit of each request.
    int interval() const { return limitMs; }
    // Ends every running limit without a report.
    void stop();

signals:
    // A request got no reply within its limit. Emitted once per request.
    void timedOut();

private:
    void expire(QNetworkReply *reply);

    const int limitMs;
    // Keyed by the reply only to find its limit again; never dereferenced.
    QHash<const QNetworkReply *, QTimer *> limits;
};
