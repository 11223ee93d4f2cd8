#include "capture/duplicationManager.h"

#include "core/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

const HRESULT DUPLICATIONMANAGER::SystemTransitionsExpectedErrors[]
    = { DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_ACCESS_LOST, WAIT_ABANDONED, 0 };
const HRESULT DUPLICATIONMANAGER::CreateDuplicationExpectedErrors[] = { DXGI_ERROR_DEVICE_REMOVED,
    E_ACCESSDENIED, DXGI_ERROR_UNSUPPORTED, DXGI_ERROR_SESSION_DISCONNECTED, 0 };
const HRESULT DUPLICATIONMANAGER::FrameInfoExpectedErrors[]
    = { DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_ACCESS_LOST, 0 };
const HRESULT DUPLICATIONMANAGER::EnumOutputsExpectedErrors[] = { DXGI_ERROR_NOT_FOUND, 0 };

std::function<void(const char *, const char *)> DUPLICATIONMANAGER::busyNotice
    = [](const char *, const char *text) {
          // Capture shows nothing itself: the pipeline reports the notice to
          // the windows as an event, and the log keeps the reason.
          writeLog("%s", text);
      };

DUPLICATIONMANAGER::DUPLICATIONMANAGER(std::unique_ptr<IDuplicationBackend> backend)
    : m_Backend(std::move(backend))
{
}

DUPLICATIONMANAGER::DUPLICATIONMANAGER()
    : DUPLICATIONMANAGER(createPlatformDuplicationBackend())
{
}

DUPLICATIONMANAGER::~DUPLICATIONMANAGER()
{
    if (m_Backend && m_FrameAcquired)
        m_Backend->releaseFrame();
}

int32_t DUPLICATIONMANAGER::GetWidth() const
{
    return m_OutputDesc.DesktopCoordinates.right - m_OutputDesc.DesktopCoordinates.left;
}

int32_t DUPLICATIONMANAGER::GetHeight() const
{
    return m_OutputDesc.DesktopCoordinates.bottom - m_OutputDesc.DesktopCoordinates.top;
}

int DUPLICATIONMANAGER::InitializeDx()
{
    const HRESULT hr = m_Backend ? m_Backend->createDevice() : E_FAIL;
    if (FAILED(hr))
        return ReportFailure(nullptr, "Failed to create device in InitializeDx", hr, nullptr);
    m_DeviceReady = true;
    return 0;
}

int DUPLICATIONMANAGER::OpenOutput(uint32_t output)
{
    const int dx = InitializeDx();
    if (dx != 0) {
        writeLog("DX_RESOURCES couldn't be initialized.");
        return dx;
    }
    m_OutputNumber = output;

    OUTPUT_DESC desc;
    HRESULT hr = m_Backend->getOutput(output, &desc);
    if (FAILED(hr))
        return ReportFailure(m_Backend.get(), "Failed to get specified output in DUPLICATIONMANAGER", hr,
            EnumOutputsExpectedErrors);
    m_OutputDesc = desc;

    hr = m_Backend->duplicateOutput();
    if (FAILED(hr)) {
        if (hr == DXGI_ERROR_NOT_CURRENTLY_AVAILABLE) {
            busyNotice("Error",
                "There is already the maximum number of applications using the Desktop Duplication API "
                "running, please close one of those applications and then try again.");
            return 2;
        }
        return ReportFailure(m_Backend.get(), "Failed to get duplicate output in DUPLICATIONMANAGER", hr,
            CreateDuplicationExpectedErrors);
    }
    m_Duplicating = true;

    hr = m_Backend->createStagingBuffer(GetWidth(), GetHeight());
    if (FAILED(hr)) {
        ReportFailure(nullptr, "Creating cpu accessable texture failed.", hr, nullptr);
        return 2;
    }
    m_StagingReady = true;
    return 0;
}

int DUPLICATIONMANAGER::GetFrame(uint8_t *frame, bool drawPointer)
{
    if (!m_Duplicating || !m_StagingReady)
        return ReportFailure(
            nullptr, "Failed to acquire next frame in DUPLICATIONMANAGER", DXGI_ERROR_INVALID_CALL, nullptr);

    m_FrameUpdated = false;
    HRESULT hr = m_Backend->acquireNextFrame(500, &m_FrameInfo);
    if (hr == DXGI_ERROR_WAIT_TIMEOUT)
        return 0;
    if (FAILED(hr))
        return ReportFailure(m_Backend.get(), "Failed to acquire next frame in DUPLICATIONMANAGER", hr,
            FrameInfoExpectedErrors);
    m_FrameAcquired = true;

    const int copied = CopyToBuffer(frame);
    if (copied != 0) {
        FinishFrame();
        return copied;
    }
    if (drawPointer && UpdatePointer() == 0)
        DrawPointer(frame);
    FinishFrame();
    m_FrameUpdated = true;
    return 0;
}

int DUPLICATIONMANAGER::CopyToBuffer(uint8_t *frame)
{
    MAPPED_FRAME mapped;
    const HRESULT hr = m_Backend->mapFrame(&mapped);
    if (FAILED(hr))
        return ReportFailure(m_Backend.get(), "Failed to map the desktop image in DUPLICATIONMANAGER", hr,
            FrameInfoExpectedErrors);
    m_RowPitch = mapped.rowPitch;

    // The caller's buffer holds exactly GetWidth() x GetHeight() pixels; an
    // image of another size (the screen changed under us) is never allowed to
    // write past it, and a pitch shorter than a row is never read past.
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    const size_t dstRowBytes = static_cast<size_t>(width) * 4;
    const int32_t rows = std::min(height, mapped.height);
    const size_t srcRowBytes = std::min<size_t>(static_cast<size_t>(std::max(0, mapped.width)) * 4,
        static_cast<size_t>(std::max(0, mapped.rowPitch)));
    const size_t copyBytes = std::min(dstRowBytes, srcRowBytes);
    if (mapped.data) {
        for (int32_t row = 0; row < rows; ++row)
            memcpy(frame + row * dstRowBytes, mapped.data + static_cast<size_t>(row) * mapped.rowPitch,
                copyBytes);
    }
    m_Backend->unmapFrame();
    return 0;
}

int DUPLICATIONMANAGER::UpdatePointer()
{
    if (m_FrameInfo.LastMouseUpdateTime == 0)
        return 0;

    m_PtrInfo.Position = m_FrameInfo.PointerPosition;
    m_PtrInfo.Visible = m_FrameInfo.PointerVisible;

    const uint32_t size = m_FrameInfo.PointerShapeBufferSize;
    if (size == 0)
        return 0;

    if (size > m_PtrInfo.BufferSize) {
        m_PtrInfo.PtrShapeBuffer.reset(new (std::nothrow) uint8_t[size]);
        if (!m_PtrInfo.PtrShapeBuffer) {
            m_PtrInfo.BufferSize = 0;
            return 1;
        }
        m_PtrInfo.BufferSize = size;
    }

    uint32_t required = 0;
    POINTER_SHAPE_INFO info;
    const HRESULT hr = m_Backend->getFramePointerShape(
        m_PtrInfo.BufferSize, m_PtrInfo.PtrShapeBuffer.get(), &required, &info);
    if (FAILED(hr)) {
        m_PtrInfo.PtrShapeBuffer.reset();
        m_PtrInfo.BufferSize = 0;
        return 1;
    }
    m_PtrInfo.ShapeInfo = info;
    return 0;
}

void DUPLICATIONMANAGER::DrawPointer(uint8_t *frame) const
{
    drawPointerShape(frame, GetWidth(), GetHeight(), m_PtrInfo);
}

int DUPLICATIONMANAGER::FinishFrame()
{
    const HRESULT hr = m_Backend->releaseFrame();
    if (FAILED(hr))
        return ReportFailure(
            m_Backend.get(), "Failed to release frame in DUPLICATIONMANAGER", hr, FrameInfoExpectedErrors);
    m_FrameAcquired = false;
    return 0;
}

int DUPLICATIONMANAGER::ReportFailure(
    IDuplicationBackend *device, const char *message, HRESULT hr, const HRESULT *expected)
{
    if (device) {
        const HRESULT reason = device->getDeviceRemovedReason();
        if (reason == DXGI_ERROR_DEVICE_REMOVED || reason == DXGI_ERROR_DEVICE_RESET
            || reason == E_OUTOFMEMORY)
            hr = DXGI_ERROR_DEVICE_REMOVED;
        else if (reason != S_OK)
            hr = reason;
    }
    if (expected) {
        for (const HRESULT *e = expected; *e != 0; ++e) {
            if (*e == hr)
                return 1;
        }
    }
    if (hr < 0) {
        std::vector<char> text(strlen(message) + 26);
        snprintf(text.data(), text.size(), "%s with 0x%X.", message, static_cast<unsigned>(hr));
        writeLog("%s\n", text.data());
    } else {
        writeLog("%s", message);
    }
    return 2;
}

namespace {

inline uint32_t loadPixel(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline void storePixel(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, 4);
}

} // namespace

void drawPointerShape(uint8_t *frame, int32_t width, int32_t height, const CURSOR_STATE &pointer)
{
    if (!pointer.Visible || !pointer.PtrShapeBuffer || !frame)
        return;
    const POINTER_SHAPE_INFO &info = pointer.ShapeInfo;
    const bool mono = info.Type == POINTER_SHAPE_TYPE_MONOCHROME;
    if (!mono && info.Type != POINTER_SHAPE_TYPE_COLOR && info.Type != POINTER_SHAPE_TYPE_MASKED_COLOR)
        return;

    const int64_t shapeW = info.Width;
    const int64_t shapeH = mono ? info.Height / 2 : info.Height;
    const int64_t pitch = info.Pitch;
    // The shape record comes from outside: never read past the stored shape.
    const int64_t rowsStored = mono ? shapeH * 2 : shapeH;
    const int64_t rowBytes = mono ? (shapeW + 7) / 8 : shapeW * 4;
    if (shapeW <= 0 || shapeH <= 0 || pitch < rowBytes || pitch * rowsStored > pointer.BufferSize)
        return;

    const int64_t x = pointer.Position.x;
    const int64_t y = pointer.Position.y;
    const int64_t colBegin = std::max<int64_t>(0, -x);
    const int64_t colEnd = std::min<int64_t>(shapeW, static_cast<int64_t>(width) - x);
    const int64_t rowBegin = std::max<int64_t>(0, -y);
    const int64_t rowEnd = std::min<int64_t>(shapeH, static_cast<int64_t>(height) - y);
    const uint8_t *shape = pointer.PtrShapeBuffer.get();

    for (int64_t r = rowBegin; r < rowEnd; ++r) {
        uint8_t *dstRow = frame + ((y + r) * width + x) * 4;
        for (int64_t c = colBegin; c < colEnd; ++c) {
            uint8_t *dst = dstRow + c * 4;
            const uint32_t old = loadPixel(dst);
            if (mono) {
                const uint8_t bit = static_cast<uint8_t>(0x80 >> (c % 8));
                const bool andBit = (shape[r * pitch + c / 8] & bit) != 0;
                const bool xorBit = (shape[(r + shapeH) * pitch + c / 8] & bit) != 0;
                storePixel(dst, (old & (andBit ? 0xFFFFFFFFu : 0xFF000000u)) ^ (xorBit ? 0x00FFFFFFu : 0u));
            } else {
                const uint32_t px = loadPixel(shape + r * pitch + c * 4);
                if (info.Type == POINTER_SHAPE_TYPE_COLOR) {
                    if (px != 0)
                        storePixel(dst, px);
                } else if (px & 0xFF000000u) {
                    storePixel(dst, (old ^ px) | 0xFF000000u);
                } else {
                    storePixel(dst, px | 0xFF000000u);
                }
            }
        }
    }
}
