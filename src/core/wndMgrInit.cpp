// wndMgr::init creates the windows of every subsystem, so it is built into the
// application library that links them all rather than into the core library.
#include "core/wndMgr.h"

#include "capture/videoMgr.h"
#include "diag/msgThread.h"
#include "ui/windows/check/checkWnd.h"
#include "ui/windows/login/loginWnd.h"
#include "ui/windows/main/mainWnd.h"
#include "ui/windows/netinfo/cmdWnd.h"
#include "ui/windows/netinfo/newNetInfoWnd.h"
#include "ui/windows/record/commitWnd.h"
#include "ui/windows/record/downloadWnd.h"
#include "ui/windows/record/fileListWnd.h"
#include "ui/windows/timing/timingWnd.h"

void wndMgr::init()
{
    // Registration order is the broadcast order. Each window is registered
    // right after its constructor returns; all start hidden.
    addWnd(new loginWnd());
    addWnd(new mainWnd());
    addWnd(new commitWnd());
    addWnd(new newNetInfoWnd());
    newNetInfoWnd::setHealthSource([] {
        const uploadState upload = videoMgr::instance()->uploadStatus();
        newNetInfoWnd::pushHealth health;
        health.bytesWritten = upload.bytesWritten;
        health.msSinceLastWrite = upload.msSinceLastWrite;
        return health;
    });
    addWnd(new timingWnd());
    addWnd(new checkWnd());
    addWnd(new cmdWnd());
    addWnd(new fileListWnd());
    addWnd(new downloadWnd());

    registerCVarListMetaType();

    // The senders emit from their own threads, so these deliveries are queued
    // and each carries its own copy of the list.
    connect(videoMgr::instance(), &videoMgr::sendMsgToMain, this, &wndMgr::onRecvTheardMsg);
    connect(infoThread::instance(), &msgThread::sendMsgToMain, this, &wndMgr::onRecvTheardMsg);
    connect(tracertThread::instance(), &msgThread::sendMsgToMain, this, &wndMgr::onRecvTheardMsg);
}
