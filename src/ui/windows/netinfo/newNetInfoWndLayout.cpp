// How the recording window is built and laid out in its two forms, and
// where it sits on the screen.
#include "ui/windows/netinfo/newNetInfoWnd.h"

#include "diag/cmdProbe.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cImg.h"
#include "ui/widgets/cLabel.h"
#include "ui/windows/netinfo/netInfoText.h"
#include "ui/windows/netinfo/uploadHealthLine.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTextEdit>

namespace {

const int kHeaderDragHeight = 110;
const int kMargin = 20;
// These two x positions serve the expanded form only. The collapsed form works out its own from
// the logo, button and window widths.
const int kStopX = 550;
const int kDurationX = 320;
const int kHeaderCentreY = 40;
const int kBoxTop = 105;
// The first editor starts at kBoxTop + kEditorInset = 105 + 5 = 110, exactly where the drag strip
// of kHeaderDragHeight ends. Keep the three values in step.
const int kEditorInset = 5;
// The gap between the window and the corner of the work area.
const int kCornerGap = 12;

// The editors lie on top of picture frames, so they must paint neither background nor border or
// the frame would be covered.
const char *const kTransparentEditor = "background-color:rgba(0,0,0,0);border:0px;";

// The Windows face of the client; Linux falls back to the CJK font it has.
QFont yaheiFont()
{
    QFont font(QString::fromUtf8("微软雅黑"));
    // Qt tries the families in this order and uses the first one installed.
    font.setFamilies({ QString::fromUtf8("微软雅黑"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("WenQuanYi Micro Hei") });
    font.setBold(false);
    font.setItalic(false);
    return font;
}

void setWhiteText(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
}

// Places `widget` at x with its vertical centre on `centreY`.
void moveCentred(QWidget *widget, int x, int centreY)
{
    // Reads the current height, so the widget must have its final size first. A height of 31
    // centred on 40 gives y = 40 - 15 = 25.
    widget->move(x, centreY - widget->height() / 2);
}

} // namespace

// Builds everything against the large background, then lets applyLayoutMode switch to the
// collapsed form. The health line must exist before that call, which moves it, and the poller
// before requestFacts. m_placed is still false, so the window is not moved here.
newNetInfoWnd::newNetInfoWnd(QWidget *parent)
    : baseWnd(parent)
    , m_cmdTimeoutMs(kCmdTimeoutMs)
{
    setBackground("res/new_net_info/bg");
    setDragArea(0, 0, contentSize().width(), kHeaderDragHeight);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    QWidget *content = backgroundWidget();
    const QFont baseFont = yaheiFont();

    buildHeader(content, baseFont);
    buildBoxes(content, baseFont);
    buildButtons(content);

    // The health line under the recording time; its size fits the longest
    // form of the line in the small window's space.
    QFont healthFont = baseFont;
    // The fitted size is capped at 9 points: a fit of 12 gives 9, a fit of 7 stays 7.
    healthFont.setPointSize(
        qMin(9, fitPointSize(healthFont, QString::fromUtf8("上传正常 · 99.9 Mbit/s　本地录像正常"), 230)));
    m_healthLine = new uploadHealthLine(healthFont, content);

    m_poller = new netInfoPoller(this);
    // Nothing ticks until beginRecording calls startClock; from then on timeUpdate runs once a
    // second.
    connect(m_poller, &netInfoPoller::ticked, this, &newNetInfoWnd::timeUpdate);

    m_collapsed = true;
    applyLayoutMode();
    // A first round of facts before any recording. beginRecording resets the labels, and
    // startRefresh asks again once the window is shown.
    m_poller->requestFacts();
}

// Places the row for the expanded form, each item aligned to the one before it: logo, time,
// button, caption. applyLayoutMode later moves the first three again; the caption is placed only
// here.
void newNetInfoWnd::buildHeader(QWidget *content, const QFont &baseFont)
{
    // Logo, recording time, stop button and its caption.
    m_logo = new cImg(content);
    m_logo->setImage(QStringLiteral("res/check/logo.png"));
    moveCentred(m_logo, kMargin, kHeaderCentreY);

    const QString durationSample = netInfoText::duration(0);
    QFont durationFont = baseFont;
    // The text is always a fixed prefix plus hh:mm:ss, so one sample settles the size. With 175 px
    // from x = 320 it ends by 495, clear of the stop button at 550.
    durationFont.setPointSize(fitPointSize(durationFont, durationSample, 175));
    m_durationLabel = makeLabel(content, durationSample, durationFont, "durationLabel");
    setWhiteText(m_durationLabel);
    const int logoCentreY = m_logo->y() + m_logo->height() / 2;
    moveCentred(m_durationLabel, kDurationX, logoCentreY);

    m_stopBtn = new cButton(content);
    m_stopBtn->setObjectName(QStringLiteral("stopButton"));
    m_stopBtn->setImage(QStringLiteral("res/new_net_info/btn_stop"));
    const int durationCentreY = m_durationLabel->y() + m_durationLabel->height() / 2;
    moveCentred(m_stopBtn, kStopX, durationCentreY);
    connect(m_stopBtn, &cButton::clicked, this, &newNetInfoWnd::onClickBtnStop);

    // The caption is part of the control: a click on it stops as the icon does.
    m_stopCaption = new cLabel(content);
    m_stopCaption->setObjectName(QStringLiteral("stopCaption"));
    m_stopCaption->setFont(durationFont);
    m_stopCaption->setText(QString::fromUtf8("停止录制"));
    m_stopCaption->adjustSize();
    m_stopCaption->setCursor(Qt::PointingHandCursor);
    setWhiteText(m_stopCaption);
    m_stopCaption->move(kStopX + m_stopBtn->width() + 5, m_durationLabel->y());
    // The caption does not follow the button's enabled state, so the handler has to check it.
    // Without the check a click here could stop a recording before WND_EVENT_TYPE_ENABLE_STOP has
    // enabled the button.
    connect(m_stopCaption, &cLabel::clicked, this, [this] {
        if (m_stopBtn->isEnabled())
            onClickBtnStop();
    });
}

void newNetInfoWnd::buildBoxes(QWidget *content, const QFont &baseFont)
{
    const int w = contentSize().width();
    const int h = contentSize().height();

    // Information row under the split line.
    m_split = new cImg(content);
    m_split->setImage(QStringLiteral("res/new_net_info/img_split.png"));
    m_split->move(0, h - 50);
    // Three equal columns after 70 px are set aside. A content width of 700 gives 210 each, at x =
    // 20, 230 and 440, leaving 50 px free at the right end.
    const int column = (w - 30 - 20 - 20) / 3;
    QFont rowFont = baseFont;
    // The MAC line is the sample for all three labels, so the row has one size. Longer texts are
    // not measured.
    rowFont.setPointSize(
        fitPointSize(rowFont, QString::fromUtf8("MAC地址：") + "00:1A:2B:3C:4D:5E ", column));
    // Placeholder texts; beginRecording and the fact events replace them whole.
    m_ipLabel = makeLabel(content, QString::fromUtf8("网络：127.0.0.1"), rowFont, "ipLabel");
    m_macLabel = makeLabel(content, QStringLiteral("MAC：xxxxxxxx"), rowFont, "macLabel");
    m_dnsLabel = makeLabel(content, QStringLiteral("MAC：xxxxxxxx"), rowFont, "dnsLabel");
    QLabel *row[] = { m_ipLabel, m_macLabel, m_dnsLabel };
    for (int i = 0; i < 3; ++i) {
        // makeLabel sized the label to its placeholder; without the fixed width a longer answer
        // would be cut off there.
        row[i]->setFixedWidth(column);
        row[i]->move(kMargin + i * column, h - 30);
    }

    // Address box and the two output boxes, each editor inset in its frame.
    QFont captionFont = baseFont;
    captionFont.setPointSize(10);
    const int captionHeight = QFontMetrics(captionFont).height();
    auto frame = [content](const char *image) {
        auto *box = new cImg(content);
        box->setImage(QString::fromLatin1(image) + ".png");
        return box;
    };
    // Takes position and size from the frame, so the frame needs its image and its place first. A
    // frame at (20, 105) puts the editor at (25, 110), 10 px smaller each way. Being created
    // later, the editor also stacks above the frame.
    auto editor = [content](cImg *box, const char *name) {
        auto *edit = new QTextEdit(content);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setStyleSheet(QString::fromLatin1(kTransparentEditor));
        edit->move(box->pos() + QPoint(kEditorInset, kEditorInset));
        edit->setFixedSize(box->size() - QSize(2 * kEditorInset, 2 * kEditorInset));
        return edit;
    };

    m_urlBox = frame("res/new_net_info/url_bg");
    m_urlBox->move(kMargin, kBoxTop);
    makeLabel(content, QString::fromUtf8("输入取证网域名："), captionFont, "urlCaption")
        ->move(kMargin, kBoxTop - captionHeight);
    m_urlEdit = editor(m_urlBox, "urlEdit");
    // textChanged fires for changes made by code as well as for typing. That is why the places
    // that empty this box without touching the session block its signals.
    connect(m_urlEdit, &QTextEdit::textChanged, this, &newNetInfoWnd::onTextChangedText);

    // Both output boxes hang below the address box: with a frame 30 px high the captions sit at
    // 155 and the frames at 175.
    const int outputTop = kBoxTop + m_urlBox->height() + 40;
    const int outputCaptionTop = kBoxTop + m_urlBox->height() + 20;
    m_pingBox = frame("res/new_net_info/ping_bg");
    m_pingBox->move(kMargin, outputTop);
    makeLabel(content, QString::fromUtf8("PING检测："), captionFont, "pingCaption")
        ->move(kMargin, outputCaptionTop);
    m_pingView = editor(m_pingBox, "pingView");
    // Without focus, typing does not reach the shown output, while setPlainText still works.
    m_pingView->setFocusPolicy(Qt::NoFocus);

    m_tracertBox = frame("res/new_net_info/tracert_bg");
    m_tracertBox->move(300, outputTop);
    makeLabel(content, QString::fromUtf8("Tracert检测："), captionFont, "tracertCaption")
        ->move(300, outputCaptionTop);
    m_tracertView = editor(m_tracertBox, "tracertView");
    m_tracertView->setFocusPolicy(Qt::NoFocus);
}

void newNetInfoWnd::buildButtons(QWidget *content)
{
    const int w = contentSize().width();
    const int h = contentSize().height();
    // Right-hand button column.
    struct columnButton
    {
        // Address of the member that receives the new button, so the loop can fill each one from
        // the table.
        cButton **button;
        const char *image;
        const char *name;
        void (newNetInfoWnd::*slot)();
    };
    // The table order is the order on screen, top to bottom.
    const columnButton buttons[] = {
        { &m_jumpBtn, "res/new_net_info/btn_jump", "jumpButton", &newNetInfoWnd::onClickBtnJump },
        { &m_hostBtn, "res/new_net_info/btn_host", "hostButton", &newNetInfoWnd::onClickBtnHost },
        { &m_procBtn, "res/new_net_info/btn_proc", "procButton", &newNetInfoWnd::onClickBtnPorc },
        { &m_ipconfigBtn, "res/new_net_info/btn_ipconfig", "ipconfigButton",
            &newNetInfoWnd::onClickBtnIpconfig },
        { &m_capBtn, "res/new_net_info/btn_cap", "capButton", &newNetInfoWnd::onClickBtnCap },
    };
    int nextTop = kBoxTop;
    for (const columnButton &entry : buttons) {
        auto *button = new cButton(content);
        button->setObjectName(QString::fromLatin1(entry.name));
        button->setImage(QString::fromLatin1(entry.image));
        button->move(w - button->width() - kMargin, nextTop);
        // Each button starts 20 px under the last, whatever its height: with 40 px buttons the
        // tops are 105, 165, 225 and so on.
        nextTop = button->y() + button->height() + 20;
        connect(button, &cButton::clicked, this, entry.slot);
        *entry.button = button;
    }

    m_moreBtn = new cButton(content);
    m_moreBtn->setObjectName(QStringLiteral("moreButton"));
    m_moreBtn->setImage(QStringLiteral("res/net_info/btn_more"));
    m_moreBtn->move(w - m_moreBtn->width() - 10, h - 30);
    connect(m_moreBtn, &cButton::clicked, this, &newNetInfoWnd::onClickBtnMore);
    m_retractBtn = new cButton(content);
    m_retractBtn->setObjectName(QStringLiteral("retractButton"));
    m_retractBtn->setImage(QStringLiteral("res/net_info/btn_retract"));
    m_retractBtn->move(w - m_retractBtn->width() - 10, h - 30);
    m_retractBtn->hide();
    connect(m_retractBtn, &cButton::clicked, this, &newNetInfoWnd::onClickBtnRetract);
}

// The label is sized once, to the text given here. No layout manages it, so a later setText does
// not widen it.
QLabel *newNetInfoWnd::makeLabel(QWidget *parent, const QString &text, const QFont &font, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setText(text);
    label->adjustSize();
    return label;
}

// Tries the sizes upwards and stops at the first one too wide. If 12 points measure 170 px and 13
// measure 184, a limit of 175 gives 12. The font is a copy, so the caller sets the result itself.
int newNetInfoWnd::fitPointSize(QFont font, QString text, int maxWidth)
{
    for (int size = 1; size <= 20; ++size) {
        font.setPointSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) > maxWidth)
            return size - 1;
    }
    return 20;
}

void newNetInfoWnd::applyLayoutMode()
{
    // The window keeps its top-right corner when it changes form: it grows
    // to the left and down from where the user has it.
    const QRect before = geometry();
    // Changes the window's size with the picture, so the old geometry is taken before it and
    // contentSize() read after it.
    setBackground(m_collapsed ? "res/new_net_info/bg_small" : "res/new_net_info/bg");
    // QRect::right() is left + width - 1, hence the + 1. A window at x = 1000, 400 wide, has its
    // edge at 1400; grown to 700 it moves to x = 700. Before placeAtCorner has run there is no
    // corner to keep.
    if (m_placed)
        move(before.right() + 1 - width(), before.top());
    const int w = contentSize().width();
    const int h = contentSize().height();
    setDragArea(0, 0, w, kHeaderDragHeight);
    m_moreBtn->setVisible(m_collapsed);
    m_retractBtn->setVisible(!m_collapsed);

    // Only the header items and the two form buttons are moved; the boxes and the button column
    // keep their coordinates in both forms.
    if (m_collapsed) {
        moveCentred(m_logo, kMargin, h / 2);
        const int logoCentreY = m_logo->y() + m_logo->height() / 2;
        moveCentred(m_durationLabel, kMargin + m_logo->width() + 20, logoCentreY);
        moveCentred(m_stopBtn, w - m_stopBtn->width() - 10, logoCentreY);
    } else {
        moveCentred(m_logo, kMargin, kHeaderCentreY);
        const int logoCentreY = m_logo->y() + m_logo->height() / 2;
        moveCentred(m_durationLabel, kDurationX, logoCentreY);
        moveCentred(m_stopBtn, kStopX, m_durationLabel->y() + m_durationLabel->height() / 2);
    }

    // Must follow the moves above, since the line takes its place from the time label.
    placeHealthLine();

    const int buttonTop = h - m_moreBtn->height() - 10;
    // Leaves room for the stop button, which the collapsed form puts at the right edge. With a
    // width of 400, stop 30 and more 40 wide, stop starts at 360 and this button spans 320 to 360.
    m_moreBtn->move(w - m_moreBtn->width() - m_stopBtn->width() - 10, buttonTop);
    m_retractBtn->move(w - m_retractBtn->width() - 10, buttonTop);
    m_moreBtn->raise();
    m_retractBtn->raise();
}

void newNetInfoWnd::placeAtCorner()
{
    // The top-right corner of the work area, away from the page being
    // recorded (which a browser shows from the left and the top).
    QScreen *screen = QGuiApplication::primaryScreen();
    // m_placed stays false here, so the next showSequence tries again.
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // On a work area 1920 px wide starting at 0, a window 400 wide goes to x = 1920 - 400 - 12 =
    // 1508.
    move(area.right() + 1 - width() - kCornerGap, area.top() + kCornerGap);
    // From now on a repeated show leaves the window where the user dragged it, until
    // beginRecording clears the flag.
    m_placed = true;
}

// Runs on every form change and after every health line update.
void newNetInfoWnd::placeHealthLine()
{
    // Under the recording time, starting where it starts.
    m_healthLine->move(m_durationLabel->x(), m_durationLabel->y() + m_durationLabel->height());
    m_healthLine->raise();
}
