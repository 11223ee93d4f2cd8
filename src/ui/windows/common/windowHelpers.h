#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// A message box in the client's own look (white, flat, the blue button of the
// windows, no system icon), titled `title`, not yet shown. Every box of the
// client is made here.
QMessageBox *makeMessageBox(QWidget *parent, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Small services the windows share, each with a seam that tests replace:
// the message box, the Yes/No question box, the save-file dialog and the
// clock. UI thread only.

// The message box of the client: modal, titled "信息", one OK button.
// `parent` may be null (a box of its own, centred on the screen).
void showInfo(QWidget *parent, const QString &text);
// Replaces the box by `hook`, which records (parent, text); an empty hook
// brings the real box back.
using InfoHook = std::function<void(QWidget *parent, const QString &text)>;
void setInfoHook(InfoHook hook);
// Shows the service client's messages with showInfo, each with the parent the
// client gives. The application calls it once at start-up; later calls do
// nothing.
void showServiceMessages();

// A modal question box titled "信息" with the buttons Yes and No, Yes the
// default. True when the user chose Yes.
bool askYesNo(QWidget *parent, const QString &text);
// Replaces the box by `hook` (answering for the user); an empty hook brings
// the real box back.
using QuestionHook = std::function<bool(QWidget *parent, const QString &text)>;
void setQuestionHook(QuestionHook hook);

// The platform's save-file dialog; empty text when the user cancelled. It
// starts in the folder the user chose last in this session, else in the
// folder of `suggestedPath`.
QString askSavePath(
    QWidget *parent, const QString &caption, const QString &suggestedPath, const QString &filter);
using SavePathHook = std::function<QString(
    QWidget *parent, const QString &caption, const QString &suggested, const QString &filter)>;
void setSavePathHook(SavePathHook hook);
// A new session (the next user) starts again from the suggested folder.
void forgetSaveFolder();

// Seconds since 1970 (UTC). The video name and the recording time are made
// from it, so tests pin it to a chosen second; an empty hook restores the
// system clock.
qint64 uiNowSeconds();
using ClockHook = std::function<qint64()>;
void setClockHook(ClockHook hook);
