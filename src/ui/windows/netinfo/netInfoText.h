#pragma once

#include <QDateTime>
#include <QString>

// The recording window's texts made from times.
namespace netInfoText {

// The elapsed time read as a UTC time of day: hours wrap after 24.
inline QString clock(qint64 elapsedSeconds)
{
    return QDateTime::fromSecsSinceEpoch(elapsedSeconds, Qt::UTC).toString(QStringLiteral("hh:mm:ss"));
}

inline QString duration(qint64 elapsedSeconds)
{
    return QString::fromUtf8("录制时长：") + clock(elapsedSeconds);
}

} // namespace netInfoText
