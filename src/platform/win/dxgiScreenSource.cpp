// Desktop duplication: a Direct3D 11 device on the default adapter, the
// output's duplication, and one CPU-readable staging texture that every
// acquired frame is copied through. Which failures are expected and what the
// log says is decided by the classification in dxgiResult.h; the pointer is
// kept and drawn by pointerOverlay.h.
#include "platform/dxgiResult.h"
#include "platform/platformLog.h"
#include "platform/pointerOverlay.h"
#include "platform/win/gdiScreenSource.h"
#include "platform/win/winSupport.h"

#include <d3d11.h>
#include <dxgi1_2.h>

namespace platform {
namespace win {

// The classification works on the numbers; these are the same codes.
static_assert(dxgi::accessLost == static_cast<int32_t>(DXGI_ERROR_ACCESS_LOST), "DXGI code");
static_assert(dxgi::deviceRemoved == static_cast<int32_t>(DXGI_ERROR_DEVICE_REMOVED), "DXGI code");
static_assert(dxgi::waitTimeout == static_cast<int32_t>(DXGI_ERROR_WAIT_TIMEOUT), "DXGI code");
static_assert(
    dxgi::notCurrentlyAvailable == static_cast<int32_t>(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE), "DXGI code");
static_assert(dxgi::notFound == static_cast<int32_t>(DXGI_ERROR_NOT_FOUND), "DXGI code");
static_assert(dxgi::accessDenied == static_cast<int32_t>(E_ACCESSDENIED), "DXGI code");
static_assert(dxgi::notImplemented == static_cast<int32_t>(E_NOTIMPL), "DXGI code");
static_assert(
    static_cast<uint32_t>(pointerShapeType::monochrome) == DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MONOCHROME,
    "pointer type");
static_assert(
    static_cast<uint32_t>(pointerShapeType::color) == DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, "pointer type");
static_assert(
    static_cast<uint32_t>(pointerShapeType::maskedColor) == DXGI_OUTDUPL_POINTER_SHAPE_TYPE_MASKED_COLOR,
    "pointer type");

namespace {

const char *const kBusyText
    = "There is already the maximum number of applications using the Desktop Duplication "
      "API running, please close one of those applications and then try again.";

class dxgiScreenSource : public screenSource
{
public:
    ~dxgiScreenSource() override
    {
        if (m_frameHeld && m_duplication)
            m_duplication->ReleaseFrame();
    }

    const char *name() const override { return "duplication"; }

    openResult open(uint32_t index) override
    {
        const int dx = initializeDx();
        if (dx != 0) {
            platformLog("DX_RESOURCES couldn't be initialized.");
            return static_cast<openResult>(dx);
        }

        comPtr<IDXGIDevice> dxgiDevice;
        HRESULT hr = m_device->QueryInterface(__uuidof(IDXGIDevice), dxgiDevice.receiveVoid());
        if (FAILED(hr))
            return failed("Failed to QI for DXGI Device", hr, false, dxgi::expectedList::none);
        comPtr<IDXGIAdapter> adapter;
        hr = dxgiDevice->GetParent(__uuidof(IDXGIAdapter), adapter.receiveVoid());
        dxgiDevice.reset();
        if (FAILED(hr))
            return failed(
                "Failed to get parent DXGI Adapter", hr, true, dxgi::expectedList::systemTransitions);
        comPtr<IDXGIOutput> output;
        hr = adapter->EnumOutputs(index, output.receive());
        adapter.reset();
        if (FAILED(hr))
            return failed("Failed to get specified output in DUPLICATIONMANAGER", hr, true,
                dxgi::expectedList::enumOutputs);
        DXGI_OUTPUT_DESC desc = {};
        output->GetDesc(&desc);
        comPtr<IDXGIOutput1> output1;
        hr = output->QueryInterface(__uuidof(IDXGIOutput1), output1.receiveVoid());
        output.reset();
        if (FAILED(hr))
            return failed(
                "Failed to QI for DxgiOutput1 in DUPLICATIONMANAGER", hr, false, dxgi::expectedList::none);
        m_width = desc.DesktopCoordinates.right - desc.DesktopCoordinates.left;
        m_height = desc.DesktopCoordinates.bottom - desc.DesktopCoordinates.top;

        hr = output1->DuplicateOutput(m_device.get(), m_duplication.receive());
        output1.reset();
        if (FAILED(hr)) {
            if (hr == DXGI_ERROR_NOT_CURRENTLY_AVAILABLE) {
                platformNotice("Error", kBusyText);
                return openResult::unexpectedFailure;
            }
            return failed("Failed to get duplicate output in DUPLICATIONMANAGER", hr, true,
                dxgi::expectedList::createDuplication);
        }

        DXGI_OUTDUPL_DESC duplDesc = {};
        m_duplication->GetDesc(&duplDesc);
        D3D11_TEXTURE2D_DESC staging = {};
        staging.Width = duplDesc.ModeDesc.Width;
        staging.Height = duplDesc.ModeDesc.Height;
        staging.MipLevels = 1;
        staging.ArraySize = 1;
        staging.Format = duplDesc.ModeDesc.Format;
        staging.SampleDesc.Count = 1;
        staging.SampleDesc.Quality = 0;
        staging.Usage = D3D11_USAGE_STAGING;
        staging.BindFlags = 0;
        staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        staging.MiscFlags = 0;
        hr = m_device->CreateTexture2D(&staging, nullptr, m_staging.receive());
        if (FAILED(hr) || !m_staging) {
            dxgi::reportFailure(
                "Creating cpu accessable texture failed.", hr, false, dxgi::ok, dxgi::expectedList::none);
            m_duplication.reset();
            return openResult::unexpectedFailure;
        }
        m_stagingWidth = static_cast<int32_t>(staging.Width);
        m_stagingHeight = static_cast<int32_t>(staging.Height);
        return openResult::opened;
    }

    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }

    grabResult grab(uint8_t *frame, size_t frameBytes, uint32_t timeoutMs, bool drawPointer) override
    {
        if (!m_duplication || !m_staging || !frame
            || frameBytes < static_cast<size_t>(m_width) * m_height * 4)
            return grabResult::unsupported;

        DXGI_OUTDUPL_FRAME_INFO info = {};
        comPtr<IDXGIResource> resource;
        HRESULT hr = m_duplication->AcquireNextFrame(timeoutMs, &info, resource.receive());
        if (hr == DXGI_ERROR_WAIT_TIMEOUT)
            return grabResult::noChange;
        if (FAILED(hr))
            return verdict(failedCode("Failed to acquire next frame in DUPLICATIONMANAGER", hr, true,
                dxgi::expectedList::frameInfo));
        m_frameHeld = true;

        comPtr<ID3D11Texture2D> image;
        hr = resource->QueryInterface(__uuidof(ID3D11Texture2D), image.receiveVoid());
        resource.reset();
        if (FAILED(hr)) {
            finishFrame();
            return verdict(failedCode(
                "Failed to QI for ID3D11Texture2D from acquired IDXGIResource in DUPLICATIONMANAGER", hr,
                false, dxgi::expectedList::none));
        }

        comPtr<ID3D11DeviceContext> context;
        m_device->GetImmediateContext(context.receive());
        context->CopyResource(m_staging.get(), image.get());
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        hr = context->Map(m_staging.get(), 0, D3D11_MAP_READ, 0, &mapped);
        if (FAILED(hr)) {
            finishFrame();
            return verdict(failedCode("Failed to map the desktop image in DUPLICATIONMANAGER", hr, true,
                dxgi::expectedList::frameInfo));
        }
        copyFrameRows(frame, m_width, m_height, static_cast<const uint8_t *>(mapped.pData), m_stagingWidth,
            m_stagingHeight, static_cast<int32_t>(mapped.RowPitch));
        context->Unmap(m_staging.get(), 0);

        if (updatePointer(info) == 0 && drawPointer)
            drawPointerShape(frame, m_width, m_height, m_pointer.state());
        // The frame is in the buffer; a failed release is logged, and the
        // next acquire reports what is wrong.
        finishFrame();
        return grabResult::newFrame;
    }

    const pointerState &pointer() const override { return m_pointer.state(); }

private:
    int initializeDx()
    {
        const D3D_DRIVER_TYPE drivers[]
            = { D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_REFERENCE };
        const D3D_FEATURE_LEVEL levels[] = { D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
            D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_1 };
        HRESULT hr = E_FAIL;
        for (D3D_DRIVER_TYPE driver : drivers) {
            D3D_FEATURE_LEVEL level;
            comPtr<ID3D11DeviceContext> context;
            hr = D3D11CreateDevice(nullptr, driver, nullptr, 0, levels, ARRAYSIZE(levels), D3D11_SDK_VERSION,
                m_device.receive(), &level, context.receive());
            if (SUCCEEDED(hr))
                return 0;
        }
        return dxgi::reportFailure(
            "Failed to create device in InitializeDx", hr, false, dxgi::ok, dxgi::expectedList::none);
    }

    int32_t removedReason() const
    {
        return m_device ? static_cast<int32_t>(m_device->GetDeviceRemovedReason()) : 0;
    }

    int failedCode(const char *message, HRESULT hr, bool askDevice, dxgi::expectedList list) const
    {
        return dxgi::reportFailure(message, hr, askDevice, askDevice ? removedReason() : dxgi::ok, list);
    }

    openResult failed(const char *message, HRESULT hr, bool askDevice, dxgi::expectedList list) const
    {
        return static_cast<openResult>(failedCode(message, hr, askDevice, list));
    }

    static grabResult verdict(int code) { return code == 1 ? grabResult::lost : grabResult::failed; }

    int updatePointer(const DXGI_OUTDUPL_FRAME_INFO &info)
    {
        pointerFrameInfo frame;
        frame.lastMouseUpdateTime = info.LastMouseUpdateTime.QuadPart;
        frame.x = info.PointerPosition.Position.x;
        frame.y = info.PointerPosition.Position.y;
        frame.visible = info.PointerPosition.Visible != FALSE;
        frame.shapeBytes = info.PointerShapeBufferSize;
        return m_pointer.update(frame, [this](uint8_t *buffer, uint32_t bufferBytes, pointerShape &shape) {
            DXGI_OUTDUPL_POINTER_SHAPE_INFO shapeInfo = {};
            UINT required = 0;
            if (FAILED(m_duplication->GetFramePointerShape(bufferBytes, buffer, &required, &shapeInfo)))
                return false;
            shape.type = static_cast<pointerShapeType>(shapeInfo.Type);
            shape.width = shapeInfo.Width;
            shape.height = shapeInfo.Height;
            shape.pitchBytes = shapeInfo.Pitch;
            shape.hotSpotX = shapeInfo.HotSpot.x;
            shape.hotSpotY = shapeInfo.HotSpot.y;
            return true;
        });
    }

    void finishFrame()
    {
        const HRESULT hr = m_duplication->ReleaseFrame();
        if (FAILED(hr)) {
            failedCode(
                "Failed to release frame in DUPLICATIONMANAGER", hr, true, dxgi::expectedList::frameInfo);
            return;
        }
        m_frameHeld = false;
    }

    comPtr<ID3D11Device> m_device;
    comPtr<IDXGIOutputDuplication> m_duplication;
    comPtr<ID3D11Texture2D> m_staging;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stagingWidth = 0;
    int32_t m_stagingHeight = 0;
    bool m_frameHeld = false;
    pointerTracker m_pointer;
};

} // namespace

std::unique_ptr<screenSource> createDuplicationScreenSource()
{
    return std::make_unique<dxgiScreenSource>();
}

} // namespace win

std::unique_ptr<screenSource> createPlatformScreenSource(sourceKind kind)
{
    switch (kind) {
    case sourceKind::duplication:
        return win::createDuplicationScreenSource();
    case sourceKind::fallback:
        return win::createGdiScreenSource();
    case sourceKind::null:
        return createNullScreenSource();
    }
    return nullptr;
}

} // namespace platform
