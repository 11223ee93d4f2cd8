#include "diag/msgThread.h"

#include "core/log.h"
#include "core/utils.h"
#include "diag/cmdProbe.h"
#include "platform/cancelToken.h"

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <chrono>

namespace {

// An idle worker wakes on post, cancel and cexit; the timed wait is only a
// backstop for the exit flag.
constexpr std::chrono::milliseconds kIdleWait { 100 };

} // namespace

CVarList workerRequest::command(const QString &cmdLine, int answerEvent, int timeoutMs)
{
    CVarList request;
    request.Add(static_cast<int>(runCommand)).Add(cmdLine.toUtf8().toStdString()).Add(answerEvent);
    if (timeoutMs > 0)
        request.Add(timeoutMs);
    return request;
}

CVarList workerRequest::fact(kind what, int answerEvent)
{
    CVarList request;
    request.Add(static_cast<int>(what)).Add(answerEvent);
    return request;
}

msgThread::msgThread()
{
    // Answers cross to the UI thread by queued connections.
    registerCVarListMetaType();
}

CVarList msgThread::cancelMarker()
{
    CVarList marker;
    marker.Add(std::string()).Add(0);
    return marker;
}

bool msgThread::isCancelMarker(const CVarList &list)
{
    // Read the kind directly: the getter would log for every ordinary request.
    return list.Count() > 1 && list.items[1].type == VAR_TYPE_INT && list.items[1].intValue == 0;
}

int msgThread::newOwner()
{
    static std::atomic<int> lastOwner { 0 };
    return ++lastOwner;
}

void msgThread::post(CVarList request, int owner)
{
    std::lock_guard<std::mutex> lock(queueLock);
    queue.append({ request, owner });
    queueChanged.notify_all();
}

bool msgThread::postOnce(CVarList request, int owner)
{
    const std::string text = request.ToString();
    std::lock_guard<std::mutex> lock(queueLock);
    for (const queuedRequest &waiting : queue) {
        if (waiting.owner == owner && waiting.request.ToString() == text)
            return false;
    }
    queue.append({ request, owner });
    queueChanged.notify_all();
    return true;
}

void msgThread::cancel(int owner)
{
    std::shared_ptr<platform::cancelToken> token;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        for (int i = queue.size() - 1; i >= 0; --i) {
            if (queue[i].owner == owner && !isCancelMarker(queue[i].request))
                queue.removeAt(i);
        }
        if (running && runningOwner == owner) {
            runningCancelled = true;
            token = runningToken;
        }
        queueChanged.notify_all();
    }
    // Outside the lock: ending the program is the runner's business.
    if (token)
        token->cancel();
}

void msgThread::cancel()
{
    std::shared_ptr<platform::cancelToken> token;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        queue.clear();
        queue.append({ cancelMarker(), 0 });
        if (running)
            token = runningToken;
        queueChanged.notify_all();
    }
    if (token)
        token->cancel();
}

void msgThread::start()
{
    exitFlag = false;
    QThread::start(QThread::InheritPriority);
}

void msgThread::cexit()
{
    {
        std::lock_guard<std::mutex> lock(queueLock);
        exitFlag = true;
        queueChanged.notify_all();
    }
    // run() has no event loop of its own to quit; QThread::quit would only
    // cut short the nested loop of a public-IP request that is still
    // waiting, and that request must finish and answer like any other.
    wait();
    trace("qxdbg msgThread::cexit ok\n");
}

CVarList msgThread::serve(const CVarList &request, const std::shared_ptr<platform::cancelToken> &cancel)
{
    int event = 0;
    QString result;
    switch (request.GetIntValue(0)) {
    case workerRequest::runCommand: {
        const std::string cmdLine = request.GetStringValue(1);
        event = request.GetIntValue(2);
        const int timeoutMs = request.Count() > 3 ? request.GetIntValue(3) : 0;
        result = runCmd(QString::fromStdString(cmdLine), timeoutMs > 0 ? timeoutMs : kCmdTimeoutMs, cancel);
        break;
    }
    case workerRequest::publicIp:
        event = request.GetIntValue(1);
        // Bounded in time and size by getPublicIp itself, so a stalled echo
        // service never holds the worker (and the cexit after a push) long.
        result = getPublicIp();
        break;
    case workerRequest::dnsAddress:
        event = request.GetIntValue(1);
        result = getDnsAddress();
        break;
    case workerRequest::macAddress:
        event = request.GetIntValue(1);
        result = getMacAddress();
        break;
    default:
        break;
    }
    CVarList answer;
    answer.Add(event).Add(result.toStdString());
    return answer;
}

void msgThread::run()
{
    while (!exitFlag) {
        CVarList request;
        const auto token = std::make_shared<platform::cancelToken>();
        {
            std::unique_lock<std::mutex> lock(queueLock);
            if (queue.isEmpty()) {
                if (!exitFlag)
                    queueChanged.wait_for(lock, kIdleWait);
                continue;
            }
            const queuedRequest next = queue.takeFirst();
            if (isCancelMarker(next.request))
                continue;
            request = next.request;
            running = true;
            runningOwner = next.owner;
            runningCancelled = false;
            runningToken = token;
        }

        const CVarList answer = serve(request, token);
        // The worker has no event loop of its own: objects the network code
        // released with deleteLater would otherwise pile up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // A marker at the head arrived while this request ran (cancel of
        // everything), or its owner cancelled it: its answer goes nowhere.
        bool dropped = false;
        {
            std::lock_guard<std::mutex> lock(queueLock);
            if (!queue.isEmpty() && isCancelMarker(queue.first().request)) {
                queue.removeFirst();
                dropped = true;
            }
            dropped = dropped || runningCancelled;
            running = false;
            runningCancelled = false;
            runningToken.reset();
        }
        if (!dropped)
            emit sendMsgToMain(answer);
    }
    trace("qxdbg msgThread exit\n");
}

infoThread *infoThread::instance()
{
    static infoThread *const theInstance = new infoThread;
    return theInstance;
}

tracertThread *tracertThread::instance()
{
    static tracertThread *const theInstance = new tracertThread;
    return theInstance;
}
