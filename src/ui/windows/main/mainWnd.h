#pragma once

#include "ui/widgets/baseWnd.h"

#include <QList>

class QLabel;
class cButton;
class cImg;
class tidecastUI;

// The main window after sign-in: logo, the top tab, the user's avatar and
// name, log-out, minimise and close on the header strip, and the capture
// shell below. Forwards the recording events to the capture page and the
// record-list event to the record page. UI thread only.
class mainWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit mainWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    tidecastUI *shell() const { return m_shell; }
    // The header's title of the open page, beside the name.
    QString pageTitle() const;
    // The full user name (the label may show it shortened).
    QString userName() const { return m_fullUserName; }

public slots:
    void onClickBtnClose();
    void onClickBtnMin();
    void onClickBtnLogout();
    void onTopMainBtnClicked();

private:
    void setUserName(const QString &name);

    cButton *m_closeBtn = nullptr;
    cButton *m_minBtn = nullptr;
    cButton *m_logoutBtn = nullptr;
    QLabel *m_userNameLabel = nullptr;
    cImg *m_head = nullptr;
    QList<cButton *> m_topBtns;
    cButton *m_topCapBtn = nullptr;
    cImg *m_logo = nullptr;
    QLabel *m_pageTitle = nullptr;
    tidecastUI *m_shell = nullptr;
    QString m_fullUserName;
};
