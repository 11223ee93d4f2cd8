#pragma once

#include "ui/widgets/baseWnd.h"

#include <QString>

class cButton;
class cEditBox;

// Commits one recording as evidence with a title and a description. Closing
// keeps what was typed; only a successful commit empties the boxes.
class commitWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit commitWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    QString videoName() const { return m_videoName; }
    cEditBox *titleBox() const { return m_titleBox; }
    cEditBox *descriptionBox() const { return m_descriptionBox; }

public slots:
    void onClickBtnClose();
    void onClickBtnCommit();

private:
    cEditBox *m_titleBox = nullptr;
    cEditBox *m_descriptionBox = nullptr;
    cButton *m_closeBtn = nullptr;
    cButton *m_commitBtn = nullptr;
    QString m_videoName;
};
