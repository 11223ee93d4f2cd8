// Cost of taking one frame and converting it, on the display in $DISPLAY:
// the duplication path (MIT-SHM) and the fallback path (XGetImage), each
// followed by the BGRA -> YUV 4:2:0 conversion.
//
//   bench_capture [frames]
#include "capture/duplicationManager.h"
#include "capture/frameScaler.h"
#include "capture/gdiCapture.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// CPU time of this thread: on a machine shared with other work the wall
// time also counts the time the thread waited for a core.
double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    printf("%-28s mean %7.2f ms  median %7.2f ms  p95 %7.2f ms  (%zu frames)\n", what, sum / ms.size(),
        ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.size());
}

} // namespace

int main(int argc, char **argv)
{
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "bench_capture: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(dpy);

    DUPLICATIONMANAGER dm(platform::createPlatformScreenSource(platform::sourceKind::duplication));
    if (dm.OpenOutput(0) != 0) {
        fprintf(stderr, "bench_capture: the duplication path cannot be opened\n");
        return 1;
    }
    const int w = dm.GetWidth(), h = dm.GetHeight();
    printf("screen %dx%d\n", w, h);
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    frameScaler scaler(w, h);
    std::vector<double> capture, convert, both, cpuCapture, cpuConvert;
    for (int i = 0; i < frames; ++i) {
        // A pointer move makes the next frame due at once, so the figure is
        // the copy itself and not the wait for a change.
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, 100 + i % 500, 100 + i % 300);
        XSync(dpy, False);
        const auto t0 = Clock::now();
        const double cpu0 = threadCpuMs();
        if (dm.GetFrame(frame.data(), true) != 0)
            return 1;
        const double c = msSince(t0);
        const double cpu1 = threadCpuMs();
        const auto t1 = Clock::now();
        if (!scaler.convert(frame.data(), static_cast<int64_t>(frame.size()), w, h))
            return 1;
        const double v = msSince(t1);
        cpuCapture.push_back(cpu1 - cpu0);
        cpuConvert.push_back(threadCpuMs() - cpu1);
        capture.push_back(c);
        convert.push_back(v);
        both.push_back(c + v);
    }
    report("duplication capture", capture);
    report("conversion", convert);
    report("capture + conversion", both);
    report("duplication capture, CPU", cpuCapture);
    report("conversion, CPU", cpuConvert);

    GDI_CAPTURE gdi;
    gdi.source = platform::createPlatformScreenSource(platform::sourceKind::fallback);
    if (initGdiCapture(gdi, 1) == 0) {
        std::vector<double> gcap, gboth;
        for (int i = 0; i < frames; ++i) {
            const auto t0 = Clock::now();
            captureGdiFrame(gdi, true);
            const double c = msSince(t0);
            const auto t1 = Clock::now();
            scaler.convert(gdi.bits, gdi.imageSize, gdi.width, gdi.height);
            gcap.push_back(c);
            gboth.push_back(c + msSince(t1));
        }
        report("fallback capture", gcap);
        report("fallback capture + conversion", gboth);
    }
    XCloseDisplay(dpy);
    return 0;
}
