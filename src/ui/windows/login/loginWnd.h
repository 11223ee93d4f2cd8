#pragma once

#include "ui/widgets/baseWnd.h"

#include <QString>

class QButtonGroup;
class QLabel;
class QRadioButton;
class QTimer;
class QRCode;
class cButton;
class cEditBox;
class cImg;
class cLabel;

// The first window: a password login (account, password, the verification
// code from the phone app, natural or legal person) and a QR login whose code
// the phone app scans. It only collects and checks input and calls the
// account API; the outcome arrives as window events. UI thread only.
class loginWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit loginWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    // The token drawn as QR code; empty while there is none.
    QString qrToken() const { return m_qrToken; }
    bool qrPanelShown() const;
    QTimer *pollTimer() const { return m_pollTimer; }
    QRCode *qrCode() const { return m_qrCode; }

    static const int kPollIntervalMs = 3000;

public slots:
    void onClickBtnMin();
    void onClickBtnClose();
    void onClickBtnEWM();
    void onClickBtnLogin();
    void onClickBtnForgetPwd();
    void onClickBtnShowNorLogin();
    void onClickBtnReg();
    void onClickDownload();
    void on_group_type_toggled(int index, bool checked);
    void timeUpdate();

private:
    // Empties the password and verification-code boxes.
    void clearSecrets();
    void buildNormalPanel(QWidget *content, int w, int h);
    void buildQrPanel(QWidget *content, int w, int h);

    QWidget *m_normalPanel = nullptr;
    cButton *m_closeBtn = nullptr;
    cButton *m_minBtn = nullptr;
    cImg *m_logo = nullptr;
    cImg *m_intro = nullptr;
    cImg *m_scanImg = nullptr;
    cButton *m_ewmBtn = nullptr;
    cEditBox *m_accountBox = nullptr;
    cEditBox *m_passwordBox = nullptr;
    cEditBox *m_codeBox = nullptr;
    cButton *m_loginBtn = nullptr;
    cButton *m_forgetPwdBtn = nullptr;
    cImg *m_normalSplit = nullptr;
    cButton *m_regBtn = nullptr;
    QWidget *m_qrPanel = nullptr;
    cImg *m_qrFrame = nullptr;
    cButton *m_showNorLoginBtn = nullptr;
    cImg *m_qrSplit = nullptr;
    cButton *m_qrRegBtn = nullptr;
    QWidget *m_hintRow = nullptr;
    cImg *m_phoneImg = nullptr;
    cLabel *m_appLink = nullptr;
    QButtonGroup *m_typeGroup = nullptr;
    QRadioButton *m_naturalBtn = nullptr;
    QRadioButton *m_legalBtn = nullptr;
    QRCode *m_qrCode = nullptr;
    QString m_qrToken;
    QTimer *m_pollTimer = nullptr;
};
