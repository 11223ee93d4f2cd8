// GDI capture of a window of known colour, the cursor drawn in, and the
// loader: duplication is tried first and, where it cannot open (Wine answers
// E_NOTIMPL), GDI takes over; the environment override picks one source.
#include "check.h"
#include "platform/platformLog.h"
#include "platform/screenSource.h"
#include "platform/win/gdiScreenSource.h"
#include "testSupport.h"

#include <cstdlib>
#include <vector>

using namespace platform;

namespace {

const COLORREF kWindowColour = RGB(0x12, 0x9A, 0xE4);
const RECT kWindowRect = { 200, 150, 520, 390 };

void pumpFor(DWORD ms)
{
    const DWORD until = GetTickCount() + ms;
    MSG msg;
    while (static_cast<LONG>(until - GetTickCount()) > 0) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(20);
    }
}

HWND showSolidWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = CreateSolidBrush(kWindowColour);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow
    wc.lpszClassName = L"pelmarSolid";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"solid", WS_POPUP | WS_VISIBLE,
        kWindowRect.left, kWindowRect.top, kWindowRect.right - kWindowRect.left,
        kWindowRect.bottom - kWindowRect.top, nullptr, nullptr, wc.hInstance, nullptr);
    UpdateWindow(window);
    pumpFor(1500);
    return window;
}

uint32_t pixelAt(const std::vector<uint8_t> &frame, int32_t width, int32_t x, int32_t y)
{
    const uint8_t *p = &frame[(static_cast<size_t>(y) * width + x) * 4];
    // Bytes blue, green, red, alpha; read as 0xRRGGBB, alpha ignored.
    return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16;
}

std::vector<uint8_t> grabOnce(screenSource &source, bool drawPointer)
{
    std::vector<uint8_t> frame(static_cast<size_t>(source.width()) * source.height() * 4, 0x55);
    CHECK(source.grab(frame.data(), frame.size(), 500, drawPointer) == grabResult::newFrame);
    return frame;
}

void gdiCapturesTheWindowAndCursor()
{
    // Away from the window first, so that nothing of the cursor is on it.
    SetCursorPos(5, 5);
    HWND window = showSolidWindow();
    std::unique_ptr<screenSource> gdi = win::createGdiScreenSource();
    // Index 1 falls back to the only monitor.
    CHECK(gdi->open(1) == openResult::opened);
    CHECK(gdi->width() == GetSystemMetrics(SM_CXSCREEN));
    CHECK(gdi->height() == GetSystemMetrics(SM_CYSCREEN));
    const int32_t width = gdi->width();

    std::vector<uint8_t> frame = grabOnce(*gdi, false);
    const uint32_t expected = 0x129AE4; // as 0xRRGGBB
    const POINT inside[] = { { kWindowRect.left, kWindowRect.top }, { 360, 270 },
        { kWindowRect.right - 1, kWindowRect.bottom - 1 } };
    for (const POINT &p : inside)
        CHECK(pixelAt(frame, width, p.x, p.y) == expected);
    CHECK(pixelAt(frame, width, kWindowRect.right + 5, kWindowRect.top) != expected);

    // A buffer too small for the picture is refused, not overrun.
    std::vector<uint8_t> small(16);
    CHECK(gdi->grab(small.data(), small.size(), 500, true) == grabResult::unsupported);

    // The cursor over the window: drawn only when asked, at its hot spot.
    SetCursorPos(300, 250);
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
    pumpFor(500);
    const std::vector<uint8_t> plain = grabOnce(*gdi, false);
    const std::vector<uint8_t> withCursor = grabOnce(*gdi, true);
    const pointerState &pointer = gdi->pointer();
    CHECK(pointer.x == 300 - pointer.shape.hotSpotX);
    CHECK(pointer.y == 250 - pointer.shape.hotSpotY);
    int changed = 0;
    int changedOutside = 0;
    for (int32_t y = 0; y < gdi->height(); y += 1) {
        for (int32_t x = kWindowRect.left; x < kWindowRect.right; ++x) {
            if (pixelAt(plain, width, x, y) == pixelAt(withCursor, width, x, y))
                continue;
            const bool nearPointer
                = x >= pointer.x && x < pointer.x + 64 && y >= pointer.y && y < pointer.y + 64;
            ++(nearPointer ? changed : changedOutside);
        }
    }
    CHECK(pixelAt(plain, width, 300, 250) == expected);
    CHECK(changed > 20);
    CHECK(changedOutside == 0);
    DestroyWindow(window);
}

void loaderFallsBackToGdi()
{
    std::vector<std::string> lines;
    setLogSink([&lines](const std::string &line) { lines.push_back(line); });

    // Duplication on its own: Wine does not implement DuplicateOutput.
    std::unique_ptr<screenSource> duplication = win::createDuplicationScreenSource();
    CHECK(duplication->open(0) == openResult::unexpectedFailure);
    CHECK(lines.size() == 1);
    if (!lines.empty())
        CHECK_EQ_STR(lines.back(), "Failed to get duplicate output in DUPLICATIONMANAGER with 0x80004001.");
    std::vector<uint8_t> frame(64);
    CHECK(duplication->grab(frame.data(), frame.size(), 0, true) == grabResult::unsupported);

    struct
    {
        const char *value;
        sourceKind kind;
        const char *name;
        size_t logLines; // the duplication failure, the warning
    } cases[] = {
        { "", sourceKind::fallback, "gdi", 1 },
        { "auto", sourceKind::fallback, "gdi", 1 },
        { "gdi", sourceKind::fallback, "gdi", 0 },
        { "fallback", sourceKind::fallback, "gdi", 0 },
        { "null", sourceKind::null, "null", 0 },
        { "x11", sourceKind::fallback, "gdi", 2 },
    };
    for (const auto &c : cases) {
        lines.clear();
        SetEnvironmentVariableA(kScreenSourceVariable, c.value);
        _putenv_s(kScreenSourceVariable, c.value);
        openedSource opened = openPlatformScreenSource();
        CHECK(opened.source != nullptr);
        CHECK(opened.kind == c.kind);
        if (opened.source)
            CHECK_EQ_STR(opened.source->name(), c.name);
        CHECK(lines.size() == c.logLines);
    }
    _putenv_s(kScreenSourceVariable, "duplication");
    CHECK(openPlatformScreenSource().source == nullptr);
    _putenv_s(kScreenSourceVariable, "");
    setLogSink(nullptr);
}

} // namespace

int main()
{
    gdiCapturesTheWindowAndCursor();
    loaderFallsBackToGdi();
    return winTest::result();
}
