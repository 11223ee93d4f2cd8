#pragma once

#include "core/CVarList.h"

#include <QList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QString;

// The requests a diagnostics worker serves, and how to build each. The
// answer comes back as the window event given here (see msgThread).
namespace workerRequest {

enum kind : int
{
    runCommand = 1, // [1] command line (UTF-8 bytes), [2] answer event, [3] optional limit in ms
    publicIp = 2, // [1] answer event
    dnsAddress = 3, // [1] answer event
    macAddress = 4, // [1] answer event
};

// A console command line (ping, tracert, ipconfig/all, ...), run by runCmd
// within `timeoutMs` (the runner's own limit when 0 or less).
CVarList command(const QString &cmdLine, int answerEvent, int timeoutMs = 0);
// One of the network facts: publicIp, dnsAddress or macAddress.
CVarList fact(kind what, int answerEvent);

} // namespace workerRequest

namespace platform {
class cancelToken;
}

// A diagnostics worker: a thread that serves request lists one at a time, in
// the order they were posted, and sends each answer back as sendMsgToMain.
// wndMgr connects sendMsgToMain to onRecvTheardMsg, which rebroadcasts the
// answer as a window event on the UI thread.
//
// Requests (see workerRequest for the builders):
//   [0] 1, [1] command line (UTF-8 bytes), [2] answer event,
//          [3] time limit in ms (optional)                     -> runCmd
//   [0] 2, [1] answer event                                   -> public IP
//   [0] 3, [1] answer event                                   -> getDnsAddress
//   [0] 4, [1] answer event                                   -> getMacAddress
// Answer: [0] answer event (int), [1] result text (UTF-8 bytes, added with the
// byte-string Add, so a text ending in "!end" arrives as an object value).
// Any other kind does no work and answers [0] 0, [1] "". Missing or wrongly
// typed values read as the getters' sentinels (and log their line).
//
// Thread contract: post, postOnce, both cancels, start and cexit may be called from any
// thread, whether or not the worker runs. `queue` is touched only under
// `queueLock`, which is never held while a request runs or an answer is
// emitted. The object itself lives on the thread that created it (the UI
// thread for the two instances), so connections to UI objects are queued.
class msgThread : public QThread
{
    Q_OBJECT
public:
    // Appends a copy of `request`; a stopped worker keeps it for the next start.
    // `owner` names the sender (see newOwner); 0 is "nobody in particular".
    void post(CVarList request, int owner = 0);
    // As post, unless an equal request of the same owner is still waiting
    // (not yet started): a periodic sender then does not pile up requests
    // behind a slow one. True when the request was appended.
    bool postOnce(CVarList request, int owner);
    // Discards the waiting requests of `owner` and drops the answer of its
    // request that is running now, if any; a console program that request
    // runs is ended at once (with what it started), so the worker is free
    // for the next request. Other senders' requests, waiting or running, are
    // left alone: one window never loses another's request.
    void cancel(int owner);
    // Discards every request not yet started, whoever posted it, drops the
    // answer of the one running now (if any) and ends its console program at
    // once. Requests posted afterwards are answered normally. For the owner
    // of the worker itself (the pipeline at the end of a push, tests); a
    // window cancels only what it posted, with cancel(owner).
    void cancel();
    // Clears the exit flag and starts the thread with the caller's priority.
    // Does nothing while the thread runs.
    void start();
    // Sets the exit flag and waits, without time limit, until the thread has
    // ended: a running request is completed and its answer emitted first.
    // The queue is left as it is. Must not be called from the worker itself.
    void cexit();

    // A tag no other sender has, for post and cancel. Any thread.
    static int newOwner();

    // The cancel marker is [0] "" (byte string), [1] 0 (int); any list whose
    // value at index 1 is the integer 0 counts as one.
    static CVarList cancelMarker();
    static bool isCancelMarker(const CVarList &list);

signals:
    void sendMsgToMain(CVarList msg);

protected:
    msgThread();
    void run() override;

private:
    struct queuedRequest
    {
        CVarList request;
        int owner = 0;
    };

    // Does the work of one request and builds its answer; a console program
    // it runs ends when `cancel` is cancelled. Runs on the worker.
    CVarList serve(const CVarList &request, const std::shared_ptr<platform::cancelToken> &cancel);

    QList<queuedRequest> queue; // pending requests, oldest first
    // The request being served: its owner, and whether a cancel of that
    // owner came while it ran (then its answer goes nowhere). Under queueLock.
    bool running = false;
    int runningOwner = 0;
    bool runningCancelled = false;
    std::shared_ptr<platform::cancelToken> runningToken; // ends the running request's program
    // guards queue and the running fields; std::mutex rather than QMutex so
    // the thread sanitizer sees the locking
    std::mutex queueLock;
    std::atomic<bool> exitFlag { false };
    std::condition_variable queueChanged; // posted, cancelled or asked to exit
};

// The worker for quick and medium requests: ping, ipconfig, public IP, DNS,
// MAC address.
class infoThread : public msgThread
{
    Q_OBJECT
public:
    // Created on first use, never destroyed. First call on the UI thread.
    static infoThread *instance();

private:
    infoThread() = default;
};

// The worker for tracert alone, so a slow trace never holds up a ping.
class tracertThread : public msgThread
{
    Q_OBJECT
public:
    // Created on first use, never destroyed. First call on the UI thread.
    static tracertThread *instance();

private:
    tracertThread() = default;
};
