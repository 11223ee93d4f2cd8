/*
 * Builds two stacked panels on one background picture, a password form and a QR code, and shows
 * one of them at a time. The password path reads the boxes, refuses empty ones and hands the rest
 * to netMgr. The QR path requests a token, receives it as a window event, draws it, and lets a
 * timer ask for its status. m_qrToken and m_pollTimer are shared by the click handlers and
 * onEvent: the timer runs for the QR panel only, and an empty token makes its ticks do nothing.
 */
#include "ui/windows/login/loginWnd.h"

#include "core/log.h"
#include "core/settings.h"
#include "core/userMgr.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cEditBox.h"
#include "ui/widgets/cImg.h"
#include "ui/widgets/cLabel.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/login/QRCode.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

namespace {
const int kDragStripPx = 85;
const int kQrSidePx = 180;
const int kQrTopPx = 185;
const int kBoxGapPx = 18;

// Returns the same pointer with its own type, so a widget can be created, named and stored in one
// expression.
template <typename Widget> Widget *named(Widget *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel *textLabel(QWidget *parent, const QString &text, const char *name)
{
    QLabel *label = named(new QLabel(text, parent), name);
    label->adjustSize();
    return label;
}

// Uses the width at the time of the call, so the widget must already have its image or adjusted
// size.
int centredX(int containerWidth, const QWidget *w)
{
    return (containerWidth - w->width()) / 2;
}
} // namespace

loginWnd::loginWnd(QWidget *parent)
    : baseWnd(parent)
{
    setBackground("res/login/login_bg");
    const QSize content = contentSize();
    const int w = content.width();
    const int h = content.height();
    setDragArea(0, 0, w, kDragStripPx);

    // Controls sit on the picture so that their coordinates are the picture's.
    QWidget *bg = backgroundWidget();
    buildNormalPanel(bg, w, h);
    buildQrPanel(bg, w, h);

    // Created after the panels so that they stack above them.
    m_closeBtn = named(new cButton(bg), "closeBtn");
    m_closeBtn->setImage("res/common/btn_close");
    m_closeBtn->move(w - m_closeBtn->width() - 10, 10);
    m_minBtn = named(new cButton(bg), "minBtn");
    m_minBtn->setImage("res/common/btn_min");
    m_minBtn->move(m_closeBtn->x() - 15 - m_minBtn->width(), 10);
    connect(m_closeBtn, &QPushButton::clicked, this, &loginWnd::onClickBtnClose);
    connect(m_minBtn, &QPushButton::clicked, this, &loginWnd::onClickBtnMin);

    // Created stopped. It is started when the QR panel is opened, or when the window comes back
    // with that panel showing.
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &loginWnd::timeUpdate);

    m_normalPanel->show();
    m_qrPanel->hide();
}

// Positions are chained: the account box is set from the bottom edge, the other boxes, the login
// button and the links each from the control above. Moving the account box therefore shifts the
// whole form, while the logo and the row at 225 stay fixed. Each control needs its image before
// its size is used for the next one.
void loginWnd::buildNormalPanel(QWidget *content, int w, int h)
{
    m_normalPanel = named(new QWidget(content), "normalPanel");
    m_normalPanel->setGeometry(0, 0, w, h);
    QWidget *p = m_normalPanel;

    m_logo = named(new cImg(p), "logo");
    m_logo->setImage("res/login/logo.png");
    m_logo->move(centredX(w, m_logo), 115);

    m_accountBox = named(new cEditBox(p, "res/login/edit"), "accountBox");
    m_passwordBox = named(new cEditBox(p, "res/login/edit"), "passwordBox");
    m_codeBox = named(new cEditBox(p, "res/login/edit"), "codeBox");
    const int boxX = centredX(w, m_accountBox);
    const int boxRight = boxX + m_accountBox->width();
    m_accountBox->move(boxX, h - 290);
    m_passwordBox->move(boxX, m_accountBox->y() + m_accountBox->height() + kBoxGapPx);
    m_codeBox->move(boxX, m_passwordBox->y() + m_passwordBox->height() + kBoxGapPx);
    m_accountBox->setPlaceholderText(QString::fromUtf8("Pelmar号/手机号"));
    m_passwordBox->setPlaceholderText(QString::fromUtf8("密码"));
    m_passwordBox->setPasswordMode();
    m_codeBox->setPlaceholderText(QString::fromUtf8("登录身份验证码"));
    m_codeBox->setSecret(true);

    QLabel *codeHint = textLabel(p, QString::fromUtf8("打开Pelmar网APP获取"), "codeHint");
    // A hint, grey like the other hints of the window.
    codeHint->setStyleSheet("color:#778899;");
    codeHint->adjustSize();
    codeHint->move(boxRight + 10, m_codeBox->y() + (m_codeBox->height() - codeHint->height()) / 2);

    m_intro = named(new cImg(p), "intro");
    m_intro->setImage("res/login/intro.png");
    m_intro->move(boxX, 225);
    m_ewmBtn = named(new cButton(p), "ewmBtn");
    m_ewmBtn->setImage("res/login/btn_ewm");
    m_ewmBtn->move(boxRight - m_ewmBtn->width(), 225);
    m_scanImg = named(new cImg(p), "scanImg");
    m_scanImg->setImage("res/login/img_nor_ewm.png");
    m_scanImg->move(m_ewmBtn->x() - m_scanImg->width(), 225);
    connect(m_ewmBtn, &QPushButton::clicked, this, &loginWnd::onClickBtnEWM);

    m_naturalBtn = named(new QRadioButton(QString::fromUtf8("自然人"), p), "naturalBtn");
    m_legalBtn = named(new QRadioButton(QString::fromUtf8("法人"), p), "legalBtn");
    m_naturalBtn->adjustSize();
    m_legalBtn->adjustSize();
    // Subtracting the button's own height puts its bottom edge exactly on the top edge of the
    // account box.
    m_naturalBtn->move(boxX, m_accountBox->y() - m_naturalBtn->height());
    m_legalBtn->move(boxX + 100, m_accountBox->y() - m_legalBtn->height());
    m_typeGroup = new QButtonGroup(this);
    // The ids are more than labels: onClickBtnLogin passes the checked one to the service call as
    // the person type, 1 for natural and 2 for legal.
    m_typeGroup->addButton(m_naturalBtn, 1);
    m_typeGroup->addButton(m_legalBtn, 2);
    // Checked before the signal is connected, so the default does not run the toggle slot. It also
    // means that an id is selected from the start.
    m_naturalBtn->setChecked(true);
    connect(m_typeGroup, &QButtonGroup::idToggled, this, &loginWnd::on_group_type_toggled);

    m_loginBtn = named(new cButton(p), "loginBtn");
    m_loginBtn->setImage("res/login/btn_login");
    m_loginBtn->move(centredX(w, m_loginBtn), m_codeBox->y() + m_codeBox->height() + 20);
    connect(m_loginBtn, &QPushButton::clicked, this, &loginWnd::onClickBtnLogin);

    const int linkY = m_loginBtn->y() + m_loginBtn->height() + 10;
    m_regBtn = named(new cButton(p), "regBtn");
    m_regBtn->setImage("res/login/btn_nor_reg");
    // This row is laid out from right to left: the register button ends at the right edge of the
    // boxes, then the separator and the forgotten-password button follow, with gaps of 8 pixels.
    m_regBtn->move(boxRight - m_regBtn->width(), linkY);
    m_normalSplit = named(new cImg(p), "normalSplit");
    m_normalSplit->setImage("res/login/img_nor_split.png");
    m_normalSplit->move(m_regBtn->x() - 8 - m_normalSplit->width(),
        linkY + (m_regBtn->height() - m_normalSplit->height()) / 2);
    m_forgetPwdBtn = named(new cButton(p), "forgetPwdBtn");
    m_forgetPwdBtn->setImage("res/login/btn_forget_pwd");
    m_forgetPwdBtn->move(m_normalSplit->x() - 8 - m_forgetPwdBtn->width(), linkY);
    connect(m_regBtn, &QPushButton::clicked, this, &loginWnd::onClickBtnReg);
    connect(m_forgetPwdBtn, &QPushButton::clicked, this, &loginWnd::onClickBtnForgetPwd);
}

void loginWnd::buildQrPanel(QWidget *content, int w, int h)
{
    m_qrPanel = named(new QWidget(content), "qrPanel");
    m_qrPanel->setGeometry(0, 0, w, h);
    QWidget *p = m_qrPanel;

    m_qrFrame = named(new cImg(p), "qrFrame");
    m_qrFrame->setImage("res/login/img_ewm_ewm.png");
    const int frameX = (w - kQrSidePx) / 2;
    m_qrFrame->move(frameX, kQrTopPx);
    // The empty content makes the widget show its placeholder until the first token event. Being
    // created after the frame at the same position, the code is stacked above it.
    m_qrCode = named(new QRCode(QByteArray(), QSize(kQrSidePx, kQrSidePx), p), "qrCode");
    m_qrCode->move(frameX, kQrTopPx);

    // Hint row: phone picture, then "打开" + app link over "扫一扫登录",
    // centred as a whole under the code.
    m_hintRow = named(new QWidget(p), "hintRow");
    m_phoneImg = named(new cImg(m_hintRow), "phoneImg");
    m_phoneImg->setImage("res/login/qr.png", 0.7f);
    m_phoneImg->move(0, 0);
    QLabel *open = textLabel(m_hintRow, QString::fromUtf8("打开"), "openLabel");
    m_appLink = named(new cLabel(m_hintRow), "appLink");
    m_appLink->setText(QString::fromUtf8("Pelmar网app"));
    m_appLink->setStyleSheet("color:#778899;");
    m_appLink->setCursor(Qt::PointingHandCursor);
    m_appLink->adjustSize();
    QLabel *scan = textLabel(m_hintRow, QString::fromUtf8("扫一扫登录"), "scanLabel");
    const int textX = m_phoneImg->width() + 10;
    open->move(textX, 0);
    m_appLink->move(textX + open->width(), 0);
    // Aligns the lower text with the bottom of the picture unless it would run into the upper one.
    // With a picture 40 high and texts 15 high, y is 25 and the row is 40 high; with a picture 20
    // high, y is 15 and the row grows to 30.
    scan->move(textX, qMax(m_phoneImg->height() - scan->height(), open->height()));
    const int rowW = textX + qMax(open->width() + m_appLink->width(), scan->width());
    const int rowH = qMax(m_phoneImg->height(), scan->y() + scan->height());
    m_hintRow->setFixedSize(rowW, rowH);
    // Possible only now, because the row's width depends on the sizes of the picture and all three
    // texts.
    m_hintRow->move((w - rowW) / 2, kQrTopPx + kQrSidePx);
    connect(m_appLink, &cLabel::clicked, this, &loginWnd::onClickDownload);

    const int linkY = m_hintRow->y() + m_hintRow->height() + 20;
    m_showNorLoginBtn = named(new cButton(p), "showNorLoginBtn");
    m_showNorLoginBtn->setImage("res/login/btn_ewm_show_login");
    m_showNorLoginBtn->move(frameX + 38, linkY);
    m_qrSplit = named(new cImg(p), "qrSplit");
    m_qrSplit->setImage("res/login/img_ewm_split.png");
    m_qrSplit->move(m_showNorLoginBtn->x() + m_showNorLoginBtn->width() + 8,
        linkY + (m_showNorLoginBtn->height() - m_qrSplit->height()) / 2);
    m_qrRegBtn = named(new cButton(p), "qrRegBtn");
    m_qrRegBtn->setImage("res/login/btn_ewm_reg");
    m_qrRegBtn->move(m_qrSplit->x() + m_qrSplit->width() + 8, linkY);
    connect(m_showNorLoginBtn, &QPushButton::clicked, this, &loginWnd::onClickBtnShowNorLogin);
    connect(m_qrRegBtn, &QPushButton::clicked, this, &loginWnd::onClickBtnReg);
}

// The account box is left alone, so the account name is still there when the window is shown
// again.
void loginWnd::clearSecrets()
{
    m_passwordBox->setText(QString());
    m_codeBox->setText(QString());
}

bool loginWnd::qrPanelShown() const
{
    // Asks for the panel's own state. isVisible would also be false whenever the whole window is
    // hidden, even with the QR panel selected.
    return !m_qrPanel->isHidden();
}

void loginWnd::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    switch (type) {
    case WND_EVENT_TYPE_SHOW_LOGIN:
        // Whoever comes to this window next (after a logout, or a restart)
        // types a password and a code of their own.
        clearSecrets();
        show();
        raise();
        // From here on this window is the one registered in the session as parent for dialogs.
        userMgr::instance()->dialogParent = this;
        // Back after a logout on the QR panel: the code on screen belongs to
        // the finished login and nothing polls any more, so fetch a fresh one.
        if (qrPanelShown() && !m_pollTimer->isActive()) {
            m_pollTimer->start(kPollIntervalMs);
            netMgr::instance()->getQRCodeToken();
        }
        break;
    case WND_EVENT_TYPE_HIDE_LOGIN:
        // Signed in: the password and the code are not kept in a hidden box.
        clearSecrets();
        hide();
        m_qrToken.clear();
        // Which panel is showing is not changed here. The stopped timer is what tells the next
        // show event to fetch a new code if that is the QR panel.
        m_pollTimer->stop();
        break;
    case WND_EVENT_TYPE_QRCODE_EXPIRED:
        // Cleared before the request, so that timer ticks skip the expired token until the new one
        // arrives. The old picture stays on screen until then.
        m_qrToken.clear();
        netMgr::instance()->getQRCodeToken();
        break;
    case WND_EVENT_TYPE_QRCODE_TOKEN: {
        const std::string token = args.GetStringValue(0);
        // Latin-1 maps each byte to one character and back, so the drawn content has exactly the
        // bytes received, and the same text is used for the status queries.
        m_qrToken = QString::fromLatin1(token.data(), static_cast<int>(token.size()));
        m_qrCode->setContent(m_qrToken.toLatin1());
        break;
    }
    default:
        break;
    }
}

void loginWnd::onClickBtnMin()
{
    showMinimized();
}

void loginWnd::onClickBtnClose()
{
    trace("qxdbg click onClickBtnClose\n");
    hide();
    QApplication::quit();
}

void loginWnd::onClickBtnEWM()
{
    trace("qxdbg click onClickBtnEWM\n");
    m_normalPanel->hide();
    m_qrPanel->show();
    // Polling starts before a token is there; timeUpdate skips its ticks until one has arrived.
    // The first tick comes after a full interval, 3000 ms.
    m_pollTimer->start(kPollIntervalMs);
    netMgr::instance()->getQRCodeToken();
}

void loginWnd::onClickBtnLogin()
{
    trace("qxdbg click onClickBtnLogin\n");
    // Only emptiness is checked: what the account is made of is the service's
    // business, and a password may legitimately be spaces.
    const QString account = m_accountBox->text();
    const QString password = m_passwordBox->text();
    const QString code = m_codeBox->text();
    // The boxes are tested from top to bottom and the first empty one ends the attempt, so the
    // user sees one message at a time. With both password and code missing, only the password is
    // mentioned.
    if (account.isEmpty()) {
        showInfo(this, QString::fromUtf8("账号不能为空"));
        return;
    }
    if (password.isEmpty()) {
        showInfo(this, QString::fromUtf8("密码不能为空"));
        return;
    }
    if (code.isEmpty()) {
        showInfo(this, QString::fromUtf8("身份验证码不能为空"));
        return;
    }
    // Nothing is hidden or cleared here. The window stays as it is, input included, until a hide
    // event arrives.
    netMgr::instance()->login(account, password, m_typeGroup->checkedId(), code);
}

void loginWnd::onClickBtnForgetPwd()
{
    trace("qxdbg click onClickBtnForgetPwd\n");
}

void loginWnd::onClickBtnShowNorLogin()
{
    m_normalPanel->show();
    m_qrPanel->hide();
    // The token is kept, but without the timer its status is no longer queried. Opening the QR
    // panel again requests a new one.
    m_pollTimer->stop();
}

void loginWnd::onClickBtnReg()
{
    trace("qxdbg click onClickBtnReg\n");
}

void loginWnd::onClickDownload()
{
    // Handed to the desktop's default browser; this window does not change.
    QDesktopServices::openUrl(QUrl(settings::site() + "/download.html"));
}

// Nothing is stored, as the login reads the checked id itself. A switch between the two buttons
// arrives here twice, once for the button going off and once for the one going on.
void loginWnd::on_group_type_toggled(int, bool)
{
    trace("qxdbg on_group_type_toggled\n");
}

void loginWnd::timeUpdate()
{
    // The token is empty before the first answer and between an expiry and its replacement. The
    // timer keeps running through those gaps, so polling resumes by itself once a token is set.
    if (!m_qrToken.isEmpty())
        netMgr::instance()->getQRCodeStatus(m_qrToken);
}
