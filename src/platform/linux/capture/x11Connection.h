#pragma once

#include <X11/Xlib.h>
#include <memory>

// An Xlib connection of the screen sources that survives what Xlib would
// otherwise end the process for: protocol errors (a request on a screen that
// changed size) are recorded instead of printed-and-exit, and a lost
// connection (the X server went away) only marks the connection as lost.
// Other connections of the process (Qt's) keep their own handlers.
//
// Thread contract: one thread uses a connection at a time; the error record
// is per connection and guarded inside.
class x11Connection
{
public:
    // Opens the default display ($DISPLAY). Null when there is none.
    static std::unique_ptr<x11Connection> open();
    ~x11Connection();
    x11Connection(const x11Connection &) = delete;
    x11Connection &operator=(const x11Connection &) = delete;

    Display *display() const { return m_dpy; }
    // The server went away; every later request is a no-op.
    bool lost() const;

    // Brackets requests whose protocol errors are to be caught: begin clears
    // the record, end syncs and returns the first error code (0: none).
    void beginTrap();
    int endTrap();

private:
    explicit x11Connection(Display *dpy);
    Display *m_dpy;
};
