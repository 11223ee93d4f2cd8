#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// Puts the raw H.264 local copy of a recording into a Matroska or MP4 file
// (by the output's extension, ".mkv" or ".mp4") with each frame at its
// capture time, without encoding it again: the local copy has no timing of
// its own, so a player would show it at a guessed rate.
//
// `frameTimesMs` holds one time per frame of the copy, in file order;
// `durationMs` is the length of the recording, which the last frame fills
// (0: the last frame lasts as long as the gap before it). False, with
// `error`, when the copy cannot be read, the times do not fit its frames or
// the output cannot be written; no half-written output is left behind.
bool exportTimedCopy(const QString &rawPath, const std::vector<int64_t> &frameTimesMs, int64_t durationMs,
    const QString &outPath, QString *error);
