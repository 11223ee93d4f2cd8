#pragma once

// The events a push sends to the windows (videoMgr::sendMsgToMain), sorted
// for the tests: the reports of the upload (38, on each change and about
// once a second) and of the end (39, once the push has closed) apart from
// the events the windows act on (14, 15, 16, ...).

#include "core/CVarList.h"
#include "core/wndEvent.h"

#include <QSignalSpy>
#include <QVector>

namespace pushevents {

inline QVector<CVarList> all(const QSignalSpy &spy)
{
    QVector<CVarList> out;
    for (const QList<QVariant> &e : spy)
        out << e.at(0).value<CVarList>();
    return out;
}

inline QVector<CVarList> ofType(const QSignalSpy &spy, int type)
{
    QVector<CVarList> out;
    for (const CVarList &msg : all(spy))
        if (msg.GetIntValue(0) == type)
            out << msg;
    return out;
}

// Everything but the upload and end reports.
inline QVector<CVarList> actions(const QSignalSpy &spy)
{
    QVector<CVarList> out;
    for (const CVarList &msg : all(spy)) {
        const int type = msg.GetIntValue(0);
        if (type != WND_EVENT_TYPE_PUSH_HEALTH && type != WND_EVENT_TYPE_PUSH_ENDED)
            out << msg;
    }
    return out;
}

// Value `field` of each upload report that changed something (the upload
// state [1] or the local copy [2]), from a healthy start (0 in both; the
// connecting reports before the first change count as that start): the
// periodic repeats of an unchanged report count once, or not at all.
inline QVector<int> healthChanges(const QSignalSpy &spy, int field = 1)
{
    QVector<int> changes;
    int upload = 0;
    int local = 0;
    bool connected = false;
    for (const CVarList &msg : ofType(spy, WND_EVENT_TYPE_PUSH_HEALTH)) {
        // The push starts connecting (3): that counts as the healthy start.
        int state = msg.GetIntValue(1);
        if (state == 3 && !connected)
            state = 0;
        else
            connected = true;
        if (state == upload && msg.GetIntValue(2) == local)
            continue;
        upload = state;
        local = msg.GetIntValue(2);
        changes << (field == 1 ? state : msg.GetIntValue(field));
    }
    return changes;
}

} // namespace pushevents
