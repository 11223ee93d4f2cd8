#pragma once

#include "ui/widgets/baseWnd.h"

class QTextEdit;
class cButton;

// A small always-on-top window that shows the text a command printed (the
// ipconfig output of the recording window) with a close button. Shown by
// WND_EVENT_TYPE_SHOW_CMD; a later one replaces the text. UI thread only.
class cmdWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit cmdWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    QTextEdit *outputView() const { return m_output; }

public slots:
    void onClickBtnClose();

private:
    QTextEdit *m_output = nullptr;
    cButton *m_closeBtn = nullptr;
};
