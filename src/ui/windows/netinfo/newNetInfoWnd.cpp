#include "ui/windows/netinfo/newNetInfoWnd.h"

#include "core/log.h"
#include "core/probeFailure.h"
#include "core/restart.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "diag/cmdProbe.h"
#include "diag/urlCheck.h"
#include "evidence/evidenceRoom.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cLabel.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/netinfo/netInfoText.h"
#include "ui/windows/netinfo/uploadHealthLine.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

namespace {

newNetInfoWnd::HealthSource &healthSource()
{
    static newNetInfoWnd::HealthSource source;
    return source;
}

// True when the address begins with the scheme stripScheme knows; anything
// else is opened as http.
bool hasWebScheme(const QString &address)
{
    return address.startsWith(QLatin1String("http:/")) || address.startsWith(QLatin1String("https:/"));
}

// The text of a worker answer: [0] event, [1] UTF-8 text.
QString answerText(const CVarList &args)
{
    return QString::fromStdString(args.GetStringValue(1));
}

QString latin1Name(const std::string &name)
{
    return QString::fromLatin1(name.data(), static_cast<int>(name.size()));
}

QString breakNotice(qint64 keptMs)
{
    if (keptMs < 0)
        return QString::fromUtf8("直播上传中断，服务器上的证据不完整");
    return QString::fromUtf8("直播上传在 ") + netInfoText::clock(keptMs / 1000)
        + QString::fromUtf8(" 中断，服务器上的证据只到此时");
}

} // namespace

void newNetInfoWnd::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    switch (type) {
    case WND_EVENT_TYPE_ENABLE_STOP:
        m_stopBtn->setEnabled(true);
        break;
    case WND_EVENT_TYPE_RECORD_STOP:
        m_poller->durationTimer()->stop();
        if (m_recording) {
            m_endedVideoName = m_videoName;
            m_endedManifest.clear();
            const evidenceRoom::uploadOutcome upload = evidenceRoom::instance()->uploadOf(m_videoName);
            // A push that never reached the server was told as it failed.
            m_endedBreakTold = upload.broken || upload.neverConnected;
            if (upload.broken && !upload.neverConnected)
                noticeOverMainWindow(breakNotice(upload.keptMs));
        }
        m_recording = false;
        break;
    case WND_EVENT_TYPE_RECORD_START:
        beginRecording(latin1Name(args.GetStringValue(0)));
        break;
    case WND_EVENT_TYPE_PUSH_HEALTH:
        pushHealthChanged(args);
        break;
    case WND_EVENT_TYPE_PUSH_ENDED:
        pushEnded(args);
        break;
    case WND_EVENT_TYPE_TIMESTAMP:
        // [0] manifest path, [1] stamped, [2] the time or the reason (logged).
        if (!m_endedManifest.isEmpty() && QString::fromStdString(args.GetStringValue(0)) == m_endedManifest
            && args.GetIntValue(1) == 0)
            noticeOverMainWindow(QString::fromUtf8("可信时间戳暂未取得（时间戳服务不可用），证据清单已保存，"
                                                   "下次启动客户端时将自动重试"));
        break;
    case WND_EVENT_TYPE_CAPTURE_INTERRUPTED:
        captureFailed(QString::fromUtf8("屏幕捕捉中断，请重登录"));
        break;
    case WND_EVENT_TYPE_ENCODE_FAILED:
        captureFailed(QString::fromUtf8("推流编码失败，屏幕捕捉中断，请重登录"));
        break;
    case WND_EVENT_TYPE_SHOW_NET_INFO:
        showSequence();
        break;
    case WND_EVENT_TYPE_GET_INFO_PING: {
        const QString text = answerText(args);
        trace("qxdbg WND_EVENT_TYPE_GET_INFO_PING info=%s\n", text.toUtf8().constData());
        m_pingView->setPlainText(probeFailure::withExplanation(text));
        m_pingView->moveCursor(QTextCursor::Start);
        break;
    }
    case WND_EVENT_TYPE_GET_INFO_TRACERT: {
        const QString text = answerText(args);
        trace("qxdbg WND_EVENT_TYPE_GET_INFO_TRACERT info=%s\n", text.toUtf8().constData());
        m_tracertView->setPlainText(probeFailure::withExplanation(text));
        break;
    }
    case WND_EVENT_TYPE_GET_INFO_IP:
        m_ipLabel->setText(QString::fromUtf8("本机IP地址：") + answerText(args).trimmed());
        break;
    case WND_EVENT_TYPE_GET_INFO_DNS:
        m_dnsLabel->setText(QString::fromUtf8("DNS地址：") + answerText(args).trimmed());
        break;
    case WND_EVENT_TYPE_GET_INFO_MAC:
        m_macLabel->setText(QString::fromUtf8("MAC地址：") + answerText(args).trimmed());
        break;
    case WND_EVENT_TYPE_GET_INFO_IPCONFIG: {
        CVarList output;
        output.Add(args.GetStringValue(1));
        wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CMD, output);
        break;
    }
    default:
        break;
    }
}

void newNetInfoWnd::beginRecording(const QString &videoName)
{
    m_videoName = videoName;
    // Nothing has reached the server yet: the first report says more.
    m_uploadHealth = 3;
    m_localFailed = false;
    m_lastBytes = -1;
    m_rateMbits = -1;
    m_rateReported = false;
    m_recording = true;
    m_failing = false;
    m_placed = false;

    // Nothing of the last recording may appear in this one's video: the
    // target, the outputs and the facts are those this recording gets.
    userMgr *session = userMgr::instance();
    session->pingText.clear();
    session->tracertText.clear();
    {
        const QSignalBlocker quiet(m_urlEdit);
        m_urlEdit->clear();
    }
    m_pingView->clear();
    m_tracertView->clear();
    m_ipLabel->setText(QString::fromUtf8("本机IP地址："));
    m_dnsLabel->setText(QString::fromUtf8("DNS地址："));
    m_macLabel->setText(QString::fromUtf8("MAC地址："));
    m_durationLabel->setText(netInfoText::duration(0));
    // The form the user chose last stays; the place is the corner again.
    m_poller->startClock();
    updateHealthLine();
}

void newNetInfoWnd::showSequence()
{
    userMgr *session = userMgr::instance();
    if (!m_placed)
        placeAtCorner();
    show();
    session->dialogParent = this;
    m_durationLabel->setText(netInfoText::duration(0));

    const bool website = session->recordForm == 0;
    if (website) {
        // Setting the address fires onTextChangedText, which writes it back
        // to the session together with its host.
        m_urlEdit->setPlainText(session->targetUrl);
    } else {
        // The other form has no target: the box starts empty, and the
        // session's address (the capture page's) stays as it is.
        const QSignalBlocker quiet(m_urlEdit);
        m_urlEdit->clear();
    }
    // What the wizard ran for this recording.
    m_pingView->setPlainText(probeFailure::withExplanation(session->pingText));
    m_tracertView->setPlainText(probeFailure::withExplanation(session->tracertText));

    if (website)
        onClickBtnJump();
    m_poller->startRefresh();
}

void newNetInfoWnd::setHealthSource(HealthSource source)
{
    healthSource() = std::move(source);
}

qint64 newNetInfoWnd::uploadBreakSeconds() const
{
    if (m_videoName.isEmpty())
        return -1;
    const evidenceRoom::uploadOutcome upload = evidenceRoom::instance()->uploadOf(m_videoName);
    if (!upload.broken)
        return -1;
    return upload.keptMs < 0 ? 0 : upload.keptMs / 1000;
}

void newNetInfoWnd::pushHealthChanged(const CVarList &args)
{
    // [1] upload state (0 healthy, 1 stalled, 2 broken, 3 connecting), [2] local copy
    // failed, [3] bytes the server took in the last second (-1 unknown).
    // Only the pipeline of this recording reports here; what comes after the
    // stop (the last push closing) is told by its final report.
    if (!m_recording)
        return;
    const int upload = args.GetIntValue(1);
    const bool localFailed = args.GetIntValue(2) != 0;
    if (args.Count() > 3 && args.GetIntValue(3) >= 0) {
        m_rateMbits = args.GetIntValue(3) * 8 / 1e6;
        m_rateReported = true;
    }
    const bool newlyBroken = upload == 2 && m_uploadHealth != 2;
    const bool newlyFailed = localFailed && !m_localFailed;
    // A broken upload stays broken: the writer sends nothing more.
    if (m_uploadHealth != 2)
        m_uploadHealth = upload;
    m_localFailed = m_localFailed || localFailed;
    updateHealthLine();
    if (newlyBroken)
        notice(QString::fromUtf8("直播上传中断，本地录像继续保存"));
    if (newlyFailed)
        notice(QString::fromUtf8("本地录像保存失败，直播上传继续"));
}

void newNetInfoWnd::pushEnded(const CVarList &args)
{
    // The recording has closed. What did not reach the server by the end of
    // its drain is a break too; the user is told of it once.
    const QString video = latin1Name(args.GetStringValue(1));
    if (video.isEmpty() || video != m_endedVideoName)
        return;
    if (args.Count() > 6 && args.GetIntValue(5) == 1)
        m_endedManifest = QString::fromStdString(args.GetStringValue(6));
    if (args.GetIntValue(2) == 2 && !m_endedBreakTold
        && !evidenceRoom::instance()->uploadOf(video).neverConnected) {
        m_endedBreakTold = true;
        noticeOverMainWindow(breakNotice(evidenceRoom::instance()->uploadOf(video).keptMs));
    }
    if (args.Count() > 5 && args.GetIntValue(5) == 0 && args.GetIntValue(4) == 0) {
        noticeOverMainWindow(QString::fromUtf8("证据清单未能写入本地录像旁，请检查磁盘空间和文件夹权限"));
    }
}

QString newNetInfoWnd::healthText() const
{
    return m_healthLine->text();
}

void newNetInfoWnd::updateHealthLine()
{
    if (!m_rateReported && healthSource() && m_recording) {
        const qint64 bytes = healthSource()().bytesWritten;
        // The timer ticks once a second: the bytes of the last tick are the rate.
        if (m_lastBytes >= 0 && bytes >= m_lastBytes)
            m_rateMbits = (bytes - m_lastBytes) * 8 / 1e6;
        m_lastBytes = bytes;
    }
    m_healthLine->display(m_uploadHealth, m_rateMbits, m_localFailed);
    placeHealthLine();
}

void newNetInfoWnd::notice(const QString &text)
{
    // Not modal: the recording and its window go on while the notice shows.
    auto *box = makeMessageBox(this, QString::fromUtf8("信息"), text);
    box->setObjectName(QStringLiteral("healthNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlags(box->windowFlags() | Qt::WindowStaysOnTopHint);
    box->show();
}

void newNetInfoWnd::noticeOverMainWindow(const QString &text)
{
    // Told once the windows that come back with the stop are up, over them:
    // the box belongs to the window the user is left with.
    QTimer::singleShot(0, this, [text] {
        QWidget *parent = userMgr::instance()->dialogParent;
        auto *box = makeMessageBox(parent, QString::fromUtf8("信息"), text);
        box->setObjectName(QStringLiteral("stopNotice"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
        box->raise();
        box->activateWindow();
    });
}

void newNetInfoWnd::timeUpdate()
{
    m_durationLabel->setText(netInfoText::duration(m_poller->elapsedSeconds()));
    updateHealthLine();
    m_poller->pingIfDue(userMgr::instance()->recordForm == 0);
}

void newNetInfoWnd::onTimeRefresh()
{
    m_poller->requestFacts();
}

void newNetInfoWnd::onTextChangedText()
{
    trace("qxdbg onTextChangedText\n");
    userMgr *session = userMgr::instance();
    session->targetUrl = m_urlEdit->toPlainText();
    session->targetHost = QString::fromLatin1(getHost(session->targetUrl.toLatin1().toStdString()).c_str());
}

void newNetInfoWnd::onClickBtnJump()
{
    trace("qxdbg onClickBtnJump\n");
    const QString address = m_urlEdit->toPlainText();
    if (address.isEmpty()) {
        showInfo(this, QString::fromUtf8("请输入待取证的目标网址"));
        return;
    }
    const std::string bytes = address.toLatin1().toStdString();
    if (!isValidUrl(bytes)) {
        showInfo(this, QString::fromUtf8("网址错误，请检查网址是否正确"));
        return;
    }
    const QString host = QString::fromLatin1(getHost(bytes).c_str());
    const QString openTarget = hasWebScheme(address) ? address : QStringLiteral("http://") + address;
    if (!QDesktopServices::openUrl(QUrl(openTarget))) {
        showInfo(this, QString::fromUtf8("网页打开失败"));
        return;
    }

    const QString reading = QString::fromUtf8("正在读取中...");
    m_pingView->setPlainText(reading);
    m_tracertView->setPlainText(reading);
    m_poller->setTarget(host);
    userMgr::instance()->targetUrl = address;
}

void newNetInfoWnd::onClickBtnHost()
{
    trace("qxdbg onClickBtnHost\n");
    // One viewer at a time: while the last one is open a click does nothing.
    if (m_hostsProcess && m_hostsProcess->state() != QProcess::NotRunning)
        return;
    delete m_hostsProcess;
    m_hostsProcess = startHostsViewer(this);
    if (!m_hostsProcess)
        writeLog("qxdbg onClickBtnHost: no viewer for the hosts file could be started");
}

void newNetInfoWnd::onClickBtnPorc()
{
    trace("qxdbg onClickBtnPorc\n");
    if (!startTaskManager())
        writeLog("qxdbg onClickBtnPorc: no task manager could be started");
}

void newNetInfoWnd::onClickBtnIpconfig()
{
    trace("qxdbg onClickBtnIpconfig\n");
    // On the worker, like the wizard's page: the window stays live while the
    // command runs, and the output window shows what it printed once it has
    // ended (or was cut off).
    CVarList waiting;
    waiting.Add(QString::fromUtf8("读取中，请稍后...").toUtf8().toStdString());
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CMD, waiting);
    m_poller->runIpconfig(m_cmdTimeoutMs);
}

void newNetInfoWnd::onClickBtnCap()
{
    trace("qxdbg onClickBtnCap\n");
    const QString target = userMgr::instance()->targetUrl;
    if (target.isEmpty()) {
        showInfo(this, QString::fromUtf8("请输入域名"));
        return;
    }
    netMgr::instance()->sendWebQz(target);
}

void newNetInfoWnd::onClickBtnMore()
{
    trace("qxdbg onClickBtnMore\n");
    m_collapsed = false;
    applyLayoutMode();
}

void newNetInfoWnd::onClickBtnRetract()
{
    trace("qxdbg onClickBtnRetract\n");
    m_collapsed = true;
    applyLayoutMode();
}

void newNetInfoWnd::onClickBtnStop()
{
    trace("qxdbg onClickBtnStop\n");
    wndMgr *hub = wndMgr::instance();
    hub->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    hide();
    hub->sendEvent(WND_EVENT_TYPE_SHOW_MAIN);
    userMgr::instance()->tracertText.clear();
    m_poller->stop();
    closeWhatTheRecordingOpened();
}

void newNetInfoWnd::closeWhatTheRecordingOpened()
{
    if (m_hostsProcess && m_hostsProcess->state() != QProcess::NotRunning) {
        m_hostsProcess->kill();
        m_hostsProcess->waitForFinished(2000);
    }
    closeTaskManager();
}

void newNetInfoWnd::captureFailed(const QString &message)
{
    if (m_failing)
        return;
    m_failing = true;
    onClickBtnStop();
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_HIDE_CHECK);
    showInfo(this, message);
    // Nothing is repaired in place: a fresh copy of the program starts at the
    // login window.
    requestRestart();
}
