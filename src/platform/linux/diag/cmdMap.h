#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// How the Windows console command lines of the probes run on Linux. Every
// command line maps to programs with argument lists; nothing goes through a
// shell, so a host name is always exactly one argument.

// One program with its arguments.
struct programCall
{
    QString program;
    QStringList arguments;
};

// One program run of a mapped command: the first installed alternative runs.
struct cmdStep
{
    std::vector<programCall> alternatives;
};

struct cmdPlan
{
    bool accepted = false;
    QString refusal; // why nothing runs, for the user; set when !accepted
    std::vector<cmdStep> steps; // run in order, their outputs joined
    bool appendNameServers = false; // the name servers of /etc/resolv.conf follow the steps
    bool keepAddressLines = false; // only the lines that contain "address" (any case)
};

// Maps a command line: "ping <host>", "ping -n <count> <host>",
// "tracert <host>", "ipconfig/all" and
// "nslookup %COMPUTERNAME% | findstr /i address" (with `localHostName` for
// %COMPUTERNAME%). Command names and fixed words compare in any letter case,
// as the Windows console does. A host that begins with "-" would be read as
// an option and is refused; any other host text is passed on as one
// argument. Pure function.
cmdPlan mapCommandLine(const QString &cmdLine, const QString &localHostName);

// The full path of an installed program: the PATH, then the sbin folders
// (which an ordinary user's PATH often lacks, yet traceroute lives there).
// Empty when it is not installed.
QString findProgram(const QString &name);

// The "nameserver" entries of a resolv.conf text, as the last part of the
// ipconfig text.
QString nameServersText(const QString &resolvConf);

// The viewers tried, in order, for the hosts file, and the task managers.
std::vector<programCall> hostsViewerCandidates();
std::vector<programCall> taskManagerCandidates();

extern const char *const kHostsFilePath;
extern const char *const kResolvConfPath;
