#include "ui/windows/common/diagWorkers.h"

#include "diag/msgThread.h"

#include <QCoreApplication>
#include <thread>

namespace {

bool g_recording = false;

msgThread *const *workers()
{
    static msgThread *const list[] = { infoThread::instance(), tracertThread::instance() };
    return list;
}

} // namespace

void diagWorkers::startForRecording()
{
    static bool connected = false;
    if (!connected) {
        connected = true;
        for (int i = 0; i < 2; ++i) {
            msgThread *worker = workers()[i];
            // A worker let go at the end of the last recording may end just
            // as this one starts it: it is started again once it has ended.
            QObject::connect(worker, &QThread::finished, QCoreApplication::instance(), [worker] {
                if (g_recording)
                    worker->start();
            });
        }
    }
    g_recording = true;
    for (int i = 0; i < 2; ++i)
        workers()[i]->start();
}

void diagWorkers::stopAfterRecording()
{
    g_recording = false;
    for (int i = 0; i < 2; ++i) {
        msgThread *worker = workers()[i];
        // What the ended recording still waits for (a long tracert most of
        // all) would only hold up the next recording's probes: it is
        // dropped, and the program running now is ended.
        worker->cancel();
        // cexit waits for the request in progress; that wait is not the
        // window's (nor the recording's) to make.
        std::thread([worker] { worker->cexit(); }).detach();
    }
}
