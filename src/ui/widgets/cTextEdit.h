#pragma once

#include <QString>
#include <QTextEdit>

// Multi-line editor with a grey placeholder. The placeholder is real content
// while it shows: toPlainText() returns it, so callers compare with
// placeholder() to tell an untouched editor. Focus in clears it (also text the
// user typed that equals it); focus out brings it back when empty, except for
// a popup such as the context menu.
class cTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit cTextEdit(QWidget *parent = nullptr);

    void setPlaceholder(QString text);
    QString placeholder() const { return m_placeholder; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showPlaceholder();

    QString m_placeholder;
};
