#pragma once

#include "core/evidenceManifest.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

// While a recording runs, a journal beside its local copy (the copy's name
// plus ".journal") says what the copy holds so far: the manifest the copy will
// get, with the size, the SHA-256 and the frame times of the bytes written up
// to its last renewal. It is renewed every few seconds, each time after the
// copy's bytes are on the disk and as a whole new file renamed over the old
// one, so a crash or a kill leaves the last renewal whole. The manifest
// written at the end replaces it; at the next start a journal without a
// manifest is finished into one (end "interrupted") and removed.
//
// Thread contract: one thread at a time (the local copy's).
class recordingJournal
{
public:
    static constexpr int64_t kRenewMs = 2000;
    static QString pathFor(const QString &localCopyPath)
    {
        return localCopyPath + QStringLiteral(".journal");
    }
    // The "format" member of a journal.
    static QString formatName() { return QStringLiteral("pelmar-recording-journal"); }

    // Brings in what became known of the recording since it began (the texts
    // of the recording window); called before each renewal, on its thread.
    using contextUpdate = std::function<void(evidenceManifest &context)>;

    // `context`: all of the manifest but the copy's figures, its start time
    // included; `secrets` are kept out of the file as out of the manifest.
    recordingJournal(const QString &localCopyPath, evidenceManifest context, QStringList secrets,
        contextUpdate update = contextUpdate());

    // Renews the journal for the first `bytes` of the copy, with their
    // SHA-256 and the capture times of the frames they hold. False, with
    // `error`, when it could not be written; the previous one then stands.
    bool write(int64_t bytes, const QString &sha256, const std::vector<int64_t> &frameTimesMs,
        bool copyWriteFailed, QString *error);

private:
    QString m_path;
    evidenceManifest m_context;
    QStringList m_secrets;
    contextUpdate m_update;
};

// What start-up made of one journal left by a recording that did not end.
struct journalRecovery
{
    enum class outcome
    {
        completed, // the manifest is written and the copy agrees with the journal
        differs, // the manifest is written as the journal has it; the copy does not agree
        failed, // no manifest: the journal cannot be read, or the manifest cannot be written
        alreadyFinished, // the recording ended and had its manifest: only the journal was left
    };
    outcome result = outcome::failed;
    QString journalPath;
    QString localCopyPath;
    QString videoName;
    QString manifestPath; // empty when none was written
    int64_t frames = 0;
    int64_t durationMs = 0;
    int64_t bytesAfter = 0; // of the copy after the bytes the manifest covers
    QString problem; // what does not agree, or why nothing was written
};

// The manifest a journal holds (its format, its numbers and the name of its
// copy checked), or false with `problem`. Never throws or crashes on any
// content; reads plain files only.
bool readRecordingJournal(const QString &journalPath, QJsonObject *manifest, QString *problem);

// Finishes the manifest of the copy from its journal (end "interrupted", the
// frames whole in the journal's bytes) and removes the journal. A journal
// that cannot be read is renamed (".unreadable" added) so that it is
// reported once; one whose manifest cannot be written stays for the next start.
journalRecovery recoverRecording(const QString &journalPath);

// recoverRecording for every journal in `videoDir`, oldest name first; those
// whose recording had its manifest already are left out of the list.
std::vector<journalRecovery> recoverInterruptedRecordings(const QString &videoDir);
