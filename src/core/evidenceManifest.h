#pragma once

#include "core/streamDigest.h"
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// What is known about one recording when it ends: written as a JSON file
// beside the local copy (same name plus ".json") so that the copy can later be
// shown to be unchanged and be played with its true timing.
//
// A plain value; filled by the pipeline at the end of a push.
struct evidenceManifest
{
    QString videoName;
    QString localCopyFile; // the file name alone, in the manifest's folder
    int64_t localCopyBytes = 0;
    QString localCopySha256; // of the bytes as they were written
    bool localCopyWriteFailed = false;
    // Capture time of each frame of the local copy, milliseconds from the
    // start of the push, in file order.
    std::vector<int64_t> frameTimesMs;

    QDateTime startUtc;
    QDateTime stopUtc;
    int utcOffsetSeconds = 0; // of the local time zone at the start
    int64_t durationMs = 0;

    int64_t packetsSent = 0; // written to the live server
    int frameWidth = 0;
    int frameHeight = 0;
    QString qualityProfile;
    int recordForm = 0; // 0 website, otherwise other
    QString target;
    QString pushUrl; // as used; the stream key is masked when written

    // The session's device-info text (compact JSON); only its "name", "mac"
    // and "ip" members are written.
    QString deviceInfo;
    // The texts the recording window showed last.
    QString windowPublicIp;
    QString windowDns;
    QString windowPing;
    QString windowTracert;

    QString clientVersion;

    // Who recorded (never a secret): the account's id and how it logged in
    // ("password" or "qrcode"). And what the clock said when the user pressed
    // begin (before the countdown; startUtc is when capture began) and stop.
    int64_t accountId = 0;
    QString loginMethod;
    QDateTime beginPressedUtc;
    QDateTime stopPressedUtc;
    // Each page of the check wizard as it was confirmed: "page", "confirmedUtc"
    // and what it showed ("output"; the hosts file's "hostsSha256" and "hostsText").
    QJsonArray wizardChecks;

    bool hasUpload = false;
    int uploadHealth = 0; // 0 healthy, 1 stalled, 2 broken
    int64_t uploadBytes = 0;
    int64_t uploadPacketsDropped = 0;
    // The capture time (ms from the start) up to which the server has the
    // recording when it does not have all of it; -1 when it has it all.
    int64_t uploadBreakMs = -1;
    // What the server accepted, by second of the stream: packets and digest.
    std::map<int64_t, streamSecond> uploadSeconds;
    QString uploadError;

    // "stopped", "capture failure", "encoding failure", "push failure";
    // "interrupted" when the client ended during the recording and finished
    // the manifest at its next start: the copy's figures then cover its
    // frames up to the last renewal of its journal, and bytes after them in
    // the file are not part of it.
    QString endReason;
    // Times the desktop was away (a desktop switch, a lock screen) and the
    // recording kept its last picture: (ms from the start, length in ms).
    std::vector<std::pair<int64_t, int64_t>> captureGapsMs;

    // The time-stamping authority asked for a token over this manifest; empty
    // when none is. The manifest names it and the token file it expects
    // before it is hashed (see timeStampToken.h).
    QString timestampAuthority;

    // The file name of the manifest of a local copy.
    static QString pathFor(const QString &localCopyPath) { return localCopyPath + QStringLiteral(".json"); }
    // The push URL as maskUrlKey prints it: the stream key replaced by "***".
    static QString maskPushUrl(const QString &url);
    // The "format" member of every manifest.
    static QString formatName();
    // The version of this client, as the build gives it.
    static QString currentClientVersion();
    // The commit the client was built from ("unknown" outside a checkout).
    static QString currentClientBuild();

    // The JSON object as written; every text in it is scrubbed of `secrets`
    // (a secret of fewer than four characters only where it is a whole text).
    QJsonObject toJson(const QStringList &secrets = QStringList()) const;

    // Writes the pretty-printed UTF-8 JSON to a new file in the same folder
    // and renames it over `path`: a reader sees the old manifest or the whole
    // new one, never part of one, and a symbolic link planted at `path` is
    // replaced, not written through. False, with `error`, when it could not.
    bool writeFile(const QString &path, const QStringList &secrets, QString *error) const;
};

// The result of comparing a local copy with its manifest.
struct evidenceCheck
{
    bool ok = false;
    QString localCopyPath;
    QString manifestPath;
    QStringList lines; // "OK ..." or what differs, one line each
    // From the manifest, for the export.
    std::vector<int64_t> frameTimesMs;
    int64_t durationMs = 0;
    // The manifest is that of an interrupted recording: it covers the first
    // frameTimesMs.size() frames of the copy, which may hold more after them.
    bool interrupted = false;
};

// The first of a manifest object's numbers (size, duration, frame times and
// count) that cannot be true, described; empty when they can.
QString manifestNumbersProblem(const QJsonObject &manifest);

// `path` is a local copy or its manifest. Reads the manifest, recomputes the
// SHA-256 and size of the local copy and compares them.
evidenceCheck verifyEvidence(const QString &path);
