#include "capture/videoMgr.h"

#include "core/log.h"
#include "core/recordingJournal.h"
#include "core/settings.h"
#include "core/wndEvent.h"
#include "platform/threadTuning.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cstdio>

videoMgr *videoMgr::instance()
{
    static videoMgr *self = new videoMgr();
    return self;
}

videoMgr::videoMgr()
    : videoMgr(platform::createPlatformScreenSource)
{
}

videoMgr::videoMgr(platform::sourceFactory sources)
    : m_sources(std::move(sources))
{
    m_settings.url = "rtmp://127.0.0.1:1935/live/01";
}

videoMgr::~videoMgr()
{
    {
        std::lock_guard<std::mutex> lock(m_ctl);
        m_quit = true;
        m_requested = false;
        if (m_current)
            m_current->requestStop();
        m_ctlChanged.notify_all();
    }
    wait();
    // The thread's last touch of this object was under m_ctl: taking it once
    // more orders that before the members go.
    std::lock_guard<std::mutex> lock(m_ctl);
}

void videoMgr::init()
{
    {
        std::lock_guard<std::mutex> lock(m_ctl);
        m_settings.url = "rtmp://127.0.0.1:1935/live/01";
        m_settings.drawMouse = false;
        m_requested = false;
    }
    m_useGdi = 0;
    // The loader decides: duplication first, then the monitor capture, unless
    // the environment names one source (or the null source, which stands
    // where duplication stands). A notice of the source (too many
    // duplication clients) goes through the platform's notice sink to the
    // windows.
    platform::openedSource opened = platform::openScreenSource(
        platform::platformScreenSourceOrder(), m_sources, platform::sourceRequest());
    const bool fallback = !opened.source || opened.kind == platform::sourceKind::fallback;
    if (fallback) {
        trace("qxdbg init error only suppot win8 or up\n");
        m_useGdi = 1;
        adoptGdiCapture(m_GdiCapture, std::move(opened.source));
        m_DuplMgr = DUPLICATIONMANAGER();
        m_frameWidth = m_GdiCapture.width;
        m_frameHeight = m_GdiCapture.height;
    } else {
        m_DuplMgr.AdoptOpened(std::move(opened.source));
        adoptGdiCapture(m_GdiCapture, nullptr);
        m_frameWidth = m_DuplMgr.GetWidth();
        m_frameHeight = m_DuplMgr.GetHeight();
    }
    avdevice_register_all();
    avformat_network_init();
    // A recording the program leaves (a capture failure restarts it) still
    // closes its local copy and writes its manifest before the process ends.
    if (QCoreApplication::instance())
        QObject::connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [this] {
                if (!finishPush(kQuitWaitMs))
                    writeLog("qxdbg push still running at exit");
            },
            Qt::DirectConnection);
}

void videoMgr::start(const std::string &videoName)
{
    std::lock_guard<std::mutex> lock(m_ctl);
    // The push is made with the settings as they are now; later setter
    // calls belong to the next one.
    m_requested = true;
    m_request = m_settings;
    m_request.videoName = videoName;
    m_requestEvidence = std::make_shared<pushEvidence>();
    m_requestEvidence->manifest = m_evidence;
    // The stream key is kept out of the manifest whoever starts the push.
    m_requestEvidence->secrets = m_secrets;
    m_requestEvidence->secrets << settings::streamKey();
    m_pushing = true;
    m_ctlChanged.notify_all();
}

void videoMgr::stop()
{
    std::lock_guard<std::mutex> lock(m_ctl);
    // A push that was asked for and not yet begun never begins; one that is
    // being opened or running is told to end. Neither waits here.
    // The manifest has the clock of the first stop, not a computed time.
    if (!m_requestEvidence->manifest.stopPressedUtc.isValid())
        m_requestEvidence->manifest.stopPressedUtc = QDateTime::currentDateTimeUtc();
    m_requested = false;
    if (m_current)
        m_current->requestStop();
    else
        m_pushing = false;
}

void videoMgr::setUrl(const std::string &url)
{
    std::lock_guard<std::mutex> lock(m_ctl);
    m_settings.url = url;
}

void videoMgr::setDrawMouse(bool draw)
{
    std::lock_guard<std::mutex> lock(m_ctl);
    m_settings.drawMouse = draw;
}

void videoMgr::setFps(int fps)
{
    std::lock_guard<std::mutex> lock(m_ctl);
    m_fps = fps;
}

void videoMgr::setQuality(const QString &quality)
{
    std::lock_guard<std::mutex> lock(m_ctl);
    m_settings.quality = quality;
}

void videoMgr::setKeepLocalCopy(bool keep)
{
    std::lock_guard<std::mutex> lock(m_ctl);
    m_settings.keepLocalCopy = keep;
}

std::string videoMgr::url() const
{
    std::lock_guard<std::mutex> lock(m_ctl);
    return m_settings.url;
}

screenGrabber videoMgr::grabber()
{
    screenGrabber screen;
    screen.width = m_frameWidth;
    screen.height = m_frameHeight;
    if (m_useGdi) {
        GDI_CAPTURE *gdi = &m_GdiCapture;
        const size_t bytes = static_cast<size_t>(m_frameWidth) * m_frameHeight * 4;
        screen.grab = [gdi, bytes](uint8_t *frame, bool drawPointer, bool *changed) {
            *changed = true;
            const int ret = captureGdiFrameInto(*gdi, frame, bytes, drawPointer);
            // The display went away under the fallback capture.
            if (ret != 0)
                writeLog("qxdbg captureGdiFrame error ret=%d", ret);
            return ret;
        };
        screen.takeGaps
            = [gdi] { return gdi->source ? gdi->source->takeGaps() : std::vector<platform::captureGap>(); };
    } else {
        DUPLICATIONMANAGER *duplication = &m_DuplMgr;
        screen.grab = [duplication](uint8_t *frame, bool drawPointer, bool *changed) {
            const int ret = duplication->GetFrame(frame, drawPointer);
            *changed = duplication->FrameUpdated();
            if (ret != 0)
                writeLog("qxdbg m_DuplMgr.GetFrame error ret=%d", ret);
            return ret;
        };
        screen.waitsForChange = true;
        screen.keepsSnapshot = true;
        screen.takeGaps = [duplication] { return duplication->TakeGaps(); };
    }
    return screen;
}

void videoMgr::run()
{
    const screenGrabber screen = grabber();
    for (;;) {
        pushSettings settings;
        std::shared_ptr<const pushEvidence> evidence;
        std::unique_ptr<recording> push;
        {
            std::unique_lock<std::mutex> lock(m_ctl);
            m_ctlChanged.wait(lock, [this] { return m_quit || m_requested; });
            if (m_quit)
                break;
            m_requested = false;
            // All that belongs to this push is taken now: the next start()
            // may come while this push is still closing its local copy.
            settings = m_request;
            evidence = m_requestEvidence;
            settings.journalContext = journalContext(settings, evidence->manifest);
            settings.journalSecrets = evidence->secrets;
            settings.journalTexts = [this, evidence](evidenceManifest &m) {
                // The window texts are written under the lock.
                std::lock_guard<std::mutex> lock(m_ctl);
                m.windowPublicIp = evidence->manifest.windowPublicIp;
                m.windowDns = evidence->manifest.windowDns;
                m.windowPing = evidence->manifest.windowPing;
                m.windowTracert = evidence->manifest.windowTracert;
            };
            // Taken on and made current in one step: a stop() from now on
            // reaches this push, whatever stage it is in.
            push.reset(
                new recording(settings, screen, [this](const CVarList &msg) { emit sendMsgToMain(msg); }));
            m_current = push.get();
        }
        push->run();
        evidenceManifest manifest;
        QStringList secrets;
        {
            // The window texts are written under the lock.
            std::lock_guard<std::mutex> lock(m_ctl);
            manifest = evidence->manifest;
            secrets = evidence->secrets;
        }
        const QString manifestPath = writeManifest(*push, settings, manifest, secrets);
        const uploadState upload = push->upload();
        const bool localFailed = push->localCopyFailed();
        if (push->startedUtc().isValid()) {
            // How the push ended, once nothing of it is open any more.
            CVarList ended;
            ended.Add(static_cast<int>(WND_EVENT_TYPE_PUSH_ENDED))
                .Add(settings.videoName)
                .Add(static_cast<int>(upload.state))
                .Add(static_cast<int>(push->breakMs()))
                .Add(localFailed ? 1 : 0)
                .Add(manifestPath.isEmpty() ? 0 : 1)
                .Add(manifestPath.toUtf8().toStdString());
            emit sendMsgToMain(ended);
        }
        {
            std::lock_guard<std::mutex> lock(m_ctl);
            m_lastUpload = upload;
            m_lastLocalFailed = localFailed;
            m_lastStats = push->stats();
            m_current = nullptr;
            m_ctlChanged.notify_all();
        }
        push.reset();
        platform::returnFreeMemory();
        std::lock_guard<std::mutex> lock(m_ctl);
        m_pushing = m_requested;
    }
}

uploadState videoMgr::uploadStatus() const
{
    std::lock_guard<std::mutex> lock(m_ctl);
    return m_current ? m_current->upload() : m_lastUpload;
}

bool videoMgr::localCopyFailed() const
{
    std::lock_guard<std::mutex> lock(m_ctl);
    return m_current ? m_current->localCopyFailed() : m_lastLocalFailed;
}

videoMgr::PassStats videoMgr::lastPushStats() const
{
    std::lock_guard<std::mutex> lock(m_ctl);
    return m_current ? m_current->stats() : m_lastStats;
}

void videoMgr::setEvidenceContext(
    const QString &target, int recordForm, const QString &deviceInfo, const QStringList &secrets)
{
    std::lock_guard<std::mutex> lock(m_ctl);
    m_evidence = evidenceManifest();
    m_evidence.target = target;
    m_evidence.recordForm = recordForm;
    m_evidence.deviceInfo = deviceInfo;
    m_secrets = secrets;
}

void videoMgr::setEvidenceAccount(
    int64_t accountId, const QString &loginMethod, const QDateTime &beginPressedUtc)
{
    std::lock_guard<std::mutex> lock(m_ctl);
    m_evidence.accountId = accountId;
    m_evidence.loginMethod = loginMethod;
    m_evidence.beginPressedUtc = beginPressedUtc;
}

void videoMgr::addWizardCheck(const QJsonObject &check)
{
    std::lock_guard<std::mutex> lock(m_ctl);
    m_requestEvidence->manifest.wizardChecks.append(check);
}

void videoMgr::setWindowText(int event, const QString &text)
{
    std::lock_guard<std::mutex> lock(m_ctl);
    switch (event) {
    case WND_EVENT_TYPE_GET_INFO_IP:
        m_requestEvidence->manifest.windowPublicIp = text;
        break;
    case WND_EVENT_TYPE_GET_INFO_DNS:
        m_requestEvidence->manifest.windowDns = text;
        break;
    case WND_EVENT_TYPE_GET_INFO_PING:
        m_requestEvidence->manifest.windowPing = text;
        break;
    case WND_EVENT_TYPE_GET_INFO_TRACERT:
        m_requestEvidence->manifest.windowTracert = text;
        break;
    default:
        break;
    }
}

bool videoMgr::finishPush(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_ctl);
    if (!m_requestEvidence->manifest.stopPressedUtc.isValid())
        m_requestEvidence->manifest.stopPressedUtc = QDateTime::currentDateTimeUtc();
    m_requested = false;
    if (m_current)
        m_current->requestStop();
    else
        m_pushing = false;
    return m_ctlChanged.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return m_current == nullptr; });
}

evidenceManifest videoMgr::journalContext(const pushSettings &settings, evidenceManifest manifest) const
{
    manifest.videoName = QString::fromStdString(settings.videoName);
    manifest.frameWidth = m_frameWidth;
    manifest.frameHeight = m_frameHeight;
    manifest.qualityProfile = settings.quality;
    manifest.pushUrl = QString::fromStdString(settings.url);
    manifest.clientVersion = evidenceManifest::currentClientVersion();
    // A manifest finished from the journal asks for its time stamp too.
    manifest.timestampAuthority = settings::tsaUrl();
    return manifest;
}

QString videoMgr::writeManifest(recording &push, const pushSettings &settings, evidenceManifest manifest,
    const QStringList &secrets) const
{
    const recording::localCopyResult &local = push.localCopy();
    if (!local.made)
        return QString();
    const uploadState upload = push.upload();
    manifest.videoName = QString::fromStdString(settings.videoName);
    manifest.localCopyFile = QFileInfo(local.path).fileName();
    manifest.localCopyBytes = local.bytes;
    manifest.localCopySha256 = local.sha256;
    manifest.localCopyWriteFailed = local.failed;
    manifest.frameTimesMs = local.frameTimesMs;
    manifest.startUtc = push.startedUtc();
    manifest.durationMs = push.capturedMs();
    // The clock's own reading at the end of the capture (a clock set during
    // the recording shows here, not hidden by a sum).
    manifest.stopUtc
        = push.stoppedUtc().isValid() ? push.stoppedUtc() : manifest.startUtc.addMSecs(manifest.durationMs);
    manifest.utcOffsetSeconds = manifest.startUtc.toLocalTime().offsetFromUtc();
    manifest.packetsSent = upload.packetsWritten;
    manifest.frameWidth = m_frameWidth;
    manifest.frameHeight = m_frameHeight;
    manifest.qualityProfile = settings.quality;
    manifest.pushUrl = QString::fromStdString(settings.url);
    manifest.clientVersion = evidenceManifest::currentClientVersion();
    manifest.hasUpload = true;
    manifest.uploadHealth = static_cast<int>(upload.state);
    manifest.uploadBytes = upload.bytesWritten;
    manifest.uploadPacketsDropped = upload.packetsDropped;
    manifest.uploadError = QString::fromStdString(upload.error);
    manifest.uploadBreakMs = push.breakMs();
    manifest.uploadSeconds = push.acceptedSeconds();
    manifest.endReason = push.endReason();
    for (const recording::gapMs &gap : push.captureGaps())
        manifest.captureGapsMs.push_back({ gap.atMs, gap.lengthMs });
    manifest.timestampAuthority = settings::tsaUrl();

    const QString path = evidenceManifest::pathFor(local.path);
    QString error;
    if (manifest.writeFile(path, secrets, &error)) {
        // The manifest says all the journal did, and more.
        QFile::remove(recordingJournal::pathFor(local.path));
        writeLog("qxdbg evidence manifest %s: %lld frames, %lld bytes, sha256 %s", path.toUtf8().constData(),
            static_cast<long long>(manifest.frameTimesMs.size()), static_cast<long long>(local.bytes),
            local.sha256.toLatin1().constData());
        return path;
    }
    writeLog("qxdbg evidence manifest cannot be written (%s): %s", path.toUtf8().constData(),
        error.toUtf8().constData());
    return QString();
}
