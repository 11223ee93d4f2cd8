// The GDI capture: the primary monitor copied with BitBlt into a DIB section
// made once at open, the cursor drawn on top at its hot spot and its own size.
// A copy the system refuses keeps the last picture and is retried.
#include "platform/win/gdiScreenSource.h"
#include "platform/captureRecovery.h"
#include "platform/monitorChoice.h"
#include "platform/win/winSupport.h"

#include <cstring>

namespace platform {
namespace win {

namespace {

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list)
{
    reinterpret_cast<std::vector<HMONITOR> *>(list)->push_back(monitor);
    return TRUE;
}

struct screenDc
{
    HDC dc = GetDC(nullptr);
    ~screenDc()
    {
        if (dc)
            ReleaseDC(nullptr, dc);
    }
};

BOOL systemBlit(HDC target, int width, int height, HDC screen, int left, int top)
{
    return BitBlt(target, 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT);
}

class gdiScreenSource : public screenSource
{
public:
    explicit gdiScreenSource(gdiBlit blit)
        : m_blit(blit ? std::move(blit) : gdiBlit(systemBlit))
    {
    }

    ~gdiScreenSource() override
    {
        if (m_memDc) {
            if (m_previous)
                SelectObject(m_memDc, m_previous);
            DeleteDC(m_memDc);
        }
        if (m_bitmap)
            DeleteObject(m_bitmap);
    }

    const char *name() const override { return "gdi"; }

    openResult open(uint32_t index) override
    {
        const std::vector<monitorDesc> monitors = enumMonitors();
        if (monitors.empty())
            return openResult::unexpectedFailure;
        std::vector<bool> primary;
        for (const monitorDesc &m : monitors)
            primary.push_back(m.primary);
        const monitorDesc &m = monitors[choosePrimaryMonitor(primary, index)];
        const int32_t width = m.right - m.left;
        const int32_t height = m.bottom - m.top;
        if (width <= 0 || height <= 0)
            return openResult::unexpectedFailure;

        // Always 32 bits a pixel, whatever the display mode: BitBlt converts,
        // and the pipeline reads BGRA.
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;

        screenDc screen;
        if (!screen.dc)
            return openResult::unexpectedFailure;
        m_memDc = CreateCompatibleDC(screen.dc);
        void *bits = nullptr;
        m_bitmap = CreateDIBSection(screen.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!m_memDc || !m_bitmap || !bits)
            return openResult::unexpectedFailure;
        m_previous = SelectObject(m_memDc, m_bitmap);
        m_bits = static_cast<uint8_t *>(bits);
        m_left = m.left;
        m_top = m.top;
        m_width = width;
        m_height = height;
        return openResult::opened;
    }

    int32_t width() const override { return m_width; }
    int32_t height() const override { return m_height; }

    grabResult grab(uint8_t *frame, size_t frameBytes, uint32_t, bool drawPointer) override
    {
        const size_t bytes = static_cast<size_t>(m_width) * m_height * 4;
        if (!m_bits || !frame || frameBytes < bytes)
            return grabResult::unsupported;
        {
            // Refused on the secure desktop or in a locked session: the DIB
            // still holds the old picture, which is no new frame.
            screenDc screen;
            const bool copied = screen.dc && m_blit(m_memDc, m_width, m_height, screen.dc, m_left, m_top);
            const uint64_t nowMs = monotonicMs();
            if (!copied) {
                const DWORD error = GetLastError();
                m_recovery.lost(nowMs, "BitBlt failed: " + errorText(error));
                return m_recovery.whileAway(nowMs);
            }
            m_recovery.recovered(nowMs);
        }
        updatePointer();
        if (drawPointer)
            drawCursor();
        GdiFlush();
        memcpy(frame, m_bits, bytes);
        return grabResult::newFrame;
    }

    const pointerState &pointer() const override { return m_pointer; }

    std::vector<captureGap> takeGaps() override { return m_recovery.takeGaps(); }

private:
    void updatePointer()
    {
        CURSORINFO cursor = {};
        cursor.cbSize = sizeof cursor;
        m_cursor = nullptr;
        m_pointer.visible = false;
        if (!GetCursorInfo(&cursor))
            return;
        m_cursor = cursor.hCursor;
        int32_t x = cursor.ptScreenPos.x - m_left;
        int32_t y = cursor.ptScreenPos.y - m_top;
        m_hotX = 0;
        m_hotY = 0;
        ICONINFO icon = {};
        if (m_cursor && GetIconInfo(m_cursor, &icon)) {
            m_hotX = static_cast<int32_t>(icon.xHotspot);
            m_hotY = static_cast<int32_t>(icon.yHotspot);
            if (icon.hbmMask)
                DeleteObject(icon.hbmMask);
            if (icon.hbmColor)
                DeleteObject(icon.hbmColor);
        }
        m_hotPointX = x;
        m_hotPointY = y;
        m_pointer.x = x - m_hotX;
        m_pointer.y = y - m_hotY;
        m_pointer.shape.hotSpotX = m_hotX;
        m_pointer.shape.hotSpotY = m_hotY;
        m_pointer.visible = m_cursor && (cursor.flags & CURSOR_SHOWING);
    }

    void drawCursor()
    {
        // A pointer whose hot spot is left of or above the monitor is on
        // another monitor: nothing of it is drawn. Past the right or bottom
        // edge GDI clips.
        if (!m_cursor || m_hotPointX < 0 || m_hotPointY < 0)
            return;
        // Width and height 0 without DI_DEFAULTSIZE: the cursor's own size,
        // which is larger than an icon's on a high-DPI or accessibility
        // setting.
        DrawIconEx(m_memDc, m_pointer.x, m_pointer.y, m_cursor, 0, 0, 0, nullptr, DI_NORMAL);
    }

    gdiBlit m_blit;
    captureRecovery m_recovery;
    HDC m_memDc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    uint8_t *m_bits = nullptr;
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    HCURSOR m_cursor = nullptr;
    int32_t m_hotX = 0;
    int32_t m_hotY = 0;
    int32_t m_hotPointX = 0;
    int32_t m_hotPointY = 0;
    pointerState m_pointer;
};

} // namespace

std::vector<monitorDesc> enumMonitors()
{
    std::vector<HMONITOR> handles;
    EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&handles));
    std::vector<monitorDesc> monitors;
    for (HMONITOR handle : handles) {
        MONITORINFOEXW info = {};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(handle, &info))
            continue;
        monitorDesc desc;
        desc.handle = reinterpret_cast<uintptr_t>(handle);
        desc.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
        desc.deviceName = wideToUtf8(info.szDevice, wcsnlen(info.szDevice, CCHDEVICENAME));
        desc.left = info.rcMonitor.left;
        desc.top = info.rcMonitor.top;
        desc.right = info.rcMonitor.right;
        desc.bottom = info.rcMonitor.bottom;
        DEVMODEW mode = {};
        mode.dmSize = sizeof mode;
        if (EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
            desc.frequencyHz = mode.dmDisplayFrequency;
            desc.bitsPerPixel = mode.dmBitsPerPel;
        }
        monitors.push_back(desc);
    }
    return monitors;
}

std::unique_ptr<screenSource> createGdiScreenSource(gdiBlit blit)
{
    return std::make_unique<gdiScreenSource>(std::move(blit));
}

} // namespace win
} // namespace platform
