// The duplication kind on X11: the chosen monitor read through one MIT-SHM
// segment made at open, DAMAGE to wait for a change of the picture, XFixes
// for changes of the pointer image, its position looked at every 10 ms.
//
// Open: no display -> unexpected failure (logged); no SHM, DAMAGE or XFIXES,
// a pixel layout other than 32-bit BGRA, or no such monitor -> expected
// failure (the fallback takes over); the segment cannot be made -> unexpected.
// Grab: the first grab after open returns the whole monitor; then a grab
// returns only when the picture or the pointer changed, else noChange after
// the time limit with the buffer untouched. A lost connection or a change of
// the screen's size -> lost, from then on.
#include "platform/linux/capture/x11Connection.h"
#include "platform/linux/capture/x11Screen.h"
#include "platform/platformLog.h"
#include "platform/pointerOverlay.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <chrono>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace platform {
namespace x11 {

namespace {

// One SHM segment shared with the server and the XImage that describes it.
struct shmImage
{
    x11Connection *conn = nullptr;
    XShmSegmentInfo info {};
    XImage *image = nullptr;
    bool attached = false;

    ~shmImage()
    {
        if (attached && !conn->lost()) {
            XShmDetach(conn->display(), &info);
            XSync(conn->display(), False);
        }
        if (image) {
            image->data = nullptr; // the segment is not Xlib's to free
            XDestroyImage(image);
        }
        if (info.shmaddr && info.shmaddr != reinterpret_cast<char *>(-1))
            shmdt(info.shmaddr);
    }
};

class x11ShmScreenSource : public screenSource
{
public:
    ~x11ShmScreenSource() override
    {
        m_image.reset();
        if (m_conn && !m_conn->lost() && m_damage)
            XDamageDestroy(m_conn->display(), m_damage);
    }

    const char *name() const override { return "x11"; }

    openResult open(uint32_t index) override
    {
        m_conn = x11Connection::open();
        if (!m_conn) {
            platformLog("X11 screen capture: no display to open");
            return openResult::unexpectedFailure;
        }
        Display *dpy = m_conn->display();
        m_root = DefaultRootWindow(dpy);
        XWindowAttributes rootAttrs;
        if (!XGetWindowAttributes(dpy, m_root, &rootAttrs))
            return openResult::expectedFailure;
        m_rootWidth = rootAttrs.width;
        m_rootHeight = rootAttrs.height;

        const std::vector<monitor> monitors = enumMonitors(dpy, m_root);
        if (index >= monitors.size())
            return openResult::expectedFailure;
        const monitor area = monitors[index];

        int major = 0, minor = 0, errorBase = 0;
        Bool pixmaps = False;
        if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps)
            || !XDamageQueryExtension(dpy, &m_damageEvent, &errorBase)
            || !XFixesQueryExtension(dpy, &m_xfixesEvent, &errorBase) || !screenIsBgra(dpy))
            return openResult::expectedFailure;
        int randrError = 0;
        if (!XRRQueryExtension(dpy, &m_randrEvent, &randrError))
            m_randrEvent = -1;

        m_conn->beginTrap();
        m_damage = XDamageCreate(dpy, m_root, XDamageReportNonEmpty);
        XFixesSelectCursorInput(dpy, m_root, XFixesDisplayCursorNotifyMask);
        XSelectInput(dpy, m_root, StructureNotifyMask);
        if (m_randrEvent >= 0)
            XRRSelectInput(dpy, m_root, RRScreenChangeNotifyMask);
        if (m_conn->endTrap() != 0 || m_conn->lost())
            return openResult::expectedFailure;

        if (!makeSegment(area.width, area.height)) {
            platformLog(
                "X11 screen capture: the shared image of %dx%d could not be made", area.width, area.height);
            return openResult::unexpectedFailure;
        }
        m_area = area;
        m_open = true;
        return openResult::opened;
    }

    int32_t width() const override { return m_open ? m_area.width : 0; }
    int32_t height() const override { return m_open ? m_area.height : 0; }

    grabResult grab(uint8_t *frame, size_t frameBytes, uint32_t timeoutMs, bool drawPointer) override
    {
        if (!m_open || !frame || frameBytes < static_cast<size_t>(m_area.width) * m_area.height * 4)
            return grabResult::unsupported;
        if (m_conn->lost() || m_sizeChanged)
            return grabResult::lost;
        Display *dpy = m_conn->display();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        bool imageChanged = m_firstFrame;
        bool pointerChanged = m_firstFrame;
        bool shapeChanged = m_firstFrame;

        for (;;) {
            while (!m_conn->lost() && XPending(dpy) > 0) {
                XEvent event;
                XNextEvent(dpy, &event);
                if (event.type == m_damageEvent + XDamageNotify) {
                    imageChanged = true;
                } else if (event.type == m_xfixesEvent + XFixesCursorNotify) {
                    shapeChanged = true;
                } else if (event.type == ConfigureNotify && event.xconfigure.window == m_root) {
                    if (event.xconfigure.width != m_rootWidth || event.xconfigure.height != m_rootHeight)
                        m_sizeChanged = true;
                } else if (m_randrEvent >= 0 && event.type == m_randrEvent + RRScreenChangeNotify) {
                    XRRUpdateConfiguration(&event);
                }
            }
            if (m_conn->lost() || m_sizeChanged)
                return grabResult::lost;

            Window rootReturn = 0, child = 0;
            int rootX = 0, rootY = 0, winX = 0, winY = 0;
            unsigned int mask = 0;
            const bool onScreen
                = XQueryPointer(dpy, m_root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
            if (m_conn->lost())
                return grabResult::lost;
            if (onScreen != m_pointerOnScreen || rootX != m_pointerX || rootY != m_pointerY) {
                m_pointerOnScreen = onScreen;
                m_pointerX = rootX;
                m_pointerY = rootY;
                pointerChanged = true;
            }
            if (imageChanged || pointerChanged || shapeChanged)
                break;

            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return grabResult::noChange;
            // The pointer position has no event of its own: look again every
            // 10 ms, or earlier when the server has something to say.
            const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            pollfd pfd { ConnectionNumber(dpy), POLLIN, 0 };
            poll(&pfd, 1, static_cast<int>(std::min<long long>(leftMs + 1, 10)));
        }

        if (imageChanged && m_damage)
            XDamageSubtract(dpy, m_damage, None, None);
        m_conn->beginTrap();
        const Bool ok = XShmGetImage(dpy, m_root, m_image->image, m_area.left, m_area.top, AllPlanes);
        const int error = m_conn->endTrap();
        if (m_conn->lost())
            return grabResult::lost;
        if (!ok || error != 0) {
            // The monitor no longer lies inside the screen: the mode changed.
            m_sizeChanged = true;
            return grabResult::lost;
        }
        m_firstFrame = false;
        copyFrameRows(frame, m_area.width, m_area.height,
            reinterpret_cast<const uint8_t *>(m_image->image->data), m_image->image->width,
            m_image->image->height, m_image->image->bytes_per_line);

        if (shapeChanged)
            readPointer(dpy, m_area.left, m_area.top, m_pointer);
        if (m_conn->lost())
            return grabResult::lost;
        m_pointer.x = m_pointerX - m_pointer.shape.hotSpotX - m_area.left;
        m_pointer.y = m_pointerY - m_pointer.shape.hotSpotY - m_area.top;
        m_pointer.visible = m_pointerOnScreen && !m_pointer.shape.bytes.empty();
        if (drawPointer)
            drawPointerShape(frame, m_area.width, m_area.height, m_pointer);
        return grabResult::newFrame;
    }

    const pointerState &pointer() const override { return m_pointer; }

private:
    bool makeSegment(int32_t width, int32_t height)
    {
        Display *dpy = m_conn->display();
        const int screen = DefaultScreen(dpy);
        std::unique_ptr<shmImage> image(new shmImage);
        image->conn = m_conn.get();
        image->image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap,
            nullptr, &image->info, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image->image || image->image->bits_per_pixel != 32)
            return false;
        const size_t bytes = static_cast<size_t>(image->image->bytes_per_line) * image->image->height;
        image->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (image->info.shmid < 0)
            return false;
        image->info.shmaddr = image->image->data = static_cast<char *>(shmat(image->info.shmid, nullptr, 0));
        image->info.readOnly = False;
        if (image->info.shmaddr == reinterpret_cast<char *>(-1)) {
            shmctl(image->info.shmid, IPC_RMID, nullptr);
            image->image->data = nullptr;
            return false;
        }
        m_conn->beginTrap();
        XShmAttach(dpy, &image->info);
        const int error = m_conn->endTrap();
        // Marked for removal at once: the segment goes away with the last
        // user, even when the process dies.
        shmctl(image->info.shmid, IPC_RMID, nullptr);
        if (error != 0 || m_conn->lost())
            return false;
        image->attached = true;
        m_image = std::move(image);
        return true;
    }

    std::unique_ptr<x11Connection> m_conn;
    Window m_root = 0;
    monitor m_area; // the captured monitor in root coordinates
    bool m_open = false;
    int m_rootWidth = 0; // root size at open; another size means the mode changed
    int m_rootHeight = 0;
    int m_damageEvent = 0;
    int m_xfixesEvent = 0;
    int m_randrEvent = -1;
    Damage m_damage = 0;
    std::unique_ptr<shmImage> m_image;
    bool m_sizeChanged = false;
    bool m_firstFrame = true;
    int m_pointerX = 0; // the hot spot in root coordinates, as last looked at
    int m_pointerY = 0;
    bool m_pointerOnScreen = false;
    pointerState m_pointer;
};

} // namespace

std::unique_ptr<screenSource> createShmScreenSource()
{
    return std::make_unique<x11ShmScreenSource>();
}

} // namespace x11
} // namespace platform
