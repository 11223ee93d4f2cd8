#include "ui/windows/netinfo/cmdWnd.h"

#include "core/log.h"
#include "core/userMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cImg.h"

#include <QFontDatabase>
#include <QTextEdit>

cmdWnd::cmdWnd(QWidget *parent)
    : baseWnd(parent)
{
    setSubWindowFlag();
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setBackground("res/net_info/bg_ex");
    const int w = contentSize().width();
    const int h = contentSize().height();
    setDragArea(0, 0, w, h);

    m_output = new QTextEdit(backgroundWidget());
    m_output->setObjectName(QStringLiteral("outputView"));
    m_output->move(0, 20);
    m_output->setFixedSize(w, h - 40 - 20);
    m_output->setFocusPolicy(Qt::NoFocus);
    // Console output lines up in columns only in a fixed-pitch face.
    m_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    m_closeBtn = new cButton(this);
    m_closeBtn->setObjectName(QStringLiteral("closeButton"));
    m_closeBtn->setImage(QStringLiteral("res/main/fileList/btn_close"));
    // Window coordinates: the transparent shadow border lies around the
    // picture, so the button is placed on the picture's own centre and foot.
    m_closeBtn->move(
        shadowWidth() + w / 2 - m_closeBtn->width() / 2, shadowWidth() + h - 20 - m_closeBtn->height() / 2);
    connect(m_closeBtn, &cButton::clicked, this, &cmdWnd::onClickBtnClose);
}

void cmdWnd::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    if (type != WND_EVENT_TYPE_SHOW_CMD)
        return;
    show();
    userMgr::instance()->dialogParent = this;
    m_output->setPlainText(QString::fromStdString(args.GetStringValue(0)));
}

void cmdWnd::onClickBtnClose()
{
    trace("qxdbg onClickBtnClose\n");
    hide();
}
