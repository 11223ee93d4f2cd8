#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class cButton;
class cEditBox;

// Pagination bar: "C / N", a window of at most five page buttons with first,
// previous, next and last buttons as needed, a go-to-page box with its button
// and a refresh button. It only reports: change() after the user moved to a
// page (read currentPage()), refresh() when the refresh button is pressed.
// The bar is rebuilt whole on every change; its width follows its contents.
//
// Object names of the parts, for style sheets and tests: "currentPage",
// "slash", "pageCount", "first", "prev", "page" (each page button, its text
// is the number), "next", "last", "goLabel", "goBox", "goUnit", "go",
// "refresh".
class cPageBtns : public QWidget
{
    Q_OBJECT
public:
    explicit cPageBtns(QWidget *parent = nullptr);

    // No check on n; no signal.
    void setPageCount(int n);
    // Accepted only for 0 < p <= page count; no signal.
    void setCurrentPage(int p);
    int currentPage() const { return m_currentPage; }
    int pageCount() const { return m_pageCount; }
    // Accepted only for 0 < p <= page count; emits change() when notify is set.
    void goToPage(int p, bool notify);
    void rebuild();

    // The page buttons of the current window, left to right.
    const QList<cButton *> &pageButtons() const { return m_pageBtns; }
    cEditBox *goBox() const { return m_goBox; }

signals:
    void change();
    void refresh();

public slots:
    void onClickBtnFirst();
    void onClickBtnLast();
    void onClickBtnUp();
    void onClickBtnDown();
    void onPageIndexBtnClicked();
    void onClickBtnGo();
    void onClickBtnRefresh();

private:
    cButton *addNavButton(const char *image, const char *name, void (cPageBtns::*slot)());
    void addPageButton(int page);

    QHBoxLayout *m_layout = nullptr;
    QLabel *m_currentLabel = nullptr;
    QLabel *m_slashLabel = nullptr;
    QLabel *m_countLabel = nullptr;
    int m_currentBtnIndex = -1;
    QList<cButton *> m_pageBtns;
    cButton *m_firstBtn = nullptr;
    cButton *m_lastBtn = nullptr;
    cButton *m_upBtn = nullptr;
    cButton *m_downBtn = nullptr;
    cEditBox *m_goBox = nullptr;
    cButton *m_refreshBtn = nullptr;
    int m_currentPage = 1;
    int m_pageCount = 0;
};
