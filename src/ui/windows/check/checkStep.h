#pragma once

#include "core/CVarList.h"
#include "core/wndEvent.h"
#include <QJsonObject>

#include <QWidget>

class QCheckBox;
class cButton;
class cImg;

// One page of the environment check wizard: an instruction picture, the
// check box "已经检测完毕" and a next button that appears only while the box
// is set, so a step is left only after the user has confirmed it. Pages of
// steps that run something show its output and let the user confirm only
// once the answer is there. UI thread only.
class checkStep : public QWidget
{
    Q_OBJECT
public:
    static const int kPageWidth = 660;
    static const int kPageHeight = 500;

    explicit checkStep(QWidget *parent = nullptr);

    QCheckBox *checkBox() const { return m_checkBox; }

    // The name the wizard's requests go to the workers under (msgThread).
    static int wizardOwner();
    cButton *nextButton() const { return m_nextBtn; }

signals:
    void over();

public slots:
    void onCHBCheckedChanged(int state);
    void onClickBtnNext();
    // The step's start action, run by the wizard just before the page becomes
    // visible. Hides QWidget::show on purpose: the wizard makes the page
    // visible itself. The base clears the check box.
    virtual void show();
    // Events the wizard passes on to its pages; the base ignores them.
    virtual void onEvent(WND_EVENT_TYPE type, CVarList args);
    // What the page showed, for the recording's manifest (the base: nothing
    // beyond the page itself).
    virtual QJsonObject shownForEvidence() const { return QJsonObject(); }

protected:
    // The picture "res/check/<number>.png" at the page's origin, under the
    // check box and the next button.
    void setPicture(int number);
    // Clears the check box and hides it until the step allows confirming.
    void lockCheckBox();

private:
    cImg *m_picture = nullptr;
    QCheckBox *m_checkBox = nullptr;
    cButton *m_nextBtn = nullptr;
};
