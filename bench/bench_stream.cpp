// Figures of the streaming pipeline on a private X server of each size,
// with a page scrolling at reading pace and a private nginx-rtmp:
//   - the full push (stream and local copy): packets per second received by
//     the server, frames per second in the local copy, CPU seconds per
//     recorded second, peak memory, milliseconds per frame in each stage;
//   - the push without the local copy (the capture-and-stream part alone);
//   - `ffmpeg -f x11grab` with the stream settings, as the reference.
//
//   bench_stream [--sizes 1280x720,1366x768,1920x1080] [--seconds 30] [--no-reference]
//   bench_stream --scroll      (the scrolling page; started by the benchmark itself)
#include "capture/videoMgr.h"
#include "core/dirMgr.h"
#include "nginxRtmpFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

namespace {

// A white page of text that scrolls by one line every 33 ms (~30 lines/s).
int runScroller()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    const int screen = DefaultScreen(dpy);
    const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
    XSetWindowAttributes attrs;
    // With override-redirect set, a window manager neither frames nor moves the page, so it covers
    // the screen from 0,0 at full size.
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixel(dpy, screen);
    const Window w = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, width, height, 0, CopyFromParent,
        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(dpy, w);
    GC gc = XCreateGC(dpy, w, 0, nullptr);
    XSetForeground(dpy, gc, BlackPixel(dpy, screen));
    XSetBackground(dpy, gc, WhitePixel(dpy, screen));
    XFontStruct *font = XLoadQueryFont(dpy, "fixed");
    if (font)
        XSetFont(dpy, gc, font->fid);
    const int lineHeight = font ? font->ascent + font->descent + 2 : 15;
    const char *words[] = { "evidence", "recording", "of", "the", "page", "as", "it", "was", "shown", "on",
        "screen", "while", "the", "user", "read", "it", "line", "by" };
    auto drawLine = [&](int y, long number) {
        char text[512];
        int len = snprintf(text, sizeof text, "%6ld  ", number);
        for (int i = 0; len < 400 && i < 40; ++i)
            len += snprintf(text + len, sizeof text - len, "%s ", words[(number * 7 + i * 3) % 18]);
        // XDrawString paints only the glyphs, so the strip must first go back to the white
        // background or the new line would lie over the old one.
        XClearArea(dpy, w, 0, y - lineHeight + 2, width, lineHeight, False);
        XDrawString(dpy, w, gc, 10, y, text, len);
    };
    long line = 0;
    for (int y = lineHeight; y < height; y += lineHeight)
        drawLine(y, line++);
    XFlush(dpy);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
        // Scrolling is a copy of the window onto itself, one line higher. The bottom strip keeps
        // its old pixels until drawLine replaces them.
        XCopyArea(dpy, w, w, gc, 0, lineHeight, width, height - lineHeight, 0, 0);
        // Baseline of the last whole line. With a height of 720 and a lineHeight of 15 it is 48 *
        // 15 - 2 = 718, and the cleared strip is 705 to 719.
        drawLine((height / lineHeight) * lineHeight - 2, line++);
        XFlush(dpy);
    }
}

struct Usage
{
    double cpuSec = 0;
};

// User plus system time. RUSAGE_SELF covers all threads of this process; RUSAGE_CHILDREN covers
// only children that have ended and been waited for, so a child must be reaped before its time
// shows up here.
double cpuSeconds(int who)
{
    rusage ru;
    getrusage(who, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// VmHWM is the highest resident size since the last reset. Its line reads like "VmHWM:   51200
// kB": the label is cut off and the first word of the rest is the number. The result is -1 when
// the file or the line is missing.
long peakRssKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Writing 5 to clear_refs lowers VmHWM to the current resident size. Without it, the stream-only
// push would report the peak of the full push that ran before it in the same process.
void resetPeakRss()
{
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

int countPackets(const QString &flv, double *lastPtsSec)
{
    const QJsonObject probe = capturetest::probe(flv, { "-show_packets" });
    const QJsonArray packets = probe.value("packets").toArray();
    *lastPtsSec = packets.isEmpty() ? 0 : packets.last().toObject().value("pts_time").toString().toDouble();
    return packets.size();
}

// -count_frames makes ffprobe decode the whole stream, so the figure is the frames that can be
// read back and not a number from a header. It is a JSON string too, and a missing field reads as
// 0.
int countFrames(const QString &path)
{
    const QJsonObject s = capturetest::firstVideoStream(capturetest::probe(path, { "-count_frames" }));
    return s.value("nb_read_frames").toString().toInt();
}

struct PushResult
{
    double wallSec = 0; // recorded: start to stop
    double endSec = 0; // stop to the end of the push
    double cpuSec = 0; // the whole push, its end included
    long peakKb = 0;
    videoMgr::PassStats stats;
};

// Runs one push from start to drained end and returns its figures. The calling thread only sleeps
// and polls meanwhile, so it adds next to nothing to the CPU time of the process.
PushResult runPush(capturetest::NginxRtmp &server, const QString &name, int seconds, bool localCopy)
{
    PushResult r;
    std::unique_ptr<videoMgr> vm(new videoMgr(platform::createPlatformScreenSource));
    vm->init();
    // The qualified call starts the thread itself; the start further down takes the recording's
    // name and begins the push.
    vm->QThread::start();
    vm->setUrl(server.url(name, "bench").toStdString());
    vm->setQuality("baseline");
    vm->setDrawMouse(true);
    vm->setKeepLocalCopy(localCopy);
    // Peak and CPU baselines are taken after the setup, so that building the manager does not
    // count as CPU time of the push.
    resetPeakRss();
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    vm->start(name.toStdString());
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    // Rates are per recorded second: from the start to the stop. The end of
    // the push (the writer drained, the local copy flushed) is timed apart.
    r.wallSec = wall.elapsed() / 1000.0;
    vm->stop();
    // The CPU time, the peak and the stats are read only once the push is over. The poll step
    // makes endSec up to about 20 ms too long.
    while (vm->pushing())
        QThread::msleep(20);
    r.endSec = wall.elapsed() / 1000.0 - r.wallSec;
    r.cpuSec = cpuSeconds(RUSAGE_SELF) - cpu0;
    r.peakKb = peakRssKb();
    r.stats = vm->lastPushStats();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    // The benchmark starts its own binary with this option. Handling it first keeps the scroller
    // free of the Qt application and the temporary home.
    if (argc > 1 && QByteArray(argv[1]) == "--scroll")
        return runScroller();

    // The benchmark's own home: the local copies and the log stay out of the user's.
    QTemporaryDir home;
    // HOME has to change before the application object and dirMgr::init, since a path worked out
    // earlier would still point to the user's home.
    qputenv("HOME", home.path().toUtf8());
    QDir(home.path()).mkpath("Documents");
    QCoreApplication app(argc, argv);

    QStringList sizes = { "1280x720", "1366x768", "1920x1080" };
    int seconds = 30;
    bool reference = true;
    const QStringList args = app.arguments();
    // An option that lacks its value, or an unknown one, is ignored. Text that is no number
    // converts to 0, which the lower bound turns into 3 seconds.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--sizes" && i + 1 < args.size())
            sizes = args[++i].split(',', Qt::SkipEmptyParts);
        else if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = std::max(3, args[++i].toInt());
        else if (args[i] == "--no-reference")
            reference = false;
    }
    dirMgr::instance()->init();
    // Line buffering lets the figures of each size appear as they are ready, even when the output
    // goes to a pipe or a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    QStringList summary;
    for (const QString &size : sizes) {
        // Screen size plus colour depth, for example "1280x720x24". Each size gets a new X server
        // and a new nginx, both gone at the end of the loop pass.
        capturetest::PrivateXServer xserver(size + "x24");
        if (!xserver.running()) {
            fprintf(stderr, "bench: Xvfb %s did not start\n", qPrintable(size));
            return 1;
        }
        capturetest::NginxRtmp server;
        if (!server.start()) {
            fprintf(stderr, "bench: nginx did not start\n%s\n", qPrintable(server.errorLog()));
            return 1;
        }
        QProcess scroller;
        // The child gets no display argument and opens the one named in the environment it
        // inherits, so it must start after the private X server.
        scroller.start(app.applicationFilePath(), { "--scroll" });
        scroller.waitForStarted();
        // waitForStarted only tells that the process runs; the pause gives it time to map its
        // window and draw the first page.
        QThread::msleep(500);

        // "1280x720" becomes "1280_720". Together with the prefixes full_, stream_ and ffmpeg_ it
        // gives each run its own name, by which its recording is found again below.
        const QString tag = QString(size).replace('x', '_');
        const PushResult full = runPush(server, "full_" + tag, seconds, true);
        const PushResult streamOnly = runPush(server, "stream_" + tag, seconds, false);

        double refCpu = -1, refWall = 0;
        if (reference) {
            // The scroller is still running, so its time is not in the children's total yet. One
            // from an earlier size was already reaped and is part of c0, so the difference leaves
            // it out.
            const double c0 = cpuSeconds(RUSAGE_CHILDREN);
            QElapsedTimer wall;
            wall.start();
            QProcess ffmpeg;
            ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            ffmpeg.start("ffmpeg",
                { "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "20", "-video_size", size,
                    "-draw_mouse", "1", "-i", xserver.display(), "-t", QString::number(seconds), "-c:v",
                    "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-profile:v", "baseline",
                    "-b:v", "2097152", "-bf", "0", "-refs", "3", "-me_range", "16", "-qmin", "10", "-qmax",
                    "51", "-qdiff", "4", "-qcomp", "0.6", "-threads", "4", "-pix_fmt", "yuv420p", "-f", "flv",
                    server.url("ffmpeg_" + tag, "bench") });
            // Allows a minute beyond the recorded time for starting up and finishing. refWall
            // covers the whole life of ffmpeg, so 600 packets over 31 s count as 19.4 packets/s.
            ffmpeg.waitForFinished(seconds * 1000 + 60000);
            refWall = wall.elapsed() / 1000.0;
            refCpu = cpuSeconds(RUSAGE_CHILDREN) - c0;
        }
        // The scroller loops until it is killed. Waiting for it books its CPU time now, before the
        // next size takes its baseline.
        scroller.kill();
        scroller.waitForFinished();
        server.stop();

        double lastPts = 0, lastPtsStream = 0, lastPtsRef = 0;
        const int packets = countPackets(server.recording("full_" + tag), &lastPts);
        const int packetsStream = countPackets(server.recording("stream_" + tag), &lastPtsStream);
        const int packetsRef = reference ? countPackets(server.recording("ffmpeg_" + tag), &lastPtsRef) : 0;
        const int localFrames = countFrames(dirMgr::instance()->getVideoDir() + "/full_" + tag);

        const videoMgr::PassStats &s = full.stats;
        // Stage times are totals, divided by the count that belongs to each stage: passes, local
        // frames or packets. So 1800 ms over 600 passes prints as 3.0 ms. The minimum of 1 avoids
        // a division by zero when nothing was counted.
        const double n = std::max<int64_t>(1, s.passes);
        const double nl = std::max<int64_t>(1, s.localFrames);
        const double np = std::max<int64_t>(1, s.packets);
        const videoMgr::PassStats &so = streamOnly.stats;
        const double no = std::max<int64_t>(1, so.passes);
        const double pktRate = packets / full.wallSec;
        const double localRate = localFrames / full.wallSec;
        // Without a reference run these rates stay 0, and the ratio below tests for that before
        // dividing.
        const double refRate = reference && refWall > 0 ? packetsRef / refWall : 0;
        const double refCpuRate = reference && refWall > 0 ? refCpu / refWall : 0;
        const double streamCpuRate = streamOnly.cpuSec / streamOnly.wallSec;

        // Shows whether other work was competing for the cores. Trimming drops the newline that
        // would split the heading.
        QFile loadavg("/proc/loadavg");
        const QByteArray load
            = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray();
        printf(
            "\n== %s, %d s (load average at the end: %s) ==\n", qPrintable(size), seconds, load.constData());
        printf("full push:     %.1f packets/s at the server (%d packets, %lld key frames), local copy %.1f "
               "frames/s (%d frames, %lld skipped),\n"
               "               %.2f CPU s per recorded s, peak memory %.0f MB, push ended %.2f s after the stop\n",
            pktRate, packets, static_cast<long long>(s.keyFrames), localRate, localFrames,
            static_cast<long long>(s.localSkipped), full.cpuSec / full.wallSec, full.peakKb / 1024.0,
            full.endSec);
        printf("  per frame:   capture %.1f + conversion %.1f ms (source thread CPU %.1f + %.1f ms), "
               "stream encode %.1f ms, write %.1f ms, local encode %.1f ms; grid waits %.1f ms\n",
            s.captureMs / n, s.conversionMs / n, s.captureCpuMs / n, s.conversionCpuMs / n,
            s.streamEncodeMs / n, s.writeMs / np, s.localEncodeMs / nl, s.sleepMs / n);
        printf("stream only:   %.1f packets/s (%d), %.2f CPU s per recorded s, peak memory %.0f MB; per frame "
               "capture %.1f + conversion %.1f + stream encode %.1f ms\n",
            packetsStream / streamOnly.wallSec, packetsStream, streamCpuRate, streamOnly.peakKb / 1024.0,
            so.captureMs / no, so.conversionMs / no, so.streamEncodeMs / no);
        if (reference)
            printf("ffmpeg x11grab: %.1f packets/s (%d), %.2f CPU s per recorded s; stream-only / ffmpeg CPU "
                   "= %.2f\n",
                refRate, packetsRef, refCpuRate, refCpuRate > 0 ? streamCpuRate / refCpuRate : 0);
        // Each arg call fills the lowest marker left, so the order of the calls must follow the
        // column titles printed at the end. Markers 7 to 10 share one column.
        summary << QString("| %1 | %2 | %3 | %4 | %5 | %6 | %7 / %8 / %9 / %10 | %11 | %12 | %13 |")
                       .arg(size)
                       .arg(pktRate, 0, 'f', 1)
                       .arg(localRate, 0, 'f', 1)
                       .arg(full.cpuSec / full.wallSec, 0, 'f', 2)
                       .arg(full.peakKb / 1024.0, 0, 'f', 0)
                       .arg(streamCpuRate, 0, 'f', 2)
                       .arg(s.captureMs / n, 0, 'f', 1)
                       .arg(s.conversionMs / n, 0, 'f', 1)
                       .arg(s.streamEncodeMs / n, 0, 'f', 1)
                       .arg(s.localEncodeMs / nl, 0, 'f', 1)
                       .arg(refRate, 0, 'f', 1)
                       .arg(refCpuRate, 0, 'f', 2)
                       .arg(refCpuRate > 0 ? streamCpuRate / refCpuRate : 0, 0, 'f', 2);
    }
    // Printed once, after the last size; an early return in the loop ends the run without this
    // table.
    printf("\n== summary ==\n"
           "| size | stream packets/s | local copy frames/s | CPU s per s | peak RSS MB | stream-only CPU s per s "
           "| ms per frame: capture / conversion / stream encode / local encode | ffmpeg packets/s | ffmpeg CPU s "
           "per s | stream-only / ffmpeg CPU |\n"
           "|---|---|---|---|---|---|---|---|---|---|\n%s\n",
        qPrintable(summary.join('\n')));
    return 0;
}
