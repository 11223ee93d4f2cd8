/*
 * Draws a pagination bar and moves between pages. The constructor, the setters and goToPage() call
 * rebuild(), which throws away the widgets in the layout and creates new ones from m_pageCount and
 * m_currentPage. Clicks on the navigation, page and go buttons pass through goToPage(), which
 * checks the range, stores the page, rebuilds and then emits change(). Pointers to the buttons or
 * the go box are therefore good only until the next rebuild.
 */
#include "ui/widgets/cPageBtns.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "core/log.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cEditBox.h"

#include <QHBoxLayout>
#include <QLabel>

cPageBtns::cPageBtns(QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    // Page 1 of 0 at this point: the bar shows "1 / 0" without page buttons.
    rebuild();
}

void cPageBtns::setPageCount(int n)
{
    m_pageCount = n;
    rebuild();
}

void cPageBtns::setCurrentPage(int p)
{
    if (p <= 0 || p > m_pageCount)
        return;
    m_currentPage = p;
    rebuild();
}

void cPageBtns::goToPage(int p, bool notify)
{
    if (p <= 0 || p > m_pageCount)
        return;
    m_currentPage = p;
    // Rebuilt before the signal, so a slot on change() already finds the new page and buttons.
    rebuild();
    if (notify)
        emit change();
}

// The button starts without a parent; addWidget() gives it to the bar. The order of calls in
// rebuild() is the order on screen.
cButton *cPageBtns::addNavButton(const char *image, const char *name, void (cPageBtns::*slot)())
{
    cButton *btn = new cButton();
    btn->setObjectName(name);
    btn->setImage(image);
    connect(btn, &QPushButton::clicked, this, slot);
    m_layout->addWidget(btn);
    return btn;
}

void cPageBtns::addPageButton(int page)
{
    cButton *btn = new cButton();
    btn->setObjectName("page");
    btn->setImage("res/common/btn_page");
    btn->setText(QString::number(page));
    btn->setCheckable(true);
    if (page == m_currentPage) {
        btn->setCheckedState(true);
        // The size before append() is the index this button is about to get.
        m_currentBtnIndex = m_pageBtns.size();
    }
    connect(btn, &QPushButton::clicked, this, &cPageBtns::onPageIndexBtnClicked);
    m_pageBtns.append(btn);
    m_layout->addWidget(btn);
}

void cPageBtns::rebuild()
{
    // Deferred deletion: the button whose click led here is still inside its
    // own mouse handler.
    for (int i = m_layout->count() - 1; i >= 0; --i) {
        QLayoutItem *item = m_layout->takeAt(i);
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop; without hide() the old widgets could still show
            // until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_firstBtn = m_lastBtn = m_upBtn = m_downBtn = m_refreshBtn = nullptr;
    m_goBox = nullptr;

    const int n = m_pageCount;
    const int c = m_currentPage;

    m_currentLabel = new QLabel(QString::number(c));
    m_currentLabel->setObjectName("currentPage");
    m_slashLabel = new QLabel("/");
    m_slashLabel->setObjectName("slash");
    m_countLabel = new QLabel(QString::number(n));
    m_countLabel->setObjectName("pageCount");
    m_layout->addWidget(m_currentLabel);
    m_layout->addWidget(m_slashLabel);
    m_layout->addWidget(m_countLabel);
    m_pageBtns.clear();
    // Stays -1 when the current page has no button in the window.
    m_currentBtnIndex = -1;

    // Which page window: all pages, the first five, the last five, or five
    // around the current page.
    bool withFirst = false, withPrev = true, withNext = true, withLast = false;
    int from = 1;
    int to = n;
    if (n > 5) {
        // With n = 10, page 3 gives 1 to 5, page 5 gives 3 to 7 and page 7 gives 6 to 10. With n =
        // 6, page 4 already falls into the last window, 2 to 6.
        if (c <= 3) {
            to = 5;
            withPrev = false;
            withLast = true;
        } else if (c >= n - 3) {
            from = n - 4;
            withFirst = true;
            withNext = false;
        } else {
            from = c - 2;
            to = c + 2;
            withFirst = true;
            withLast = true;
        }
    }

    if (withFirst)
        m_firstBtn = addNavButton("res/common/btn_page_first", "first", &cPageBtns::onClickBtnFirst);
    // With five pages or fewer this also shows on page 1; goToPage() ignores the resulting page 0.
    if (withPrev)
        m_upBtn = addNavButton("res/common/btn_page_up", "prev", &cPageBtns::onClickBtnUp);
    for (int p = from; p <= to; ++p)
        addPageButton(p);
    if (withNext)
        m_downBtn = addNavButton("res/common/btn_page_down", "next", &cPageBtns::onClickBtnDown);
    if (withLast)
        m_lastBtn = addNavButton("res/common/btn_page_last", "last", &cPageBtns::onClickBtnLast);

    QLabel *goLabel = new QLabel(QStringLiteral("前往第"));
    goLabel->setObjectName("goLabel");
    m_layout->addWidget(goLabel);
    m_goBox = new cEditBox(QStringLiteral("res/common/edit"));
    m_goBox->setObjectName("goBox");
    // A page number, nothing else: letters and signs never reach the box.
    m_goBox->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,6}")), m_goBox));
    m_layout->addWidget(m_goBox);
    QLabel *unitLabel = new QLabel(QStringLiteral("页"));
    unitLabel->setObjectName("goUnit");
    m_layout->addWidget(unitLabel);
    addNavButton("res/common/btn_go", "go", &cPageBtns::onClickBtnGo);
    m_refreshBtn = addNavButton("res/common/btn_refresh", "refresh", &cPageBtns::onClickBtnRefresh);

    m_layout->setSizeConstraint(QLayout::SetFixedSize);
}

void cPageBtns::onClickBtnFirst()
{
    goToPage(1, true);
}

void cPageBtns::onClickBtnLast()
{
    goToPage(m_pageCount, true);
}

void cPageBtns::onClickBtnUp()
{
    goToPage(m_currentPage - 1, true);
}

void cPageBtns::onClickBtnDown()
{
    goToPage(m_currentPage + 1, true);
}

void cPageBtns::onPageIndexBtnClicked()
{
    trace("qxdbg onPageIndexBtnClicked\n");
    cButton *btn = qobject_cast<cButton *>(sender());
    // On a direct call sender() is null, so nothing is found and the call is ignored.
    const int index = m_pageBtns.indexOf(btn);
    if (index < 0 || index == m_currentBtnIndex)
        return;
    goToPage(btn->text().toInt(), true);
}

void cPageBtns::onClickBtnGo()
{
    // A number past either end goes to that end; text that is no number
    // (only set from outside the box) is ignored.
    bool number = false;
    const int page = m_goBox ? m_goBox->text().toInt(&number) : 0;
    // An empty box fails toInt(), and zero pages leave qBound() without a valid range.
    if (!number || m_pageCount <= 0)
        return;
    // With 8 pages, 0 goes to 1 and 99 goes to 8.
    goToPage(qBound(1, page, m_pageCount), true);
}

void cPageBtns::onClickBtnRefresh()
{
    trace("qxdbg onClickBtnRefresh\n");
    emit refresh();
}
