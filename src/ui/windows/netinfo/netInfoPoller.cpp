#include "ui/windows/netinfo/netInfoPoller.h"

#include "core/wndEvent.h"
#include "ui/windows/common/windowHelpers.h"

#include <QTimer>

netInfoPoller::netInfoPoller(QObject *parent)
    : QObject(parent)
{
    m_durationTimer = new QTimer(this);
    connect(m_durationTimer, &QTimer::timeout, this, &netInfoPoller::ticked);
    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &netInfoPoller::requestFacts);
}

void netInfoPoller::startClock()
{
    m_startSeconds = uiNowSeconds();
    m_lastPingSeconds = m_startSeconds;
    m_durationTimer->start(kDurationIntervalMs);
}

void netInfoPoller::startRefresh()
{
    requestFacts();
    m_refreshTimer->start(kRefreshIntervalMs);
}

void netInfoPoller::stop()
{
    m_durationTimer->stop();
    m_refreshTimer->stop();
    // What this recording still waits for is of no use to the next one, and
    // would hold up the next wizard's requests. Until the next recording's
    // jump there is nothing to ping.
    infoThread::instance()->cancel(m_pingOwner);
    infoThread::instance()->cancel(m_ipconfigOwner);
    tracertThread::instance()->cancel(m_tracertOwner);
    m_pingHost.clear();
}

qint64 netInfoPoller::elapsedSeconds() const
{
    return uiNowSeconds() - m_startSeconds;
}

void netInfoPoller::pingIfDue(bool website)
{
    const qint64 now = uiNowSeconds();
    if (now - m_lastPingSeconds < kPingIntervalSeconds)
        return;
    m_lastPingSeconds = now;
    if (website)
        pingTarget();
}

void netInfoPoller::setTarget(const QString &host)
{
    m_pingHost = host;
    pingTarget();
    tracertThread::instance()->cancel(m_tracertOwner);
    tracertThread::instance()->post(
        workerRequest::command(QStringLiteral("tracert ") + host, WND_EVENT_TYPE_GET_INFO_TRACERT),
        m_tracertOwner);
}

void netInfoPoller::requestFacts()
{
    const struct
    {
        workerRequest::kind what;
        WND_EVENT_TYPE answer;
    } facts[] = {
        { workerRequest::publicIp, WND_EVENT_TYPE_GET_INFO_IP },
        { workerRequest::dnsAddress, WND_EVENT_TYPE_GET_INFO_DNS },
        { workerRequest::macAddress, WND_EVENT_TYPE_GET_INFO_MAC },
    };
    for (const auto &fact : facts) {
        // While the last round still waits (a slow echo service, a stopped
        // worker) a new one would only pile up in front of the wizard's
        // requests; the waiting one answers soon enough.
        infoThread::instance()->postOnce(workerRequest::fact(fact.what, fact.answer), m_factsOwner);
    }
}

void netInfoPoller::runIpconfig(int timeoutMs)
{
    infoThread::instance()->postOnce(
        workerRequest::command(QStringLiteral("ipconfig/all"), WND_EVENT_TYPE_GET_INFO_IPCONFIG, timeoutMs),
        m_ipconfigOwner);
}

void netInfoPoller::pingTarget()
{
    m_lastPingSeconds = uiNowSeconds();
    // Until a jump has accepted an address there is nothing to ping; an empty
    // host would only show the command's refusal in the ping box.
    if (m_pingHost.isEmpty())
        return;
    // A ping of ours still waiting or running belongs to an older round: its
    // answer would overwrite the newer one.
    infoThread::instance()->cancel(m_pingOwner);
    infoThread::instance()->post(
        workerRequest::command(QStringLiteral("ping ") + m_pingHost, WND_EVENT_TYPE_GET_INFO_PING),
        m_pingOwner);
}
