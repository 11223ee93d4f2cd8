// The Linux runner of the console probes: the Windows command line is mapped
// to programs (cmdMap) that run with argument lists, their standard error
// merged into standard output because the Windows programs print their
// errors on the console too.
#include "diag/cmdProbe.h"
#include "platform/linux/diag/cmdMap.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QTextCodec>
#include <algorithm>

namespace {

const char *const kNsLookupCommand = "nslookup %COMPUTERNAME% | findstr /i address";

enum class stepResult
{
    finished,
    failed, // not installed, not started, or out of time
};

// Runs the first installed alternative of `step` until `deadline`; on time
// out the child is killed and reaped before returning, so none is left.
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
        delete process;
        return nullptr;
    }
    return nullptr;
}

bool startTaskManager(qint64 *pid)
{
    for (const programCall &call : taskManagerCandidates()) {
        const QString path = findProgram(call.program);
        if (!path.isEmpty())
            return QProcess::startDetached(path, call.arguments, QString(), pid);
    }
    return false;
}
