// e2e_screen_size WIDTH HEIGHT
//
// Changes the size of the X screen on $DISPLAY the way a user changing the
// resolution does: the output's CRTC is switched to a mode of that size (made
// when the server has none) and the screen is resized to match. Xvfb has a
// single mode of its start-up size and accepts smaller ones; its screen can
// never grow past that size. The end-to-end test uses it to take the desktop
// away from a running capture, and to give it back.
//
// A mode made here belongs to this connection until an output uses it, so
// both changes are made on the one connection before it closes.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct DisplayCloser
{
    void operator()(Display *d) const { XCloseDisplay(d); }
};
struct ResourcesFree
{
    void operator()(XRRScreenResources *r) const { XRRFreeScreenResources(r); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;
using ResourcesPtr = std::unique_ptr<XRRScreenResources, ResourcesFree>;

int parseSize(const char *text)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value < 1 || value > 16384)
        return -1;
    return static_cast<int>(value);
}

// The server's mode of exactly this size, or 0.
RRMode findMode(const XRRScreenResources *res, int width, int height)
{
    for (int i = 0; i < res->nmode; ++i) {
        if (static_cast<int>(res->modes[i].width) == width
            && static_cast<int>(res->modes[i].height) == height)
            return res->modes[i].id;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const int width = parseSize(argv[1]);
    const int height = parseSize(argv[2]);
    if (width < 0 || height < 0) {
        std::fprintf(stderr, "e2e_screen_size: bad size %s x %s\n", argv[1], argv[2]);
        return 2;
    }
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "e2e_screen_size: cannot open the display\n");
        return 1;
    }
    Display *dpy = display.get();
    const Window root = DefaultRootWindow(dpy);
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase)) {
        std::fprintf(stderr, "e2e_screen_size: the server has no RandR\n");
        return 1;
    }
    ResourcesPtr res(XRRGetScreenResources(dpy, root));
    if (!res || res->noutput < 1 || res->ncrtc < 1) {
        std::fprintf(stderr, "e2e_screen_size: no output to resize\n");
        return 1;
    }
    const RROutput output = res->outputs[0];
    const RRCrtc crtc = res->crtcs[0];

    RRMode mode = findMode(res.get(), width, height);
    if (!mode) {
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", width, height);
        XRRModeInfo info;
        std::memset(&info, 0, sizeof info);
        info.width = static_cast<unsigned>(width);
        info.height = static_cast<unsigned>(height);
        info.hSyncStart = info.hSyncEnd = info.hTotal = static_cast<unsigned>(width);
        info.vSyncStart = info.vSyncEnd = info.vTotal = static_cast<unsigned>(height);
        info.dotClock = 60ul * static_cast<unsigned long>(width) * static_cast<unsigned long>(height);
        info.name = name;
        info.nameLength = static_cast<unsigned>(std::strlen(name));
        mode = XRRCreateMode(dpy, root, &info);
        XRRAddOutputMode(dpy, output, mode);
        XSync(dpy, False);
        res.reset(XRRGetScreenResources(dpy, root));
        if (!res) {
            std::fprintf(stderr, "e2e_screen_size: the screen resources went away\n");
            return 1;
        }
    }

    // The CRTC must always fit inside the screen: a larger screen first, the
    // mode, then the final size. Grabbed, so that no client sees the steps.
    XWindowAttributes before;
    XGetWindowAttributes(dpy, root, &before);
    auto setScreenSize = [&](int w, int h) {
        // 96 dpi, as Xvfb reports it.
        XRRSetScreenSize(dpy, root, w, h, w * 254 / 960, h * 254 / 960);
    };
    XGrabServer(dpy);
    if (width > before.width || height > before.height)
        setScreenSize(std::max(width, before.width), std::max(height, before.height));
    RROutput outputs[] = { output };
    const Status status
        = XRRSetCrtcConfig(dpy, res.get(), crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, outputs, 1);
    if (status == RRSetConfigSuccess)
        setScreenSize(width, height);
    XUngrabServer(dpy);
    XSync(dpy, False);
    if (status != RRSetConfigSuccess) {
        std::fprintf(stderr, "e2e_screen_size: the server refused %dx%d (status %d)\n", width, height,
            static_cast<int>(status));
        return 1;
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, root, &attributes);
    if (attributes.width != width || attributes.height != height) {
        std::fprintf(stderr, "e2e_screen_size: the screen is %dx%d, not %dx%d\n", attributes.width,
            attributes.height, width, height);
        return 1;
    }
    std::printf("%dx%d\n", width, height);
    return 0;
}
