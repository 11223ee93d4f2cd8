#pragma once

#include "capture/hresult.h"

#include <cstdint>
#include <memory>

// The desktop as the duplication manager sees it: one output, frames that
// arrive when the screen changes, a pointer with its own shape. Every call
// returns the result codes of hresult.h so that DUPLICATIONMANAGER classifies
// the failures of all backends alike.
//
// Backends: X11 (src/platform/linux/capture), a scripted one for tests
// (tests/support/scriptedBackend.h).
//
// Thread contract: a backend is used by one thread at a time (the one that
// owns its DUPLICATIONMANAGER); it takes no lock.

struct DUPL_RECT
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct DUPL_POINT
{
    int32_t x = 0;
    int32_t y = 0;
};

// What is known of the duplicated output.
struct OUTPUT_DESC
{
    char16_t DeviceName[32] = {};
    DUPL_RECT DesktopCoordinates; // in virtual-desktop pixels
    bool AttachedToDesktop = false;
    int32_t Rotation = 0;
    void *Monitor = nullptr;
};

enum POINTER_SHAPE_TYPE : uint32_t
{
    POINTER_SHAPE_TYPE_MONOCHROME = 1,
    POINTER_SHAPE_TYPE_COLOR = 2,
    POINTER_SHAPE_TYPE_MASKED_COLOR = 4,
};

struct POINTER_SHAPE_INFO
{
    uint32_t Type = 0;
    uint32_t Width = 0;
    uint32_t Height = 0; // monochrome: AND and XOR masks together, twice the pointer's rows
    uint32_t Pitch = 0; // bytes per shape row
    DUPL_POINT HotSpot;
};

// Returned with every acquired frame.
struct FRAME_INFO
{
    int64_t LastPresentTime = 0; // 0: the image did not change
    int64_t LastMouseUpdateTime = 0; // 0: position and visibility did not change
    uint32_t AccumulatedFrames = 0;
    DUPL_POINT PointerPosition; // top-left of the shape, relative to the output
    bool PointerVisible = false;
    uint32_t TotalMetadataBufferSize = 0;
    uint32_t PointerShapeBufferSize = 0; // non-zero: a new shape of that many bytes
};

// A CPU-readable view of the acquired frame, valid until unmapFrame.
struct MAPPED_FRAME
{
    const uint8_t *data = nullptr;
    int32_t rowPitch = 0; // bytes from one row to the next, at least width * 4
    int32_t width = 0;
    int32_t height = 0;
};

class IDuplicationBackend
{
public:
    virtual ~IDuplicationBackend() = default;

    // Connect to the graphics system (Direct3D device / X display).
    virtual HRESULT createDevice() = 0;
    // Find output `index` and describe it. DXGI_ERROR_NOT_FOUND if absent.
    virtual HRESULT getOutput(uint32_t index, OUTPUT_DESC *desc) = 0;
    // Start duplicating the output found by getOutput.
    virtual HRESULT duplicateOutput() = 0;
    // The CPU-readable copy target of width x height.
    virtual HRESULT createStagingBuffer(int32_t width, int32_t height) = 0;
    // Waits up to timeoutMs for a change. DXGI_ERROR_WAIT_TIMEOUT when none.
    virtual HRESULT acquireNextFrame(uint32_t timeoutMs, FRAME_INFO *info) = 0;
    // Copies the acquired frame into the staging buffer and exposes it.
    virtual HRESULT mapFrame(MAPPED_FRAME *mapped) = 0;
    virtual void unmapFrame() = 0;
    // The shape announced by the last frame. `required` gets its size.
    virtual HRESULT getFramePointerShape(
        uint32_t bufferBytes, void *buffer, uint32_t *requiredBytes, POINTER_SHAPE_INFO *info)
        = 0;
    virtual HRESULT releaseFrame() = 0;
    // Why the device went away; S_OK while it works.
    virtual HRESULT getDeviceRemovedReason() = 0;
};

// The backend of this platform (X11 on Linux).
std::unique_ptr<IDuplicationBackend> createPlatformDuplicationBackend();
