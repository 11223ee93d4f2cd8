// pelmar-evidence --verify FILE
// pelmar-evidence --export [--force] FILE OUT.mkv|OUT.mp4
//
// FILE is the local copy of a recording (or its manifest, FILE.json). --verify
// checks the manifest's numbers and recomputes the SHA-256, size and frames of
// the copy: prints OK, or what differs, and exits with 0 or 1. --export first
// does the same check, then writes the copy with each frame at its capture
// time; an existing output is kept unless --force is given.
#include "capture/timedExport.h"
#include "core/evidenceManifest.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

void print(FILE *to, const QString &line)
{
    fprintf(to, "%s\n", line.toLocal8Bit().constData());
}

int usage()
{
    print(stderr,
        QStringLiteral("usage: pelmar-evidence --verify FILE\n"
                       "       pelmar-evidence --export [--force] FILE OUT.mkv|OUT.mp4\n"
                       "FILE is the local copy of a recording or its manifest (FILE.json).\n"
                       "--force replaces an existing OUT (never the local copy)."));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool force
        = args.size() == 4 && args[0] == QLatin1String("--export") && args[1] == QLatin1String("--force");
    if (force)
        args.removeAt(1);
    const bool verify = args.size() == 2 && args[0] == QLatin1String("--verify");
    const bool exporting = args.size() == 3 && args[0] == QLatin1String("--export");
    if (!verify && !exporting)
        return usage();

    const evidenceCheck check = verifyEvidence(args[1]);
    for (const QString &line : check.lines)
        print(check.ok ? stdout : stderr, line);
    if (!check.ok) {
        if (exporting)
            print(stderr, QStringLiteral("not exported: the local copy does not match its manifest"));
        return 1;
    }
    if (verify)
        return 0;

    QString error;
    if (!exportTimedCopy(check.localCopyPath, check.frameTimesMs, check.durationMs, args[2], &error,
            force ? exportExisting::replace : exportExisting::refuse, check.interrupted)) {
        print(stderr, QStringLiteral("not exported: ") + error);
        return 1;
    }
    print(stdout, QStringLiteral("exported %1 frames to %2").arg(check.frameTimesMs.size()).arg(args[2]));
    return 0;
}
