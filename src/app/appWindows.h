#pragma once

// Creates the nine windows, hidden, and registers them with wndMgr in the
// broadcast order; registers the CVarList meta-type; connects the workers'
// sendMsgToMain to wndMgr::onRecvTheardMsg and the service client's messages
// to the windows' message box. Called once by start-up, after the managers
// exist.
void initWindows();
