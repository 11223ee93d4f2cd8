// The one place that knows every window: it creates them and wires the
// managers and workers to the event hub.
#include "app/appWindows.h"

#include "capture/videoMgr.h"
#include "core/CVarList.h"
#include "core/wndMgr.h"
#include "diag/msgThread.h"
#include "evidence/evidenceRoom.h"
#include "net/timeStamper.h"
#include "ui/windows/check/checkWnd.h"
#include "ui/windows/common/windowHelpers.h"
#include "ui/windows/login/loginWnd.h"
#include "ui/windows/main/mainWnd.h"
#include "ui/windows/netinfo/cmdWnd.h"
#include "ui/windows/netinfo/newNetInfoWnd.h"
#include "ui/windows/record/commitWnd.h"
#include "ui/windows/record/downloadWnd.h"
#include "ui/windows/record/fileListWnd.h"
#include "ui/windows/timing/timingWnd.h"

void initWindows()
{
    wndMgr *hub = wndMgr::instance();

    // Registration order is the broadcast order. Each window is registered
    // right after its constructor returns; all start hidden.
    // The evidence room hears every event before the windows do, so what a
    // window asks it about an event already takes that event in.
    hub->addWnd(evidenceRoom::instance());
    evidenceRoom::instance()->setWindowTextSink(
        [](int event, const QString &text) { videoMgr::instance()->setWindowText(event, text); });
    // Every manifest a recording leaves is stamped by the authority; the
    // windows hear how that ended.
    evidenceRoom::instance()->setManifestSink(
        [](const QString &manifestPath) { timeStamper::instance()->stamp(manifestPath); });
    QObject::connect(timeStamper::instance(), &timeStamper::finished, hub,
        [hub](const QString &manifestPath, bool stamped, const QString &detail) {
            CVarList result;
            result.Add(manifestPath.toUtf8().toStdString())
                .Add(stamped ? 1 : 0)
                .Add(detail.toUtf8().toStdString());
            hub->sendEvent(WND_EVENT_TYPE_TIMESTAMP, result);
        });
    hub->addWnd(new loginWnd());
    hub->addWnd(new mainWnd());
    hub->addWnd(new commitWnd());
    hub->addWnd(new newNetInfoWnd());
    newNetInfoWnd::setHealthSource([] {
        const uploadState upload = videoMgr::instance()->uploadStatus();
        newNetInfoWnd::pushHealth health;
        health.bytesWritten = upload.bytesWritten;
        health.msSinceLastWrite = upload.msSinceLastWrite;
        return health;
    });
    hub->addWnd(new timingWnd());
    hub->addWnd(new checkWnd());
    checkWnd::setCheckSink([](const QJsonObject &check) { videoMgr::instance()->addWizardCheck(check); });
    hub->addWnd(new cmdWnd());
    hub->addWnd(new fileListWnd());
    hub->addWnd(new downloadWnd());

    registerCVarListMetaType();

    // The senders emit from their own threads, so these deliveries are queued
    // and each carries its own copy of the list.
    QObject::connect(videoMgr::instance(), &videoMgr::sendMsgToMain, hub, &wndMgr::onRecvTheardMsg);
    QObject::connect(infoThread::instance(), &msgThread::sendMsgToMain, hub, &wndMgr::onRecvTheardMsg);
    QObject::connect(tracertThread::instance(), &msgThread::sendMsgToMain, hub, &wndMgr::onRecvTheardMsg);

    showServiceMessages();
}
