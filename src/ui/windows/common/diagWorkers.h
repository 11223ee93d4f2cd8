#pragma once

// The diagnostics workers (infoThread, tracertThread) run while a recording
// does. The windows that ask them questions start them when a recording
// starts and let them go when it stops.
//
// Letting go never waits: a command in progress (a tracert may run for
// minutes) finishes and answers on its own, after which the worker ends. A
// recording started in the meantime keeps the worker running.
//
// Thread contract: UI thread only.
namespace diagWorkers {
void startForRecording();
void stopAfterRecording();
}
