#pragma once

#include <QCoreApplication>

// The exit code of the event loop that asks for a fresh copy of the program.
// Any code may end the loop with it; the application's shutdown then starts
// the copy, which begins again at the login window.
constexpr int kRestartCode = 773;

// Ends the event loop with kRestartCode. UI thread only.
inline void requestRestart()
{
    QCoreApplication::exit(kRestartCode);
}
