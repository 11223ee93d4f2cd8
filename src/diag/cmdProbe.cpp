#include "diag/cmdProbe.h"

#include <QProcess>
#include <QRegularExpression>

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
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(startTimeoutMs))
        return QString();
    // A lookup that has not ended in time still counts with what it printed.
    const bool finished = process.waitForFinished(finishTimeoutMs);
    if (!finished)
        process.waitForReadyRead(0);
    const QByteArray output = process.readAll();
    if (!finished) {
        process.kill();
        process.waitForFinished(-1);
    }
    return parseDnsAddress(keepAddressLines(QString::fromUtf8(output.trimmed())));
}
