#include "capture/converterStage.h"

#include "capture/frameScaler.h"
#include "capture/sourceStage.h"
#include "core/log.h"
#include "platform/threadTuning.h"

namespace {

// After a conversion failure the next picture is tried this much later.
constexpr int kConversionRetryMs = 1000;

} // namespace

converterStage::converterStage(
    int width, int height, imageQueue &in, sourceStage &source, frameQueue &stream, frameQueue *local)
    : m_width(width)
    , m_height(height)
    , m_in(in)
    , m_source(source)
    , m_stream(stream)
    , m_local(local)
{
}

converterStage::~converterStage()
{
    join();
}

void converterStage::start()
{
    m_thread = std::thread([this] {
        platform::nameCurrentThread("rec-convert");
        run();
    });
}

void converterStage::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void converterStage::run()
{
    frameScaler scaler(m_width, m_height);
    capturedImage image;
    while (m_in.pop(image)) {
        const int64_t t0 = stageClock::wallUs();
        const int64_t c0 = stageClock::threadCpuUs();
        AVFrame *frame = scaler.convert(
            image.pixels->data(), static_cast<int64_t>(image.pixels->size()), m_width, m_height);
        m_source.release(std::move(image.pixels));
        m_counters.conversionUs.add(stageClock::wallUs() - t0);
        m_counters.conversionCpuUs.add(stageClock::threadCpuUs() - c0);
        if (!frame) {
            trace("Encoder error!!\n");
            // Waits for the retry time, or less when the recording ends.
            if (m_in.waitForStop(std::chrono::milliseconds(kConversionRetryMs)))
                break;
            continue;
        }
        queuedFrame forStream { AVFramePtr(av_frame_clone(frame)), image.captureUs };
        if (m_local) {
            queuedFrame forLocal { AVFramePtr(av_frame_clone(frame)), image.captureUs };
            if (forLocal.frame)
                m_counters.localSkipped.add(m_local->pushDropOldest(std::move(forLocal)));
        }
        if (forStream.frame && !m_stream.push(std::move(forStream)))
            break; // the stream encoder has ended
        m_counters.passes.add();
        m_counters.passUs.add(stageClock::wallUs() - t0);
    }
    m_stream.close();
    if (m_local)
        m_local->close();
}
