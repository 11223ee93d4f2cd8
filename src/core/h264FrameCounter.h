#pragma once

#include <cstddef>
#include <cstdint>

// Counts the pictures of a raw H.264 (Annex B) stream handed over piece by
// piece, the way a player splits it into frames: a picture begins with a
// coded slice (nal_unit_type 1 or 5) whose first_mb_in_slice is 0, so a
// picture of several slices counts once and parameter sets and SEI count
// none. The local copy is progressive with one picture per frame, so this is
// its number of frames; it is read once, together with its hash.
//
// A plain value; one thread at a time.
class h264FrameCounter
{
public:
    void update(const uint8_t *data, size_t bytes);
    int64_t frames() const { return m_frames; }

private:
    enum class next
    {
        payload,
        nalHeader,
        firstSliceByte
    };
    next m_next = next::payload;
    int m_zeros = 0; // zero bytes just before the current one
    int64_t m_frames = 0;
};
