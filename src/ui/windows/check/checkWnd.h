#pragma once

#include "ui/widgets/baseWnd.h"
#include <QJsonObject>
#include <functional>

#include <vector>

class QLabel;
class checkStep;
class cImg;

// The environment check wizard shown at the start of a recording, while the
// screen is already being recorded, so the video shows the state of the
// machine: task manager, browser, hosts file, ipconfig and, for a website,
// ping and tracert of the target host. One page at a time; after the last
// one the recording window takes over (WND_EVENT_TYPE_SHOW_NET_INFO). A
// recording of the "other" form skips the last two pages. UI thread only.
class checkWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit checkWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    void addStep(checkStep *step);

    // Where each confirmed page goes for the manifest of the recording: its
    // number, the clock when next was pressed and what it showed. The
    // application connects it to the pipeline.
    using checkSink = std::function<void(const QJsonObject &check)>;
    static void setCheckSink(checkSink sink);
    void showStep(int index);

    int currentIndex() const { return m_current; }
    checkStep *step(int index) const { return m_steps.at(static_cast<size_t>(index)); }
    int stepCount() const { return static_cast<int>(m_steps.size()); }
    // The pages of the current recording's form.
    int activeStepCount() const;

public slots:
    void onStepOver();

private:
    std::vector<checkStep *> m_steps;
    int m_current = 0;
    cImg *m_logo = nullptr;
    QLabel *m_title = nullptr;
};
