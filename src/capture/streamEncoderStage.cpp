#include "capture/streamEncoderStage.h"

#include "capture/sendThread.h"
#include "core/log.h"
#include "platform/threadTuning.h"

#include <deque>
#include <utility>

namespace {

// The stream's codec time base is 1/20: one slot of 50 ms per packet.
constexpr int64_t kSlotUs = 50000;
// The live stream gets a key frame at least this often, so that a viewer
// who joins or seeks never waits long for a picture.
constexpr int64_t kKeyIntervalUs = 2000000;

} // namespace

streamEncoderStage::streamEncoderStage(
    AVCodecContext *encoder, AVRational streamTimeBase, frameQueue &in, sendThread &writer)
    : m_encoder(encoder)
    , m_streamTimeBase(streamTimeBase)
    , m_in(in)
    , m_writer(writer)
{
    m_counters.firstPacketElapsedUs.set(-1);
    m_counters.firstPacketPts.set(-1);
}

streamEncoderStage::~streamEncoderStage()
{
    join();
}

void streamEncoderStage::start()
{
    m_thread = std::thread([this] {
        platform::nameCurrentThread("rec-stream");
        run();
    });
}

void streamEncoderStage::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void streamEncoderStage::run()
{
    const AVRational codecTimeBase = m_encoder->time_base;
    AVPacketPtr packet(av_packet_alloc());
    // Frame number (the converter's count) -> its capture time, for the packets.
    std::deque<std::pair<int64_t, int64_t>> captureTimes;
    int64_t lastPts = 0;
    int64_t lastKeyUs = 0;
    int64_t lastCaptureUs = 0;
    bool haveKey = false;

    queuedFrame item;
    while (m_in.pop(item)) {
        AVFrame *frame = item.frame.get();
        // A key frame at least every two seconds of wall time: forced when
        // the last one would otherwise be older than that by the next frame.
        const int64_t gapUs = item.captureUs - lastCaptureUs;
        if (!haveKey || item.captureUs - lastKeyUs >= kKeyIntervalUs
            || item.captureUs - lastKeyUs + gapUs > kKeyIntervalUs)
            frame->pict_type = AV_PICTURE_TYPE_I;
        else
            frame->pict_type = AV_PICTURE_TYPE_NONE;
        lastCaptureUs = item.captureUs;
        captureTimes.emplace_back(frame->pts, item.captureUs);

        const int64_t t0 = stageClock::wallUs();
        int ret = avcodec_send_frame(m_encoder, frame);
        item.frame.reset();
        while (ret >= 0) {
            const int received = avcodec_receive_packet(m_encoder, packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0) {
                ret = received;
                break;
            }
            int64_t captureUs = lastCaptureUs;
            while (!captureTimes.empty() && captureTimes.front().first <= packet->pts) {
                captureUs = captureTimes.front().second;
                captureTimes.pop_front();
            }
            // Strictly increasing even if the encoder ever gave two packets
            // for one frame.
            int64_t pts = captureUs / kSlotUs + 1;
            if (pts <= lastPts)
                pts = lastPts + 1;
            lastPts = pts;
            const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (key) {
                haveKey = true;
                lastKeyUs = captureUs;
                m_counters.keyFrames.add();
            }
            packet->pts = av_rescale_q(pts, codecTimeBase, m_streamTimeBase);
            packet->dts = packet->pts;
            packet->duration = av_rescale_q(1, codecTimeBase, m_streamTimeBase);
            packet->pos = -1;
            packet->stream_index = 0;
            // Handed over whole: from here on only the writer touches it.
            AVPacketPtr handed(av_packet_alloc());
            if (handed)
                av_packet_move_ref(handed.get(), packet.get());
            av_packet_unref(packet.get());
            m_writer.enqueue(std::move(handed), captureUs / 1000);
            if (m_counters.firstPacketPts.value() < 0) {
                m_counters.firstPacketElapsedUs.set(captureUs);
                m_counters.firstPacketPts.set(pts);
            }
            m_counters.packets.add();
        }
        m_counters.encodeUs.add(stageClock::wallUs() - t0);
        if (ret < 0) {
            writeLog("qxdbg avcodec_encode_video2 error ret=%d", ret);
            m_failureCode = ret;
            m_failed = true;
            m_in.stop();
            break;
        }
    }
}
