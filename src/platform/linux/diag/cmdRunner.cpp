// The Linux runner of the console probes: the Windows command line is mapped
// to programs (cmdMap) that run with argument lists, their standard error
// merged into standard output because the Windows programs print their
// errors on the console too.
#include "diag/cmdProbe.h"
#include "platform/linux/diag/cmdMap.h"

#include "core/log.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QTextCodec>
#include <algorithm>
#include <signal.h>

namespace {

const char *const kNsLookupCommand = "nslookup %COMPUTERNAME% | findstr /i address";

enum class stepResult
{
    finished,
    failed, // not installed, not started, or out of time
};

// Runs the first alternative of `step` that is installed and starts, until
// `deadline`; on time out the child is killed and reaped before returning,
// so none is left.
stepResult runStep(const cmdStep &step, const QDeadlineTimer &deadline, QByteArray &output)
{
    for (const programCall &call : step.alternatives) {
        const QString path = findProgram(call.program);
        if (path.isEmpty())
            continue;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(path, call.arguments, QIODevice::ReadOnly);
        if (!process.waitForStarted(std::max<qint64>(deadline.remainingTime(), 1))) {
            // There but not runnable (a broken installation): the next one
            // may be, while time is left.
            if (process.error() == QProcess::FailedToStart && !deadline.hasExpired())
                continue;
            return stepResult::failed;
        }
        if (!process.waitForFinished(std::max<qint64>(deadline.remainingTime(), 1))) {
            process.kill();
            process.waitForFinished(-1);
            return stepResult::failed;
        }
        output += process.readAll();
        return stepResult::finished;
    }
    return stepResult::failed;
}

QString readResolvConf()
{
    QFile file(QString::fromLatin1(kResolvConfPath));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString runCmd(const QString &cmdLine, int timeoutMs)
{
    const cmdPlan plan = mapCommandLine(cmdLine, QHostInfo::localHostName());
    if (!plan.accepted)
        return plan.refusal;

    const QString timedOut = cmdLine + QStringLiteral(":time out");
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QTextCodec *console = QTextCodec::codecForLocale();
    QString text;
    for (const cmdStep &step : plan.steps) {
        QByteArray output;
        if (runStep(step, deadline, output) != stepResult::finished)
            return timedOut;
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
        if (!text.isEmpty())
            text += '\n';
        text += console->toUnicode(output);
    }
    if (plan.keepAddressLines)
        text = keepAddressLines(text);
    if (plan.appendNameServers) {
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
        text += '\n' + nameServersText(readResolvConf());
    }
    return text;
}

QString getDnsAddress()
{
    const cmdPlan plan = mapCommandLine(QString::fromLatin1(kNsLookupCommand), QHostInfo::localHostName());
    if (!plan.accepted || plan.steps.empty() || plan.steps.front().alternatives.empty())
        return QString();
    const programCall &call = plan.steps.front().alternatives.front();
    const QString path = findProgram(call.program);
    if (path.isEmpty())
        return QString();
    return probeDnsAddress(path, call.arguments);
}

QProcess *startHostsViewer(QObject *parent)
{
    for (const programCall &call : hostsViewerCandidates()) {
        const QString path = findProgram(call.program);
        if (path.isEmpty())
            continue;
        auto *process = new QProcess(parent);
        process->start(path, call.arguments, QIODevice::ReadOnly);
        if (process->waitForStarted(3000))
            return process;
        delete process; // there but not runnable: try the next one
    }
    return nullptr;
}

namespace {

// The task manager this process started last, to bring forward rather than
// start another: Windows has one Task Manager, not a stack of them.
qint64 g_taskManagerPid = 0;
QString g_taskManagerPath;

// True while `pid` is a live process of the program at `path` (a pid of an
// ended process may have been given to another one since).
bool runningProgram(qint64 pid, const QString &path)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // "pid (name) S ...": the state follows the last ")".
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        if (close >= 0 && text.mid(close + 2, 1) == "Z")
            return false;
    }
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()
        == QFileInfo(path).canonicalFilePath();
}

// Raises and activates the windows of `pid` (xdotool; activating needs a
// window manager, raising does not). False when xdotool is not there.
bool bringForward(qint64 pid)
{
    const QString xdotool = findProgram(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        return false;
    const QString id = QString::number(pid);
    for (const char *action : { "windowraise", "windowactivate" }) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(xdotool,
            { QStringLiteral("search"), QStringLiteral("--pid"), id, QString::fromLatin1(action),
                QStringLiteral("%@") },
            QIODevice::ReadOnly);
        if (process.waitForStarted(3000) && !process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(-1);
        }
    }
    return true;
}

} // namespace

bool startTaskManager(qint64 *pid)
{
    if (runningProgram(g_taskManagerPid, g_taskManagerPath)) {
        if (!bringForward(g_taskManagerPid))
            writeLog("qxdbg the task manager runs already; xdotool is missing to bring it forward");
        if (pid)
            *pid = g_taskManagerPid;
        return true;
    }
    for (const programCall &call : taskManagerCandidates()) {
        const QString path = findProgram(call.program);
        if (path.isEmpty())
            continue;
        qint64 started = 0;
        if (!QProcess::startDetached(path, call.arguments, QString(), &started))
            continue; // there but not runnable: try the next one
        g_taskManagerPid = started;
        g_taskManagerPath = path;
        if (pid)
            *pid = started;
        return true;
    }
    return false;
}
