// GDI capture of a window of known colour, the cursor drawn in, and the
// loader: duplication is tried first and, where it cannot open (Wine answers
// E_NOTIMPL), GDI takes over; the environment override picks one source.
#include "check.h"
#include "platform/platformLog.h"
#include "platform/screenSource.h"
#include "platform/win/gdiScreenSource.h"
#include "testSupport.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace platform;

namespace {

// COLORREF keeps red in its lowest byte, so this value is 0xE49A12 as a number. Frames are
// compared in pixelAt's order instead, where the same colour reads 0x129AE4.
const COLORREF kWindowColour = RGB(0x12, 0x9A, 0xE4);
// Right and bottom are exclusive: the window is 320 by 240 and its last pixel is (519, 389).
const RECT kWindowRect = { 200, 150, 520, 390 };

// The test windows belong to this thread, so they paint and answer cursor messages only while
// their queue is emptied here; a plain Sleep would leave them undrawn.
void pumpFor(DWORD ms)
{
    const DWORD until = GetTickCount() + ms;
    MSG msg;
    // The signed difference survives the tick counter's wrap: with until at 0x10 and the counter
    // at 0xFFFFFFF0 it is still 32 ms.
    while (static_cast<LONG>(until - GetTickCount()) > 0) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(20);
    }
}

// DefWindowProcW erases with the class brush, and a popup has no frame, so the whole rectangle
// gets the colour. The class outlives the window: a second call finds the name taken and creates
// its window from the class registered first.
HWND showSolidWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = CreateSolidBrush(kWindowColour);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow
    wc.lpszClassName = L"pelmarSolid";
    RegisterClassW(&wc);
    // Topmost, because the capture reads the screen and a window lying above would hide the
    // colour.
    HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"solid", WS_POPUP | WS_VISIBLE,
        kWindowRect.left, kWindowRect.top, kWindowRect.right - kWindowRect.left,
        kWindowRect.bottom - kWindowRect.top, nullptr, nullptr, wc.hInstance, nullptr);
    UpdateWindow(window);
    pumpFor(1500);
    return window;
}

// Rows follow each other without padding. In a frame 1920 wide, (360, 270) starts at byte (270 *
// 1920 + 360) * 4 = 2075040. The caller keeps x and y inside the picture; nothing is checked here.
uint32_t pixelAt(const std::vector<uint8_t> &frame, int32_t width, int32_t x, int32_t y)
{
    const uint8_t *p = &frame[(static_cast<size_t>(y) * width + x) * 4];
    // Bytes blue, green, red, alpha; read as 0xRRGGBB, alpha ignored.
    return static_cast<uint32_t>(p[0]) | p[1] << 8 | p[2] << 16;
}

std::vector<uint8_t> grabOnce(screenSource &source, bool drawPointer)
{
    // Bytes the grab leaves alone stay 0x55 and read as 0x555555, which matches none of the
    // colours looked for.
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
    // The first pixel, the centre and the last pixel: a picture shifted by even one pixel misses
    // the colour at one of the corners.
    const POINT inside[] = { { kWindowRect.left, kWindowRect.top }, { 360, 270 },
        { kWindowRect.right - 1, kWindowRect.bottom - 1 } };
    for (const POINT &p : inside)
        CHECK(pixelAt(frame, width, p.x, p.y) == expected);
    CHECK(pixelAt(frame, width, kWindowRect.right + 5, kWindowRect.top) != expected);

    // A buffer too small for the picture is refused, not overrun.
    std::vector<uint8_t> small(16);
    // Sixteen bytes hold only four pixels.
    CHECK(gdi->grab(small.data(), small.size(), 500, true) == grabResult::unsupported);

    // The cursor over the window: drawn only when asked, at its hot spot.
    SetCursorPos(300, 250);
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
    pumpFor(500);
    // Two grabs of an unchanged screen that differ only in drawPointer, so a pixel that differs
    // between them belongs to the cursor.
    const std::vector<uint8_t> plain = grabOnce(*gdi, false);
    const std::vector<uint8_t> withCursor = grabOnce(*gdi, true);
    const pointerState &pointer = gdi->pointer();
    // The reported position is the shape's top left corner, not the point it marks: a hot spot of
    // (4, 3) would give (296, 247).
    CHECK(pointer.x == 300 - pointer.shape.hotSpotX);
    CHECK(pointer.y == 250 - pointer.shape.hotSpotY);
    int changed = 0;
    int changedOutside = 0;
    // All rows are compared, but only the window's columns, 200 to 519. Differences count as the
    // cursor's within 64 by 64 pixels of its corner, and as stray anywhere else.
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

void refusedCopyIsNoNewFrame()
{
    // The system refuses the copy (as on the secure desktop): the last
    // picture is kept, the grab says noChange and the log says why; once
    // copies work again the frames are new and the gap is reported.
    std::vector<std::string> lines;
    setLogSink([&lines](const std::string &line) { lines.push_back(line); });
    bool refuse = true;
    // This function stands in for the copy from the screen. It holds refuse by reference, so
    // clearing the flag later changes the behaviour of the source already open.
    std::unique_ptr<screenSource> gdi = win::createGdiScreenSource(
        [&refuse](HDC target, int width, int height, HDC screen, int left, int top) {
            if (refuse) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            return BitBlt(target, 0, 0, width, height, screen, left, top, SRCCOPY);
        });
    CHECK(gdi->open(0) == openResult::opened);
    std::vector<uint8_t> frame(static_cast<size_t>(gdi->width()) * gdi->height() * 4, 0x55);
    CHECK(gdi->grab(frame.data(), frame.size(), 500, true) == grabResult::noChange);
    CHECK(gdi->grab(frame.data(), frame.size(), 500, true) == grabResult::noChange);
    bool untouched = true;
    for (uint8_t byte : frame)
        untouched = untouched && byte == 0x55;
    CHECK(untouched);
    // Two refused grabs give one line: the failure is logged when it begins, not at each grab.
    CHECK(lines.size() == 1);
    if (!lines.empty())
        CHECK(lines[0].find("BitBlt failed") != std::string::npos);
    CHECK(gdi->takeGaps().empty()); // still away

    refuse = false;
    CHECK(gdi->grab(frame.data(), frame.size(), 500, false) == grabResult::newFrame);
    // The gap is handed out only now that a good frame has closed it.
    const std::vector<captureGap> gaps = gdi->takeGaps();
    CHECK(gaps.size() == 1);
    CHECK(lines.size() == 2);
    if (lines.size() == 2)
        CHECK(lines[1].find("resumed") != std::string::npos);
    // The sink refers to the local lines, so it must be gone before this function returns.
    setLogSink(nullptr);
}

// A 48x48 cursor of one colour, larger than the 32x32 of an icon.
HCURSOR makeLargeCursor(int size, COLORREF colour)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's DC: a new memory DC holds a monochrome bitmap, and one compatible
    // with it would lose the colour.
    HBITMAP colourBitmap = CreateCompatibleBitmap(screen, size, size);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, colourBitmap);
    HBRUSH brush = CreateSolidBrush(colour);
    const RECT all = { 0, 0, size, size };
    FillRect(dc, &all, brush);
    SelectObject(dc, mask);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); // opaque everywhere
    // Takes the mask out of the DC, since a bitmap still selected there can be neither used for
    // the cursor nor deleted.
    SelectObject(dc, old);
    ICONINFO info = {};
    info.fIcon = FALSE;
    info.hbmMask = mask;
    info.hbmColor = colourBitmap;
    HCURSOR cursor = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so they can go; the cursor itself is the caller's to
    // destroy.
    DeleteObject(brush);
    DeleteObject(mask);
    DeleteObject(colourBitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return cursor;
}

void cursorDrawnAtItsOwnSize()
{
    const int size = 48;
    // If icons were 48 wide too, a cursor drawn at the icon size would pass unnoticed.
    CHECK(GetSystemMetrics(SM_CXICON) != size);
    SetCursorPos(5, 5);
    HWND window = showSolidWindow();
    HCURSOR large = makeLargeCursor(size, RGB(0xF0, 0x10, 0x20));
    CHECK(large != nullptr);
    // DefWindowProcW puts the class cursor back on mouse messages, so SetCursor alone would not
    // last while messages are pumped.
    SetClassLongPtrW(window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(large));
    SetCursorPos(300, 250);
    SetCursor(large);
    pumpFor(500);
    SetCursor(large);

    std::unique_ptr<screenSource> gdi = win::createGdiScreenSource();
    CHECK(gdi->open(0) == openResult::opened);
    const std::vector<uint8_t> frame = grabOnce(*gdi, true);
    const int32_t width = gdi->width();
    // The bounding box of the cursor's colour.
    int32_t left = width, right = -1, top = gdi->height(), bottom = -1;
    // The box starts inside out. If no pixel matches, the width comes to -1 - width + 1, which is
    // never 48; columns 300 to 347 give 347 - 300 + 1 = 48.
    for (int32_t y = 0; y < gdi->height(); ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (pixelAt(frame, width, x, y) != 0xF01020)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    CHECK(right - left + 1 == size);
    CHECK(bottom - top + 1 == size);
    DestroyWindow(window);
    DestroyCursor(large);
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

    // Automatic choice logs duplication's failure before GDI opens; naming GDI skips that attempt.
    // An unsuitable name adds a warning and then goes the automatic way, hence two lines.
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
        // The C runtime keeps its own copy of the environment, which this updates. An empty value
        // removes the variable, so the first case runs with no override.
        _putenv_s(kScreenSourceVariable, c.value);
        openedSource opened = openPlatformScreenSource();
        CHECK(opened.source != nullptr);
        CHECK(opened.kind == c.kind);
        if (opened.source)
            CHECK_EQ_STR(opened.source->name(), c.name);
        CHECK(lines.size() == c.logLines);
    }
    _putenv_s(kScreenSourceVariable, "duplication");
    // A source asked for by name has no fallback: when duplication cannot open, there is no source
    // at all.
    CHECK(openPlatformScreenSource().source == nullptr);
    _putenv_s(kScreenSourceVariable, "");
    setLogSink(nullptr);
}

} // namespace

int main()
{
    // Runs before cursorDrawnAtItsOwnSize, which replaces the arrow in the window class both
    // share.
    gdiCapturesTheWindowAndCursor();
    refusedCopyIsNoNewFrame();
    cursorDrawnAtItsOwnSize();
    loaderFallsBackToGdi();
    return winTest::result();
}
