/*
 * Turns the facts of one recording into a JSON manifest and later judges a local copy against it.
 * Writing goes through toJson, which builds the whole object and scrubs secrets as its last step,
 * and writeFile, which hands the text to an atomic replace. Checking goes through verifyEvidence:
 * it works out both paths from either one, has readNumbers refuse impossible figures, then reads
 * the copy once for its hash, size and frame count. Differences are collected as lines, and the
 * verdict is taken from that list being empty, so the order in which lines are added matters.
 */
#include "core/evidenceManifest.h"

#include "core/h264FrameCounter.h"
#include "core/ownFile.h"
#include "core/probeFailure.h"
#include "core/sha256Hasher.h"
#include "core/urlMask.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Shared by the writer and the check: verifyEvidence refuses a file whose "format" differs, so
// changing this text would make it refuse the manifests already written.
const char kFormatName[] = "pelmar-evidence-manifest";
const int kFormatVersion = 1;

// An unset time becomes an empty string, so the member is still present in the manifest. Valid
// times are converted to UTC first; the local zone is kept separately as "utcOffset".
QString isoUtc(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// The sign is taken before the division, because the hours alone would lose it: -1800 seconds
// gives 30 minutes and "-00:30", and -19800 gives 330 minutes and "-05:30". Seconds short of a
// whole minute are dropped.
QString offsetText(int seconds)
{
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = qAbs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(sign)
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Any value other than 0 and 1 reads as "broken", so an unexpected state is never written as a
// healthy upload.
QString uploadHealthName(int health)
{
    switch (health) {
    case 0:
        return QStringLiteral("healthy");
    case 1:
        return QStringLiteral("stalled");
    default:
        return QStringLiteral("broken");
    }
}

QString scrub(QString text, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        // An empty secret would otherwise equal every empty text below and turn it into "***".
        if (secret.isEmpty())
            continue;
        // Short secrets turn up inside ordinary words, so they count only as a whole text: "ab"
        // leaves "table" alone but masks "ab". From four characters on, each occurrence is
        // replaced: "abcd" turns "x-abcd-y" into "x-***-y".
        if (secret.size() >= 4)
            text.replace(secret, QStringLiteral("***"));
        else if (text == secret)
            text = QStringLiteral("***");
    }
    return text;
}

// Walks lists and objects recursively and rebuilds them with scrubbed texts. Member names are kept
// as they are, and numbers, booleans and null pass through unchanged.
QJsonValue scrubValue(const QJsonValue &v, const QStringList &secrets)
{
    if (v.isString())
        return scrub(v.toString(), secrets);
    if (v.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : v.toArray())
            out.append(scrubValue(item, secrets));
        return out;
    }
    if (v.isObject()) {
        // Held in a variable because toObject() returns a new object at each call, and begin() and
        // end() must come from the same one.
        QJsonObject in = v.toObject();
        QJsonObject out;
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), scrubValue(it.value(), secrets));
        return out;
    }
    return v;
}

// Only the three members the client itself puts in: the text after a login is
// the server's and may hold anything.
QJsonObject deviceMembers(const QString &deviceInfo)
{
    // Text that does not parse gives an empty object, and a missing member gives an empty string,
    // so the result has all three members whatever the input.
    const QJsonObject in = QJsonDocument::fromJson(deviceInfo.toUtf8()).object();
    QJsonObject out;
    out.insert("name", in.value("name").toString());
    out.insert("mac", in.value("mac").toString());
    out.insert("ip", in.value("ip").toString());
    return out;
}

} // namespace

QString evidenceManifest::maskPushUrl(const QString &url)
{
    return maskUrlKey(url);
}

QString evidenceManifest::formatName()
{
    return QString::fromLatin1(kFormatName);
}

// The macro has to expand to a string literal, as QStringLiteral accepts nothing else. A build
// without it reports an empty version.
QString evidenceManifest::currentClientVersion()
{
#ifdef PELMAR_CLIENT_VERSION
    return QStringLiteral(PELMAR_CLIENT_VERSION);
#else
    return QString();
#endif
}

QString evidenceManifest::currentClientBuild()
{
#ifdef PELMAR_CLIENT_BUILD
    return QStringLiteral(PELMAR_CLIENT_BUILD);
#else
    return QStringLiteral("unknown");
#endif
}

QJsonObject evidenceManifest::toJson(const QStringList &secrets) const
{
    QJsonObject local;
    local.insert("file", localCopyFile);
    // 64-bit counts go out as doubles, which hold whole numbers exactly up to 2^53; wholeNumber
    // applies the same limit when they are read back.
    local.insert("bytes", double(localCopyBytes));
    local.insert("sha256", localCopySha256);
    // Taken from the list itself, so it agrees with "frameTimesMs"; readNumbers refuses a manifest
    // where the two differ.
    local.insert("frames", double(frameTimesMs.size()));
    local.insert("writeFailed", localCopyWriteFailed);
    QJsonArray times;
    for (int64_t ms : frameTimesMs)
        times.append(double(ms));
    local.insert("frameTimesMs", times);

    QJsonObject window;
    window.insert("publicIp", windowPublicIp);
    window.insert("dns", windowDns);
    window.insert("ping", windowPing);
    window.insert("tracert", windowTracert);
    // Why a probe failed, beside the output the system printed.
    window.insert("pingFailure", probeFailure::explain(windowPing));
    window.insert("tracertFailure", probeFailure::explain(windowTracert));

    QJsonObject o;
    o.insert("format", QString::fromLatin1(kFormatName));
    o.insert("formatVersion", kFormatVersion);
    o.insert("videoName", videoName);
    o.insert("localCopy", local);
    o.insert("startUtc", isoUtc(startUtc));
    o.insert("stopUtc", isoUtc(stopUtc));
    o.insert("utcOffset", offsetText(utcOffsetSeconds));
    o.insert("durationMs", double(durationMs));
    o.insert("packetsSent", double(packetsSent));
    o.insert("frameWidth", frameWidth);
    o.insert("frameHeight", frameHeight);
    o.insert("quality", qualityProfile);
    o.insert("form", recordForm == 0 ? QStringLiteral("website") : QStringLiteral("other"));
    o.insert("target", target);
    o.insert("pushUrl", maskPushUrl(pushUrl));
    o.insert("device", deviceMembers(deviceInfo));
    o.insert("recordingWindow", window);
    o.insert("clientVersion", clientVersion);
    // Asked of the running program at the time of writing, whereas the version above is a field
    // the caller has filled in.
    o.insert("clientBuild", currentClientBuild());
    QJsonObject account;
    account.insert("id", double(accountId));
    account.insert("loginMethod", loginMethod);
    o.insert("account", account);
    o.insert("beginPressedUtc", isoUtc(beginPressedUtc));
    o.insert("stopPressedUtc", isoUtc(stopPressedUtc));
    o.insert("wizard", wizardChecks);
    // Without an upload the member is left out altogether, so a reader can tell "no upload" from
    // an upload with zero counts.
    if (hasUpload) {
        QJsonObject upload;
        upload.insert("state", uploadHealthName(uploadHealth));
        upload.insert("packetsWritten", double(packetsSent));
        upload.insert("bytesWritten", double(uploadBytes));
        upload.insert("packetsDropped", double(uploadPacketsDropped));
        upload.insert("breakMs", double(uploadBreakMs));
        upload.insert("error", uploadError);
        upload.insert("seconds", streamDigest::toJson(uploadSeconds));
        o.insert("upload", upload);
    }
    QJsonArray gaps;
    for (const auto &gap : captureGapsMs)
        gaps.append(QJsonObject { { "atMs", double(gap.first) }, { "lengthMs", double(gap.second) } });
    o.insert("captureGaps", gaps);
    o.insert("end", endReason);
    if (!timestampAuthority.isEmpty()) {
        QJsonObject stamp;
        // Credentials in the address stay out of the evidence.
        stamp.insert("authority", QUrl(timestampAuthority).toString(QUrl::RemoveUserInfo));
        // Both names are derived from the copy's name, so "a.h264" expects "a.h264.tsr" and
        // "a.h264.tsq" in the manifest's folder.
        stamp.insert("token", localCopyFile + QStringLiteral(".tsr"));
        stamp.insert("request", localCopyFile + QStringLiteral(".tsq"));
        o.insert("timestamp", stamp);
    }
    // Scrubbing comes last so that it reaches every text inserted above, nested ones such as the
    // wizard pages and probe outputs included. A member added after this step would escape it.
    return scrubValue(o, secrets).toObject();
}

bool evidenceManifest::writeFile(const QString &path, const QStringList &secrets, QString *error) const
{
    return writeFileAtomically(path, QJsonDocument(toJson(secrets)).toJson(QJsonDocument::Indented), error);
}

namespace {

// JSON numbers are doubles: every whole number up to 2^53 is exact, and
// nothing beyond it is converted (a cast of 1e300 to an integer is undefined).
constexpr double kLargestWhole = 9007199254740992.0;
constexpr qint64 kManifestLimitBytes = 64 << 20;

// Leaves `out` untouched when it refuses. Texts, negative numbers and fractions fail: 1.5 differs
// from its floor, 1. The range test is written as a negation so that a NaN, for which every
// comparison is false, fails too.
bool wholeNumber(const QJsonValue &v, int64_t *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!(d >= 0 && d <= kLargestWhole) || d != std::floor(d))
        return false;
    *out = static_cast<int64_t>(d);
    return true;
}

// A value as the manifest has it, for a message.
QString jsonText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double:
        // Seventeen significant digits are enough to tell any two doubles apart, so the message
        // shows the value that was really refused.
        return QString::number(v.toDouble(), 'g', 17);
    case QJsonValue::String:
        return QStringLiteral("\"%1\"").arg(v.toString().left(40));
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("missing");
}

// The numbers of the manifest that the check and the export rely on; the
// first one that cannot be true is described in `problem`.
bool readNumbers(const QJsonObject &manifest, evidenceCheck &check, int64_t *bytes, QString *problem)
{
    // A missing "localCopy" gives an empty object, so the size test below fails and the message
    // says "missing".
    const QJsonObject local = manifest.value("localCopy").toObject();
    if (!wholeNumber(local.value("bytes"), bytes)) {
        *problem = QStringLiteral("the manifest's size of the local copy is not a whole number of bytes: %1")
                       .arg(jsonText(local.value("bytes")));
        return false;
    }
    if (!wholeNumber(manifest.value("durationMs"), &check.durationMs)) {
        *problem = QStringLiteral("the manifest's duration is not a whole number of milliseconds: %1")
                       .arg(jsonText(manifest.value("durationMs")));
        return false;
    }
    const QJsonValue times = local.value("frameTimesMs");
    if (!times.isArray()) {
        *problem = QStringLiteral("the manifest's frame times are not a list: %1").arg(jsonText(times));
        return false;
    }
    const QJsonArray list = times.toArray();
    check.frameTimesMs.reserve(size_t(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        int64_t ms = 0;
        if (!wholeNumber(list[i], &ms)) {
            *problem
                = QStringLiteral("the manifest's time of frame %1 is not a whole number of milliseconds: %2")
                      .arg(i + 1)
                      .arg(jsonText(list[i]));
            return false;
        }
        // Times must strictly increase, so duplicates are refused. Frames are numbered from 1 in
        // the message: for 0, 40, 40 the loop stops at index 2 and names frame 2 and frame 3, both
        // at 40 ms.
        if (!check.frameTimesMs.empty() && ms <= check.frameTimesMs.back()) {
            *problem = QStringLiteral("the manifest's frame times do not increase: frame %1 at %2 ms, "
                                      "frame %3 at %4 ms")
                           .arg(i)
                           .arg(check.frameTimesMs.back())
                           .arg(i + 1)
                           .arg(ms);
            return false;
        }
        // A frame exactly at the end of the recording is accepted. This relies on the duration
        // having been read before the list.
        if (ms > check.durationMs) {
            *problem
                = QStringLiteral("the manifest's frame %1 at %2 ms is after the end of the recording (%3 ms)")
                      .arg(i + 1)
                      .arg(ms)
                      .arg(check.durationMs);
            return false;
        }
        check.frameTimesMs.push_back(ms);
    }
    int64_t frames = 0;
    // The count is optional: a manifest without it passes, but one that is present must be a whole
    // number equal to the length of the list.
    if (local.contains("frames")
        && (!wholeNumber(local.value("frames"), &frames) || frames != int64_t(check.frameTimesMs.size()))) {
        *problem
            = QStringLiteral("the manifest's number of frames (%1) is not its number of frame times (%2)")
                  .arg(jsonText(local.value("frames")))
                  .arg(check.frameTimesMs.size());
        return false;
    }
    return true;
}

} // namespace

// Runs the same checks as verifyEvidence without touching any file; the figures read on the way
// are thrown away.
QString manifestNumbersProblem(const QJsonObject &manifest)
{
    evidenceCheck check;
    int64_t bytes = 0;
    QString problem;
    readNumbers(manifest, check, &bytes, &problem);
    return problem;
}

evidenceCheck verifyEvidence(const QString &path)
{
    evidenceCheck check;
    const QFileInfo given(path);
    QJsonObject manifest;
    // Fills `manifest` on success. On failure it adds the reason to the lines and the caller
    // returns at once, with `ok` still false.
    auto readManifest = [&](const QString &file) -> bool {
        QFile f;
        QString error;
        if (!openRegularFileForReading(f, file, &error)) {
            check.lines << QStringLiteral("no manifest: %1: %2").arg(file, error);
            return false;
        }
        if (f.size() > kManifestLimitBytes) {
            check.lines << QStringLiteral("not a manifest of a recording (larger than 64 MB): %1").arg(file);
            return false;
        }
        QJsonParseError parseError;
        // The read is bounded as well, since the file may grow after its size was asked. Text that
        // does not parse gives a document that is no object, so it is refused by the next test.
        const QJsonDocument doc = QJsonDocument::fromJson(f.read(kManifestLimitBytes), &parseError);
        if (!doc.isObject() || doc.object().value("format").toString() != QLatin1String(kFormatName)) {
            check.lines << QStringLiteral("not a manifest of a recording: %1").arg(file);
            return false;
        }
        manifest = doc.object();
        return true;
    };

    if (given.suffix() == QLatin1String("json")) {
        check.manifestPath = given.absoluteFilePath();
        if (!readManifest(check.manifestPath))
            return check;
        // A name with a folder in it differs from its own file name: "sub/a.h264" against
        // "a.h264". The name ".." equals its own file name, so it needs a test of its own.
        const QString name = manifest.value("localCopy").toObject().value("file").toString();
        // The copy is the file of that name beside the manifest, never elsewhere.
        if (name.isEmpty() || name != QFileInfo(name).fileName() || name == QLatin1String("..")) {
            check.lines << QStringLiteral("the manifest names no local copy in its folder: %1").arg(name);
            return check;
        }
        check.localCopyPath = given.absoluteDir().filePath(name);
    } else {
        check.localCopyPath = given.absoluteFilePath();
        check.manifestPath = evidenceManifest::pathFor(check.localCopyPath);
        if (!readManifest(check.manifestPath))
            return check;
    }

    int64_t wantBytes = 0;
    QString problem;
    if (!readNumbers(manifest, check, &wantBytes, &problem)) {
        // readNumbers fills the list as it goes, so a failure halfway leaves the first times in
        // it; the caller must not take them for the whole recording.
        check.frameTimesMs.clear();
        check.lines << problem;
        return check;
    }
    const QJsonObject local = manifest.value("localCopy").toObject();
    const QString wantHash = local.value("sha256").toString();

    // One pass over the copy gives its hash, its size and its frames. Only a
    // plain file is read: a pipe or a device would never end.
    QFile copy;
    QString readError;
    sha256Hasher hasher;
    h264FrameCounter frames;
    bool readOk = openRegularFileForReading(copy, check.localCopyPath, &readError);
    // An interrupted recording's manifest covers the copy up to its last
    // whole frame with a known time; what the file holds after that is
    // counted, not judged.
    const bool interrupted = manifest.value("end").toString() == QLatin1String("interrupted");
    check.interrupted = interrupted;
    std::vector<char> buffer(readOk ? 1 << 20 : 0);
    while (readOk) {
        // For an interrupted recording the read stops at the manifest's size: with 2,500,000
        // bytes, full reads take 1,048,576 twice, then 402,848, and then no room is left.
        // Otherwise the file is read to its end, so extra bytes show up as a different size and
        // hash.
        const qint64 room = interrupted ? wantBytes - hasher.bytesHashed() : qint64(buffer.size());
        if (room <= 0)
            break;
        const qint64 got = copy.read(buffer.data(), qMin(room, qint64(buffer.size())));
        if (got <= 0) {
            // Zero bytes is the end of the file and not an error, so a copy that is too short is
            // still hashed and reported below as a size difference.
            readOk = got == 0;
            readError = copy.errorString();
            break;
        }
        hasher.update(buffer.data(), size_t(got));
        frames.update(reinterpret_cast<const uint8_t *>(buffer.data()), size_t(got));
    }
    // An empty hash stands for a copy that could not be opened or read, and is tested as such
    // below.
    const QString hash = readOk ? hasher.finishHex() : QString();
    // Said first, whatever follows: the manifest is not that of a stop.
    auto sayInterrupted = [&](int64_t bytesAfter) {
        if (!interrupted)
            return;
        QStringList said;
        said << QStringLiteral("interrupted: the client ended during the recording; its manifest was "
                               "finished at the next start and covers %1 frames, %2 ms")
                    .arg(check.frameTimesMs.size())
                    .arg(check.durationMs);
        if (bytesAfter > 0)
            said << QStringLiteral("interrupted: %1 bytes after the last whole frame are not part of the "
                                   "evidence")
                        .arg(bytesAfter);
        // Puts its lines in front of those already collected, so it can be called last and still
        // be read first.
        check.lines = said + check.lines;
    };
    if (hash.isEmpty()) {
        check.lines
            << QStringLiteral("cannot read the local copy: %1: %2").arg(check.localCopyPath, readError);
        sayInterrupted(0);
        return check;
    }
    const int64_t bytes = hasher.bytesHashed();
    // A complete recording was read to its end, so nothing is left over. The lower bound of 0
    // covers a file that shrank since it was read.
    const int64_t bytesAfter = interrupted ? qMax<int64_t>(0, copy.size() - bytes) : 0;
    if (wantHash.isEmpty())
        check.lines << QStringLiteral("the manifest holds no SHA-256 of the local copy");
    if (bytes != wantBytes)
        check.lines
            << QStringLiteral("size differs: manifest %1 bytes, file %2 bytes").arg(wantBytes).arg(bytes);
    // Hex digits may be in either case. A missing hash was already reported above and is not
    // reported a second time as a difference.
    if (!wantHash.isEmpty() && hash.compare(wantHash, Qt::CaseInsensitive) != 0)
        check.lines << QStringLiteral("SHA-256 differs: manifest %1, file %2").arg(wantHash, hash);
    if (frames.frames() != int64_t(check.frameTimesMs.size()))
        check.lines << QStringLiteral("the local copy has %1 frames, its manifest %2 frame times")
                           .arg(frames.frames())
                           .arg(check.frameTimesMs.size());
    // Counts against the copy even when hash and size agree, because these then only show that an
    // incomplete file is unchanged.
    if (local.value("writeFailed").toBool())
        check.lines << QStringLiteral("the local copy could not be written completely while it was recorded");
    // The verdict must be taken here: the interruption notes and the OK line go into the same
    // list, and adding either earlier would make a good copy fail.
    check.ok = check.lines.isEmpty();
    sayInterrupted(bytesAfter);
    if (check.ok)
        check.lines << QStringLiteral("OK %1 SHA-256 %2, %3 bytes").arg(check.localCopyPath, hash).arg(bytes);
    return check;
}
