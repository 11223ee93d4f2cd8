#pragma once

#include "diag/cmdProbe.h"
#include "diag/msgThread.h"
#include "ui/widgets/baseWnd.h"

#include <QFont>
#include <QString>
#include <functional>

class QLabel;
class QProcess;
class QTextEdit;
class QTimer;
class cButton;
class cImg;

// The small always-on-top window kept on screen while a recording is pushed:
// the recording time, the stop button, and the network evidence that goes
// with a web recording (target address, ping and tracert of its host, public
// IP, DNS server and MAC address), with buttons that open the site, the hosts
// file, the task manager, the ipconfig output and a remote capture of the
// page. It starts collapsed (header only) and can be expanded.
//
// It never runs a probe itself except the ipconfig button: requests go to
// infoThread and tracertThread and the answers come back as window events.
// A capture failure reported by the pipeline (events 15 and 16) ends the run
// with the restart code after its message.
//
// UI thread only.
//
// Under the recording time a compact line tells how the live upload and the
// local copy fare (上传正常 · <rate> Mbit/s, 上传停滞, 上传中断; 本地录像正常,
// 本地录像失败), redrawn every second. The states come with event 38 from the
// pipeline; the rate from the bytes the writer has sent, read through the
// health source. A break of either is told at once in a notice that does not
// block the recording, and at stop the user learns up to when the service has
// the recording.
class newNetInfoWnd : public baseWnd
{
    Q_OBJECT
public:
    explicit newNetInfoWnd(QWidget *parent = nullptr);

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    // The largest point size from 1 to 20 at which `text` in `font` is at most
    // `maxWidth` pixels wide; 0 when even size 1 is too wide.
    static int fitPointSize(QFont font, QString text, int maxWidth);

    static const int kDurationIntervalMs = 1000;
    static const int kRefreshIntervalMs = 10000;
    static const int kPingIntervalSeconds = 30;

    // What the pipeline tells of the running push, read once a second.
    struct pushHealth
    {
        qint64 bytesWritten = 0;
        qint64 msSinceLastWrite = -1; // -1 before the first successful write
    };
    using HealthSource = std::function<pushHealth()>;
    // The application reads the pipeline; without a source no rate is shown.
    static void setHealthSource(HealthSource source);

    // The upload state of this recording as last reported (0 healthy,
    // 1 stalled, 2 broken) and whether the local copy failed.
    int uploadHealth() const { return m_uploadHealth; }
    bool localCopyFailed() const { return m_localFailed; }
    // Seconds of the recording before the upload broke; -1 while it has not.
    qint64 uploadBreakSeconds() const { return m_breakSeconds; }
    // The text of the health line, its two parts apart by a wide space.
    QString healthText() const;

    bool collapsed() const { return m_collapsed; }
    // The host of the last accepted jump: the target of every ping.
    QString pingHost() const { return m_pingHost; }
    QTimer *durationTimer() const { return m_durationTimer; }
    QTimer *refreshTimer() const { return m_refreshTimer; }
    // The hosts viewer of the last click, null before the first.
    QProcess *hostsProcess() const { return m_hostsProcess; }

    // How long the ipconfig button waits for its command (the command
    // runner's limit by default); tests shorten it to see a hung command cut.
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
    void applyLayoutMode();
    void requestNetInfo();
    void pingTarget();
    void startDurationTimer();
    void showSequence();
    void captureFailed(const QString &message);
    void pushHealthChanged(int upload, bool localFailed);
    void updateHealthLine();
    void placeHealthLine();
    void notice(const QString &text);
    QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const char *name);

    QLabel *m_stopCaption = nullptr;
    cButton *m_stopBtn = nullptr;
    QTimer *m_durationTimer = nullptr;
    qint64 m_recordStartSeconds = 0;
    qint64 m_lastPingSeconds = 0;
    QLabel *m_durationLabel = nullptr;
    cImg *m_logo = nullptr;
    cImg *m_split = nullptr;
    QLabel *m_ipLabel = nullptr;
    QLabel *m_macLabel = nullptr;
    QLabel *m_dnsLabel = nullptr;
    QTimer *m_refreshTimer = nullptr;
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
    QProcess *m_hostsProcess = nullptr;
    QString m_pingHost;
    bool m_collapsed = true;
    cButton *m_moreBtn = nullptr;
    cButton *m_retractBtn = nullptr;

    // Our requests on the workers, by kind: a new ping cancels only our
    // older pings, never the network facts nor another window's requests.
    const int m_pingOwner = msgThread::newOwner();
    const int m_factsOwner = msgThread::newOwner();
    const int m_tracertOwner = msgThread::newOwner();

    int m_cmdTimeoutMs = kCmdTimeoutMs;
    // A second failure event arriving while the first one's message is open
    // must not stack another message and restart twice.
    bool m_failing = false;

    QLabel *m_uploadLabel = nullptr;
    QLabel *m_localLabel = nullptr;
    int m_uploadHealth = 0;
    bool m_localFailed = false;
    bool m_recording = false;
    qint64 m_breakSeconds = -1;
    QString m_videoName;
    // Bytes sent at the last tick, for the rate; -1 before the first.
    qint64 m_lastBytes = -1;
    double m_rateMbits = -1;
    bool m_rateFromPipeline = false; // the upload reports carry the rate
};
