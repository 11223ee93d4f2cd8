// Desktop duplication: a Direct3D 11 device on the adapter that drives the
// primary monitor, that output's duplication, and a CPU-readable staging
// texture made from the acquired image's own description, which every frame
// is copied through. What to do with the answers (recovery through desktop
// switches, rotation, a new size, the pointer) is duplicationSession.h's;
// which failures are expected and what the log says is dxgiResult.h's.
#include "platform/duplicationSession.h"
#include "platform/dxgiResult.h"
#include "platform/monitorChoice.h"
#include "platform/platformLog.h"
#include "platform/pointerOverlay.h"
#include "platform/win/gdiScreenSource.h"
#include "platform/win/winSupport.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <vector>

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
static_assert(static_cast<uint32_t>(displayRotation::rotate90) == DXGI_MODE_ROTATION_ROTATE90, "rotation");
static_assert(static_cast<uint32_t>(displayRotation::rotate180) == DXGI_MODE_ROTATION_ROTATE180, "rotation");
static_assert(static_cast<uint32_t>(displayRotation::rotate270) == DXGI_MODE_ROTATION_ROTATE270, "rotation");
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

// The output that shows the primary monitor, on whichever adapter drives
// it; not found when no adapter lists it.
outputChoice primaryOutput(comPtr<IDXGIAdapter1> &adapter)
{
    outputChoice choice;
    comPtr<IDXGIFactory1> factory;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.receiveVoid())))
        return choice;
    std::vector<displayOutput> outputs;
    for (UINT a = 0;; ++a) {
        comPtr<IDXGIAdapter1> candidate;
        if (factory->EnumAdapters1(a, candidate.receive()) == DXGI_ERROR_NOT_FOUND)
            break;
        for (UINT o = 0;; ++o) {
            comPtr<IDXGIOutput> output;
            if (candidate->EnumOutputs(o, output.receive()) == DXGI_ERROR_NOT_FOUND)
                break;
            DXGI_OUTPUT_DESC desc = {};
            if (FAILED(output->GetDesc(&desc)))
                continue;
            displayOutput entry;
            entry.adapter = a;
            entry.output = o;
            entry.monitor = reinterpret_cast<uintptr_t>(desc.Monitor);
            entry.attached = desc.AttachedToDesktop != FALSE;
            outputs.push_back(entry);
        }
    }
    const POINT origin = { 0, 0 };
    choice = findOutputOfMonitor(
        outputs, reinterpret_cast<uintptr_t>(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY)));
    if (choice.found && FAILED(factory->EnumAdapters1(choice.adapter, adapter.receive())))
        choice.found = false;
    return choice;
}

// The calls of desktop duplication, for the plain logic that decides what to
// do with their answers (duplicationSession.h).
class dxgiCalls : public duplicationCalls
{
public:
    ~dxgiCalls() override
    {
        releaseFrame();
        m_duplication.reset();
    }

    openResult open(duplicationMode &mode) override
    {
        const int dx = initializeDx(true);
        if (dx != 0) {
            platformLog("DX_RESOURCES couldn't be initialized.");
            return static_cast<openResult>(dx);
        }
        comPtr<IDXGIOutput1> output1;
        DXGI_OUTPUT_DESC desc = {};
        HRESULT hr = findOutput(true, output1, desc);
        if (hr != S_OK)
            return static_cast<openResult>(static_cast<int>(hr));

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

        // The duplication delivers B8G8R8A8 whatever the mode (a 10-bit mode
        // included); the copy target is remade from each acquired image's own
        // description should it ever differ.
        DXGI_OUTDUPL_DESC duplDesc = {};
        m_duplication->GetDesc(&duplDesc);
        D3D11_TEXTURE2D_DESC staging
            = stagingDesc(duplDesc.ModeDesc.Width, duplDesc.ModeDesc.Height, DXGI_FORMAT_B8G8R8A8_UNORM);
        hr = m_device->CreateTexture2D(&staging, nullptr, m_staging.receive());
        if (FAILED(hr) || !m_staging) {
            dxgi::reportFailure(
                "Creating cpu accessable texture failed.", hr, false, dxgi::ok, dxgi::expectedList::none);
            m_duplication.reset();
            return openResult::unexpectedFailure;
        }
        m_stagingDesc = staging;
        mode = modeOf(desc);
        return openResult::opened;
    }

    int32_t reopen(bool newDevice, duplicationMode &mode) override
    {
        m_duplication.reset();
        if (newDevice || !m_device) {
            close(true);
            if (initializeDx(false) != 0)
                return dxgi::deviceRemoved;
        }
        comPtr<IDXGIOutput1> output1;
        DXGI_OUTPUT_DESC desc = {};
        const HRESULT found = findOutput(false, output1, desc);
        if (found != S_OK)
            return found;
        const HRESULT hr = output1->DuplicateOutput(m_device.get(), m_duplication.receive());
        if (FAILED(hr))
            return hr;
        mode = modeOf(desc);
        return S_OK;
    }

    void close(bool device) override
    {
        releaseFrame();
        m_duplication.reset();
        if (device) {
            m_staging.reset();
            m_context.reset();
            m_device.reset();
        }
    }

    int32_t acquire(uint32_t timeoutMs, acquiredImage &image, pointerFrameInfo &pointer) override
    {
        if (!m_duplication)
            return dxgi::accessLost;
        comPtr<IDXGIResource> resource;
        HRESULT hr = m_duplication->AcquireNextFrame(timeoutMs, &m_info, resource.receive());
        if (FAILED(hr))
            return hr;
        m_frameHeld = true;

        comPtr<ID3D11Texture2D> acquired;
        hr = resource->QueryInterface(__uuidof(ID3D11Texture2D), acquired.receiveVoid());
        resource.reset();
        if (FAILED(hr))
            return failedAfterAcquire(image,
                "Failed to QI for ID3D11Texture2D from acquired IDXGIResource in DUPLICATIONMANAGER", hr);
        D3D11_TEXTURE2D_DESC desc = {};
        acquired->GetDesc(&desc);
        if (desc.Format != DXGI_FORMAT_B8G8R8A8_UNORM)
            return failedAfterAcquire(
                image, "Unsupported desktop image format in DUPLICATIONMANAGER", E_FAIL);
        if (!m_staging || desc.Width != m_stagingDesc.Width || desc.Height != m_stagingDesc.Height) {
            D3D11_TEXTURE2D_DESC staging = stagingDesc(desc.Width, desc.Height, desc.Format);
            hr = m_device->CreateTexture2D(&staging, nullptr, m_staging.receive());
            if (FAILED(hr) || !m_staging)
                return failedAfterAcquire(
                    image, "Creating cpu accessable texture failed.", FAILED(hr) ? hr : E_FAIL);
            m_stagingDesc = staging;
        }
        m_context->CopyResource(m_staging.get(), acquired.get());
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        hr = m_context->Map(m_staging.get(), 0, D3D11_MAP_READ, 0, &mapped);
        if (FAILED(hr))
            return failedAfterAcquire(image, "Failed to map the desktop image in DUPLICATIONMANAGER", hr);
        m_mapped = true;
        image.pixels = static_cast<const uint8_t *>(mapped.pData);
        image.width = static_cast<int32_t>(desc.Width);
        image.height = static_cast<int32_t>(desc.Height);
        image.pitchBytes = static_cast<int32_t>(mapped.RowPitch);
        pointer.lastMouseUpdateTime = m_info.LastMouseUpdateTime.QuadPart;
        pointer.x = m_info.PointerPosition.Position.x;
        pointer.y = m_info.PointerPosition.Position.y;
        pointer.visible = m_info.PointerPosition.Visible != FALSE;
        pointer.shapeBytes = m_info.PointerShapeBufferSize;
        return S_OK;
    }

    void releaseFrame() override
    {
        if (m_mapped && m_context) {
            m_context->Unmap(m_staging.get(), 0);
            m_mapped = false;
        }
        if (!m_frameHeld || !m_duplication)
            return;
        const HRESULT hr = m_duplication->ReleaseFrame();
        if (FAILED(hr)) {
            // Logged; the next acquire reports what is wrong.
            failedCode(
                "Failed to release frame in DUPLICATIONMANAGER", hr, true, dxgi::expectedList::frameInfo);
            return;
        }
        m_frameHeld = false;
    }

    bool fetchPointerShape(uint8_t *buffer, uint32_t bufferBytes, pointerShape &shape) override
    {
        DXGI_OUTDUPL_POINTER_SHAPE_INFO shapeInfo = {};
        UINT required = 0;
        if (!m_duplication
            || FAILED(m_duplication->GetFramePointerShape(bufferBytes, buffer, &required, &shapeInfo)))
            return false;
        shape.type = static_cast<pointerShapeType>(shapeInfo.Type);
        shape.width = shapeInfo.Width;
        shape.height = shapeInfo.Height;
        shape.pitchBytes = shapeInfo.Pitch;
        shape.hotSpotX = shapeInfo.HotSpot.x;
        shape.hotSpotY = shapeInfo.HotSpot.y;
        return true;
    }

    int32_t removedReason() override
    {
        return m_device ? static_cast<int32_t>(m_device->GetDeviceRemovedReason()) : 0;
    }

    uint64_t nowMs() override { return monotonicMs(); }
    void pause(uint32_t ms) override { Sleep(ms); }

private:
    static D3D11_TEXTURE2D_DESC stagingDesc(UINT width, UINT height, DXGI_FORMAT format)
    {
        D3D11_TEXTURE2D_DESC staging = {};
        staging.Width = width;
        staging.Height = height;
        staging.MipLevels = 1;
        staging.ArraySize = 1;
        staging.Format = format;
        staging.SampleDesc.Count = 1;
        staging.SampleDesc.Quality = 0;
        staging.Usage = D3D11_USAGE_STAGING;
        staging.BindFlags = 0;
        staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        staging.MiscFlags = 0;
        return staging;
    }

    static duplicationMode modeOf(const DXGI_OUTPUT_DESC &desc)
    {
        duplicationMode mode;
        mode.width = desc.DesktopCoordinates.right - desc.DesktopCoordinates.left;
        mode.height = desc.DesktopCoordinates.bottom - desc.DesktopCoordinates.top;
        mode.rotation = desc.Rotation == DXGI_MODE_ROTATION_UNSPECIFIED
            ? displayRotation::identity
            : static_cast<displayRotation>(desc.Rotation);
        return mode;
    }

    int32_t failedAfterAcquire(acquiredImage &image, const char *step, HRESULT hr)
    {
        image.failedStep = step;
        releaseFrame();
        return hr;
    }

    // The device on the adapter that drives the primary monitor; where no
    // adapter lists it, the default adapter as before. `log`: the first open
    // logs as start-up always has, a reopen stays quiet.
    int initializeDx(bool log)
    {
        const D3D_FEATURE_LEVEL levels[] = { D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
            D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_1 };
        D3D_FEATURE_LEVEL level;
        comPtr<IDXGIAdapter1> adapter;
        m_choice = primaryOutput(adapter);
        if (m_choice.found
            && SUCCEEDED(D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels,
                ARRAYSIZE(levels), D3D11_SDK_VERSION, m_device.receive(), &level, m_context.receive())))
            return 0;
        m_choice.found = false;
        const D3D_DRIVER_TYPE drivers[]
            = { D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_REFERENCE };
        HRESULT hr = E_FAIL;
        for (D3D_DRIVER_TYPE driver : drivers) {
            hr = D3D11CreateDevice(nullptr, driver, nullptr, 0, levels, ARRAYSIZE(levels), D3D11_SDK_VERSION,
                m_device.receive(), &level, m_context.receive());
            if (SUCCEEDED(hr))
                return 0;
        }
        if (!log)
            return 2;
        return dxgi::reportFailure(
            "Failed to create device in InitializeDx", hr, false, dxgi::ok, dxgi::expectedList::none);
    }

    // The duplicated output of the device's adapter: the primary monitor's
    // when the device was made for it, else output 0. S_OK, else the result
    // code (open: the classification's verdict as an openResult number,
    // logged; reopen: the system's code).
    HRESULT findOutput(bool log, comPtr<IDXGIOutput1> &output1, DXGI_OUTPUT_DESC &desc)
    {
        auto fail = [&](const char *message, HRESULT hr, bool askDevice, dxgi::expectedList list) -> HRESULT {
            return log ? static_cast<HRESULT>(failedCode(message, hr, askDevice, list)) : hr;
        };
        comPtr<IDXGIDevice> dxgiDevice;
        HRESULT hr = m_device->QueryInterface(__uuidof(IDXGIDevice), dxgiDevice.receiveVoid());
        if (FAILED(hr))
            return fail("Failed to QI for DXGI Device", hr, false, dxgi::expectedList::none);
        comPtr<IDXGIAdapter> adapter;
        hr = dxgiDevice->GetParent(__uuidof(IDXGIAdapter), adapter.receiveVoid());
        if (FAILED(hr))
            return fail("Failed to get parent DXGI Adapter", hr, true, dxgi::expectedList::systemTransitions);
        comPtr<IDXGIOutput> output;
        hr = adapter->EnumOutputs(m_choice.found ? m_choice.output : 0, output.receive());
        if (FAILED(hr))
            return fail("Failed to get specified output in DUPLICATIONMANAGER", hr, true,
                dxgi::expectedList::enumOutputs);
        output->GetDesc(&desc);
        hr = output->QueryInterface(__uuidof(IDXGIOutput1), output1.receiveVoid());
        if (FAILED(hr))
            return fail(
                "Failed to QI for DxgiOutput1 in DUPLICATIONMANAGER", hr, false, dxgi::expectedList::none);
        return S_OK;
    }

    int failedCode(const char *message, HRESULT hr, bool askDevice, dxgi::expectedList list)
    {
        return dxgi::reportFailure(message, hr, askDevice, askDevice ? removedReason() : dxgi::ok, list);
    }

    openResult failed(const char *message, HRESULT hr, bool askDevice, dxgi::expectedList list)
    {
        return static_cast<openResult>(failedCode(message, hr, askDevice, list));
    }

    comPtr<ID3D11Device> m_device;
    comPtr<ID3D11DeviceContext> m_context;
    comPtr<IDXGIOutputDuplication> m_duplication;
    comPtr<ID3D11Texture2D> m_staging;
    D3D11_TEXTURE2D_DESC m_stagingDesc = {};
    DXGI_OUTDUPL_FRAME_INFO m_info = {};
    outputChoice m_choice;
    bool m_frameHeld = false;
    bool m_mapped = false;
};

class dxgiScreenSource : public screenSource
{
public:
    dxgiScreenSource()
        : m_session(m_calls)
    {
    }

    const char *name() const override { return "duplication"; }
    // The output shown on the primary monitor; `index` is not needed.
    openResult open(uint32_t) override { return m_session.open(); }
    int32_t width() const override { return m_session.width(); }
    int32_t height() const override { return m_session.height(); }
    grabResult grab(uint8_t *frame, size_t frameBytes, uint32_t timeoutMs, bool drawPointer) override
    {
        return m_session.grab(frame, frameBytes, timeoutMs, drawPointer);
    }
    const pointerState &pointer() const override { return m_session.pointer(); }
    std::vector<captureGap> takeGaps() override { return m_session.takeGaps(); }

private:
    dxgiCalls m_calls;
    duplicationSession m_session;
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
