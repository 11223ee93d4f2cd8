#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>
#include <QString>

// The look of the client's message boxes: white, flat, the blue button of the
// windows with white text, a light outline on the secondary one, no system
// icon. Header-only and Qt-only, so that a program that must draw the same
// box (the end-to-end test's reference) gets exactly this look.
inline void applyMessageBoxLook(QMessageBox *box)
{
    static const char *const kStyle = R"(
QMessageBox { background-color: #ffffff; }
QMessageBox QLabel { color: #1f2329; font-size: 14px; min-width: 240px; }
QMessageBox QPushButton {
    background-color: #2f7cf6; color: #ffffff; border: 1px solid #2f7cf6; border-radius: 4px;
    min-width: 72px; min-height: 28px; padding: 0px 12px; font-size: 13px;
}
QMessageBox QPushButton:hover { background-color: #4b8ef8; border-color: #4b8ef8; }
QMessageBox QPushButton:pressed { background-color: #1f66d9; border-color: #1f66d9; }
QMessageBox QPushButton[secondary="true"] { background-color: #ffffff; color: #1f2329; border-color: #d0d4db; }
QMessageBox QPushButton[secondary="true"]:hover { color: #2f7cf6; border-color: #2f7cf6; }
)";
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    // The properties first: the style sheet reads them when it is applied.
    for (QAbstractButton *button : box->buttons()) {
        const QMessageBox::ButtonRole role = box->buttonRole(button);
        button->setProperty("secondary", role == QMessageBox::NoRole || role == QMessageBox::RejectRole);
        button->setIcon(QIcon()); // no theme icons on the flat buttons
        button->setCursor(Qt::PointingHandCursor);
    }
    box->setStyleSheet(QString::fromLatin1(kStyle));
}
