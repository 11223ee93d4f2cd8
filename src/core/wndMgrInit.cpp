// wndMgr::init creates the windows of every subsystem, so it is built into the
// application library that links them all rather than into the core library.
#include "core/wndMgr.h"

#include "capture/videoMgr.h"
#include "diag/msgThread.h"

void wndMgr::init()
{
    // Registration order is the broadcast order: loginWnd, mainWnd,
    // commitWnd, newNetInfoWnd, timingWnd, checkWnd, cmdWnd, fileListWnd,
    // downloadWnd.
    registerCVarListMetaType();

    // The senders emit from their own threads, so these deliveries are queued
    // and each carries its own copy of the list.
    connect(videoMgr::instance(), &videoMgr::sendMsgToMain, this, &wndMgr::onRecvTheardMsg);
    connect(infoThread::instance(), &msgThread::sendMsgToMain, this, &wndMgr::onRecvTheardMsg);
    connect(tracertThread::instance(), &msgThread::sendMsgToMain, this, &wndMgr::onRecvTheardMsg);
}
