#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class cTextEdit;

// Edit box drawn from base.png with base_focus.png while the mouse is over it
// or pressing it, with a transparent single-line editor laid over the picture
// (15 px side margins, middle half of the height) or, after setMultiLine(true),
// a transparent multi-line editor inset by 15 px. The box has the picture's
// fixed size.
class cEditBox : public QWidget
{
    Q_OBJECT
public:
    cEditBox(QWidget *parent, QString base);
    explicit cEditBox(QString base);

    void setImage(QString base);
    void setMultiLine(bool on);
    void setPlaceholderText(QString text);
    // The line editor echoes dots; its text is never traced from then on.
    void setPasswordMode();
    // A box whose text is secret though it is shown (a verification code):
    // its text is never traced either.
    void setSecret(bool secret) { m_secret = secret; }

    void setText(QString text);
    QString text() const;

    bool isMultiLine() const { return m_multiLine; }
    bool isPasswordMode() const;
    int state() const { return m_state; }
    // Whether the focus picture is the one on show.
    bool showsFocusImage() const;
    QString imageBase() const { return m_base; }

    QLineEdit *lineEdit() const { return m_lineEdit; }
    // Null until setMultiLine(true).
    cTextEdit *textEdit() const { return m_textEdit; }

public slots:
    void onTextChangedText();
    void onTextChangedLine(QString str);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void setState(int state);

    bool m_secret = false;
    int m_state = 0;
    QString m_base;
    bool m_pressed = false;
    QLineEdit *m_lineEdit = nullptr;
    cTextEdit *m_textEdit = nullptr;
    QLabel *m_normalImage = nullptr;
    QLabel *m_focusImage = nullptr;
    bool m_multiLine = false;
};
