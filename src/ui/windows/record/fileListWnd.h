#pragma once

#include "ui/widgets/baseWnd.h"

class QTableWidget;
class cButton;

// Lists the files of one recording (name, size, download button) from the
// session; a download asks where to save and hands over to the service
// client, whose events drive the download window.
class fileListWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit fileListWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    QTableWidget *table() const { return m_table; }

public slots:
    void onDownloadClicked();
    void onClickBtnClose();

private:
    void fill();

    int m_row = 0;
    // Name and size columns together; the name takes two thirds, so that a
    // whole file name can be read.
    int m_firstColumnsW = 300;
    QTableWidget *m_table = nullptr;
    cButton *m_closeBtn = nullptr;
};
