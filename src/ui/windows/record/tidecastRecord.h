#pragma once

#include <QVariantMap>
#include <QWidget>

class QTableWidget;
class cPageBtns;

// The record page of the capture shell: the user's evidence records from the
// session, eleven to a page, each with its name (click: list its files),
// recording time, time left before automatic deletion, and the commit and
// download buttons. The pager reloads the page or, with its refresh button,
// the whole list from the service.
class tidecastRecord : public QWidget
{
    Q_OBJECT
public:
    explicit tidecastRecord(QWidget *parent = nullptr);

    // The session's record list changed: back to page 1.
    void refreshRecords();
    // The page was left: the session's list (a long one takes hundreds of
    // megabytes) and the rows showing it are let go. The page asks the
    // service again when it is shown.
    void releaseRecords();

    QTableWidget *table() const { return m_table; }
    cPageBtns *pager() const { return m_pager; }

    static const int kRowsPerPage = 11;

public slots:
    void onNameClicked();
    void onCommitClicked();
    void onPageChange();
    void onPageRefresh();

private:
    void fillCurrentPage();
    void fillRow(int index, const QVariantMap &record);
    // The record a row control stands for: its object name is the record's
    // index in the session's list. -1 when that is no index of the list.
    int senderIndex() const;

    QTableWidget *m_table = nullptr;
    cPageBtns *m_pager = nullptr;
    int m_row = 0;
};
