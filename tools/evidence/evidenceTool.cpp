// pelmar-evidence --verify [--allow-untimestamped] FILE
// pelmar-evidence --export [--force] FILE OUT.mkv|OUT.mp4
// pelmar-evidence --timestamp FILE
// pelmar-evidence --check-server SERVER.flv FILE
//
// FILE is the local copy of a recording (or its manifest, FILE.json). --verify
// checks the manifest's numbers and recomputes the SHA-256, size and frames of
// the copy, then checks the manifest's time-stamp token (its hash, nonce,
// signature and chain): prints OK and the authority's time, or what differs,
// and exits with 0 or 1; a manifest without a token fails unless
// --allow-untimestamped is given. --export first does the same check (a
// missing token is only told), then writes the copy with each frame at its
// capture time; an existing output is kept unless --force is given. --timestamp asks
// the time-stamping authority (PELMAR_TSA_URL, trusted through the system's
// CAs and PELMAR_TSA_CA_FILE) for the token of a manifest that has none yet.
// --check-server compares a recording downloaded from the service with what
// the manifest says the server accepted, second by second: 0 when all match.
#include "capture/timedExport.h"
#include "core/evidenceManifest.h"
#include "core/settings.h"
#include "core/streamDigest.h"
#include "core/timeStampToken.h"
#include "net/timeStamper.h"

#include <QCoreApplication>
#include <QFileInfo>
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
        QStringLiteral("usage: pelmar-evidence --verify [--allow-untimestamped] FILE\n"
                       "       pelmar-evidence --export [--force] FILE OUT.mkv|OUT.mp4\n"
                       "       pelmar-evidence --timestamp FILE\n"
                       "       pelmar-evidence --check-server SERVER.flv FILE\n"
                       "FILE is the local copy of a recording or its manifest (FILE.json).\n"
                       "--force replaces an existing OUT (never the local copy).\n"
                       "--allow-untimestamped passes a manifest that has no time-stamp token yet."));
    return 2;
}

QString utcText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

// The local copy FILE names: itself, or the copy of its manifest.
QString localCopyOf(const QString &file)
{
    return file.endsWith(QLatin1String(".json")) ? timeStamp::localCopyOfManifest(file) : file;
}

int timestamp(QCoreApplication &app, const QString &file)
{
    const QString copy = localCopyOf(file);
    const QString manifest = evidenceManifest::pathFor(copy);
    if (!QFileInfo(manifest).isFile()) {
        print(stderr, QStringLiteral("no manifest: %1").arg(manifest));
        return 1;
    }
    if (timeStamp::stateOf(copy) == timeStamp::state::present) {
        const timeStamp::tokenCheck check = timeStamp::checkCopy(copy, settings::tsaCaFile());
        if (check.ok) {
            print(stdout,
                QStringLiteral("already stamped at %1 by %2").arg(utcText(check.timeUtc), check.authority));
            return 0;
        }
        print(stderr,
            QStringLiteral(
                "%1 holds a token that does not verify (%2); it is kept, no other one is asked for")
                .arg(timeStamp::tokenPathFor(copy), check.problem));
        return 1;
    }
    settings::applyTlsTrust();
    int code = 1;
    timeStamper stamper;
    QObject::connect(
        &stamper, &timeStamper::finished, &app, [&](const QString &, bool stamped, const QString &detail) {
            if (stamped)
                print(stdout, QStringLiteral("stamped at %1: %2").arg(detail, timeStamp::tokenPathFor(copy)));
            else
                print(stderr, QStringLiteral("timestamp pending: ") + detail);
            code = stamped ? 0 : 1;
            app.quit();
        });
    stamper.stamp(manifest);
    app.exec();
    return code;
}

// The time stamp of a manifest whose copy was found unchanged. A token that
// is there must hold; a missing one passes only when `allowMissing`.
bool checkTimestamp(const QString &manifestPath, bool allowMissing)
{
    const QString base = timeStamp::localCopyOfManifest(manifestPath);
    switch (timeStamp::stateOf(base)) {
    case timeStamp::state::none:
        print(allowMissing ? stdout : stderr, QStringLiteral("no timestamp: the manifest asked for none"));
        return allowMissing;
    case timeStamp::state::pending:
        print(allowMissing ? stdout : stderr,
            QStringLiteral("no timestamp: pending, %1 is missing (pelmar-evidence --timestamp asks again)")
                .arg(timeStamp::tokenPathFor(base)));
        return allowMissing;
    case timeStamp::state::present:
        break;
    }
    const timeStamp::tokenCheck token = timeStamp::checkCopy(base, settings::tsaCaFile());
    if (!token.ok) {
        print(stderr, QStringLiteral("timestamp does not hold: %1").arg(token.problem));
        return false;
    }
    print(stdout,
        QStringLiteral("timestamp OK: %1 by %2, serial %3")
            .arg(utcText(token.timeUtc), token.authority, token.serial));
    return true;
}

int checkServer(const QString &serverFlv, const QString &file)
{
    const QString manifest = evidenceManifest::pathFor(localCopyOf(file));
    const serverCheck check = checkServerRecording(serverFlv, manifest);
    if (!check.compared) {
        print(stderr, QStringLiteral("not compared: ") + check.problem);
        return 1;
    }
    const streamComparison &c = check.comparison;
    if (check.breakMs >= 0)
        print(stdout,
            QStringLiteral("the upload broke at %1 s of the recording (manifest)")
                .arg(check.breakMs / 1000.0, 0, 'f', 1));
    if (c.allMatch()) {
        print(stdout,
            QStringLiteral("OK all %1 seconds match (%2)")
                .arg(c.matching.size())
                .arg(streamComparison::ranges(c.matching)));
        return 0;
    }
    const struct
    {
        const char *what;
        const QList<int64_t> &seconds;
    } lists[] = { { "matching", c.matching }, { "missing", c.missing }, { "differing", c.differing },
        { "cut short (the upload broke in it)", c.cutShort }, { "extra", c.extra } };
    for (const auto &list : lists) {
        if (!list.seconds.isEmpty())
            print(stdout,
                QStringLiteral("%1 seconds %2: %3")
                    .arg(list.seconds.size())
                    .arg(QLatin1String(list.what), streamComparison::ranges(list.seconds)));
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--timestamp"))
        return timestamp(app, args[1]);
    if (args.size() == 3 && args[0] == QLatin1String("--check-server"))
        return checkServer(args[1], args[2]);
    const bool force
        = args.size() == 4 && args[0] == QLatin1String("--export") && args[1] == QLatin1String("--force");
    if (force)
        args.removeAt(1);
    const bool allowUntimestamped = args.size() == 3 && args[0] == QLatin1String("--verify")
        && args[1] == QLatin1String("--allow-untimestamped");
    if (allowUntimestamped)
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
    if (!checkTimestamp(check.manifestPath, allowUntimestamped || exporting)) {
        if (exporting)
            print(stderr, QStringLiteral("not exported: the manifest's time stamp does not hold"));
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
