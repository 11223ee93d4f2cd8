#include "core/evidenceManifest.h"

#include "core/sha256Hasher.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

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

} // namespace

QString evidenceManifest::maskPushUrl(const QString &url)
{
    static const QRegularExpression key(QStringLiteral("([?&]key=)[^&#]*"));
    QString masked = url;
    masked.replace(key, QStringLiteral("\\1***"));
    return masked;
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
    // the end: rename replaces a link itself instead of following it.
    QTemporaryFile temp(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
    temp.setAutoRemove(true);
    if (!temp.open()) {
        if (error)
            *error = temp.errorString();
        return false;
    }
    if (temp.write(json) != json.size() || !temp.flush()) {
        if (error)
            *error = temp.errorString();
        return false;
    }
    temp.close();
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(temp.fileName().toStdWString()),
        std::filesystem::path(target.absoluteFilePath().toStdWString()), ec);
    if (ec) {
        if (error)
            *error = QString::fromLocal8Bit(ec.message().c_str());
        return false;
    }
    temp.setAutoRemove(false);
    // Readable like the local copy beside it, not only by its writer.
    QFile::setPermissions(target.absoluteFilePath(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

evidenceCheck verifyEvidence(const QString &path)
{
    evidenceCheck check;
    const QFileInfo given(path);
    QJsonObject manifest;
    auto readManifest = [&](const QString &file) -> bool {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            check.lines << QStringLiteral("no manifest: %1: %2").arg(file, f.errorString());
            return false;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(f.read(64 << 20), &parseError);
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

    const QJsonObject local = manifest.value("localCopy").toObject();
    const QString wantHash = local.value("sha256").toString();
    const int64_t wantBytes = static_cast<int64_t>(local.value("bytes").toDouble(-1));
    for (const QJsonValue &v : local.value("frameTimesMs").toArray())
        check.frameTimesMs.push_back(static_cast<int64_t>(v.toDouble()));
    check.durationMs = static_cast<int64_t>(manifest.value("durationMs").toDouble());

    int64_t bytes = 0;
    QString readError;
    const QString hash = sha256Hasher::fileSha256(check.localCopyPath, &bytes, &readError);
    if (hash.isEmpty()) {
        check.lines
            << QStringLiteral("cannot read the local copy: %1: %2").arg(check.localCopyPath, readError);
        return check;
    }
    if (wantHash.isEmpty())
        check.lines << QStringLiteral("the manifest holds no SHA-256 of the local copy");
    if (bytes != wantBytes)
        check.lines
            << QStringLiteral("size differs: manifest %1 bytes, file %2 bytes").arg(wantBytes).arg(bytes);
    if (!wantHash.isEmpty() && hash.compare(wantHash, Qt::CaseInsensitive) != 0)
        check.lines << QStringLiteral("SHA-256 differs: manifest %1, file %2").arg(wantHash, hash);
    if (local.value("writeFailed").toBool())
        check.lines << QStringLiteral("the local copy could not be written completely while it was recorded");
    check.ok = check.lines.isEmpty();
    if (check.ok)
        check.lines << QStringLiteral("OK %1 SHA-256 %2, %3 bytes").arg(check.localCopyPath, hash).arg(bytes);
    return check;
}
