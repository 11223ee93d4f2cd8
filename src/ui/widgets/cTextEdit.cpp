#include "ui/widgets/cTextEdit.h"

#include <QFocusEvent>
#include <QTextCharFormat>

cTextEdit::cTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
}

void cTextEdit::setPlaceholder(QString text)
{
    m_placeholder = text;
    if (toPlainText().isEmpty())
        showPlaceholder();
}

void cTextEdit::showPlaceholder()
{
    setHtml(QString("<font color=\"#7f7f7f\">%1</font>").arg(m_placeholder.toHtmlEscaped()));
}

void cTextEdit::focusInEvent(QFocusEvent *event)
{
    if (!m_placeholder.isNull()) {
        const QString plain = toPlainText();
        if (plain.isEmpty() || plain == m_placeholder) {
            clear();
            // Typing must not inherit the grey of the placeholder.
            setCurrentCharFormat(QTextCharFormat());
        }
    }
    QTextEdit::focusInEvent(event);
}

void cTextEdit::focusOutEvent(QFocusEvent *event)
{
    // A context menu takes the focus for a moment: leave the content alone.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    if (!m_placeholder.isNull() && toPlainText().isEmpty())
        showPlaceholder();
    QTextEdit::focusOutEvent(event);
}
