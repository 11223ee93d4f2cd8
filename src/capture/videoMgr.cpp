#include "capture/videoMgr.h"

#include "core/log.h"
#include "core/settings.h"
#include "core/wndEvent.h"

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
    // Duplication first, then the monitor capture, unless the environment
    // names one source (or the null source, which stands where duplication
    // stands). A notice of the source (too many duplication clients) goes
    // through the platform's notice sink to the windows.
    const std::vector<platform::sourceKind> order = platform::platformScreenSourceOrder();
    const platform::sourceKind first = order.empty() ? platform::sourceKind::fallback : order.front();
    const bool fallbackAllowed
        = std::find(order.begin(), order.end(), platform::sourceKind::fallback) != order.end();
    m_DuplMgr = DUPLICATIONMANAGER(
        first != platform::sourceKind::fallback && m_sources ? m_sources(first) : nullptr);
    if (m_DuplMgr.OpenOutput(0) != 0) {
        printf("qxdbg init error only suppot win8 or up\n");
        fflush(stdout);
        m_useGdi = 1;
    }
    m_GdiCapture.width = m_DuplMgr.GetWidth();
    m_GdiCapture.height = m_DuplMgr.GetHeight();
    if (m_useGdi) {
        m_GdiCapture.width = m_GdiCapture.height = 0;
        if (fallbackAllowed && m_sources)
            m_GdiCapture.source = m_sources(platform::sourceKind::fallback);
        initGdiCapture(m_GdiCapture, 1);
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

void videoMgr::run()
{
    recording::captureSource source;
    source.duplication = &m_DuplMgr;
    source.gdi = &m_GdiCapture;
    source.useGdi = m_useGdi != 0;
    source.width = m_GdiCapture.width;
    source.height = m_GdiCapture.height;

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
            {
                std::lock_guard<std::mutex> statsLock(m_stats.lock);
                m_stats.stats = pushStats();
            }
            // Taken on and made current in one step: a stop() from now on
            // reaches this push, whatever stage it is in.
            push.reset(new recording(
                settings, source, [this](const CVarList &msg) { emit sendMsgToMain(msg); }, &m_stats));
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
        writeManifest(*push, settings, manifest, secrets);
        {
            std::lock_guard<std::mutex> lock(m_ctl);
            m_lastUpload = push->upload();
            m_lastLocalFailed = push->localCopyFailed();
            m_current = nullptr;
            m_ctlChanged.notify_all();
        }
        push.reset();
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
    std::lock_guard<std::mutex> lock(m_stats.lock);
    return m_stats.stats;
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
    m_requested = false;
    if (m_current)
        m_current->requestStop();
    else
        m_pushing = false;
    return m_ctlChanged.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return m_current == nullptr; });
}

void videoMgr::writeManifest(recording &push, const pushSettings &settings, evidenceManifest manifest,
    const QStringList &secrets) const
{
    const recording::localCopyResult &local = push.localCopy();
    if (!local.made)
        return;
    const uploadState upload = push.upload();
    manifest.videoName = QString::fromStdString(settings.videoName);
    manifest.localCopyFile = QFileInfo(local.path).fileName();
    manifest.localCopyBytes = local.bytes;
    manifest.localCopySha256 = local.sha256;
    manifest.localCopyWriteFailed = local.failed;
    manifest.frameTimesMs = local.frameTimesMs;
    manifest.startUtc = push.startedUtc();
    manifest.durationMs = push.capturedMs();
    manifest.stopUtc = manifest.startUtc.addMSecs(manifest.durationMs);
    manifest.utcOffsetSeconds = manifest.startUtc.toLocalTime().offsetFromUtc();
    manifest.packetsSent = upload.packetsWritten;
    manifest.frameWidth = m_GdiCapture.width;
    manifest.frameHeight = m_GdiCapture.height;
    manifest.qualityProfile = settings.quality;
    manifest.pushUrl = QString::fromStdString(settings.url);
    manifest.clientVersion = evidenceManifest::currentClientVersion();
    manifest.hasUpload = true;
    manifest.uploadHealth = static_cast<int>(upload.state);
    manifest.uploadBytes = upload.bytesWritten;
    manifest.uploadPacketsDropped = upload.packetsDropped;
    manifest.uploadError = QString::fromStdString(upload.error);
    manifest.endReason = push.endReason();

    const QString path = evidenceManifest::pathFor(local.path);
    QString error;
    if (manifest.writeFile(path, secrets, &error))
        writeLog("qxdbg evidence manifest %s: %lld frames, %lld bytes, sha256 %s", path.toUtf8().constData(),
            static_cast<long long>(manifest.frameTimesMs.size()), static_cast<long long>(local.bytes),
            local.sha256.toLatin1().constData());
    else
        writeLog("qxdbg evidence manifest cannot be written (%s): %s", path.toUtf8().constData(),
            error.toUtf8().constData());
}
