#pragma once

#include "core/recordingJournal.h"

#include <QString>
#include <vector>

// What the user is told, once, of the recordings the last run left
// unfinished: one line per recording, in the client's words. Empty when
// there is nothing to tell.
QString interruptedRecordingsText(const std::vector<journalRecovery> &found);

// Finishes the manifests of the recordings a crash or a kill left in the
// video folder and, once the event loop runs, tells the user of them in the
// client's message box. UI thread, at start-up, before any recording.
void finishInterruptedRecordings();
