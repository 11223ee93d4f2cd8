#pragma once

#include "ui/widgets/baseWnd.h"
#include "ui/windows/netinfo/netInfoPoller.h"

#include <QFont>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
#include <QProcess>
class QTextEdit;
class QTimer;
class cButton;
class cImg;
class cLabel;
class uploadHealthLine;

// The small always-on-top window kept on screen while a recording is pushed:
// the recording time, the stop button, and the network evidence that goes
// with a web recording (target address, ping and tracert of its host, public
// IP, DNS server and MAC address), with buttons that open the site, the hosts
// file, the task manager, the ipconfig output and a remote capture of the
// page. It starts collapsed (header only) at the top-right corner of the
// screen's work area, away from the page being recorded, and keeps that
// corner when it is expanded or collapsed.
//
// Every recording starts it empty: what it shows is what this recording ran.
// The requests go to the diagnostics workers through its poller and the
// answers come back as window events. Under the recording time, the health
// line shows the pipeline's reports (event 38); a break is told at once in a
// notice that does not block the recording, and once the recording has
// ended the user learns up to when the service has it (from the evidence
// room). A capture failure (events 15 and 16) ends the run with the restart
// code after its message. What the recording opened (the hosts viewer, the
// task manager) is closed when it ends.
//
// UI thread only.
class newNetInfoWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit newNetInfoWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    // The largest point size from 1 to 20 at which `text` in `font` is at most
    // `maxWidth` pixels wide; 0 when even size 1 is too wide.
    static int fitPointSize(QFont font, QString text, int maxWidth);

    static const int kDurationIntervalMs = netInfoPoller::kDurationIntervalMs;
    static const int kRefreshIntervalMs = netInfoPoller::kRefreshIntervalMs;
    static const int kPingIntervalSeconds = netInfoPoller::kPingIntervalSeconds;

    // What the pipeline tells of the running push when its reports carry no
    // rate of their own, read once a second.
    struct pushHealth
    {
        qint64 bytesWritten = 0;
        qint64 msSinceLastWrite = -1; // -1 before the first successful write
    };
    using HealthSource = std::function<pushHealth()>;
    static void setHealthSource(HealthSource source);

    // The upload state of this recording as last reported (0 healthy,
    // 1 stalled, 2 broken) and whether the local copy failed.
    int uploadHealth() const { return m_uploadHealth; }
    bool localCopyFailed() const { return m_localFailed; }
    // Seconds of the recording the service has, once the upload broke; -1
    // while it has not.
    qint64 uploadBreakSeconds() const;
    // The text of the health line, its two parts apart by a wide space.
    QString healthText() const;
    uploadHealthLine *healthLine() const { return m_healthLine; }

    bool collapsed() const { return m_collapsed; }
    // The host of the last accepted jump: the target of every ping.
    QString pingHost() const { return m_poller->pingHost(); }
    QTimer *durationTimer() const { return m_poller->durationTimer(); }
    QTimer *refreshTimer() const { return m_poller->refreshTimer(); }
    // The hosts viewer of the last click, null before the first.
    QProcess *hostsProcess() const { return m_hostsProcess; }

    // How long the ipconfig button's command may run (the command runner's
    // limit by default); tests shorten it to see a hung command cut.
    void setCommandTimeoutMs(int timeoutMs) { m_cmdTimeoutMs = timeoutMs; }

public slots:
    void onClickBtnStop();
    void timeUpdate();
    void onTimeRefresh();
    void onClickBtnJump();
    void onClickBtnHost();
    void onClickBtnPorc();
    void onClickBtnIpconfig();
    void onClickBtnCap();
    void onClickBtnMore();
    void onClickBtnRetract();
    void onTextChangedText();

private:
    void buildHeader(QWidget *content, const QFont &baseFont);
    void buildBoxes(QWidget *content, const QFont &baseFont);
    void buildButtons(QWidget *content);
    void applyLayoutMode();
    void placeAtCorner();
    void beginRecording(const QString &videoName);
    void showSequence();
    void closeWhatTheRecordingOpened();
    void captureFailed(const QString &message);
    void pushHealthChanged(const CVarList &args);
    void pushEnded(const CVarList &args);
    void updateHealthLine();
    void placeHealthLine();
    void notice(const QString &text);
    void noticeOverMainWindow(const QString &text);
    QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const char *name);

    netInfoPoller *m_poller = nullptr;
    cLabel *m_stopCaption = nullptr;
    cButton *m_stopBtn = nullptr;
    QLabel *m_durationLabel = nullptr;
    cImg *m_logo = nullptr;
    cImg *m_split = nullptr;
    QLabel *m_ipLabel = nullptr;
    QLabel *m_macLabel = nullptr;
    QLabel *m_dnsLabel = nullptr;
    QTextEdit *m_urlEdit = nullptr;
    QTextEdit *m_pingView = nullptr;
    QTextEdit *m_tracertView = nullptr;
    cImg *m_urlBox = nullptr;
    cImg *m_pingBox = nullptr;
    cImg *m_tracertBox = nullptr;
    cButton *m_jumpBtn = nullptr;
    cButton *m_hostBtn = nullptr;
    cButton *m_procBtn = nullptr;
    cButton *m_ipconfigBtn = nullptr;
    cButton *m_capBtn = nullptr;
    QPointer<QProcess> m_hostsProcess;
    bool m_collapsed = true;
    bool m_placed = false; // placed at the corner for this recording
    cButton *m_moreBtn = nullptr;
    cButton *m_retractBtn = nullptr;

    int m_cmdTimeoutMs;
    // A second failure event arriving while the first one's message is open
    // must not stack another message and restart twice.
    bool m_failing = false;

    uploadHealthLine *m_healthLine = nullptr;
    int m_uploadHealth = 0;
    bool m_localFailed = false;
    bool m_recording = false;
    QString m_videoName;
    // The recording that ended last, and whether its user was told of a
    // break already: the pipeline's final report names only what is new.
    QString m_endedVideoName;
    QString m_endedManifest; // the path of its manifest, once written
    bool m_endedBreakTold = false;
    // The rate: from the reports, or from the bytes sent at the last tick.
    qint64 m_lastBytes = -1;
    double m_rateMbits = -1;
    bool m_rateReported = false;
};
