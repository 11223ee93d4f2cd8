// wndMgr::init creates the windows of every subsystem, so it is built into the
// application library that links them all rather than into the core library.
#include "core/wndMgr.h"

void wndMgr::init()
{
    // Registration order is the broadcast order: loginWnd, mainWnd,
    // commitWnd, newNetInfoWnd, timingWnd, checkWnd, cmdWnd, fileListWnd,
    // downloadWnd.
    registerCVarListMetaType();
}
