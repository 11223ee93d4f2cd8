#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

// Figures of a push, for the benchmark and the tests. Times are wall-clock
// milliseconds summed over the frames of each stage; the CPU times are those
// of the stage's own thread (the encoders' helper threads are not in them).
struct pushStats
{
    int64_t passes = 0; // frames captured and converted
    int64_t packets = 0; // stream packets handed to the writer
    int64_t localFrames = 0; // frames given to the local-copy encoder
    int64_t localSkipped = 0; // frames the local copy could not take in time
    int64_t keyFrames = 0; // key frames of the stream
    double captureMs = 0; // capture and, where the source keeps it, the snapshot file
    double conversionMs = 0;
    double streamEncodeMs = 0;
    double localEncodeMs = 0;
    double writeMs = 0; // the writer's time in the muxer and the network
    double passMs = 0; // the converter's conversion and hand-off
    double sleepMs = 0; // the source's waits for the next 50 ms slot
    double captureCpuMs = 0;
    double conversionCpuMs = 0;
    int64_t firstPacketElapsedUs = -1; // push start to the capture of the first packet's frame
    int64_t firstPacketPts = -1; // in codec time-base units (50 ms)
};

// One figure of a stage: written by the stage's own thread, read by anyone
// at any time (a snapshot), with no lock.
class stageCounter
{
public:
    void add(int64_t n = 1) { m_value.fetch_add(n, std::memory_order_relaxed); }
    void set(int64_t n) { m_value.store(n, std::memory_order_relaxed); }
    int64_t value() const { return m_value.load(std::memory_order_relaxed); }
    double ms() const { return value() / 1000.0; } // for counters of microseconds

private:
    std::atomic<int64_t> m_value { 0 };
};

// Clocks of a stage's figures, in microseconds.
namespace stageClock {
using clock = std::chrono::steady_clock;
inline int64_t wallUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(clock::now().time_since_epoch()).count();
}
inline int64_t threadCpuUs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
} // namespace stageClock
