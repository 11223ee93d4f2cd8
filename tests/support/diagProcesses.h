#pragma once

// Test helpers of the diagnostics tests: the child processes of this test
// (zombies included), read from /proc.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <unistd.h>

struct diagChild
{
    int pid;
    QString name; // the comm field: the program name, at most 15 characters
    QChar state; // 'Z' for an unreaped child
};

inline QList<diagChild> diagChildProcesses()
{
    QList<diagChild> children;
    const int self = static_cast<int>(getpid());
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(stat.readAll());
        // "pid (comm) state ppid ...": comm may hold spaces and brackets.
        const int open = text.indexOf('(');
        const int close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QStringList rest = text.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[1].toInt() != self)
            continue;
        children.append(
            { pid, text.mid(open + 1, close - open - 1), rest[0].isEmpty() ? QChar() : rest[0][0] });
    }
    return children;
}

inline bool diagHasChildNamed(const QString &name)
{
    for (const diagChild &child : diagChildProcesses()) {
        if (child.name == name)
            return true;
    }
    return false;
}
