/*
 * Translates a fixed set of Windows command lines into Linux programs with argument lists, and
 * starts none of them. A line is split into tokens and compared with the table row by row; the
 * first row that fits has its steps copied with the placeholders filled in. The plan comes back
 * either accepted with steps or with a refusal text. The remaining functions serve whoever runs a
 * plan or opens a desktop program: they find a program's path, format the name servers and list
 * the candidates.
 */
#include "platform/linux/diag/cmdMap.h"

#include <QRegularExpression>
#include <QStandardPaths>

const char *const kHostsFilePath = "/etc/hosts";
const char *const kResolvConfPath = "/etc/resolv.conf";

namespace {

// Placeholders in the table below.
const QString kHost = QStringLiteral("<host>");
const QString kCount = QStringLiteral("<count>");
// Stands only in the steps; the pattern of the nslookup row holds the literal %COMPUTERNAME% that
// the command line must contain.
const QString kComputerName = QStringLiteral("<computername>");

// Windows ping sends four echo requests unless told otherwise.
constexpr int kDefaultPingCount = 4;

struct mappingRow
{
    QStringList pattern; // the Windows tokens; placeholders bind
    // The outer list runs in order, the middle one holds substitutes: tracert has one step with
    // two choices, ipconfig two steps with one choice each. An innermost list must not be empty,
    // as its first element is taken as the program.
    std::vector<std::vector<QStringList>> steps; // per step: alternatives, each program + arguments
    bool appendNameServers;
    bool keepAddressLines;
};

// A row fits only a line with the same number of tokens, so each spelling needs its own:
// "ipconfig/all" is one token, "ipconfig /all" two. The pipe and findstr are matched but not run;
// keepAddressLines hands their filtering to the caller.
const std::vector<mappingRow> &mappingTable()
{
    static const std::vector<mappingRow> table = {
        { { "ping", kHost }, { { { "ping", "-c", QString::number(kDefaultPingCount), kHost } } }, false,
            false },
        { { "ping", "-n", kCount, kHost }, { { { "ping", "-c", kCount, kHost } } }, false, false },
        { { "tracert", kHost }, { { { "traceroute", kHost }, { "tracepath", kHost } } }, false, false },
        { { "ipconfig/all" }, { { { "ip", "addr", "show" } }, { { "ip", "route", "show" } } }, true, false },
        { { "ipconfig", "/all" }, { { { "ip", "addr", "show" } }, { { "ip", "route", "show" } } }, true,
            false },
        { { "nslookup", "%COMPUTERNAME%", "|", "findstr", "/i", "address" },
            { { { "nslookup", kComputerName } } }, false, true },
    };
    return table;
}

bool isCount(const QString &text)
{
    // At most nine digits keep toInt in range (999999999 fits an int); the test after it turns
    // away zero, "000" included.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    return digits.match(text).hasMatch() && text.toInt() > 0;
}

QString hostRefusal(const QString &host)
{
    if (host.startsWith('-'))
        return QStringLiteral("invalid host name (a host name cannot begin with \"-\"): ") + host;
    return QString();
}

struct binding
{
    QString host;
    QString count;
};

// On false, bound may be partly filled, so the caller gives each row a fresh one.
bool matchRow(const mappingRow &row, const QStringList &tokens, binding &bound)
{
    if (row.pattern.size() != tokens.size())
        return false;
    for (int i = 0; i < tokens.size(); ++i) {
        const QString &want = row.pattern[i];
        if (want == kHost) {
            bound.host = tokens[i];
        } else if (want == kCount) {
            if (!isCount(tokens[i]))
                return false;
            // Going through int drops leading zeros: "007" is passed on as "7".
            bound.count = QString::number(tokens[i].toInt());
        } else if (want.compare(tokens[i], Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

cmdPlan mapCommandLine(const QString &cmdLine, const QString &localHostName)
{
    cmdPlan plan;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList tokens = cmdLine.split(space, Qt::SkipEmptyParts);

    for (const mappingRow &row : mappingTable()) {
        binding bound;
        if (!matchRow(row, tokens, bound))
            continue;
        const bool usesComputerName = row.pattern.contains(QStringLiteral("%COMPUTERNAME%"));
        const QString host = usesComputerName ? localHostName : bound.host;
        // Rows without a host, such as ipconfig, must skip this check, or their empty host would
        // be refused. A bare "ping -n" fits the two-token ping row with "-n" as its host and is
        // refused here.
        if (row.pattern.contains(kHost) || usesComputerName) {
            const QString why = host.isEmpty() ? QStringLiteral("no host name") : hostRefusal(host);
            if (!why.isEmpty()) {
                plan.refusal = why;
                return plan;
            }
        }
        for (const auto &alternatives : row.steps) {
            cmdStep step;
            for (const QStringList &call : alternatives) {
                programCall resolved;
                resolved.program = call.front();
                // Starts at 1 because element 0 is the program. A placeholder is replaced only
                // where it is the whole argument.
                for (int i = 1; i < call.size(); ++i) {
                    const QString &arg = call[i];
                    if (arg == kHost || arg == kComputerName)
                        resolved.arguments << host;
                    else if (arg == kCount)
                        resolved.arguments << bound.count;
                    else
                        resolved.arguments << arg;
                }
                step.alternatives.push_back(resolved);
            }
            plan.steps.push_back(step);
        }
        plan.appendNameServers = row.appendNameServers;
        plan.keepAddressLines = row.keepAddressLines;
        plan.accepted = true;
        return plan;
    }
    plan.refusal = QStringLiteral("unsupported command: ") + cmdLine.trimmed();
    return plan;
}

QString findProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        path = QStandardPaths::findExecutable(name,
            { QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
    }
    return path;
}

QString nameServersText(const QString &resolvConf)
{
    QString text = QStringLiteral("DNS servers (%1):\n").arg(QString::fromLatin1(kResolvConfPath));
    int found = 0;
    for (QString line : resolvConf.split('\n')) {
        // The comment is cut before the split, so a commented-out nameserver entry is not listed.
        const int comment = line.indexOf(QRegularExpression(QStringLiteral("[#;]")));
        if (comment >= 0)
            line.truncate(comment);
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (words.size() >= 2 && words[0] == QLatin1String("nameserver")) {
            text += QStringLiteral("    ") + words[1] + '\n';
            ++found;
        }
    }
    if (found == 0)
        text += QStringLiteral("    (none)\n");
    return text;
}

std::vector<programCall> hostsViewerCandidates()
{
    const QString hosts = QString::fromLatin1(kHostsFilePath);
    // Each asked for a process of its own: an editor that hands the file to
    // an instance already running ends at once, and closing it would then
    // leave the hosts file open.
    return {
        { "gedit", { "--standalone", hosts } },
        { "mousepad", { "--disable-server", hosts } },
        { "kate", { "--new", hosts } },
        { "xed", { hosts } },
        { "xmessage", { "-file", hosts } },
    };
}

// The last entry is top inside a terminal, for a desktop with none of the graphical monitors.
std::vector<programCall> taskManagerCandidates()
{
    return {
        { "gnome-system-monitor", {} },
        { "xfce4-taskmanager", {} },
        { "plasma-systemmonitor", {} },
        { "lxtask", {} },
        { "xterm", { "-e", "top" } },
    };
}
