#pragma once

#include "platform/screenSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// The pointer drawn into a captured picture, and the bookkeeping of the
// pointer that the desktop duplication reports with each frame. Plain memory
// work: every screen source draws its pointer with it; tests run it
// everywhere.

namespace platform {

// Draws `pointer` into a BGRA frame of width x height (rows of width * 4
// bytes), clipped at every edge. Monochrome: AND then XOR mask; colour:
// blended by its (straight) alpha, so 0 leaves the screen and 255 replaces
// it; masked colour: a non-zero mask byte XORs the
// screen, else the pixel replaces it; premultiplied colour: blended by its
// alpha (0 leaves the screen, 255 replaces it). A shape whose bytes do not
// cover its stated size is not drawn.
void drawPointerShape(uint8_t *frame, int32_t width, int32_t height, const pointerState &pointer);

// Copies `rows` rows of a picture whose rows are `sourcePitch` bytes apart
// into tight rows of width * 4 bytes. Never reads past a source row or
// writes past the destination: a source narrower or shorter than the
// destination fills only what it has.
void copyFrameRows(uint8_t *destination, int32_t width, int32_t height, const uint8_t *source,
    int32_t sourceWidth, int32_t sourceHeight, int32_t sourcePitch);

// What a duplicated frame says about the pointer.
struct pointerFrameInfo
{
    int64_t lastMouseUpdateTime = 0; // 0: position and visibility did not change
    int32_t x = 0;
    int32_t y = 0;
    bool visible = false;
    uint32_t shapeBytes = 0; // non-zero: a new shape of that many bytes is waiting
};

// Keeps the pointer as the frames report it. The shape buffer only grows.
class pointerTracker
{
public:
    // Fills `buffer` (bufferBytes long) with the waiting shape and `info` with
    // its description (its bytes are ignored); false when it cannot.
    using shapeFetch = std::function<bool(uint8_t *buffer, uint32_t bufferBytes, pointerShape &info)>;

    // 0, or 1 when a new shape could not be stored or fetched: the shape is
    // then forgotten until the next shape change, and the frame goes on
    // without the pointer.
    int update(const pointerFrameInfo &frame, const shapeFetch &fetch);

    const pointerState &state() const { return m_state; }

private:
    pointerState m_state;
};

} // namespace platform
