#pragma once

#include "ui/windows/check/checkStep.h"

#include <QElapsedTimer>

class QProcess;
class QTextEdit;
class QTimer;

// The eight pages of the environment check wizard, in order. Steps 1, 3 and 4
// only show their instructions; 2 and 5 open the task manager and the hosts
// file and let the user confirm after a few seconds; 6 to 8 show the output
// of ipconfig, ping and tracert once the workers have answered. UI thread
// only.

// Introduction.
class checkStep1 : public checkStep
{
    Q_OBJECT
public:
    explicit checkStep1(QWidget *parent = nullptr);
};

// Opens the task manager; confirmable after kWaitSeconds.
class checkStep2 : public checkStep
{
    Q_OBJECT
public:
    static const int kWaitSeconds = 3;
    explicit checkStep2(QWidget *parent = nullptr);
    QTimer *waitTimer() const { return m_timer; }

public slots:
    void show() override;
    void timeUpdate();

private:
    QElapsedTimer m_shown;
    QTimer *m_timer = nullptr;
};

// Clearing the browser.
class checkStep3 : public checkStep
{
    Q_OBJECT
public:
    explicit checkStep3(QWidget *parent = nullptr);
};

// What to look for in the hosts file.
class checkStep4 : public checkStep
{
    Q_OBJECT
public:
    explicit checkStep4(QWidget *parent = nullptr);
};

// Shows the hosts file for kWaitSeconds, closes the viewer, then lets the
// user confirm.
class checkStep5 : public checkStep
{
    Q_OBJECT
public:
    static const int kWaitSeconds = 5;
    explicit checkStep5(QWidget *parent = nullptr);
    QTimer *waitTimer() const { return m_timer; }
    // The viewer while it is open; null once closed or when none started.
    QProcess *viewer() const { return m_viewer; }

    // The hosts file as it was when the page showed it: its path, SHA-256
    // and text.
    QJsonObject shownForEvidence() const override { return m_hosts; }

public slots:
    void show() override;
    void timeUpdate();

private:
    void closeViewer();

    QJsonObject m_hosts;

    QElapsedTimer m_shown;
    QTimer *m_timer = nullptr;
    QProcess *m_viewer = nullptr;
};

// ipconfig, answered with event 27.
class checkStep6 : public checkStep
{
    Q_OBJECT
public:
    explicit checkStep6(QWidget *parent = nullptr);
    QTextEdit *outputBox() const { return m_output; }
    QJsonObject shownForEvidence() const override { return { { "output", m_answer } }; }

public slots:
    void show() override;
    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

private:
    QString m_answer; // the output as the system printed it
    QTextEdit *m_output = nullptr;
};

// ping -n 10 of the target host, answered with event 28; the output is kept
// in the session for the recording window.
class checkStep7 : public checkStep
{
    Q_OBJECT
public:
    explicit checkStep7(QWidget *parent = nullptr);
    QTextEdit *outputBox() const { return m_output; }
    QJsonObject shownForEvidence() const override { return { { "output", m_answer } }; }

public slots:
    void show() override;
    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

private:
    QString m_answer; // the output as the system printed it
    QTextEdit *m_output = nullptr;
};

// tracert of the target host. The wizard posts it when it shows, so the slow
// trace runs while the user works through the earlier steps; event 26 may
// therefore fill this page before it is reached.
class checkStep8 : public checkStep
{
    Q_OBJECT
public:
    explicit checkStep8(QWidget *parent = nullptr);
    QTextEdit *outputBox() const { return m_output; }
    QJsonObject shownForEvidence() const override { return { { "output", m_answer } }; }

public slots:
    void show() override;
    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

private:
    QString m_answer; // the output as the system printed it
    QTextEdit *m_output = nullptr;
};
