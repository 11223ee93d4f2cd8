/*
 * Captures one monitor of the X root window behind a DXGI-style interface. Setup runs in order:
 * connect, choose the output, subscribe to changes, then create the shared image; later steps use
 * the connection, rectangle and event bases stored by earlier ones. Each acquire waits for a
 * damage, cursor or pointer change and fills in the frame information, while the pixels are copied
 * only when the frame is mapped. A cursor shape stays announced until it is fetched. A lost
 * connection or changed screen size is permanent for the object, so the caller needs a new one to
 * go on.
 */
#include "platform/linux/capture/x11DuplicationBackend.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

// One SHM segment shared with the server and the XImage that describes it.
struct x11DuplicationBackend::ShmImage
{
    // Not owned; the connection must outlive the image, whose destructor still uses it.
    x11Connection *conn = nullptr;
    XShmSegmentInfo info {};
    XImage *image = nullptr;
    bool attached = false;

    ~ShmImage()
    {
        // The server is told to detach first, and the sync waits until it has done so before the
        // local mapping goes. On a lost connection only the local cleanup remains.
        if (attached && !conn->lost()) {
            XShmDetach(conn->display(), &info);
            XSync(conn->display(), False);
        }
        if (image) {
            image->data = nullptr; // the segment is not Xlib's to free
            XDestroyImage(image);
        }
        // shmat reports failure as -1 rather than null, so both values mean that nothing is
        // mapped.
        if (info.shmaddr && info.shmaddr != reinterpret_cast<char *>(-1))
            shmdt(info.shmaddr);
    }
};

std::unique_ptr<IDuplicationBackend> createPlatformDuplicationBackend()
{
    return std::unique_ptr<IDuplicationBackend>(new x11DuplicationBackend());
}

x11DuplicationBackend::x11DuplicationBackend() = default;

x11DuplicationBackend::~x11DuplicationBackend()
{
    // Released while the connection is still open, because detaching the segment sends requests.
    m_image.reset();
    if (m_conn && !m_conn->lost() && m_damage)
        XDamageDestroy(m_conn->display(), m_damage);
}

HRESULT x11DuplicationBackend::createDevice()
{
    m_conn = x11Connection::open();
    if (!m_conn)
        return E_FAIL;
    m_root = DefaultRootWindow(m_conn->display());
    return S_OK;
}

HRESULT x11DuplicationBackend::getOutput(uint32_t index, OUTPUT_DESC *desc)
{
    Display *dpy = m_conn->display();
    XWindowAttributes rootAttrs;
    if (!XGetWindowAttributes(dpy, m_root, &rootAttrs))
        return DXGI_ERROR_ACCESS_LOST;
    // Remembered as the reference size: acquireNextFrame compares later root sizes with it to
    // detect a mode change.
    m_rootWidth = rootAttrs.width;
    m_rootHeight = rootAttrs.height;

    int count = 0;
    int eventBase = 0, errorBase = 0;
    XRRMonitorInfo *monitors = nullptr;
    if (XRRQueryExtension(dpy, &eventBase, &errorBase)) {
        // Without RandR this stays -1, which later code tests before selecting or recognising
        // RandR events.
        m_randrEvent = eventBase;
        monitors = XRRGetMonitors(dpy, m_root, True, &count);
    }
    *desc = OUTPUT_DESC();
    if (monitors && count > 0) {
        // An index past the end gives the not-found code, so a caller can count upwards until it
        // appears.
        if (index >= static_cast<uint32_t>(count)) {
            XRRFreeMonitors(monitors);
            return DXGI_ERROR_NOT_FOUND;
        }
        const XRRMonitorInfo &m = monitors[index];
        // Stored as edges, not as a size: a 1920x1080 monitor placed at x = 1920 becomes { 1920,
        // 0, 3840, 1080 }.
        m_rect = { m.x, m.y, m.x + m.width, m.y + m.height };
        if (char *name = XGetAtomName(dpy, m.name)) {
            // Copies at most 31 characters. Going through unsigned char keeps bytes above 127 from
            // turning negative when widened.
            for (int i = 0; i < 31 && name[i]; ++i)
                desc->DeviceName[i] = static_cast<unsigned char>(name[i]);
            XFree(name);
        }
        XRRFreeMonitors(monitors);
    } else {
        if (monitors)
            XRRFreeMonitors(monitors);
        // No RandR monitor list: the whole screen is the only output.
        if (index != 0)
            return DXGI_ERROR_NOT_FOUND;
        m_rect = { 0, 0, m_rootWidth, m_rootHeight };
    }
    desc->DesktopCoordinates = m_rect;
    desc->AttachedToDesktop = true;
    return S_OK;
}

HRESULT x11DuplicationBackend::duplicateOutput()
{
    Display *dpy = m_conn->display();
    int major = 0, minor = 0;
    Bool pixmaps = False;
    int eventBase = 0, errorBase = 0;
    if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps))
        return DXGI_ERROR_UNSUPPORTED;
    if (!XDamageQueryExtension(dpy, &m_damageEvent, &errorBase))
        return DXGI_ERROR_UNSUPPORTED;
    if (!XFixesQueryExtension(dpy, &m_xfixesEvent, &errorBase))
        return DXGI_ERROR_UNSUPPORTED;
    (void)eventBase;

    // The frame format is BGRA in memory: a 32-bit TrueColor layout with red
    // in the third byte. Anything else would need a conversion per pixel.
    Visual *visual = DefaultVisual(dpy, DefaultScreen(dpy));
    const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
    if ((depth != 24 && depth != 32) || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00
        || visual->blue_mask != 0xFF || ImageByteOrder(dpy) != LSBFirst)
        return DXGI_ERROR_UNSUPPORTED;

    // These requests have no reply, so a refusal shows only as a protocol error; the trap collects
    // it for all of them at once.
    m_conn->beginTrap();
    // With this report level the server sends one event when the damage becomes non-empty and then
    // stays silent until it is subtracted, which acquireNextFrame does.
    m_damage = XDamageCreate(dpy, m_root, XDamageReportNonEmpty);
    XFixesSelectCursorInput(dpy, m_root, XFixesDisplayCursorNotifyMask);
    XSelectInput(dpy, m_root, StructureNotifyMask);
    if (m_randrEvent >= 0)
        XRRSelectInput(dpy, m_root, RRScreenChangeNotifyMask);
    if (m_conn->endTrap() != 0 || m_conn->lost())
        return DXGI_ERROR_UNSUPPORTED;
    return S_OK;
}

HRESULT x11DuplicationBackend::createStagingBuffer(int32_t width, int32_t height)
{
    Display *dpy = m_conn->display();
    const int screen = DefaultScreen(dpy);
    std::unique_ptr<ShmImage> image(new ShmImage);
    image->conn = m_conn.get();
    // Only describes the layout; the pixel memory is the segment attached below. Depth 24 may be
    // stored in other pixel sizes, hence the check for 32 bits.
    image->image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap,
        nullptr, &image->info, width, height);
    if (!image->image || image->image->bits_per_pixel != 32)
        return E_OUTOFMEMORY;
    // Uses the server's row length, padding included. At 7680 bytes per row, 1080 rows need
    // 8294400 bytes.
    const size_t bytes = static_cast<size_t>(image->image->bytes_per_line) * image->image->height;
    image->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (image->info.shmid < 0)
        return E_OUTOFMEMORY;
    image->info.shmaddr = image->image->data = static_cast<char *>(shmat(image->info.shmid, nullptr, 0));
    image->info.readOnly = False;
    if (image->info.shmaddr == reinterpret_cast<char *>(-1)) {
        // This early return comes before the shared removal below, so the segment has to be marked
        // here or it would outlive the process.
        shmctl(image->info.shmid, IPC_RMID, nullptr);
        image->image->data = nullptr;
        return E_OUTOFMEMORY;
    }
    // A server that cannot reach the segment, such as one on another machine, answers with a
    // protocol error. The round trip also ensures the server has attached before the segment is
    // marked for removal.
    m_conn->beginTrap();
    XShmAttach(dpy, &image->info);
    const int error = m_conn->endTrap();
    // Marked for removal at once: the segment goes away with the last user,
    // even when the process dies.
    shmctl(image->info.shmid, IPC_RMID, nullptr);
    if (error != 0 || m_conn->lost())
        return E_OUTOFMEMORY;
    // Set only after success, so a failed attempt never sends a detach. An existing m_image is
    // likewise replaced only at this point.
    image->attached = true;
    m_image = std::move(image);
    return S_OK;
}

void x11DuplicationBackend::fetchCursorShape()
{
    XFixesCursorImage *cursor = XFixesGetCursorImage(m_conn->display());
    // An empty shape makes acquireNextFrame report the pointer as invisible.
    if (!cursor) {
        m_shape.clear();
        m_shapeWidth = m_shapeHeight = 0;
        return;
    }
    m_shapeWidth = cursor->width;
    m_shapeHeight = cursor->height;
    m_hotX = cursor->xhot;
    m_hotY = cursor->yhot;
    m_shape.resize(static_cast<size_t>(m_shapeWidth) * m_shapeHeight);
    // XFixes hands the pixels over as longs, one ARGB value in each.
    for (size_t i = 0; i < m_shape.size(); ++i)
        m_shape[i] = static_cast<uint32_t>(cursor->pixels[i]);
    XFree(cursor);
}

HRESULT x11DuplicationBackend::acquireNextFrame(uint32_t timeoutMs, FRAME_INFO *info)
{
    if (!m_conn || m_conn->lost() || m_sizeChanged)
        return DXGI_ERROR_ACCESS_LOST;
    Display *dpy = m_conn->display();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The first call counts everything as changed, so it returns a frame with the cursor shape
    // without waiting for an event.
    bool imageChanged = m_firstFrame;
    bool pointerChanged = m_firstFrame;
    bool shapeChanged = m_firstFrame;

    for (;;) {
        // Draining the whole queue merges a burst of changes into one frame. XPending guards
        // XNextEvent, which would otherwise block past the timeout.
        while (!m_conn->lost() && XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == m_damageEvent + XDamageNotify) {
                imageChanged = true;
            } else if (event.type == m_xfixesEvent + XFixesCursorNotify) {
                shapeChanged = true;
            } else if (event.type == ConfigureNotify && event.xconfigure.window == m_root) {
                // Root events that leave the size alone do not end the capture.
                if (event.xconfigure.width != m_rootWidth || event.xconfigure.height != m_rootHeight)
                    m_sizeChanged = true;
            } else if (m_randrEvent >= 0 && event.type == m_randrEvent + RRScreenChangeNotify) {
                // Xlib caches the screen's configuration and needs this call to bring it up to
                // date.
                XRRUpdateConfiguration(&event);
            }
        }
        if (m_conn->lost() || m_sizeChanged)
            return DXGI_ERROR_ACCESS_LOST;

        Window rootReturn = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        // False when the pointer is on another X screen; that switch counts as a pointer change
        // too.
        const bool onScreen
            = XQueryPointer(dpy, m_root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
        if (m_conn->lost())
            return DXGI_ERROR_ACCESS_LOST;
        if (onScreen != m_pointerOnScreen || rootX != m_pointerX || rootY != m_pointerY) {
            m_pointerOnScreen = onScreen;
            m_pointerX = rootX;
            m_pointerY = rootY;
            pointerChanged = true;
        }
        if (imageChanged || pointerChanged || shapeChanged)
            break;

        const auto now = std::chrono::steady_clock::now();
        // Checked after the events and pointer were examined, so a timeout of 0 still gets one
        // full look.
        if (now >= deadline)
            return DXGI_ERROR_WAIT_TIMEOUT;
        // The pointer position has no event of its own: look again every
        // 10 ms, or earlier when the server has something to say.
        const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd pfd { ConnectionNumber(dpy), POLLIN, 0 };
        // leftMs is rounded down, so 0.4 ms would become 0 and the loop would spin; adding 1 makes
        // it sleep. The 10 ms cap also bounds the delay for events that XQueryPointer already
        // moved into Xlib's queue, which poll cannot see.
        poll(&pfd, 1, static_cast<int>(std::min<long long>(leftMs + 1, 10)));
    }

    // Re-arms the damage event. Doing it before mapFrame copies the pixels means that a change
    // during the copy raises a new event instead of being missed.
    if (imageChanged && m_damage)
        XDamageSubtract(dpy, m_damage, None, None);
    if (shapeChanged)
        fetchCursorShape();
    m_firstFrame = false;

    // Microseconds since construction, plus 1 so that the first value cannot be 0, which desktop
    // duplication uses for "no update".
    const int64_t nowTicks
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_epoch)
              .count()
        + 1;
    *info = FRAME_INFO();
    info->LastPresentTime = nowTicks;
    info->AccumulatedFrames = 1;
    // A shape announced earlier but never fetched (the pointer was not being
    // drawn) is announced again, so that drawing can start at any frame.
    if (shapeChanged && !m_shape.empty())
        m_shapePending = true;
    if (pointerChanged || m_shapePending) {
        info->LastMouseUpdateTime = nowTicks;
        // The position is the shape's top-left corner within the monitor, not the hot spot.
        // Pointer (2000, 300), hot spot (4, 2) and a monitor at (1920, 0) give (76, 298).
        info->PointerPosition = { m_pointerX - m_hotX - m_rect.left, m_pointerY - m_hotY - m_rect.top };
        info->PointerVisible = m_pointerOnScreen && !m_shape.empty();
    }
    // Size in bytes at four per pixel: a 24x24 cursor announces 2304.
    if (m_shapePending)
        info->PointerShapeBufferSize = static_cast<uint32_t>(m_shape.size() * 4);
    return S_OK;
}

HRESULT x11DuplicationBackend::mapFrame(MAPPED_FRAME *mapped)
{
    if (!m_image || m_conn->lost() || m_sizeChanged)
        return DXGI_ERROR_ACCESS_LOST;
    m_conn->beginTrap();
    // The server writes straight into the shared segment, so the picture is that of this moment,
    // possibly newer than the acquired change. The area's size comes from the image, only its
    // origin from m_rect.
    const Bool ok
        = XShmGetImage(m_conn->display(), m_root, m_image->image, m_rect.left, m_rect.top, AllPlanes);
    const int error = m_conn->endTrap();
    if (m_conn->lost())
        return DXGI_ERROR_ACCESS_LOST;
    if (!ok || error != 0) {
        // The monitor no longer lies inside the screen: the mode changed.
        m_sizeChanged = true;
        return DXGI_ERROR_ACCESS_LOST;
    }
    // Points into the shared segment, which stays ours; the next mapFrame overwrites it.
    mapped->data = reinterpret_cast<const uint8_t *>(m_image->image->data);
    mapped->rowPitch = m_image->image->bytes_per_line;
    mapped->width = m_image->image->width;
    mapped->height = m_image->image->height;
    return S_OK;
}

HRESULT x11DuplicationBackend::getFramePointerShape(
    uint32_t bufferBytes, void *buffer, uint32_t *requiredBytes, POINTER_SHAPE_INFO *info)
{
    // The size is reported before the buffer is checked, so a caller whose buffer was too small
    // learns what to allocate.
    const uint32_t bytes = static_cast<uint32_t>(m_shape.size() * 4);
    *requiredBytes = bytes;
    if (bytes > bufferBytes || !buffer)
        return DXGI_ERROR_INVALID_CALL;
    memcpy(buffer, m_shape.data(), bytes);
    *info = POINTER_SHAPE_INFO();
    info->Type = POINTER_SHAPE_TYPE_COLOR;
    info->Width = static_cast<uint32_t>(m_shapeWidth);
    info->Height = static_cast<uint32_t>(m_shapeHeight);
    // Rows are tight: width 24 gives a pitch of 96 bytes.
    info->Pitch = static_cast<uint32_t>(m_shapeWidth * 4);
    info->HotSpot = { m_hotX, m_hotY };
    // Cleared only after a successful copy; a refused call leaves the shape announced for the next
    // frame.
    m_shapePending = false;
    return S_OK;
}

HRESULT x11DuplicationBackend::getDeviceRemovedReason()
{
    // Only a lost connection counts as a removed device. After a mere size change this still
    // returns S_OK, which lets the caller tell the two apart.
    if (m_conn && m_conn->lost())
        return DXGI_ERROR_DEVICE_REMOVED;
    return S_OK;
}
