/*
 * Keeps a JSON account of the bytes a recording has written so far and, after an interruption,
 * turns it into the final manifest. While recording, write() puts the current figures into the
 * stored context and replaces the journal. At start-up recoverInterruptedRecordings hands each
 * journal of a folder to recoverRecording, which checks it with readRecordingJournal, compares the
 * copy with compareCopy and writes the manifest before it removes the journal. That order matters:
 * a stop between the two steps leaves both files, and the next run then only has the journal to
 * remove.
 */
#include "core/recordingJournal.h"

#include "core/h264FrameCounter.h"
#include "core/log.h"
#include "core/ownFile.h"
#include "core/sha256Hasher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <utility>

namespace {

// A journal holds one number per frame: an hour at twenty frames a second
// is well under a megabyte.
constexpr qint64 kJournalLimitBytes = 64 << 20;

} // namespace

recordingJournal::recordingJournal(
    const QString &localCopyPath, evidenceManifest context, QStringList secrets, contextUpdate update)
    : m_path(pathFor(localCopyPath))
    , m_context(std::move(context))
    , m_secrets(std::move(secrets))
    , m_update(std::move(update))
{
    // Only the bare name is stored, because readRecordingJournal accepts a copy only by its name
    // beside the journal.
    m_context.localCopyFile = QFileInfo(localCopyPath).fileName();
}

bool recordingJournal::write(int64_t bytes, const QString &sha256, const std::vector<int64_t> &frameTimesMs,
    bool copyWriteFailed, QString *error)
{
    // Runs first, so that the copy's figures set below win over anything the callback puts in the
    // same fields.
    if (m_update)
        m_update(m_context);
    m_context.localCopyBytes = bytes;
    m_context.localCopySha256 = sha256;
    m_context.localCopyWriteFailed = copyWriteFailed;
    m_context.frameTimesMs = frameTimesMs;
    // The last frame's time stands for the length: frames at 0, 50 and 100 ms give 100 ms and a
    // stop time 100 ms after the start.
    m_context.durationMs = frameTimesMs.empty() ? 0 : frameTimesMs.back();
    m_context.stopUtc = m_context.startUtc.addMSecs(m_context.durationMs);
    QJsonObject o = m_context.toJson(m_secrets);
    // insert replaces a value that is already there, so the format marks the file as a journal,
    // which readRecordingJournal insists on.
    o.insert("format", formatName());
    o.insert("end", QStringLiteral("recording"));
    const bool written = writeFileAtomically(m_path, QJsonDocument(o).toJson(QJsonDocument::Compact), error);
    // The list is passed in whole on each call, so the context need not hold a second copy between
    // renewals.
    m_context.frameTimesMs.clear();
    return written;
}

bool readRecordingJournal(const QString &journalPath, QJsonObject *manifest, QString *problem)
{
    QFile f;
    QString error;
    if (!openRegularFileForReading(f, journalPath, &error)) {
        *problem = QStringLiteral("the journal cannot be read: %1").arg(error);
        return false;
    }
    if (f.size() > kJournalLimitBytes) {
        *problem = QStringLiteral("the journal is larger than 64 MB");
        return false;
    }
    QJsonParseError parseError;
    // The read has the same limit as the size check, so a file that grows in between is still not
    // read beyond it.
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(kJournalLimitBytes), &parseError);
    if (!doc.isObject()) {
        *problem = QStringLiteral("the journal is not whole JSON: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject o = doc.object();
    if (o.value("format").toString() != recordingJournal::formatName()) {
        *problem = QStringLiteral("not a journal of a recording");
        return false;
    }
    // The copy is the file the journal is named after, in its folder.
    const QString name = o.value("localCopy").toObject().value("file").toString();
    const QString journalName = QFileInfo(journalPath).fileName();
    // journalName has no folder in it, so a name that leads elsewhere fails here: "../a.flv" gives
    // "../a.flv.journal", which is not "a.flv.journal".
    if (name.isEmpty() || recordingJournal::pathFor(name) != journalName) {
        *problem = QStringLiteral("the journal names another local copy: \"%1\"").arg(name.left(80));
        return false;
    }
    // Lower case only, because compareCopy compares this text as it stands with the hasher's
    // lower-case digits.
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    const QJsonValue sha = o.value("localCopy").toObject().value("sha256");
    if (!hex64.match(sha.toString()).hasMatch()) {
        *problem = QStringLiteral("the journal's SHA-256 is not 64 hex digits");
        return false;
    }
    if (!QDateTime::fromString(o.value("startUtc").toString(), Qt::ISODateWithMs).isValid()) {
        *problem = QStringLiteral("the journal has no start time");
        return false;
    }
    QString numbers = manifestNumbersProblem(o);
    if (!numbers.isEmpty()) {
        *problem = numbers.replace(QStringLiteral("manifest"), QStringLiteral("journal"));
        return false;
    }
    *manifest = o;
    return true;
}

namespace {

// Compares the first `bytes` of the copy with what the journal recorded;
// empty when they agree, else what differs.
QString compareCopy(
    const QString &copyPath, int64_t bytes, const QString &sha256, int64_t frames, int64_t *bytesAfter)
{
    QFile copy;
    QString error;
    if (!openRegularFileForReading(copy, copyPath, &error))
        return QStringLiteral("the local copy cannot be read: %1").arg(error);
    const int64_t size = copy.size();
    *bytesAfter = qMax<int64_t>(0, size - bytes);
    // A longer copy is normal, since the recording may have gone on after the last renewal. With
    // 1000 bytes in the journal and 1300 in the copy, bytesAfter is 300 and only the first 1000
    // are compared.
    if (size < bytes)
        return QStringLiteral("the local copy has %1 bytes, fewer than the %2 written").arg(size).arg(bytes);
    sha256Hasher hasher;
    h264FrameCounter counter;
    std::vector<char> buffer(1 << 20);
    while (hasher.bytesHashed() < bytes) {
        // The last piece is cut at `bytes`, so nothing of the tail enters the hash or the frame
        // count.
        const qint64 room = qMin<qint64>(bytes - hasher.bytesHashed(), qint64(buffer.size()));
        const qint64 got = copy.read(buffer.data(), room);
        if (got <= 0)
            return QStringLiteral("the local copy cannot be read: %1").arg(copy.errorString());
        hasher.update(buffer.data(), size_t(got));
        counter.update(reinterpret_cast<const uint8_t *>(buffer.data()), size_t(got));
    }
    if (hasher.finishHex() != sha256)
        return QStringLiteral("the local copy's first %1 bytes are not those written").arg(bytes);
    // The bytes agree by now; this holds the journal's own list of frame times against them, so 40
    // times for a copy with 41 frames is a difference.
    if (counter.frames() != frames)
        return QStringLiteral("the local copy's first %1 bytes hold %2 frames, the journal %3")
            .arg(bytes)
            .arg(counter.frames())
            .arg(frames);
    return QString();
}

} // namespace

journalRecovery recoverRecording(const QString &journalPath)
{
    journalRecovery r;
    r.journalPath = journalPath;
    const QFileInfo journalInfo(journalPath);
    // pathFor of an empty name is the bare suffix, and its length is what is cut off:
    // "a.flv.journal" gives "a.flv".
    const QString copyName = journalInfo.fileName().left(
        journalInfo.fileName().size() - recordingJournal::pathFor(QString()).size());
    r.localCopyPath = journalInfo.absoluteDir().filePath(copyName);
    r.videoName = copyName;
    const QString manifestPath = evidenceManifest::pathFor(r.localCopyPath);

    // The recording wrote its manifest but ended before it removed its journal.
    if (QFileInfo(manifestPath).isFile()) {
        QFile::remove(journalPath);
        r.result = journalRecovery::outcome::alreadyFinished;
        r.manifestPath = manifestPath;
        return r;
    }

    QJsonObject o;
    if (!readRecordingJournal(journalPath, &o, &r.problem)) {
        // Kept for whoever wants to look at it, under a name not read again.
        QFile::remove(journalPath + QStringLiteral(".unreadable"));
        // QFile::rename refuses a target that exists, hence the removal just before. The result
        // keeps its initial value, failed.
        QFile::rename(journalPath, journalPath + QStringLiteral(".unreadable"));
        writeLog("qxdbg journal %s: %s", journalPath.toUtf8().constData(), r.problem.toUtf8().constData());
        return r;
    }
    QJsonObject local = o.value("localCopy").toObject();
    r.videoName = o.value("videoName").toString(copyName);
    r.frames = local.value("frameTimesMs").toArray().size();
    r.durationMs = int64_t(o.value("durationMs").toDouble());
    const int64_t bytes = int64_t(local.value("bytes").toDouble());
    r.problem
        = compareCopy(r.localCopyPath, bytes, local.value("sha256").toString(), r.frames, &r.bytesAfter);
    r.result = r.problem.isEmpty() ? journalRecovery::outcome::completed : journalRecovery::outcome::differs;

    // The manifest says what the journal recorded, whatever the copy holds
    // now: the check of the copy then tells what differs.
    o.insert("format", evidenceManifest::formatName());
    o.insert("end", QStringLiteral("interrupted"));
    QString error;
    // A failure here takes the place of the result and problem that compareCopy gave, and the
    // early return leaves the journal where it is.
    if (!writeFileAtomically(manifestPath, QJsonDocument(o).toJson(QJsonDocument::Indented), &error)) {
        r.result = journalRecovery::outcome::failed;
        r.problem = QStringLiteral("the manifest cannot be written: %1").arg(error);
        writeLog("qxdbg journal %s: %s", journalPath.toUtf8().constData(), r.problem.toUtf8().constData());
        return r;
    }
    r.manifestPath = manifestPath;
    QFile::remove(journalPath);
    writeLog("qxdbg interrupted recording %s: manifest finished from its journal, %lld frames, %lld ms, "
             "%lld bytes after them%s%s",
        r.localCopyPath.toUtf8().constData(), static_cast<long long>(r.frames),
        static_cast<long long>(r.durationMs), static_cast<long long>(r.bytesAfter),
        r.problem.isEmpty() ? "" : "; ", r.problem.toUtf8().constData());
    return r;
}

std::vector<journalRecovery> recoverInterruptedRecordings(const QString &videoDir)
{
    std::vector<journalRecovery> found;
    // QDir takes an empty path for the current folder, which must not be searched in place of a
    // video folder.
    if (videoDir.isEmpty())
        return found;
    const QDir dir(videoDir);
    // QDir::System also lists pipes, sockets and device files on Unix, so an odd entry with a
    // journal's name is reported as unreadable instead of being passed over. The list is complete
    // before the loop starts to remove and rename files.
    const QStringList journals = dir.entryList({ QStringLiteral("*") + recordingJournal::pathFor(QString()) },
        QDir::Files | QDir::System, QDir::Name);
    for (const QString &name : journals) {
        journalRecovery r = recoverRecording(dir.filePath(name));
        if (r.result != journalRecovery::outcome::alreadyFinished)
            found.push_back(std::move(r));
    }
    return found;
}
