#pragma once

#include "capture/duplicationManager.h"
#include "capture/ffmpegHandles.h"
#include "capture/gdiCapture.h"
#include "capture/recording.h"
#include "core/CVarList.h"
#include "core/evidenceManifest.h"

#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// Records the screen as a live stream: the face the windows call. Its thread
// waits for a start request and then runs one `recording` at a time (see
// recording.h: capture, conversion, the stream encoder, the writer and the
// local copy, each a stage of its own). Failures reach the windows as events
// 14 (the output cannot be created), 15 (capture lost) and 16 (stream encoding
// failed) through sendMsgToMain; the upload's health as event 38 while it
// runs, and how the push ended as event 39 once its output is closed and its
// manifest written. Capture never shows anything itself.
//
// Thread contract: init runs once on the UI thread before the thread starts.
// start, stop and the setters may be called from any thread; they take
// m_ctl only to store a value or a flag, never while anything else is done,
// so stop() returns at once whatever the push is doing. The setters' values
// are copied by start() and change only pushes requested afterwards.
class videoMgr : public QThread
{
    Q_OBJECT
public:
    // Created on first use with the platform capture; never destroyed.
    static videoMgr *instance();
    // A pipeline over other screen sources (scripted ones in tests).
    explicit videoMgr(platform::sourceFactory sources);
    ~videoMgr() override;

    // Opens the screen through the loader (duplication, else the monitor
    // capture, unless PELMAR_SCREEN_SOURCE names one or the null source),
    // puts the matching face on what opened, and sets up FFmpeg. UI thread,
    // once, before QThread::start().
    void init();
    using QThread::start; // start() starts the thread itself
    // Requests a push of `videoName` with the settings stored so far.
    void start(const std::string &videoName);
    // Asks the running (or requested) push to end and returns at once; the
    // push then ends its stages and closes its files on its own thread.
    void stop();
    void setUrl(const std::string &url);
    void setDrawMouse(bool draw);
    void setFps(int fps); // kept; the stream's timing does not use it
    void setQuality(const QString &quality);
    // The local copy is always written; only the benchmark turns it off, to
    // measure the capture-and-stream path on its own.
    void setKeepLocalCopy(bool keep);
    // Called after the event loop has ended; the thread is left running.
    void exit() { }

    // What the windows know of the next recording, for the manifest written
    // beside its local copy: the target address, the form (0 website), the
    // session's device-info text and the secrets that must never be written
    // (the session token, the stream key). Copied by start().
    void setEvidenceContext(
        const QString &target, int recordForm, const QString &deviceInfo, const QStringList &secrets);
    // Who records and when begin was pressed, for the same manifest; after
    // setEvidenceContext, which clears them.
    void setEvidenceAccount(int64_t accountId, const QString &loginMethod, const QDateTime &beginPressedUtc);
    // A page of the check wizard confirmed while the push runs (its number,
    // when, what it showed), for the running recording's manifest.
    void addWizardCheck(const QJsonObject &check);
    // A text the recording window shows, by the number of the answer event
    // that brought it (public IP, DNS, ping, tracert); the last of each goes
    // into the running recording's manifest.
    void setWindowText(int event, const QString &text);
    // Asks the running push to stop and waits up to `timeoutMs` for it to
    // close its output and local copy and write the manifest. True when no
    // push is left. Any thread but the pipeline's.
    bool finishPush(int timeoutMs);
    // How long the end of the program waits for a push to close.
    static constexpr int kQuitWaitMs = 15000;

    // True from start() until the push has closed its output and local copy.
    bool pushing() const { return m_pushing.load(); }
    bool usesGdi() const { return m_useGdi != 0; }
    // The size of the opened source; 0 when none opened.
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    std::string url() const;

    // The live upload and the local copy of the running (or the last) push:
    // for the windows, which also get WND_EVENT_TYPE_PUSH_HEALTH when either
    // changes. Any thread.
    uploadState uploadStatus() const;
    bool localCopyFailed() const;

    // Figures of the last (or the running) push.
    using PassStats = pushStats;
    PassStats lastPushStats() const;

signals:
    void sendMsgToMain(CVarList msg);

protected:
    void run() override;

private:
    videoMgr();
    // Writes the manifest of an ended push beside its local copy; its path,
    // or empty when there is none. Pipeline thread, no lock held.
    QString writeManifest(recording &push, const pushSettings &settings, evidenceManifest manifest,
        const QStringList &secrets) const;
    // What the journal of a push's local copy says besides the copy: the
    // context of its manifest as it is known when the push begins.
    evidenceManifest journalContext(const pushSettings &settings, evidenceManifest manifest) const;
    // The one grab function of the face that was opened.
    screenGrabber grabber();

    // Guards the settings, the request and the running push's pointer.
    mutable std::mutex m_ctl;
    std::condition_variable m_ctlChanged;
    pushSettings m_settings;
    bool m_requested = false;
    pushSettings m_request; // the settings of the requested push, copied by start()
    recording *m_current = nullptr;
    uploadState m_lastUpload;
    bool m_lastLocalFailed = false;
    pushStats m_lastStats;
    bool m_quit = false;
    evidenceManifest m_evidence; // the context set for the next push
    QStringList m_secrets;
    // What the manifest of one push is made of: the context copied by
    // start(), the window texts that join it while the push runs, and the
    // secrets kept out of it. Each start() makes a new one, so a push still
    // closing keeps its own while the next one's texts arrive.
    struct pushEvidence
    {
        evidenceManifest manifest;
        QStringList secrets;
    };
    std::shared_ptr<pushEvidence> m_requestEvidence { std::make_shared<pushEvidence>() };

    platform::sourceFactory m_sources;
    DUPLICATIONMANAGER m_DuplMgr;
    GDI_CAPTURE m_GdiCapture;
    int m_useGdi = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_fps = 0;
    std::atomic<bool> m_pushing { false };
};
