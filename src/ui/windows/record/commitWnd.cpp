/*
 * Collects a title and a description for one recording and sends them to the service as evidence.
 * The show event names the recording, the commit button checks both texts and asks the evidence
 * room how the upload fared, and then the network manager gets the request. The window does not
 * close itself after sending: the hide event does that and empties the boxes, while the close
 * button leaves the typed text in place.
 */
#include "ui/windows/record/commitWnd.h"

#include "core/log.h"
#include "core/userMgr.h"
#include "evidence/evidenceRoom.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cEditBox.h"
#include "ui/widgets/cImg.h"
#include "ui/windows/common/windowHelpers.h"

#include <QDateTime>

namespace {
const int kDragStripPx = 110;

QString titlePlaceholder()
{
    return QString::fromUtf8("存证标题");
}

QString descriptionPlaceholder()
{
    return QString::fromUtf8("请输入存证说明");
}
} // namespace

commitWnd::commitWnd(QWidget *parent)
    : baseWnd(parent)
{
    setSubWindowFlag();
    setShadowOff();
    setBackground("res/main/commit/main_commit_wnd_bg");
    const int w = contentSize().width();
    const int border = shadowWidth();
    // The top strip alone drags the window; its rectangle does not include the shadow border.
    setDragArea(0, 0, w, kDragStripPx);

    m_closeBtn = new cButton(backgroundWidget());
    m_closeBtn->setObjectName("closeBtn");
    m_closeBtn->setImage("res/main/commit/btn_close");
    // The position is worked out from the button's width, so it comes after the picture is set.
    m_closeBtn->move(w - m_closeBtn->width() - 15, 15);
    connect(m_closeBtn, &QPushButton::clicked, this, &commitWnd::onClickBtnClose);

    // The boxes are placed in window coordinates (the border included).
    m_titleBox = new cEditBox(this, "res/main/commit/edit_main_commit_title_bg");
    m_titleBox->setObjectName("titleBox");
    m_titleBox->setPlaceholderText(titlePlaceholder());
    m_titleBox->move(30, 35);
    m_descriptionBox = new cEditBox(this, "res/main/commit/edit_main_commit_content_bg");
    m_descriptionBox->setObjectName("descriptionBox");
    m_descriptionBox->setMultiLine(true);
    m_descriptionBox->setPlaceholderText(descriptionPlaceholder());
    m_descriptionBox->move(30, m_titleBox->y() + m_titleBox->height() + 15);

    m_commitBtn = new cButton(this);
    m_commitBtn->setObjectName("commitBtn");
    m_commitBtn->setImage("res/main/commit/btn_commit");
    // The button's parent is the window, not the background, so the border is added. With a border
    // of 10, a content width of 400 and a button 100 wide, x is 10 + 150 = 160.
    m_commitBtn->move(
        border + (w - m_commitBtn->width()) / 2, m_descriptionBox->y() + m_descriptionBox->height() + 15);
    connect(m_commitBtn, &QPushButton::clicked, this, &commitWnd::onClickBtnCommit);
}

void commitWnd::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    switch (type) {
    case WND_EVENT_TYPE_SHOW_COMMIT: {
        const std::string name = args.GetStringValue(0);
        // Turns each byte into one character, with the length passed explicitly. This name is the
        // key for both the upload lookup and the commit request.
        m_videoName = QString::fromLatin1(name.data(), static_cast<int>(name.size()));
        show();
        raise();
        break;
    }
    case WND_EVENT_TYPE_HIDE_COMMIT:
        // Emptied here and not on show, so text typed before a plain close is still there when the
        // window opens again.
        m_titleBox->setText(QString());
        m_descriptionBox->setText(QString());
        // Bring the grey hint back into the emptied description.
        m_descriptionBox->setPlaceholderText(descriptionPlaceholder());
        hide();
        break;
    default:
        break;
    }
}

void commitWnd::onClickBtnClose()
{
    trace("qxdbg click\n");
    hide();
}

void commitWnd::onClickBtnCommit()
{
    trace("qxdbg onClickBtnCommit\n");
    const QString title = m_titleBox->text();
    QString description = m_descriptionBox->text();
    // The hint is real content while it shows; it is no description.
    if (description == descriptionPlaceholder())
        description.clear();
    // The title is checked first, so with both boxes empty the user is told about the title alone.
    // Either message leaves the window open for another try.
    if (title.isEmpty()) {
        showInfo(this, QString::fromUtf8("存证标题不能为空"));
        return;
    }
    if (description.isEmpty()) {
        showInfo(this, QString::fromUtf8("存证说明不能为空"));
        return;
    }
    // A recording whose live upload broke is on the service only up to the
    // break; the user commits it knowing that, or not at all. The evidence
    // room knows it from this run or from the manifest the recording left.
    const evidenceRoom::uploadOutcome upload = evidenceRoom::instance()->uploadOf(m_videoName);
    if (upload.broken) {
        // A negative keptMs means the moment of the break is not known, and the question then
        // names no time. Otherwise whole seconds are shown: 83500 ms becomes 83 s, "00:01:23". UTC
        // keeps the local time zone from being added to what is a duration.
        const QString question = upload.keptMs >= 0
            ? QString::fromUtf8("这段录像的直播上传在 ")
                + QDateTime::fromSecsSinceEpoch(upload.keptMs / 1000, Qt::UTC).toString(QStringLiteral("hh:mm:ss"))
                + QString::fromUtf8(" 中断，服务器上的证据只到此时。仍要提交存证吗？")
            : QString::fromUtf8("这段录像的直播上传中断过，服务器上的证据不完整。仍要提交存证吗？");
        // Declining sends nothing and leaves both texts as they are.
        if (!askYesNo(this, question))
            return;
    }
    netMgr::instance()->saveVideo(title, description, m_videoName);
}
