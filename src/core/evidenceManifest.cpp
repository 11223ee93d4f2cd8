#include "core/evidenceManifest.h"

#include "core/h264FrameCounter.h"
#include "core/ownFile.h"
#include "core/pendingFile.h"
#include "core/sha256Hasher.h"
#include "core/urlMask.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

const char kFormatName[] = "pelmar-evidence-manifest";
const int kFormatVersion = 1;

QString isoUtc(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QString offsetText(int seconds)
{
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = qAbs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(sign)
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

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
        if (secret.isEmpty())
            continue;
        if (secret.size() >= 4)
            text.replace(secret, QStringLiteral("***"));
        else if (text == secret)
            text = QStringLiteral("***");
    }
    return text;
}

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
    const QJsonObject in = QJsonDocument::fromJson(deviceInfo.toUtf8()).object();
    QJsonObject out;
    out.insert("name", in.value("name").toString());
    out.insert("mac", in.value("mac").toString());
    out.insert("ip", in.value("ip").toString());
    return out;
}

bool systemFailure(QString *error)
{
    if (error)
        *error = QString::fromLocal8Bit(strerror(errno));
    return false;
}

} // namespace

QString evidenceManifest::maskPushUrl(const QString &url)
{
    return maskUrlKey(url);
}

QString evidenceManifest::currentClientVersion()
{
#ifdef PELMAR_CLIENT_VERSION
    return QStringLiteral(PELMAR_CLIENT_VERSION);
#else
    return QString();
#endif
}

QJsonObject evidenceManifest::toJson(const QStringList &secrets) const
{
    QJsonObject local;
    local.insert("file", localCopyFile);
    local.insert("bytes", double(localCopyBytes));
    local.insert("sha256", localCopySha256);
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
    if (hasUpload) {
        QJsonObject upload;
        upload.insert("state", uploadHealthName(uploadHealth));
        upload.insert("packetsWritten", double(packetsSent));
        upload.insert("bytesWritten", double(uploadBytes));
        upload.insert("packetsDropped", double(uploadPacketsDropped));
        upload.insert("breakMs", double(uploadBreakMs));
        upload.insert("error", uploadError);
        o.insert("upload", upload);
    }
    o.insert("end", endReason);
    return scrubValue(o, secrets).toObject();
}

bool evidenceManifest::writeFile(const QString &path, const QStringList &secrets, QString *error) const
{
    const QByteArray json = QJsonDocument(toJson(secrets)).toJson(QJsonDocument::Indented);
    const QFileInfo target(path);
    // A new file of our own (created exclusively), renamed over the name at
    // the end: rename replaces a link itself instead of following it. It is
    // written on the descriptor itself: a short write (a full disk) then fails
    // with the system's reason, where QFile would give none. Readable like the
    // local copy beside it, and on the disk before it takes the name, so that
    // a crash leaves the old manifest or the new one.
    pendingFile temp;
    if (!temp.create(target.absolutePath() + "/." + target.fileName() + ".")
        || !temp.writeAll(json.constData(), json.size()) || !temp.finish()
        || !temp.place(target.absoluteFilePath(), true))
        return systemFailure(error);
    return true;
}

namespace {

// JSON numbers are doubles: every whole number up to 2^53 is exact, and
// nothing beyond it is converted (a cast of 1e300 to an integer is undefined).
constexpr double kLargestWhole = 9007199254740992.0;
constexpr qint64 kManifestLimitBytes = 64 << 20;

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
        if (!check.frameTimesMs.empty() && ms <= check.frameTimesMs.back()) {
            *problem = QStringLiteral("the manifest's frame times do not increase: frame %1 at %2 ms, "
                                      "frame %3 at %4 ms")
                           .arg(i)
                           .arg(check.frameTimesMs.back())
                           .arg(i + 1)
                           .arg(ms);
            return false;
        }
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

evidenceCheck verifyEvidence(const QString &path)
{
    evidenceCheck check;
    const QFileInfo given(path);
    QJsonObject manifest;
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
    std::vector<char> buffer(readOk ? 1 << 20 : 0);
    while (readOk) {
        const qint64 got = copy.read(buffer.data(), qint64(buffer.size()));
        if (got <= 0) {
            readOk = got == 0;
            readError = copy.errorString();
            break;
        }
        hasher.update(buffer.data(), size_t(got));
        frames.update(reinterpret_cast<const uint8_t *>(buffer.data()), size_t(got));
    }
    const QString hash = readOk ? hasher.finishHex() : QString();
    if (hash.isEmpty()) {
        check.lines
            << QStringLiteral("cannot read the local copy: %1: %2").arg(check.localCopyPath, readError);
        return check;
    }
    const int64_t bytes = hasher.bytesHashed();
    if (wantHash.isEmpty())
        check.lines << QStringLiteral("the manifest holds no SHA-256 of the local copy");
    if (bytes != wantBytes)
        check.lines
            << QStringLiteral("size differs: manifest %1 bytes, file %2 bytes").arg(wantBytes).arg(bytes);
    if (!wantHash.isEmpty() && hash.compare(wantHash, Qt::CaseInsensitive) != 0)
        check.lines << QStringLiteral("SHA-256 differs: manifest %1, file %2").arg(wantHash, hash);
    if (frames.frames() != int64_t(check.frameTimesMs.size()))
        check.lines << QStringLiteral("the local copy has %1 frames, its manifest %2 frame times")
                           .arg(frames.frames())
                           .arg(check.frameTimesMs.size());
    if (local.value("writeFailed").toBool())
        check.lines << QStringLiteral("the local copy could not be written completely while it was recorded");
    check.ok = check.lines.isEmpty();
    if (check.ok)
        check.lines << QStringLiteral("OK %1 SHA-256 %2, %3 bytes").arg(check.localCopyPath, hash).arg(bytes);
    return check;
}
