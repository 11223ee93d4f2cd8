/*
 * Recovers the recordings in the video folder, then turns the results into one message for the
 * user. Recovery and the building of the text run at once; only the message box waits for the
 * event loop. Results that yield no line leave no trace in log or box.
 */
#include "app/interruptedRecordings.h"

#include "core/dirMgr.h"
#include "core/log.h"
#include "ui/windows/common/windowHelpers.h"

#include <QCoreApplication>
#include <QMetaObject>

QString interruptedRecordingsText(const std::vector<journalRecovery> &found)
{
    QStringList lines;
    for (const journalRecovery &r : found) {
        switch (r.result) {
        case journalRecovery::outcome::completed:
            // Milliseconds become seconds with one decimal: 12340 gives "12.3".
            lines << QString::fromUtf8("%1：已保存到中断前的 %2 帧（%3 秒），证据清单已补全")
                         .arg(r.videoName)
                         .arg(r.frames)
                         .arg(QString::number(double(r.durationMs) / 1000.0, 'f', 1));
            break;
        case journalRecovery::outcome::differs:
            lines << QString::fromUtf8(
                "%1：本地录像与录制时记录的不一致，证据清单按录制时的记录补全，校验将指出差异")
                         .arg(r.videoName);
            break;
        case journalRecovery::outcome::failed:
            // Both values go in with one call, so a "%2" inside the video name stays as it is.
            lines << QString::fromUtf8("%1：未能补全证据清单（%2）").arg(r.videoName, r.problem);
            break;
        case journalRecovery::outcome::alreadyFinished:
            break;
        }
    }
    if (lines.isEmpty())
        return QString();
    return QString::fromUtf8("上次录制时程序意外退出，以下录像已按录制日志处理：\n") + lines.join('\n');
}

void finishInterruptedRecordings()
{
    const QString text
        = interruptedRecordingsText(recoverInterruptedRecordings(dirMgr::instance()->getVideoDir()));
    if (text.isEmpty())
        return;
    // The box opens after this function has returned, so the lambda holds its own copy of the
    // text.
    writeLog("qxdbg interrupted recordings found at start-up");
    // Over the login window, once the event loop shows it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text] { showInfo(nullptr, text); }, Qt::QueuedConnection);
}
