/*
 * Builds a fixed-size wizard page and ties its next button to the check box: a change of the box
 * reaches onCHBCheckedChanged(), which shows or hides the button, and a press of the button emits
 * over(). Derived pages choose the picture and may lock the box.
 */
#include "ui/windows/check/checkStep.h"

#include "core/log.h"
#include "diag/msgThread.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cImg.h"

#include <QCheckBox>

checkStep::checkStep(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kPageWidth, kPageHeight);

    m_picture = new cImg(this);
    m_picture->move(0, 0);

    m_checkBox = new QCheckBox(QString::fromUtf8("已经检测完毕"), this);
    m_checkBox->setObjectName(QStringLiteral("doneCheckBox"));
    QFont font = m_checkBox->font();
    font.setFamilies({ QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei") });
    font.setPointSize(10);
    m_checkBox->setFont(font);
    m_checkBox->adjustSize();
    // Centred from the actual width, so this must follow setFont() and adjustSize().
    m_checkBox->move((kPageWidth - m_checkBox->width()) / 2, 440);
    m_checkBox->raise();
    connect(m_checkBox, &QCheckBox::stateChanged, this, &checkStep::onCHBCheckedChanged);

    m_nextBtn = new cButton(this);
    m_nextBtn->setObjectName(QStringLiteral("nextButton"));
    m_nextBtn->setImage(QStringLiteral("res/check/btn_next"));
    m_nextBtn->move((kPageWidth - m_nextBtn->width()) / 2, 470);
    m_nextBtn->raise();
    m_nextBtn->hide();
    connect(m_nextBtn, &cButton::clicked, this, &checkStep::onClickBtnNext);
}

int checkStep::wizardOwner()
{
    // Created on the first call and shared by all pages from then on.
    static const int owner = msgThread::newOwner();
    return owner;
}

void checkStep::setPicture(int number)
{
    m_picture->setImage(QStringLiteral("res/check/%1.png").arg(number));
}

void checkStep::lockCheckBox()
{
    // Cleared as well as hidden: if the box was set, its signal also hides the next button.
    m_checkBox->setChecked(false);
    m_checkBox->hide();
}

void checkStep::onCHBCheckedChanged(int state)
{
    trace("qxdbg onCHBCheckedChanged state=%d\n", state);
    m_nextBtn->setVisible(state != 0);
}

void checkStep::onClickBtnNext()
{
    emit over();
}

void checkStep::show()
{
    m_checkBox->setChecked(false);
}

void checkStep::onEvent(WND_EVENT_TYPE, CVarList) { }
