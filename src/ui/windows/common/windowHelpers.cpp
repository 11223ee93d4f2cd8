#include "ui/windows/common/windowHelpers.h"

#include "net/netMgr.h"

#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>

namespace {
InfoHook &infoHook()
{
    static InfoHook hook;
    return hook;
}

QuestionHook &questionHook()
{
    static QuestionHook hook;
    return hook;
}

SavePathHook &savePathHook()
{
    static SavePathHook hook;
    return hook;
}

ClockHook &clockHook()
{
    static ClockHook hook;
    return hook;
}
} // namespace

void showInfo(QWidget *parent, const QString &text)
{
    if (infoHook()) {
        infoHook()(parent, text);
        return;
    }
    QMessageBox::information(parent, QString::fromUtf8("信息"), text, QMessageBox::Ok);
}

void setInfoHook(InfoHook hook)
{
    infoHook() = std::move(hook);
}

void showServiceMessages()
{
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    // Direct: the box is open before the client's handler goes on.
    QObject::connect(netMgr::instance(), &netMgr::message, netMgr::instance(),
        [](QWidget *parent, const QString &text) { showInfo(parent, text); }, Qt::DirectConnection);
}

bool askYesNo(QWidget *parent, const QString &text)
{
    if (questionHook())
        return questionHook()(parent, text);
    const QMessageBox::StandardButton answer = QMessageBox::question(
        parent, QString::fromUtf8("信息"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return answer == QMessageBox::Yes;
}

void setQuestionHook(QuestionHook hook)
{
    questionHook() = std::move(hook);
}

QString askSavePath(
    QWidget *parent, const QString &caption, const QString &suggestedPath, const QString &filter)
{
    if (savePathHook())
        return savePathHook()(parent, caption, suggestedPath, filter);
    return QFileDialog::getSaveFileName(parent, caption, suggestedPath, filter);
}

void setSavePathHook(SavePathHook hook)
{
    savePathHook() = std::move(hook);
}

qint64 uiNowSeconds()
{
    if (clockHook())
        return clockHook()();
    return QDateTime::currentSecsSinceEpoch();
}

void setClockHook(ClockHook hook)
{
    clockHook() = std::move(hook);
}
