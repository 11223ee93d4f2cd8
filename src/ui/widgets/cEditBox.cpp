/*
 * Shows an edit box as two stacked picture labels with a transparent editor on top. Both
 * constructors run build, which creates the labels and the line editor, and then setImage, which
 * relies on them to set the size and layout. Mouse events go through setState, which picks the
 * picture on show. setText and text address the line editor or, in multi-line mode, the text
 * editor; each editor keeps its own content when the mode changes.
 */
#include "ui/widgets/cEditBox.h"

#include "core/log.h"
#include "ui/widgets/cTextEdit.h"

#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>

namespace {
const char *const kTransparentEditor = "background-color:rgba(0,0,0,0);border:0px;";
const int kMarginPx = 15;
} // namespace

cEditBox::cEditBox(QWidget *parent, QString base)
    : QWidget(parent)
{
    build();
    setImage(base);
}

cEditBox::cEditBox(QString base)
    : QWidget(nullptr)
{
    build();
    setImage(base);
}

void cEditBox::build()
{
    // Pictures first so that the editors stack above them.
    m_normalImage = new QLabel(this);
    m_focusImage = new QLabel(this);
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setStyleSheet(kTransparentEditor);
    m_lineEdit->setVisible(true);
}

void cEditBox::setImage(QString base)
{
    m_base = base;
    QSize size = QImageReader(base + ".png").size();
    // Without a readable picture the box shrinks to nothing, as its size comes from the picture
    // alone.
    if (!size.isValid())
        size = QSize(0, 0);
    setFixedSize(size);
    const int w = width();
    const int h = height();

    m_normalImage->setPixmap(QPixmap(base + ".png"));
    m_normalImage->adjustSize();
    m_normalImage->move(0, 0);
    m_focusImage->setPixmap(QPixmap(base + "_focus.png"));
    m_focusImage->adjustSize();
    m_focusImage->move(0, 0);
    m_focusImage->hide();

    // Narrow boxes (the go-to-page box) cannot spare the side margins.
    const int m = w < 2 * kMarginPx + 10 ? 0 : kMarginPx;
    // A box of 200 by 40 puts the editor at (15, 10) with a size of 170 by 20. The margins start
    // at a width of 40, where they leave 10 px for text.
    m_lineEdit->move(m, h / 4);
    m_lineEdit->setFixedSize(w - 2 * m, h / 2);
    // setImage can run again on the same box; the unique connection keeps the slot from running
    // twice for each change.
    connect(m_lineEdit, &QLineEdit::textChanged, this, &cEditBox::onTextChangedLine, Qt::UniqueConnection);
}

void cEditBox::setMultiLine(bool on)
{
    m_multiLine = on;
    if (on) {
        // The text editor is made on the first switch and afterwards only hidden or shown, so its
        // signal is connected once.
        if (!m_textEdit) {
            m_textEdit = new cTextEdit(this);
            m_textEdit->setStyleSheet(kTransparentEditor);
            connect(m_textEdit, &QTextEdit::textChanged, this, &cEditBox::onTextChangedText);
            // A placeholder given before the switch applies to the new editor too.
            if (!m_lineEdit->placeholderText().isEmpty())
                m_textEdit->setPlaceholder(m_lineEdit->placeholderText());
        }
        // Uses the box's size at this moment, and setImage lays out only the line editor, so the
        // picture must be set before this call.
        m_textEdit->move(kMarginPx, kMarginPx);
        m_textEdit->setFixedSize(width() - 2 * kMarginPx, height() - 2 * kMarginPx);
        m_lineEdit->hide();
        m_textEdit->show();
    } else {
        m_lineEdit->show();
        if (m_textEdit)
            m_textEdit->hide();
    }
}

void cEditBox::setPlaceholderText(QString text)
{
    // The line editor gets the text in both modes, because setMultiLine reads it from there when
    // it creates the text editor.
    m_lineEdit->setPlaceholderText(text);
    if (m_textEdit)
        m_textEdit->setPlaceholder(text);
}

void cEditBox::setPasswordMode()
{
    m_lineEdit->setEchoMode(QLineEdit::Password);
}

bool cEditBox::isPasswordMode() const
{
    // Each echo mode other than Normal counts, so onTextChangedLine also hides text typed under
    // NoEcho or PasswordEchoOnEdit.
    return m_lineEdit->echoMode() != QLineEdit::Normal;
}

void cEditBox::setText(QString text)
{
    if (m_multiLine && m_textEdit)
        m_textEdit->setText(text);
    else
        m_lineEdit->setText(text);
}

QString cEditBox::text() const
{
    if (m_multiLine && m_textEdit)
        return m_textEdit->toPlainText();
    return m_lineEdit->text();
}

bool cEditBox::showsFocusImage() const
{
    // isHidden asks about the label's own setting, so the answer also holds while the box itself
    // is not on screen; isVisible would then be false.
    return !m_focusImage->isHidden();
}

void cEditBox::onTextChangedText()
{
    // Only the event is traced, without the text.
    trace("qxdbg onTextChangedText\n");
}

void cEditBox::onTextChangedLine(QString str)
{
    // A secret must never reach standard output.
    if (m_secret || isPasswordMode())
        trace("qxdbg onTextChangedLine str=<hidden>\n");
    else
        trace("qxdbg onTextChangedLine str=%s\n", str.toLatin1().constData());
}

// State 0 is set when the mouse leaves, 1 when it enters and 2 on a press or release. Exactly one
// label is shown for each state, the focus picture for 1 and 2.
void cEditBox::setState(int state)
{
    m_state = state;
    // The pictures follow the mouse, not the keyboard focus.
    const bool focus = m_state == 1 || m_state == 2;
    m_focusImage->setVisible(focus);
    m_normalImage->setVisible(!focus);
    update();
}

void cEditBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        setState(2);
    }
}

void cEditBox::mouseReleaseEvent(QMouseEvent *)
{
    // The state stays 2 after the release until the mouse next leaves or enters; the picture is
    // the same as for 1.
    setState(2);
}

void cEditBox::enterEvent(QEvent *)
{
    setState(1);
}

void cEditBox::leaveEvent(QEvent *)
{
    setState(0);
}

void cEditBox::paintEvent(QPaintEvent *)
{
    // The two picture labels paint themselves; setState chose which shows.
}
