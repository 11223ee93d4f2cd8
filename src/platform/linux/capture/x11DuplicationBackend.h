#pragma once

#include "capture/duplicationBackend.h"
#include "platform/linux/capture/x11Connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <chrono>
#include <memory>
#include <vector>

// Desktop duplication over X11: MIT-SHM copies of one monitor of the root
// window, XDamage to wait for a change, XFixes for the pointer (32-bit ARGB,
// reported as the colour pointer type).
//
// Codes: no display -> createDevice fails (E_FAIL); no SHM, DAMAGE, XFIXES or
// no 32-bit BGRA pixel layout -> duplicateOutput fails with
// DXGI_ERROR_UNSUPPORTED; a lost connection or a screen-size change ->
// DXGI_ERROR_ACCESS_LOST from then on.
//
// Thread contract: one thread at a time (see IDuplicationBackend).
class x11DuplicationBackend : public IDuplicationBackend
{
public:
    x11DuplicationBackend();
    ~x11DuplicationBackend() override;

    HRESULT createDevice() override;
    HRESULT getOutput(uint32_t index, OUTPUT_DESC *desc) override;
    HRESULT duplicateOutput() override;
    HRESULT createStagingBuffer(int32_t width, int32_t height) override;
    HRESULT acquireNextFrame(uint32_t timeoutMs, FRAME_INFO *info) override;
    HRESULT mapFrame(MAPPED_FRAME *mapped) override;
    void unmapFrame() override { }
    HRESULT getFramePointerShape(
        uint32_t bufferBytes, void *buffer, uint32_t *requiredBytes, POINTER_SHAPE_INFO *info) override;
    HRESULT releaseFrame() override { return S_OK; }
    HRESULT getDeviceRemovedReason() override;

private:
    struct ShmImage;
    void fetchCursorShape();

    std::unique_ptr<x11Connection> m_conn;
    Window m_root = 0;
    DUPL_RECT m_rect; // the captured monitor in root coordinates
    int m_rootWidth = 0; // root size at open; another size means the mode changed
    int m_rootHeight = 0;
    int m_damageEvent = 0;
    int m_xfixesEvent = 0;
    int m_randrEvent = -1;
    Damage m_damage = 0;
    std::unique_ptr<ShmImage> m_image;
    bool m_sizeChanged = false;
    bool m_firstFrame = true;
    // The pointer as last reported.
    int m_pointerX = 0;
    int m_pointerY = 0;
    bool m_pointerOnScreen = false;
    std::vector<uint32_t> m_shape; // ARGB, m_shapeWidth x m_shapeHeight
    int m_shapeWidth = 0;
    int m_shapeHeight = 0;
    int m_hotX = 0;
    int m_hotY = 0;
    bool m_shapePending = false; // announced with the last frame, not yet fetched by the manager
    std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();
};
