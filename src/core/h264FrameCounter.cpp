#include "core/h264FrameCounter.h"

void h264FrameCounter::update(const uint8_t *data, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        const uint8_t b = data[i];
        switch (m_next) {
        case next::nalHeader: {
            const int type = b & 0x1F;
            m_next = type == 1 || type == 5 ? next::firstSliceByte : next::payload;
            break;
        }
        case next::firstSliceByte:
            // first_mb_in_slice is the first Exp-Golomb code of the header:
            // 0 is the single bit 1.
            if (b & 0x80)
                ++m_frames;
            m_next = next::payload;
            break;
        case next::payload:
            // 00 00 01 starts a NAL unit (the stream escapes it everywhere else).
            if (b == 1 && m_zeros >= 2)
                m_next = next::nalHeader;
            break;
        }
        m_zeros = b == 0 ? m_zeros + 1 : 0;
    }
}
