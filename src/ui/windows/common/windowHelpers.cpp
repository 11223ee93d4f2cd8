/*
 * Wraps the message box, the question box, the save dialog and the clock in plain functions that
 * first look for a replacement hook. Each hook lives in a function-local static reached by
 * reference: the setter assigns it, and the matching service tests it on each call, so a change
 * takes effect at the next call. The boxes run modally through exec, so the caller continues only
 * after the user has answered.
 */
#include "ui/windows/common/windowHelpers.h"

#include "net/netMgr.h"
#include "ui/widgets/messageBoxLook.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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

QString &lastSaveFolder()
{
    static QString folder;
    return folder;
}

ClockHook &clockHook()
{
    static ClockHook hook;
    return hook;
}

} // namespace

QMessageBox *makeMessageBox(
    QWidget *parent, const QString &title, const QString &text, QMessageBox::StandardButtons buttons)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, title, text, buttons, parent);
    applyMessageBoxLook(box);
    return box;
}

void showInfo(QWidget *parent, const QString &text)
{
    if (infoHook()) {
        infoHook()(parent, text);
        return;
    }
    QMessageBox *box = makeMessageBox(parent, QString::fromUtf8("信息"), text);
    box->exec();
    // A box with a parent would otherwise live on until that parent is destroyed, and one without
    // a parent would never be freed.
    delete box;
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
    // Without this guard a second call would connect again and each message would open two boxes.
    connected = true;
    // Direct: the box is open before the client's handler goes on.
    QObject::connect(
        netMgr::instance(), &netMgr::message, netMgr::instance(),
        [](QWidget *parent, const QString &text) { showInfo(parent, text); }, Qt::DirectConnection);
}

bool askYesNo(QWidget *parent, const QString &text)
{
    if (questionHook())
        return questionHook()(parent, text);
    QMessageBox *box
        = makeMessageBox(parent, QString::fromUtf8("信息"), text, QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
    // Any result other than Yes, such as closing the box, counts as no.
    const bool yes = box->exec() == QMessageBox::Yes;
    delete box;
    return yes;
}

void setQuestionHook(QuestionHook hook)
{
    questionHook() = std::move(hook);
}

QString askSavePath(
    QWidget *parent, const QString &caption, const QString &suggestedPath, const QString &filter)
{
    // The folder chosen last in this session is offered again: several files
    // of one recording usually go to one place.
    QString &lastFolder = lastSaveFolder();
    QString suggested = suggestedPath;
    // Only the folder is swapped, the suggested file name stays: with D:/out remembered,
    // C:/rec/a.mp4 is offered as D:/out/a.mp4. A folder that has since been removed is ignored.
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        suggested = QDir(lastFolder).filePath(QFileInfo(suggestedPath).fileName());
    const QString chosen = savePathHook() ? savePathHook()(parent, caption, suggested, filter)
                                          : QFileDialog::getSaveFileName(parent, caption, suggested, filter);
    // A cancelled dialog returns empty text and must not overwrite the remembered folder.
    if (!chosen.isEmpty())
        lastFolder = QFileInfo(chosen).absolutePath();
    return chosen;
}

void forgetSaveFolder()
{
    lastSaveFolder().clear();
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
