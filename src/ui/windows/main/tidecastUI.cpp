/*
 * Switches between three stacked pages and passes the main window's calls on to the right one.
 * Button list, page list and the Page enum share one numbering, and every switch goes through
 * showPage, which also requests or releases the records. The list arrives later, through
 * refreshRecords, and is kept only if the record page is still open.
 */
#include "ui/windows/main/tidecastUI.h"

#include "core/log.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/windows/main/tidecastCap.h"
#include "ui/windows/main/tidecastIntro.h"
#include "ui/windows/record/tidecastRecord.h"

namespace {
const int kShellW = 910;
const int kShellH = 470;
const int kPageX = 110;
const int kGapPx = 7;
} // namespace

tidecastUI::tidecastUI(QWidget *parent)
    : QWidget(parent)
{
    m_recordBtn = new cButton(this);
    m_recordBtn->setObjectName("leftRecordBtn");
    m_recordBtn->setImage("res/main/tidecast/btn_tidecast_left_bar_record");
    m_recordBtn->move(kGapPx, kGapPx);
    m_capBtn = new cButton(this);
    m_capBtn->setObjectName("leftCapBtn");
    m_capBtn->setImage("res/main/tidecast/btn_tidecast_left_bar_cap");
    // bottom() is the last row inside the button, hence the extra 1: a button at y 7 with height
    // 100 ends at 106, and the next starts at 114.
    m_capBtn->move(kGapPx, m_recordBtn->geometry().bottom() + 1 + kGapPx);
    m_introBtn = new cButton(this);
    m_introBtn->setObjectName("leftIntroBtn");
    m_introBtn->setImage("res/main/tidecast/btn_tidecast_left_bar_intro");
    m_introBtn->move(kGapPx, m_capBtn->geometry().bottom() + 1 + kGapPx);
    // The order must match the Page enum, as must m_pages below, because a button's position is
    // used as its page number.
    m_leftBtns << m_recordBtn << m_capBtn << m_introBtn;
    for (cButton *btn : m_leftBtns) {
        btn->setCheckable(true);
        connect(btn, &QPushButton::clicked, this, &tidecastUI::onLeftBtnClicked);
    }

    setFixedSize(kShellW, kShellH);

    m_recordPage = new tidecastRecord(this);
    m_capPage = new tidecastCap(this);
    m_introPage = new tidecastIntro(this);
    m_pages << m_recordPage << m_capPage << m_introPage;
    for (QWidget *page : m_pages)
        page->move(kPageX, 0);

    m_introBtn->setCheckedState(true);
    m_currentPage = PageIntro;
    showPage(PageIntro);
}

void tidecastUI::onLeftBtnClicked()
{
    trace("qxdbg onLeftBtnClicked\n");
    QObject *from = sender();
    // Clicking the open page's button keeps it checked but does not call showPage, so the list is
    // not requested again.
    for (int i = 0; i < m_leftBtns.size(); ++i) {
        cButton *btn = m_leftBtns.at(i);
        if (btn == from) {
            btn->setCheckedState(true);
            if (i != m_currentPage)
                showPage(i);
        } else {
            btn->setCheckedState(false);
        }
    }
}

void tidecastUI::showPage(int index)
{
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages.at(i)->setVisible(i == index);
    // Compares the old page with the new one, so it has to run before m_currentPage is updated.
    if (m_currentPage == PageRecord && index != PageRecord)
        m_recordPage->releaseRecords();
    if (index == PageRecord)
        netMgr::instance()->getVideoFileList();
    m_currentPage = index;
    // Emitted after the update, so a slot that asks currentPage() gets the new page.
    emit pageShown(index);
}

QString tidecastUI::pageTitle(int index)
{
    switch (index) {
    case PageRecord:
        return QString::fromUtf8("取证记录");
    case PageCap:
        return QString::fromUtf8("录屏取证");
    default:
        return QString::fromUtf8("使用说明");
    }
}

void tidecastUI::enableStop()
{
    m_capPage->enableStop();
}

void tidecastUI::stopRecording()
{
    m_capPage->stopRecording();
}

void tidecastUI::startRecording(const QString &videoName)
{
    m_capPage->startRecording(videoName);
}

// Serves both the arrival of a new list and the logout, where the main window calls it after
// clearing the user.
void tidecastUI::refreshRecords()
{
    // A list that comes after its page was left is not kept.
    if (m_currentPage == PageRecord)
        m_recordPage->refreshRecords();
    else
        m_recordPage->releaseRecords();
}
