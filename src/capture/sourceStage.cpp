#include "capture/sourceStage.h"

#include "capture/snapshotFile.h"
#include "platform/threadTuning.h"

extern "C" {
#include <libavutil/time.h>
}

namespace {

// The stream's codec time base is 1/20: one slot of 50 ms per packet.
constexpr int64_t kSlotUs = 50000;

} // namespace

sourceStage::sourceStage(
    const screenGrabber &screen, bool drawPointer, const QString &appDir, imageQueue &out)
    : m_screen(screen)
    , m_drawPointer(drawPointer)
    , m_appDir(appDir)
    , m_out(out)
{
}

sourceStage::~sourceStage()
{
    stop();
    join();
}

void sourceStage::start(int64_t startUs)
{
    m_startUs = startUs;
    const size_t bytes = static_cast<size_t>(m_screen.width) * m_screen.height * 4;
    m_free.pushDropOldest(std::make_unique<std::vector<uint8_t>>(bytes));
    m_thread = std::thread([this] {
        platform::nameCurrentThread("rec-source");
        run();
    });
}

void sourceStage::stop()
{
    m_stopRequested = true;
    m_free.stop();
}

void sourceStage::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void sourceStage::release(pictureBuffer picture)
{
    m_free.pushDropOldest(std::move(picture));
}

int64_t sourceStage::elapsedUs() const
{
    return av_gettime() - m_startUs;
}

void sourceStage::run()
{
    snapshotFile snapshot(m_appDir);
    int64_t nextSlotUs = 0;
    while (!m_stopRequested) {
        // The grid: at most one picture per 50 ms slot. The wait for the next
        // slot is also the pause that leaves the processor to the other stages.
        const int64_t waitStartUs = stageClock::wallUs();
        const int64_t now = elapsedUs();
        if (now < nextSlotUs && m_free.waitForStop(std::chrono::microseconds(nextSlotUs - now)))
            break;
        if (elapsedUs() < nextSlotUs)
            continue;
        // The buffer comes back once the converter is done with it: capture
        // and conversion take a few milliseconds of the slot, and a second
        // buffer would cost a whole screen of memory for no frame more.
        pictureBuffer picture;
        if (!m_free.pop(picture))
            break;
        const int64_t t0 = stageClock::wallUs();
        const int64_t c0 = stageClock::threadCpuUs();
        bool changed = true;
        const int ret = m_screen.grab(picture->data(), m_drawPointer, &changed);
        const int64_t captureUs = elapsedUs();
        if (ret != 0) {
            // The grab has logged why; nothing more is captured.
            m_failureCode = ret;
            m_failed = true;
            break;
        }
        // A picture taken while the stop came is after the end of the
        // recording: neither the stream nor the local copy gets it.
        if (m_stopRequested)
            break;
        if (m_screen.keepsSnapshot && (changed || !m_screen.waitsForChange))
            snapshot.write(picture->data(), m_screen.width, m_screen.height);
        m_counters.captureUs.add(stageClock::wallUs() - t0);
        m_counters.captureCpuUs.add(stageClock::threadCpuUs() - c0);
        m_counters.sleepUs.add(t0 - waitStartUs);
        // The slot of this picture: the one its capture time falls in. The
        // next capture waits for the slot after it, so no two share one.
        nextSlotUs = (captureUs / kSlotUs + 1) * kSlotUs;
        if (!m_out.push(capturedImage { std::move(picture), captureUs }))
            break;
    }
    m_out.close();
}
