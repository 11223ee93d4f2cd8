#pragma once

#include <QString>
#include <string>

// The one way a push URL is made fit to print or store: the value of every
// "key" item of its query (the stream key, a secret of the build) becomes
// "***". The item is found by its name as a server reads it: case-insensitive
// and percent-decoded, so "KEY=" and "%6Bey=" count, while names that only
// contain "key" ("monkey", "keyframe") do not. A "key=" in the path or the
// fragment is no query item and stays. Everything else is kept as written.
//
// Thread contract: pure; any thread.
QString maskUrlKey(const QString &url);
std::string maskUrlKey(const std::string &url);
