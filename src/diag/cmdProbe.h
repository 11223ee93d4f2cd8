#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

namespace platform {
class cancelToken;
}

class QProcess;
class QObject;

// The console probes whose output is shown to the user unchanged: ping,
// tracert, ipconfig and the name-server lookup. The command lines are the
// Windows ones ("ping <host>", "ping -n 10 <host>", "tracert <host>",
// "ipconfig/all", "nslookup %COMPUTERNAME% | findstr /i address"); each
// platform maps them to its own programs, always as a program and an
// argument list, never through a shell. Both routines block the calling
// thread and are re-entrant (each call owns its process).

// The longest a probe may run before it is killed.
constexpr int kCmdTimeoutMs = 300000;

// Runs `cmdLine` through the platform's program runner and returns its
// console output (standard error merged into standard output), decoded from
// the console's code page. When it does not finish within `timeoutMs` the
// program and what it started are killed and the result is what it wrote
// until then, a line end, and `cmdLine` + ":time out" (a trace cut short
// keeps the hops it found); a program that cannot be started gives
// `cmdLine` + ":time out" alone. A cancelled `cancel` ends the program at
// once, the same way, with ":cancelled" in place of ":time out". A command
// line that is not one of the known ones is refused with a text saying so;
// nothing is run.
QString runCmd(const QString &cmdLine, int timeoutMs = kCmdTimeoutMs,
    const std::shared_ptr<platform::cancelToken> &cancel = nullptr);

// The address of the name server in use: the first IPv4-looking text in the
// "address" lines of nslookup of this machine's name. Waits at most 3 s for
// the lookup to start and 3 s for it to end (6 s in all), then searches what
// it printed. Empty when nothing matches or nslookup cannot be started.
QString getDnsAddress();

// The same probe with the program given: keeps the lines of its output that
// contain "address" in any letter case and searches them as getDnsAddress
// does. The program starts at once or not at all, so the two limits together
// bound the whole run; one still running then is killed with what it started,
// and what it printed counts. For tests and for platforms with another lookup
// program.
QString probeDnsAddress(const QString &program, const QStringList &arguments, int startTimeoutMs = 3000,
    int finishTimeoutMs = 3000);

// The lines of `output` that contain "address" in any letter case, in order,
// each ending in "\n" (what "findstr /i address" keeps).
QString keepAddressLines(const QString &output);

// The first match of [0-9]{1,3}.[0-9]{1,3}.[0-9]{1,3}.[0-9]{1,3} (the dots
// match any character) in the non-empty lines of `output`, searched in
// order; empty when none matches.
QString parseDnsAddress(const QString &output);

// Opens the hosts file for the user to look at (the system's viewers, in the
// order platform::hostsViewerCandidates gives them), as a child process owned by
// `parent` that lives as long as its window, so the caller can close it
// again (QProcess::kill). The first viewer that is installed and starts is
// taken. Null when no viewer could be started. Call on the UI thread.
QProcess *startHostsViewer(QObject *parent);
// The hosts file that viewer shows.
QString hostsFilePath();

// Starts the system's task manager, detached, once: while the one started
// last still runs, it is brought forward instead of starting another. Its
// process id goes to `pid` when given. False when none could be started.
// Call on the UI thread.
bool startTaskManager(qint64 *pid = nullptr);
// Closes the task manager startTaskManager started, if it still runs: what a
// recording opened goes when the recording ends. Call on the UI thread.
void closeTaskManager();
