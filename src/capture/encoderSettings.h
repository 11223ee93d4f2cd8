#pragma once

#include <QString>
#include <map>

// The picture-quality choices of the capture panel (index stored under the
// configuration key "quality") and the frame-rate choices (key "fps").
const std::map<int, QString> &qualityProfiles(); // 0 "baseline", 1 "main", 2 "high444"
const std::map<int, QString> &qualityLabels(); // the panel's labels of the same indexes
const std::map<int, int> &frameRates(); // 0 -> 10 ... 4 -> 50
// Lookups of an unknown index give an empty name or 0.
QString qualityProfile(int index);
int frameRate(int index);
