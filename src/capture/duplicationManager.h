#pragma once

#include "capture/duplicationBackend.h"

#include <cstdint>
#include <functional>
#include <memory>

// The pointer as last reported by the duplication.
struct CURSOR_STATE
{
    std::unique_ptr<uint8_t[]> PtrShapeBuffer; // null until the first shape arrives
    POINTER_SHAPE_INFO ShapeInfo;
    DUPL_POINT Position; // top-left of the shape in frame pixels
    bool Visible = false;
    uint32_t BufferSize = 0; // capacity of PtrShapeBuffer; only grows
};

// Takes pictures of the desktop: one output, BGRA rows top first, the pointer
// drawn in on request. The streaming pipeline owns one instance.
//
// Result codes of OpenOutput, GetFrame and ReportFailure: 0 success,
// 1 expected failure (a transition such as losing the desktop), 2 unexpected.
//
// Thread contract: OpenOutput runs on the UI thread at start-up before the
// pipeline thread uses the object; afterwards only the pipeline thread calls
// it (under the pipeline's lock). The class takes no lock.
class DUPLICATIONMANAGER
{
public:
    explicit DUPLICATIONMANAGER(std::unique_ptr<IDuplicationBackend> backend);
    DUPLICATIONMANAGER(); // the platform backend
    ~DUPLICATIONMANAGER();
    DUPLICATIONMANAGER(const DUPLICATIONMANAGER &) = delete;
    DUPLICATIONMANAGER &operator=(const DUPLICATIONMANAGER &) = delete;

    int OpenOutput(uint32_t output);
    // Writes GetWidth() x GetHeight() x 4 bytes into `frame` when a new frame
    // came; on a time-out the buffer keeps its content.
    int GetFrame(uint8_t *frame, bool drawPointer);
    // Whether the last GetFrame wrote a frame (false after a time-out).
    bool FrameUpdated() const { return m_FrameUpdated; }
    int32_t GetWidth() const;
    int32_t GetHeight() const;

    // Steps of GetFrame, public so that each can be driven on its own.
    int UpdatePointer();
    void DrawPointer(uint8_t *frame) const;
    int FinishFrame();
    // Maps a failure to 1 (hr, after the device's removed reason, is in the
    // zero-terminated `expected` list) or 2 (logged as "<message> with 0x<hr>.").
    static int ReportFailure(
        IDuplicationBackend *device, const char *message, HRESULT hr, const HRESULT *expected);

    CURSOR_STATE &pointerState() { return m_PtrInfo; }
    const CURSOR_STATE &pointerState() const { return m_PtrInfo; }
    FRAME_INFO &frameInfo() { return m_FrameInfo; }
    int32_t rowPitch() const { return m_RowPitch; }

    // Told when the output already has the most duplication clients it can
    // serve (title, text). The default logs the text; the pipeline passes the
    // notice on to the windows, which show it.
    static std::function<void(const char *title, const char *text)> busyNotice;

    static const HRESULT SystemTransitionsExpectedErrors[];
    static const HRESULT CreateDuplicationExpectedErrors[];
    static const HRESULT FrameInfoExpectedErrors[];
    static const HRESULT EnumOutputsExpectedErrors[];

private:
    int InitializeDx();
    int CopyToBuffer(uint8_t *frame);

    std::unique_ptr<IDuplicationBackend> m_Backend;
    bool m_DeviceReady = false; // createDevice succeeded
    bool m_Duplicating = false; // duplicateOutput succeeded
    bool m_FrameAcquired = false; // a frame is held between acquire and FinishFrame
    bool m_StagingReady = false;
    bool m_FrameUpdated = false;
    uint32_t m_OutputNumber = 0;
    OUTPUT_DESC m_OutputDesc;
    int32_t m_RowPitch = 0;
    CURSOR_STATE m_PtrInfo;
    FRAME_INFO m_FrameInfo;
};

// Draws `pointer` into a BGRA frame of width x height, clipped to the frame.
void drawPointerShape(uint8_t *frame, int32_t width, int32_t height, const CURSOR_STATE &pointer);
