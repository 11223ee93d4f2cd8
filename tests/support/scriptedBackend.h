#pragma once

#include "capture/duplicationBackend.h"

#include <deque>
#include <mutex>
#include <vector>

// A duplication backend that plays a script: frames, time-outs and failures
// on demand. Lets the manager and the pipeline run without any display.
//
// Thread contract: the script may be extended from any thread while the
// owner of the backend consumes it; a mutex guards the queue.
class scriptedBackend : public IDuplicationBackend
{
public:
    struct Step
    {
        HRESULT acquireResult = S_OK; // DXGI_ERROR_WAIT_TIMEOUT, DXGI_ERROR_ACCESS_LOST, ...
        FRAME_INFO info;
        std::vector<uint8_t> image; // rows of `rowPitch` bytes; empty keeps the last image
        // Non-zero: the image has this size instead (the screen changed size).
        int32_t imageWidth = 0;
        int32_t imageHeight = 0;
        int32_t imagePitch = 0;
        std::vector<uint8_t> shape; // returned by getFramePointerShape when info announces one
        POINTER_SHAPE_INFO shapeInfo;
        HRESULT shapeResult = S_OK;
        HRESULT releaseResult = S_OK;
        HRESULT removedReason = S_OK; // what getDeviceRemovedReason says from this step on
    };

    scriptedBackend(int32_t width, int32_t height, int32_t rowPitch = 0);

    // Results of the opening calls.
    HRESULT createDeviceResult = S_OK;
    HRESULT getOutputResult = S_OK;
    HRESULT duplicateResult = S_OK;
    HRESULT stagingResult = S_OK;
    // When the script runs out: a time-out (after sleeping emptyWaitMs) or,
    // with repeatLast, the last step again (a desktop that keeps changing).
    bool repeatLast = false;
    uint32_t emptyWaitMs = 0;

    void push(const Step &step);
    // A frame filled with one BGRA colour.
    Step solidFrame(uint32_t bgra) const;
    int32_t width() const { return m_width; }
    int32_t rowPitch() const { return m_pitch; }
    int acquireCalls() const;

    HRESULT createDevice() override { return createDeviceResult; }
    HRESULT getOutput(uint32_t index, OUTPUT_DESC *desc) override;
    HRESULT duplicateOutput() override { return duplicateResult; }
    HRESULT createStagingBuffer(int32_t, int32_t) override { return stagingResult; }
    HRESULT acquireNextFrame(uint32_t timeoutMs, FRAME_INFO *info) override;
    HRESULT mapFrame(MAPPED_FRAME *mapped) override;
    void unmapFrame() override { }
    HRESULT getFramePointerShape(
        uint32_t bufferBytes, void *buffer, uint32_t *requiredBytes, POINTER_SHAPE_INFO *info) override;
    HRESULT releaseFrame() override;
    HRESULT getDeviceRemovedReason() override;

private:
    mutable std::mutex m_mutex;
    int32_t m_width;
    int32_t m_height;
    int32_t m_pitch;
    std::deque<Step> m_steps;
    Step m_current;
    std::vector<uint8_t> m_image;
    int32_t m_imageWidth;
    int32_t m_imagePitch;
    HRESULT m_removedReason = S_OK;
    int m_acquireCalls = 0;
};
