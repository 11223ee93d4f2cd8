#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// Puts the raw H.264 local copy of a recording into a Matroska or MP4 file
// (by the output's extension, ".mkv" or ".mp4") with each frame at its
// capture time, without encoding it again: the local copy has no timing of
// its own, so a player would show it at a guessed rate.
//
// The export never harms the evidence or whatever stands at the output: it
// is written to a new file of its own in the output's folder and renamed
// into place only when it is complete, so a failure leaves the output's name
// as it was. An output that is the local copy itself (under any name, through
// a symbolic or a hard link) is refused; an existing output is refused
// unless `existing` is replace, and then the name itself is replaced (a link
// there is never followed).
//
// `frameTimesMs` holds one time per frame of the copy, in file order;
// `durationMs` is the length of the recording, which the last frame fills
// (0: the last frame lasts as long as the gap before it). False, with
// `error` (one line), when the copy cannot be read, the times do not fit its
// frames or the output cannot be written. `firstFramesOnly`: the times are
// those of the copy's first frames (a recording that was interrupted), and
// the frames after them are left out.
enum class exportExisting
{
    refuse,
    replace
};
bool exportTimedCopy(const QString &rawPath, const std::vector<int64_t> &frameTimesMs, int64_t durationMs,
    const QString &outPath, QString *error, exportExisting existing = exportExisting::refuse,
    bool firstFramesOnly = false);
