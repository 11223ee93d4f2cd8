#pragma once

#include "core/wndEventHandler.h"

#include <QMap>
#include <QString>
#include <functional>

// What the client knows of the evidence of each recording, in one place:
// whether its live upload reached the service whole, and if not, up to which
// moment of the recording the service has it. It listens to the hub (the
// recording's start, the pipeline's health reports and its final report) and
// reads the manifest a recording left beside its local copy, so what it says
// holds for recordings of an earlier run of the program too.
//
// The windows only ask it; none of them keeps such facts.
//
// UI thread only.
class evidenceRoom : public wndEventHandler
{
public:
    // Created on first use, never destroyed.
    static evidenceRoom *instance();

    void onEvent(WND_EVENT_TYPE type, CVarList args) override;

    struct uploadOutcome
    {
        bool broken = false; // the service does not have all of it
        // Milliseconds of the recording the service has (capture time of the
        // last packet it accepted); -1 when not known.
        qint64 keptMs = -1;
        // The live server was never reached (this run saw the push fail to
        // open): the user was told so then, not of a break.
        bool neverConnected = false;
    };
    // The upload of `videoName` ("<name>" or "<name>.flv"): what this run saw,
    // else what its manifest on disk says; not broken when neither knows.
    uploadOutcome uploadOf(const QString &videoName) const;

    // The recording being made now, empty between recordings.
    QString currentRecording() const { return m_current; }

    // The same read from one manifest file (tests and the tool).
    static bool readManifestUpload(const QString &manifestPath, uploadOutcome *outcome);

    // Forgets what this run saw (logout keeps it: the manifests stay).
    void clear() { m_seen.clear(); }

    // Where the texts the recording window shows (public IP, DNS, ping,
    // tracert: the answer events 30, 31, 24, 25) go for the manifest of the
    // running recording. The application connects it to the pipeline; the
    // addresses arrive trimmed, as the window shows them.
    using windowTextSink = std::function<void(int event, const QString &text)>;
    void setWindowTextSink(windowTextSink sink) { m_windowTexts = std::move(sink); }

    // Where the path of each manifest a recording left goes once it is
    // written (the application asks the time-stamping authority for it).
    using manifestSink = std::function<void(const QString &manifestPath)>;
    void setManifestSink(manifestSink sink) { m_manifests = std::move(sink); }

private:
    evidenceRoom() = default;
    void noteBreak(const QString &videoName, qint64 keptMs);

    QString m_current;
    bool m_stopped = false; // the current recording was stopped and is closing
    QMap<QString, uploadOutcome> m_seen;
    windowTextSink m_windowTexts;
    manifestSink m_manifests;
};
