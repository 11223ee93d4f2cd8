#include "ui/windows/netinfo/newNetInfoWnd.h"

#include "core/log.h"
#include "core/restart.h"
#include "core/userMgr.h"
#include "core/wndMgr.h"
#include "diag/msgThread.h"
#include "diag/urlCheck.h"
#include "net/netMgr.h"
#include "ui/widgets/cButton.h"
#include "ui/widgets/cImg.h"
#include "ui/windows/common/windowHelpers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QColor>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

namespace {

const int kHeaderDragHeight = 110;
const int kMargin = 20;
const int kStopX = 550;
const int kDurationX = 320;
const int kHeaderCentreY = 40;
const int kBoxTop = 105;
const int kEditorInset = 5;

const char *const kTransparentEditor = "background-color:rgba(0,0,0,0);border:0px;";

// The elapsed time read as a UTC time of day: hours wrap after 24.
QString clockText(qint64 elapsedSeconds)
{
    return QDateTime::fromSecsSinceEpoch(elapsedSeconds, Qt::UTC).toString(QStringLiteral("hh:mm:ss"));
}

QString durationText(qint64 elapsedSeconds)
{
    return QString::fromUtf8("录制时长：") + clockText(elapsedSeconds);
}

// Bright enough to read on the blue header.
const QColor kAlarmColour(0xff, 0x5c, 0x5c);

// Plain text in white, or in red for what went wrong; the label is as wide as
// its text.
void setLineText(QLabel *label, const QString &text, bool alarm)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, alarm ? kAlarmColour : QColor(Qt::white));
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(alarm);
    label->setFont(font);
    label->setText(text);
    label->setFixedSize(QFontMetrics(label->font()).horizontalAdvance(text) + 2, QFontMetrics(label->font()).height());
}

newNetInfoWnd::HealthSource &healthSource()
{
    static newNetInfoWnd::HealthSource source;
    return source;
}

// The Windows face of the client; Linux falls back to the CJK font it has.
QFont yaheiFont()
{
    QFont font(QString::fromUtf8("微软雅黑"));
    font.setFamilies({ QString::fromUtf8("微软雅黑"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("WenQuanYi Micro Hei") });
    font.setBold(false);
    font.setItalic(false);
    return font;
}

void setWhiteText(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
}

// Places `widget` at x with its vertical centre on `centreY`.
void moveCentred(QWidget *widget, int x, int centreY)
{
    widget->move(x, centreY - widget->height() / 2);
}

// True when the address begins with the scheme stripScheme knows; anything
// else is opened as http.
bool hasWebScheme(const QString &address)
{
    return address.startsWith(QLatin1String("http:/")) || address.startsWith(QLatin1String("https:/"));
}

CVarList commandRequest(const QString &cmdLine, WND_EVENT_TYPE answer)
{
    CVarList request;
    request.Add(1).Add(cmdLine.toUtf8().toStdString()).Add(static_cast<int>(answer));
    return request;
}

// The text of a worker answer: [0] event, [1] UTF-8 text.
QString answerText(const CVarList &args)
{
    return QString::fromStdString(args.GetStringValue(1));
}

} // namespace

newNetInfoWnd::newNetInfoWnd(QWidget *parent)
    : baseWnd(parent)
{
    setBackground("res/new_net_info/bg");
    const int w = contentSize().width();
    const int h = contentSize().height();
    setDragArea(0, 0, w, kHeaderDragHeight);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    QWidget *content = backgroundWidget();

    const QFont baseFont = yaheiFont();

    // Header: logo, recording time, stop button and its caption.
    m_logo = new cImg(content);
    m_logo->setImage(QStringLiteral("res/check/logo.png"));
    moveCentred(m_logo, kMargin, kHeaderCentreY);

    const QString durationSample = durationText(0);
    QFont durationFont = baseFont;
    durationFont.setPointSize(fitPointSize(durationFont, durationSample, 175));
    m_durationLabel = makeLabel(content, durationSample, durationFont, "durationLabel");
    setWhiteText(m_durationLabel);
    const int logoCentreY = m_logo->y() + m_logo->height() / 2;
    moveCentred(m_durationLabel, kDurationX, logoCentreY);

    m_stopBtn = new cButton(content);
    m_stopBtn->setObjectName(QStringLiteral("stopButton"));
    m_stopBtn->setImage(QStringLiteral("res/new_net_info/btn_stop"));
    const int durationCentreY = m_durationLabel->y() + m_durationLabel->height() / 2;
    moveCentred(m_stopBtn, kStopX, durationCentreY);
    connect(m_stopBtn, &cButton::clicked, this, &newNetInfoWnd::onClickBtnStop);

    m_stopCaption = makeLabel(content, QString::fromUtf8("停止录制"), durationFont, "stopCaption");
    setWhiteText(m_stopCaption);
    m_stopCaption->move(kStopX + m_stopBtn->width() + 5, m_durationLabel->y());

    // Information row under the split line.
    m_split = new cImg(content);
    m_split->setImage(QStringLiteral("res/new_net_info/img_split.png"));
    m_split->move(0, h - 50);
    const int column = (w - 30 - 20 - 20) / 3;
    QFont rowFont = baseFont;
    rowFont.setPointSize(
        fitPointSize(rowFont, QString::fromUtf8("MAC地址：") + "00:1A:2B:3C:4D:5E ", column));
    m_ipLabel = makeLabel(content, QString::fromUtf8("网络：127.0.0.1"), rowFont, "ipLabel");
    m_macLabel = makeLabel(content, QStringLiteral("MAC：xxxxxxxx"), rowFont, "macLabel");
    m_dnsLabel = makeLabel(content, QStringLiteral("MAC：xxxxxxxx"), rowFont, "dnsLabel");
    QLabel *row[] = { m_ipLabel, m_macLabel, m_dnsLabel };
    for (int i = 0; i < 3; ++i) {
        row[i]->setFixedWidth(column);
        row[i]->move(kMargin + i * column, h - 30);
    }

    // Address box and the two output boxes, each editor inset in its frame.
    QFont captionFont = baseFont;
    captionFont.setPointSize(10);
    const int captionHeight = QFontMetrics(captionFont).height();
    auto frame = [content](const char *image) {
        auto *box = new cImg(content);
        box->setImage(QString::fromLatin1(image) + ".png");
        return box;
    };
    auto editor = [content](cImg *box, const char *name) {
        auto *edit = new QTextEdit(content);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setStyleSheet(QString::fromLatin1(kTransparentEditor));
        edit->move(box->pos() + QPoint(kEditorInset, kEditorInset));
        edit->setFixedSize(box->size() - QSize(2 * kEditorInset, 2 * kEditorInset));
        return edit;
    };

    m_urlBox = frame("res/new_net_info/url_bg");
    m_urlBox->move(kMargin, kBoxTop);
    makeLabel(content, QString::fromUtf8("输入取证网域名："), captionFont, "urlCaption")
        ->move(kMargin, kBoxTop - captionHeight);
    m_urlEdit = editor(m_urlBox, "urlEdit");
    connect(m_urlEdit, &QTextEdit::textChanged, this, &newNetInfoWnd::onTextChangedText);

    const int outputTop = kBoxTop + m_urlBox->height() + 40;
    const int outputCaptionTop = kBoxTop + m_urlBox->height() + 20;
    m_pingBox = frame("res/new_net_info/ping_bg");
    m_pingBox->move(kMargin, outputTop);
    makeLabel(content, QString::fromUtf8("PING检测："), captionFont, "pingCaption")
        ->move(kMargin, outputCaptionTop);
    m_pingView = editor(m_pingBox, "pingView");
    m_pingView->setFocusPolicy(Qt::NoFocus);

    m_tracertBox = frame("res/new_net_info/tracert_bg");
    m_tracertBox->move(300, outputTop);
    makeLabel(content, QString::fromUtf8("Tracert检测："), captionFont, "tracertCaption")
        ->move(300, outputCaptionTop);
    m_tracertView = editor(m_tracertBox, "tracertView");
    m_tracertView->setFocusPolicy(Qt::NoFocus);

    // Right-hand button column.
    struct columnButton
    {
        cButton **button;
        const char *image;
        const char *name;
        void (newNetInfoWnd::*slot)();
    };
    const columnButton buttons[] = {
        { &m_jumpBtn, "res/new_net_info/btn_jump", "jumpButton", &newNetInfoWnd::onClickBtnJump },
        { &m_hostBtn, "res/new_net_info/btn_host", "hostButton", &newNetInfoWnd::onClickBtnHost },
        { &m_procBtn, "res/new_net_info/btn_proc", "procButton", &newNetInfoWnd::onClickBtnPorc },
        { &m_ipconfigBtn, "res/new_net_info/btn_ipconfig", "ipconfigButton",
            &newNetInfoWnd::onClickBtnIpconfig },
        { &m_capBtn, "res/new_net_info/btn_cap", "capButton", &newNetInfoWnd::onClickBtnCap },
    };
    int nextTop = kBoxTop;
    for (const columnButton &entry : buttons) {
        auto *button = new cButton(content);
        button->setObjectName(QString::fromLatin1(entry.name));
        button->setImage(QString::fromLatin1(entry.image));
        button->move(w - button->width() - kMargin, nextTop);
        nextTop = button->y() + button->height() + 20;
        connect(button, &cButton::clicked, this, entry.slot);
        *entry.button = button;
    }

    m_moreBtn = new cButton(content);
    m_moreBtn->setObjectName(QStringLiteral("moreButton"));
    m_moreBtn->setImage(QStringLiteral("res/net_info/btn_more"));
    m_moreBtn->move(w - m_moreBtn->width() - 10, h - 30);
    connect(m_moreBtn, &cButton::clicked, this, &newNetInfoWnd::onClickBtnMore);
    m_retractBtn = new cButton(content);
    m_retractBtn->setObjectName(QStringLiteral("retractButton"));
    m_retractBtn->setImage(QStringLiteral("res/net_info/btn_retract"));
    m_retractBtn->move(w - m_retractBtn->width() - 10, h - 30);
    m_retractBtn->hide();
    connect(m_retractBtn, &cButton::clicked, this, &newNetInfoWnd::onClickBtnRetract);

    // The health line under the recording time; its size fits the longest
    // form of the line in the small window's space.
    QFont healthFont = baseFont;
    healthFont.setPointSize(
        qMin(9, fitPointSize(healthFont, QString::fromUtf8("上传正常 · 99.9 Mbit/s　本地录像正常"), 230)));
    m_uploadLabel = makeLabel(content, QString(), healthFont, "uploadLabel");
    m_localLabel = makeLabel(content, QString(), healthFont, "localLabel");
    updateHealthLine();

    m_durationTimer = new QTimer(this);
    connect(m_durationTimer, &QTimer::timeout, this, &newNetInfoWnd::timeUpdate);
    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &newNetInfoWnd::onTimeRefresh);

    m_collapsed = true;
    applyLayoutMode();
    requestNetInfo();
}

QLabel *newNetInfoWnd::makeLabel(QWidget *parent, const QString &text, const QFont &font, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setText(text);
    label->adjustSize();
    return label;
}

int newNetInfoWnd::fitPointSize(QFont font, QString text, int maxWidth)
{
    for (int size = 1; size <= 20; ++size) {
        font.setPointSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) > maxWidth)
            return size - 1;
    }
    return 20;
}

void newNetInfoWnd::applyLayoutMode()
{
    setBackground(m_collapsed ? "res/new_net_info/bg_small" : "res/new_net_info/bg");
    const int w = contentSize().width();
    const int h = contentSize().height();
    setDragArea(0, 0, w, kHeaderDragHeight);
    m_moreBtn->setVisible(m_collapsed);
    m_retractBtn->setVisible(!m_collapsed);

    if (m_collapsed) {
        moveCentred(m_logo, kMargin, h / 2);
        const int logoCentreY = m_logo->y() + m_logo->height() / 2;
        moveCentred(m_durationLabel, kMargin + m_logo->width() + 20, logoCentreY);
        moveCentred(m_stopBtn, w - m_stopBtn->width() - 10, logoCentreY);
    } else {
        moveCentred(m_logo, kMargin, kHeaderCentreY);
        const int logoCentreY = m_logo->y() + m_logo->height() / 2;
        moveCentred(m_durationLabel, kDurationX, logoCentreY);
        moveCentred(m_stopBtn, kStopX, m_durationLabel->y() + m_durationLabel->height() / 2);
    }

    placeHealthLine();

    const int buttonTop = h - m_moreBtn->height() - 10;
    m_moreBtn->move(w - m_moreBtn->width() - m_stopBtn->width() - 10, buttonTop);
    m_retractBtn->move(w - m_retractBtn->width() - 10, buttonTop);
    m_moreBtn->raise();
    m_retractBtn->raise();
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

void newNetInfoWnd::onEvent(WND_EVENT_TYPE type, CVarList args)
{
    switch (type) {
    case WND_EVENT_TYPE_ENABLE_STOP:
        m_stopBtn->setEnabled(true);
        break;
    case WND_EVENT_TYPE_RECORD_STOP:
        m_durationTimer->stop();
        if (m_recording && m_breakSeconds >= 0) {
            notice(QString::fromUtf8("直播上传在 ") + clockText(m_breakSeconds)
                + QString::fromUtf8(" 中断，服务器上的证据只到此时"));
        }
        m_recording = false;
        break;
    case WND_EVENT_TYPE_RECORD_START: {
        const std::string name = args.GetStringValue(0);
        m_videoName = QString::fromLatin1(name.data(), static_cast<int>(name.size()));
        m_uploadHealth = 0;
        m_localFailed = false;
        m_breakSeconds = -1;
        m_lastBytes = -1;
        m_rateMbits = -1;
        m_rateFromPipeline = false;
        m_recording = true;
        startDurationTimer();
        updateHealthLine();
        break;
    }
    case WND_EVENT_TYPE_PUSH_HEALTH:
        // [1] upload state (0 healthy, 1 stalled, 2 broken), [2] local copy failed,
        // [3] bytes a second the server took (-1 unknown).
        if (m_recording && args.Count() > 3 && args.GetIntValue(3) >= 0) {
            m_rateMbits = args.GetIntValue(3) * 8 / 1e6;
            m_rateFromPipeline = true;
        }
        pushHealthChanged(args.GetIntValue(1), args.GetIntValue(2) != 0);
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
        m_pingView->setPlainText(text);
        m_pingView->moveCursor(QTextCursor::Start);
        break;
    }
    case WND_EVENT_TYPE_GET_INFO_TRACERT: {
        const QString text = answerText(args);
        trace("qxdbg WND_EVENT_TYPE_GET_INFO_TRACERT info=%s\n", text.toUtf8().constData());
        m_tracertView->setPlainText(text);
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
    default:
        break;
    }
}

void newNetInfoWnd::showSequence()
{
    userMgr *session = userMgr::instance();
    show();
    session->dialogParent = this;
    m_durationLabel->setText(durationText(0));

    // Setting the address fires onTextChangedText, which writes it back to the
    // session together with its host.
    m_urlEdit->setPlainText(session->targetUrl);
    m_pingView->setPlainText(session->pingText);
    m_tracertView->setPlainText(session->tracertText);

    if (session->recordForm == 0)
        onClickBtnJump();
    m_refreshTimer->start(kRefreshIntervalMs);
}

void newNetInfoWnd::startDurationTimer()
{
    m_recordStartSeconds = uiNowSeconds();
    m_durationTimer->start(kDurationIntervalMs);
}

void newNetInfoWnd::timeUpdate()
{
    const qint64 now = uiNowSeconds();
    m_durationLabel->setText(durationText(now - m_recordStartSeconds));
    updateHealthLine();
    if (now - m_lastPingSeconds >= kPingIntervalSeconds) {
        m_lastPingSeconds = now;
        if (userMgr::instance()->recordForm == 0)
            pingTarget();
    }
}

void newNetInfoWnd::onTimeRefresh()
{
    requestNetInfo();
}

void newNetInfoWnd::requestNetInfo()
{
    infoThread *worker = infoThread::instance();
    const WND_EVENT_TYPE answers[]
        = { WND_EVENT_TYPE_GET_INFO_IP, WND_EVENT_TYPE_GET_INFO_DNS, WND_EVENT_TYPE_GET_INFO_MAC };
    const int kinds[] = { 2, 3, 4 };
    for (int i = 0; i < 3; ++i) {
        CVarList request;
        request.Add(kinds[i]).Add(static_cast<int>(answers[i]));
        // While the last round still waits (a slow echo service, a stopped
        // worker) a new one would only pile up in front of the wizard's
        // requests; the waiting one answers soon enough.
        worker->postOnce(request, m_factsOwner);
    }
}

void newNetInfoWnd::pingTarget()
{
    m_lastPingSeconds = uiNowSeconds();
    // Until a jump has accepted an address there is nothing to ping; an empty
    // host would only show the command's refusal in the ping box.
    if (m_pingHost.isEmpty())
        return;
    // A ping of ours still waiting or running belongs to an older round: its
    // answer would overwrite the newer one. Only our own pings go: the
    // wizard's requests and the network facts on the same worker stay.
    infoThread::instance()->cancel(m_pingOwner);
    infoThread::instance()->post(
        commandRequest(QStringLiteral("ping ") + m_pingHost, WND_EVENT_TYPE_GET_INFO_PING), m_pingOwner);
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

    m_pingHost = host;
    pingTarget();
    tracertThread::instance()->post(
        commandRequest(QStringLiteral("tracert ") + host, WND_EVENT_TYPE_GET_INFO_TRACERT), m_tracertOwner);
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
    // Runs on the UI thread on purpose: the output window shows only what the
    // command printed once it has ended (or was cut off).
    const QString output = runCmd(QStringLiteral("ipconfig/all"), m_cmdTimeoutMs);
    CVarList args;
    args.Add(output.toUtf8().toStdString());
    wndMgr::instance()->sendEvent(WND_EVENT_TYPE_SHOW_CMD, args);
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

void newNetInfoWnd::onClickBtnStop()
{
    trace("qxdbg onClickBtnStop\n");
    wndMgr *hub = wndMgr::instance();
    hub->sendEvent(WND_EVENT_TYPE_RECORD_STOP);
    hide();
    hub->sendEvent(WND_EVENT_TYPE_SHOW_MAIN);
    userMgr::instance()->tracertText.clear();
    // What this recording still waits for is of no use to the next one, and
    // would hold up the next wizard's requests. The host goes too: until the
    // next recording's jump there is nothing to ping.
    infoThread::instance()->cancel(m_pingOwner);
    tracertThread::instance()->cancel(m_tracertOwner);
    m_pingHost.clear();
    m_refreshTimer->stop();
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

void newNetInfoWnd::setHealthSource(HealthSource source)
{
    healthSource() = std::move(source);
}

void newNetInfoWnd::pushHealthChanged(int upload, bool localFailed)
{
    // Only the pipeline of this recording reports here; what comes after the
    // stop (the last push closing) changes nothing the user is told.
    if (!m_recording)
        return;
    const bool newlyBroken = upload == 2 && m_uploadHealth != 2;
    const bool newlyFailed = localFailed && !m_localFailed;
    // A broken upload stays broken: the writer sends nothing more.
    if (m_uploadHealth != 2)
        m_uploadHealth = upload;
    m_localFailed = m_localFailed || localFailed;
    if (newlyBroken) {
        // The service has the recording up to the last packet that went out.
        qint64 kept = qMax<qint64>(0, uiNowSeconds() - m_recordStartSeconds);
        if (healthSource()) {
            const pushHealth health = healthSource()();
            if (health.msSinceLastWrite < 0)
                kept = 0;
            else
                kept = qMax<qint64>(0, kept - health.msSinceLastWrite / 1000);
        }
        m_breakSeconds = kept;
        userMgr::instance()->uploadBreaks.insert(m_videoName, kept);
        writeLog("qxdbg live upload of %s broke after %lld s of the recording", m_videoName.toLatin1().constData(),
            static_cast<long long>(kept));
    }
    updateHealthLine();
    if (newlyBroken)
        notice(QString::fromUtf8("直播上传中断，本地录像继续保存"));
    if (newlyFailed)
        notice(QString::fromUtf8("本地录像保存失败，直播上传继续"));
}

QString newNetInfoWnd::healthText() const
{
    return m_uploadLabel->text() + QString::fromUtf8("　") + m_localLabel->text();
}

void newNetInfoWnd::updateHealthLine()
{
    if (healthSource() && m_recording && !m_rateFromPipeline) {
        const qint64 bytes = healthSource()().bytesWritten;
        // The timer ticks once a second: the bytes of the last tick are the rate.
        if (m_lastBytes >= 0 && bytes >= m_lastBytes)
            m_rateMbits = (bytes - m_lastBytes) * 8 / 1e6;
        m_lastBytes = bytes;
    }
    QString upload;
    if (m_uploadHealth == 2) {
        upload = QString::fromUtf8("上传中断");
    } else if (m_uploadHealth == 1) {
        upload = QString::fromUtf8("上传停滞");
    } else {
        upload = QString::fromUtf8("上传正常");
        if (m_rateMbits >= 0)
            upload += QString::fromUtf8(" · ") + QString::number(m_rateMbits, 'f', 1) + QStringLiteral(" Mbit/s");
    }
    setLineText(m_uploadLabel, upload, m_uploadHealth == 2);
    setLineText(m_localLabel, m_localFailed ? QString::fromUtf8("本地录像失败") : QString::fromUtf8("本地录像正常"),
        m_localFailed);
    placeHealthLine();
}

void newNetInfoWnd::placeHealthLine()
{
    // Under the recording time, starting where it starts.
    const int top = m_durationLabel->y() + m_durationLabel->height();
    m_uploadLabel->move(m_durationLabel->x(), top);
    m_localLabel->move(m_uploadLabel->x() + m_uploadLabel->width() + QFontMetrics(m_localLabel->font()).height(), top);
    m_uploadLabel->raise();
    m_localLabel->raise();
}

void newNetInfoWnd::notice(const QString &text)
{
    // Not modal: the recording and its window go on while the notice shows.
    auto *box = new QMessageBox(QMessageBox::Information, QString::fromUtf8("信息"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("healthNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlags(box->windowFlags() | Qt::WindowStaysOnTopHint);
    box->show();
}
