/*
 * Xlib's error handlers are process-wide, so one pair is installed and looks up each failing
 * display in a mutex-guarded registry. Displays opened here get their error or loss recorded
 * there; others are passed to the handlers found at installation. The connection object reads that
 * record back, and a trap brackets requests with round trips so that errors land in the right
 * bracket.
 */
#include "platform/linux/capture/x11Connection.h"

#include <map>
#include <mutex>

namespace {

struct ConnectionState
{
    bool lost = false;
    int firstError = 0;
};

std::mutex &registryMutex()
{
    static std::mutex m;
    return m;
}

std::map<Display *, ConnectionState> &registry()
{
    static std::map<Display *, ConnectionState> r;
    return r;
}

XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIoHandler = nullptr;

int onXError(Display *dpy, XErrorEvent *event)
{
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(dpy);
        if (it != registry().end()) {
            // The first error is kept because later ones are often just its consequences.
            if (it->second.firstError == 0)
                it->second.firstError = event->error_code;
            return 0;
        }
    }
    // The lock's scope has ended, so the foreign handler runs without our mutex held.
    return previousErrorHandler ? previousErrorHandler(dpy, event) : 0;
}

int onXIoError(Display *dpy)
{
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().find(dpy);
        if (it != registry().end()) {
            it->second.lost = true;
            return 0;
        }
    }
    return previousIoHandler ? previousIoHandler(dpy) : 0;
}

// Called by Xlib after the I/O error handler instead of exit() for our own
// connections: the capture reports the loss through its result codes.
void onXIoErrorExit(Display *, void *) { }

void installHandlersOnce()
{
    // A second installation would save our own handlers as the previous ones, and forwarding would
    // then recurse endlessly.
    static std::once_flag once;
    std::call_once(once, [] {
        previousErrorHandler = XSetErrorHandler(onXError);
        previousIoHandler = XSetIOErrorHandler(onXIoError);
    });
}

} // namespace

std::unique_ptr<x11Connection> x11Connection::open()
{
    installHandlersOnce();
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        registry()[dpy] = ConnectionState();
    }
    XSetIOErrorExitHandler(dpy, onXIoErrorExit, nullptr);
    return std::unique_ptr<x11Connection>(new x11Connection(dpy));
}

x11Connection::x11Connection(Display *dpy)
    : m_dpy(dpy)
{
}

x11Connection::~x11Connection()
{
    // XCloseDisplay on a dead connection only frees memory: Xlib skips the
    // requests once the connection is marked broken.
    XCloseDisplay(m_dpy);
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(m_dpy);
}

bool x11Connection::lost() const
{
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(m_dpy);
    // A display without an entry counts as lost.
    return it == registry().end() || it->second.lost;
}

void x11Connection::beginTrap()
{
    // Delivers errors of earlier requests before the record is cleared. The mutex must not be held
    // during XSync: onXError takes it on this same thread and would deadlock.
    if (!lost())
        XSync(m_dpy, False);
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[m_dpy].firstError = 0;
}

int x11Connection::endTrap()
{
    // Requests are buffered and fail asynchronously; only after this round trip have their errors
    // reached the record.
    if (!lost())
        XSync(m_dpy, False);
    std::lock_guard<std::mutex> lock(registryMutex());
    const int error = registry()[m_dpy].firstError;
    registry()[m_dpy].firstError = 0;
    return error;
}
