#include "evidence/evidenceRoom.h"

#include "core/dirMgr.h"
#include "core/evidenceManifest.h"
#include "core/log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A manifest is a few hundred kilobytes at most (the frame times of a long
// recording); anything far larger is not one of ours.
constexpr qint64 kManifestReadLimit = 64 * 1024 * 1024;

QString recordingName(QString name)
{
    if (name.endsWith(QLatin1String(".flv")))
        name.chop(4);
    return name;
}

} // namespace

evidenceRoom *evidenceRoom::instance()
{
    static evidenceRoom *room = new evidenceRoom();
    return room;
}

void evidenceRoom::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    switch (type) {
    case WND_EVENT_TYPE_RECORD_START: {
        const std::string name = args.GetStringValue(0);
        m_current = QString::fromLatin1(name.data(), static_cast<int>(name.size()));
        m_stopped = false;
        m_seen.remove(m_current);
        break;
    }
    case WND_EVENT_TYPE_PUSH_HEALTH: {
        // [1] upload state, [2] local copy failed, [3] bytes a second,
        // [4] capture time of the last packet the server accepted.
        // After the stop the recording's final report (39) says what the
        // drain left undelivered.
        if (m_current.isEmpty() || m_stopped || args.GetIntValue(1) != 2 || m_seen.value(m_current).broken)
            break;
        noteBreak(m_current, args.GetIntValue(4));
        break;
    }
    case WND_EVENT_TYPE_RECORD_STOP:
        m_stopped = true;
        break;
    case WND_EVENT_TYPE_PUSH_CREATE_FAILED:
        if (!m_current.isEmpty()) {
            noteBreak(m_current, 0);
            m_seen[m_current].neverConnected = true;
        }
        break;
    case WND_EVENT_TYPE_PUSH_ENDED: {
        // [1] video name, [2] final upload state, [3] break time in ms.
        const std::string name = args.GetStringValue(1);
        const QString video = QString::fromLatin1(name.data(), static_cast<int>(name.size()));
        if (video.isEmpty())
            break;
        if (args.GetIntValue(2) == 2)
            noteBreak(video, args.GetIntValue(3));
        if (video == m_current)
            m_current.clear();
        // [5] manifest written, [6] its path.
        if (m_manifests && args.Count() > 6 && args.GetIntValue(5) == 1)
            m_manifests(QString::fromUtf8(args.GetStringValue(6).c_str()));
        break;
    }
    case WND_EVENT_TYPE_GET_INFO_IP:
    case WND_EVENT_TYPE_GET_INFO_DNS:
    case WND_EVENT_TYPE_GET_INFO_PING:
    case WND_EVENT_TYPE_GET_INFO_TRACERT: {
        if (!m_windowTexts)
            break;
        const QString text = QString::fromStdString(args.GetStringValue(1));
        const bool address = type == WND_EVENT_TYPE_GET_INFO_IP || type == WND_EVENT_TYPE_GET_INFO_DNS;
        m_windowTexts(type, address ? text.trimmed() : text);
        break;
    }
    default:
        break;
    }
}

void evidenceRoom::noteBreak(const QString &videoName, qint64 keptMs)
{
    uploadOutcome &outcome = m_seen[videoName];
    // The first report of a break says when the service stopped taking the
    // recording; a later one (the final report) only fills in what was not known.
    if (outcome.broken && outcome.keptMs >= 0)
        return;
    outcome.broken = true;
    outcome.keptMs = keptMs < 0 ? 0 : keptMs;
    writeLog("qxdbg live upload of %s broke after %lld ms of the recording", videoName.toLatin1().constData(),
        static_cast<long long>(outcome.keptMs));
}

evidenceRoom::uploadOutcome evidenceRoom::uploadOf(const QString &videoName) const
{
    const QString name = recordingName(videoName);
    const auto seen = m_seen.constFind(name);
    if (seen != m_seen.constEnd())
        return seen.value();
    uploadOutcome outcome;
    const QString manifest = dirMgr::instance()->recordingFile(name, QStringLiteral(".json"));
    if (!manifest.isEmpty())
        readManifestUpload(manifest, &outcome);
    return outcome;
}

bool evidenceRoom::readManifestUpload(const QString &manifestPath, uploadOutcome *outcome)
{
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kManifestReadLimit)
        return false;
    const QJsonObject manifest = QJsonDocument::fromJson(file.read(kManifestReadLimit)).object();
    const QJsonObject upload = manifest.value(QStringLiteral("upload")).toObject();
    if (upload.isEmpty())
        return false;
    outcome->broken = upload.value(QStringLiteral("state")).toString() == QLatin1String("broken");
    const QJsonValue kept = upload.value(QStringLiteral("breakMs"));
    const double keptMs = kept.toDouble(-1);
    outcome->keptMs = outcome->broken && keptMs >= 0 && keptMs < 1e12 ? static_cast<qint64>(keptMs) : -1;
    return true;
}
