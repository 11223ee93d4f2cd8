#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The screen as the capture pipeline needs it: open one monitor, then grab
// its picture into a BGRA buffer, waiting a bounded time for a change, and
// know where the pointer is and what it looks like.
//
// Backends: desktop duplication and GDI (src/platform/win), X11 shared
// memory and XGetImage (src/platform/linux/capture), and a null source for
// tests. The loader below chooses one at run time.
//
// Thread contract: open runs once, on the thread that sets the pipeline up,
// before any grab; afterwards only the pipeline thread calls a source. A
// source takes no lock.

namespace platform {

// The pointer's image as the system hands it over.
enum class pointerShapeType : uint32_t
{
    none = 0,
    monochrome = 1, // an AND mask over an XOR mask, 1 bit a pixel, height counts both
    color = 2, // 32-bit BGRA with straight alpha, blended over the screen
    maskedColor = 4, // 32-bit; a non-zero top byte makes the pixel XOR the screen
    // 32-bit BGRA premultiplied by its alpha (the top byte), blended over the
    // screen: the X server's pointer images, with soft edges.
    premultipliedColor = 8,
};

struct pointerShape
{
    pointerShapeType type = pointerShapeType::none;
    uint32_t width = 0;
    uint32_t height = 0; // monochrome: twice the pointer's rows
    uint32_t pitchBytes = 0; // bytes from one shape row to the next
    int32_t hotSpotX = 0;
    int32_t hotSpotY = 0;
    std::vector<uint8_t> bytes;
};

struct pointerState
{
    bool visible = false;
    int32_t x = 0; // top-left of the shape, relative to the monitor
    int32_t y = 0;
    pointerShape shape; // type none while no shape is known
};

// 0, 1 and 2 of the capture's result codes: opened, failed as the system
// anticipates (no log line), failed unexpectedly (logged).
enum class openResult
{
    opened = 0,
    expectedFailure = 1,
    unexpectedFailure = 2,
};

enum class grabResult
{
    newFrame, // the buffer holds the current picture
    noChange, // nothing changed within the time limit; the buffer was not touched
    // the picture is gone for good: end the recording. The Windows sources
    // answer noChange through a desktop switch, the secure desktop or a mode
    // change while they get their picture back, and lost only past the
    // recovery limit (captureRecovery.h).
    lost,
    failed, // an unexpected failure, logged; end the recording
    unsupported, // this source cannot grab (not open, or a mode it does not handle)
};

// A time the source had no picture (a desktop switch, a lock screen) and
// answered noChange instead, on monotonicMs()'s clock.
struct captureGap
{
    uint64_t startMs = 0;
    uint64_t lengthMs = 0;
};

// The one clock of the gaps, shared by every source and by the recording
// that places them in its own time.
inline uint64_t monotonicMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

class screenSource
{
public:
    virtual ~screenSource() = default;

    // "duplication", "gdi", "x11", "null": for the log and for tests.
    virtual const char *name() const = 0;

    // Opens monitor `index`; what the index means is the backend's rule
    // (X11: that monitor when there are more, else the first; the Windows
    // sources both record the primary monitor, duplication on the adapter
    // that drives it, and use the index only when no monitor says it is
    // the primary).
    virtual openResult open(uint32_t index) = 0;

    // Size of the opened monitor; 0 before open.
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;

    // Writes width() x height() BGRA pixels, rows of width() * 4 bytes top
    // first, into `frame` (at least frameBytes long), waiting at most
    // timeoutMs for a change. With drawPointer the pointer is drawn in.
    // A buffer too small for the picture is refused (unsupported).
    virtual grabResult grab(uint8_t *frame, size_t frameBytes, uint32_t timeoutMs, bool drawPointer) = 0;

    // The pointer as of the last grab.
    virtual const pointerState &pointer() const = 0;

    // The gaps that ended since the last call, oldest first, for the
    // evidence manifest. Sources that never lose their picture have none.
    virtual std::vector<captureGap> takeGaps() { return {}; }
};

// The sources a platform offers, in the order the loader tries them.
enum class sourceKind
{
    duplication, // desktop duplication (Windows), X11 shared memory (Linux)
    fallback, // GDI (Windows), XGetImage (Linux)
    null, // no screen: a black picture that never changes
};

// The environment variable that overrides the choice: "duplication",
// "fallback" (or "gdi"), "null"; unset, empty or "auto" keeps the rule.
extern const char *const kScreenSourceVariable;

// The order to try: duplication then fallback, unless `overrideValue` names
// one source, which is then the only one. An unknown value keeps the rule and
// says so in `warning`.
std::vector<sourceKind> screenSourceOrder(const char *overrideValue, std::string *warning = nullptr);

using sourceFactory = std::function<std::unique_ptr<screenSource>(sourceKind)>;

struct openedSource
{
    std::unique_ptr<screenSource> source; // null when nothing could be opened
    sourceKind kind = sourceKind::null;
};

struct sourceRequest
{
    uint32_t duplicationOutput = 0;
    // X11: the second monitor when there are two or more (Windows: the
    // primary, see open)
    uint32_t fallbackMonitor = 1;
};

// Tries the sources in `order`, made by `factory`, and keeps the first that
// opens. A factory may return null for a source the platform lacks.
openedSource openScreenSource(
    const std::vector<sourceKind> &order, const sourceFactory &factory, const sourceRequest &request = {});

// The platform's sources (defined by each platform's backend).
std::unique_ptr<screenSource> createPlatformScreenSource(sourceKind kind);

// The order of the environment override (screenSourceOrder of its value);
// an unknown value is logged.
std::vector<sourceKind> platformScreenSourceOrder();

// openScreenSource with the platform's sources and the order of the
// environment override.
openedSource openPlatformScreenSource(const sourceRequest &request = {});

// A source without a screen: opens at the given size and always answers
// noChange, leaving the buffer as it is.
std::unique_ptr<screenSource> createNullScreenSource(int32_t width = 1920, int32_t height = 1080);

} // namespace platform
