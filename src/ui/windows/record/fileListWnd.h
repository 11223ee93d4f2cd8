#pragma once

#include "ui/widgets/baseWnd.h"

#include <QRect>

class QModelIndex;
class QTableView;
class cButton;
class fileListModel;
class downloadButtonDelegate;

// Lists the files of one recording (name, size, download button) from the
// session; a download asks where to save and hands over to the service
// client, whose events drive the download window.
//
// The table is a view over the session's list: a recording may have any
// number of files, and only the rows on screen are ever laid out or painted.
// The download buttons are pictures that the view paints in each row and
// that act like the image buttons elsewhere (hover and press pictures, a
// click is a press and release on the same button).
class fileListWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit fileListWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    QTableView *table() const { return m_table; }
    // Where row `row`'s download button is, in the table viewport's
    // coordinates (empty when the row is not laid out on screen).
    QRect downloadButtonRect(int row) const;

public slots:
    // The download button of row `row` was clicked.
    void onDownloadClicked(int row);
    void onClickBtnClose();

private:
    // Name and size columns together; the name takes two thirds, so that a
    // whole file name can be read.
    int m_firstColumnsW = 300;
    QTableView *m_table = nullptr;
    fileListModel *m_model = nullptr;
    downloadButtonDelegate *m_delegate = nullptr;
    cButton *m_closeBtn = nullptr;
};
