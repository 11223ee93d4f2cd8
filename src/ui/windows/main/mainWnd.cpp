/*
 * Lays out the header strip and the capture shell below it, then turns application events into
 * calls on the shell. Recording events reach the capture page through the shell, while user and
 * list events refresh the name label and the record table. Begin hides this window by event, so
 * the code that reports a failed push has to show it again. Logout is the one path that wipes the
 * previous user's data from both the widgets and the shared userMgr session, and it does so before
 * the login window is asked for.
 */
#include "ui/windows/main/mainWnd.h"

#include "core/log.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cImg.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/main/tidecastCap.h"
#include "ui/windows/main/tidecastUI.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>

namespace {
const int kDragStripPx = 110;
const int kUserNameW = 80;

// How far from the left the picture is drawn: the rightmost column with any
// ink, plus one.
int paintedWidth(const QPixmap &pixmap)
{
    // One known pixel format, so that the alpha test below reads the same kind of value whatever
    // the picture file held.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Columns are searched from the right, so the first visible pixel settles the answer. If the
    // last one lies in column 149 of a 200 pixel picture, the result is 150.
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            // Alpha runs from 0 to 255. Pixels at 40 or below, such as a faint soft edge, do not
            // count as ink.
            if (qAlpha(image.pixel(x, y)) > 40)
                return x + 1;
        }
    }
    // A picture with no visible pixel counts as painted over its full width; an empty pixmap gives
    // 0.
    return image.width();
}
} // namespace

mainWnd::mainWnd(QWidget *parent)
    : baseWnd(parent)
{
    setBackground("res/main/main_bg");
    const int w = contentSize().width();
    setDragArea(0, 0, w, kDragStripPx);
    QWidget *bg = backgroundWidget();

    // The header is placed from right to left. Minimise is measured from close, log-out from
    // minimise, the name from log-out and the avatar from the name, so moving one shifts all that
    // follow it, and the order of these steps matters.
    m_closeBtn = new cButton(bg);
    m_closeBtn->setObjectName("closeBtn");
    m_closeBtn->setImage("res/common/btn_close");
    m_closeBtn->move(w - m_closeBtn->width() - 10, 10);
    m_minBtn = new cButton(bg);
    m_minBtn->setObjectName("minBtn");
    m_minBtn->setImage("res/common/btn_min");
    m_minBtn->move(m_closeBtn->x() - 15 - m_minBtn->width(), 10);
    m_logoutBtn = new cButton(bg);
    m_logoutBtn->setObjectName("logoutBtn");
    m_logoutBtn->setImage("res/main/btn_logout");
    m_logoutBtn->move(m_minBtn->x() - 60 - m_logoutBtn->width(), 13);
    connect(m_closeBtn, &QPushButton::clicked, this, &mainWnd::onClickBtnClose);
    connect(m_minBtn, &QPushButton::clicked, this, &mainWnd::onClickBtnMin);
    connect(m_logoutBtn, &QPushButton::clicked, this, &mainWnd::onClickBtnLogout);

    m_userNameLabel = new QLabel(bg);
    m_userNameLabel->setObjectName("userNameLabel");
    m_userNameLabel->setStyleSheet("color:white;");
    QFont nameFont(QString::fromUtf8("微软雅黑"));
    nameFont.setBold(true);
    nameFont.setItalic(false);
    m_userNameLabel->setFont(nameFont);
    m_userNameLabel->setFixedWidth(kUserNameW);
    m_userNameLabel->move(m_logoutBtn->x() - 90, 11);
    // Placeholder until WND_EVENT_TYPE_USER_INFO brings the real name. It comes after setFont
    // because setUserName measures with the label's font.
    setUserName(QStringLiteral("name"));

    m_head = new cImg(bg);
    m_head->setObjectName("head");
    m_head->setImage("res/main/head.png", 1.0f);
    m_head->move(m_userNameLabel->x() - 35, 5);
    m_logo = new cImg(bg);
    m_logo->setObjectName("logo");
    m_logo->setImage("res/main/logo.png");
    m_logo->move(10, 5);

    m_topCapBtn = new cButton(bg);
    m_topCapBtn->setObjectName("topCapBtn");
    m_topCapBtn->setImage("res/main/btn_top_cap");
    m_topCapBtn->move(10, 38);
    m_topBtns << m_topCapBtn;
    for (cButton *btn : m_topBtns) {
        btn->setCheckable(true);
        connect(btn, &QPushButton::clicked, this, &mainWnd::onTopMainBtnClicked);
    }
    m_topCapBtn->setCheckedState(true);

    // Beside the name in the logo, a thin bar and the title of the open page.
    m_pageTitle = new QLabel(bg);
    m_pageTitle->setObjectName("pageTitle");
    QFont titleFont(QString::fromUtf8("微软雅黑"));
    titleFont.setPixelSize(13);
    titleFont.setBold(false);
    m_pageTitle->setFont(titleFont);
    m_pageTitle->setStyleSheet(
        "QLabel{color:rgba(255,255,255,215);border:0px;border-left:1px solid #a9c4f5;padding-left:9px;}");
    // Measured from the visible part of the logo, not its full width, so transparent space at its
    // right edge leaves no gap. With the logo at 10 and 150 painted pixels, the title starts at
    // 169.
    const int titleX = m_logo->x() + paintedWidth(m_logo->pixmap(Qt::ReturnByValue)) + 9;

    m_shell = new tidecastUI(bg);
    m_shell->move(0, 115);
    // The label is resized before it is moved because its new height is used to centre it on the
    // logo: a logo at y 5 with height 40 and a label of height 20 give y 15.
    auto showTitle = [this, titleX](int page) {
        m_pageTitle->setText(tidecastUI::pageTitle(page));
        m_pageTitle->adjustSize();
        m_pageTitle->move(titleX, m_logo->y() + (m_logo->height() - m_pageTitle->height()) / 2);
    };
    connect(m_shell, &tidecastUI::pageShown, this, showTitle);
    // The shell emitted pageShown in its own constructor, before the connection above existed, so
    // the first title is set by hand.
    showTitle(m_shell->currentPage());
}

QString mainWnd::pageTitle() const
{
    return m_pageTitle->text();
}

void mainWnd::setUserName(const QString &name)
{
    // The label has a fixed width; a long name is shortened on screen and
    // kept whole in the tooltip.
    m_fullUserName = name;
    // The width is measured in the label's own font; any other font would cut the name too early
    // or too late.
    const QFontMetrics metrics(m_userNameLabel->font());
    const QString shown = metrics.elidedText(name, Qt::ElideRight, kUserNameW);
    m_userNameLabel->setText(shown);
    m_userNameLabel->setToolTip(shown == name ? QString() : name);
}

void mainWnd::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    switch (type) {
    case WND_EVENT_TYPE_SHOW_MAIN:
        show();
        // The session holds one parent for dialogs, and each window that sets it takes over from
        // the last. It is set again on every show, since another window may have claimed it
        // meanwhile.
        userMgr::instance()->dialogParent = this;
        setVisible(true);
        raise();
        // The record page shows what the service has now, whoever signed in
        // and whatever was recorded since it was last listed.
        if (m_shell->currentPage() == tidecastUI::PageRecord)
            netMgr::instance()->getVideoFileList();
        break;
    case WND_EVENT_TYPE_HIDE_MAIN:
        setVisible(false);
        break;
    case WND_EVENT_TYPE_USER_INFO:
        setUserName(userMgr::instance()->userName);
        break;
    case WND_EVENT_TYPE_ENABLE_STOP:
        m_shell->enableStop();
        break;
    case WND_EVENT_TYPE_RECORD_STOP:
        m_shell->stopRecording();
        break;
    case WND_EVENT_TYPE_RECORD_START: {
        const std::string name = args.GetStringValue(0);
        // Names built by onClickBtnBegin hold only digits and underscores, which Latin-1 carries
        // unchanged.
        const QString videoName = QString::fromLatin1(name.data(), static_cast<int>(name.size()));
        netMgr::instance()->saveDeviceInfo(videoName);
        m_shell->startRecording(videoName);
        break;
    }
    case WND_EVENT_TYPE_PUSH_CREATE_FAILED:
        // RECORD_STOP is handled in this same switch and ends in tidecastCap::stopRecording, which
        // brings the begin button back and stops the timer.
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
        showInfo(nullptr, QString::fromUtf8("推流创建失败，请检查网络或服务器是否可用"));
        show();
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_CHECK);
        break;
    case WND_EVENT_TYPE_FILE_LIST:
        m_shell->refreshRecords();
        break;
    case WND_EVENT_TYPE_CAPTURE_BUSY: {
        // The desktop could not be duplicated at start-up; the fallback
        // capture records instead. Said as the duplication says it.
        const std::string title = args.GetStringValue(1);
        const std::string text = args.GetStringValue(2);
        // The box has no parent to delete it, so it belongs to this case and is deleted once exec
        // returns.
        QMessageBox *box
            = makeMessageBox(nullptr, QString::fromUtf8(title.c_str()), QString::fromUtf8(text.c_str()));
        box->exec();
        delete box;
        break;
    }
    default:
        break;
    }
}

void mainWnd::onClickBtnClose()
{
    trace("qxdbg click\n");
    if (askYesNo(nullptr, QString::fromUtf8("确定要退出么？")))
        QApplication::quit();
}

void mainWnd::onClickBtnMin()
{
    showMinimized();
}

void mainWnd::onClickBtnLogout()
{
    trace("qxdbg onClickBtnLogout\n");
    if (!askYesNo(nullptr, QString::fromUtf8("确定要退出登录么？")))
        return;
    // Nothing is touched until the user has agreed; a refusal leaves the session and pages as they
    // were.
    hide();
    userMgr::instance()->clearUser();
    // The record table still shows the last user's records; the next user
    // must not see them.
    m_shell->refreshRecords();
    // Nor the last user's target address, recording time or probe outputs.
    m_shell->capPage()->clearForNextUser();
    // These two texts live in the session and not on a page, so clearing the capture page does not
    // reach them.
    userMgr *session = userMgr::instance();
    session->pingText.clear();
    session->tracertText.clear();
    forgetSaveFolder();
    // Sent last, so the next sign-in starts from an already emptied session.
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_LOGIN);
}

void mainWnd::onTopMainBtnClicked()
{
    trace("qxdbg onTopMainBtnClicked\n");
    QObject *from = sender();
    // A click toggles a checkable button, so a second click on the active tab would uncheck it.
    // Setting the state from the sender keeps exactly the clicked tab checked.
    for (cButton *btn : m_topBtns)
        btn->setCheckedState(btn == from);
}
