#pragma once

#include <QString>

// Why a ping or a trace route failed, in words a user and an auditor read
// beside the program's own output, which stays as the system printed it.
// Knows the failures of Linux ping, traceroute and tracepath and of Windows
// ping and tracert (English and Chinese). Pure text; any thread.
namespace probeFailure {

// The explanation of a failure `output` shows; empty when it shows none
// that is known (a ping that got answers, or a text not recognised).
QString explain(const QString &output);

// `output` with its explanation after it, as the windows show it.
QString withExplanation(const QString &output);

} // namespace probeFailure
