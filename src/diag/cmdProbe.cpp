// The probes and the system's own windows, through the platform seams: the
// program runner and the probe plans of this system (no shell anywhere), and
// the candidates for the hosts viewer and the task manager.
#include "diag/cmdProbe.h"

#include "core/log.h"
#include "platform/consoleProbes.h"
#include "platform/desktopPrograms.h"
#include "platform/programRunner.h"

#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

const char *const kNsLookupCommand = "nslookup %COMPUTERNAME% | findstr /i address";

QStringList toQt(const std::vector<std::string> &words)
{
    QStringList list;
    for (const std::string &word : words)
        list << QString::fromStdString(word);
    return list;
}

std::vector<std::string> fromQt(const QStringList &list)
{
    std::vector<std::string> words;
    for (const QString &word : list)
        words.push_back(word.toStdString());
    return words;
}

} // namespace

QString runCmd(const QString &cmdLine, int timeoutMs, const std::shared_ptr<platform::cancelToken> &cancel)
{
    const platform::probeOutput out = platform::runProbe(cmdLine.toStdString(),
        QHostInfo::localHostName().toStdString(), static_cast<uint32_t>(std::max(timeoutMs, 0)), cancel);
    QString partial = QString::fromStdString(out.text);
    if (!partial.isEmpty() && !partial.endsWith('\n'))
        partial += '\n';
    switch (out.status) {
    case platform::probeStatus::refused:
    case platform::probeStatus::finished:
        return QString::fromStdString(out.text);
    case platform::probeStatus::timedOut:
        return partial + cmdLine + QStringLiteral(":time out");
    case platform::probeStatus::cancelled:
        return partial + cmdLine + QStringLiteral(":cancelled");
    case platform::probeStatus::failed:
        break;
    }
    return cmdLine + QStringLiteral(":time out");
}

QString getDnsAddress()
{
    const platform::probePlan plan
        = platform::planProbe(kNsLookupCommand, QHostInfo::localHostName().toStdString());
    if (!plan.accepted || plan.steps.empty() || plan.steps.front().alternatives.empty())
        return QString();
    const platform::programRequest &call = plan.steps.front().alternatives.front();
    return probeDnsAddress(QString::fromStdString(call.program), toQt(call.arguments));
}

QString keepAddressLines(const QString &output)
{
    QString kept;
    for (QString line : output.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains(QLatin1String("address"), Qt::CaseInsensitive))
            kept += line + '\n';
    }
    return kept;
}

QString parseDnsAddress(const QString &output)
{
    // The dots are wildcards, as the address rule has always been written;
    // nslookup prints the server it asked first, so the first match is the
    // name server in use.
    static const QRegularExpression address(QStringLiteral("[0-9]{1,3}.[0-9]{1,3}.[0-9]{1,3}.[0-9]{1,3}"));
    for (QString line : output.trimmed().split('\n', Qt::SkipEmptyParts)) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch match = address.match(line);
        if (match.hasMatch())
            return match.captured(0);
    }
    return QString();
}

QString probeDnsAddress(
    const QString &program, const QStringList &arguments, int startTimeoutMs, int finishTimeoutMs)
{
    // The program starts at once or not at all, so both limits together
    // bound the wait; a lookup that has not ended in time still counts with
    // what it printed.
    platform::programRequest request;
    request.program = program.toStdString();
    request.arguments = fromQt(arguments);
    request.timeoutMs = static_cast<uint32_t>(std::max(startTimeoutMs, 0) + std::max(finishTimeoutMs, 0));
    const platform::programResult result = platform::runProgram(request);
    if (result.status == platform::programStatus::notStarted)
        return QString();
    return parseDnsAddress(
        keepAddressLines(QString::fromUtf8(QByteArray::fromStdString(result.outputBytes).trimmed())));
}

QString hostsFilePath()
{
    return QString::fromStdString(platform::hostsFilePath());
}

QProcess *startHostsViewer(QObject *parent)
{
    for (const platform::desktopProgram &call : platform::hostsViewerCandidates()) {
        const QString path = QString::fromStdString(platform::findProgram(call.program));
        if (path.isEmpty())
            continue;
        auto *process = new QProcess(parent);
        process->start(path, toQt(call.arguments), QIODevice::ReadOnly);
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
std::string g_taskManagerPath;

} // namespace

bool startTaskManager(qint64 *pid)
{
    if (platform::isProgramRunning(g_taskManagerPid, g_taskManagerPath)) {
        if (!platform::bringProcessForward(g_taskManagerPid))
            writeLog("qxdbg the task manager runs already; xdotool is missing to bring it forward");
        if (pid)
            *pid = g_taskManagerPid;
        return true;
    }
    for (const platform::desktopProgram &call : platform::taskManagerCandidates()) {
        const std::string path = platform::findProgram(call.program);
        if (path.empty())
            continue;
        qint64 started = 0;
        if (!QProcess::startDetached(QString::fromStdString(path), toQt(call.arguments), QString(), &started))
            continue; // there but not runnable: try the next one
        g_taskManagerPid = started;
        g_taskManagerPath = path;
        if (pid)
            *pid = started;
        return true;
    }
    return false;
}

void closeTaskManager()
{
    if (g_taskManagerPid > 0 && platform::closeProgram(g_taskManagerPid, g_taskManagerPath))
        writeLog("qxdbg the task manager opened for the recording is closed");
    g_taskManagerPid = 0;
    g_taskManagerPath.clear();
}
