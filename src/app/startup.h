#pragma once

#include "core/restart.h"

#include <QApplication>
#include <memory>

// Connects the platform layer's log lines to the log file and its notices to
// the windows (event WND_EVENT_TYPE_CAPTURE_BUSY, shown by the main window).
// UI thread, after the application object exists; initApplication calls it.
void connectPlatformSinks();

// Brings up the managers in their fixed order and shows the login window.
void initApplication();

// The whole life of the program: crash handler, application object,
// initApplication, start log lines, event loop, shutdown. Returns the process
// exit status.
int runApplication(int argc, char **argv);

// Shutdown after the event loop returned `loopCode`: on kRestartCode starts a
// detached copy of this executable with no arguments and returns 0 (nothing
// is logged); otherwise logs "qxdbg end\n" and returns 1. Destroys `app`.
int finishApplication(int loopCode, std::unique_ptr<QApplication> &app);
