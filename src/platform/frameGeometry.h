#pragma once

#include <cstdint>

// Turning what the duplication hands over into the recording's picture: a
// rotated display's image turned upright, and a desktop whose size changed
// fitted into the size the recording started with. Plain memory work on
// BGRA pixels, tested everywhere.

namespace platform {

// The rotation of a display as DXGI_MODE_ROTATION gives it: the image of a
// rotated display comes in the panel's own orientation.
enum class displayRotation : uint32_t
{
    unspecified = 0,
    identity = 1,
    rotate90 = 2,
    rotate180 = 3,
    rotate270 = 4,
};

// The upright size of an image of sourceWidth x sourceHeight (width and
// height swap for 90 and 270 degrees).
void rotatedSize(
    int32_t sourceWidth, int32_t sourceHeight, displayRotation rotation, int32_t &width, int32_t &height);

// Copies the image (rows sourcePitch bytes apart) turned upright into
// `destination`, whose size is rotatedSize of the source, rows of width * 4
// bytes. Nothing is read past the source or written past the destination.
void copyRotated(uint8_t *destination, const uint8_t *source, int32_t sourceWidth, int32_t sourceHeight,
    int32_t sourcePitch, displayRotation rotation);

// Scales `source` (tight rows) to fit `destination` whole, keeping its
// proportions, centred, with black bars where it does not reach (nearest
// pixel: the picture stays sharp, nothing is invented).
void fitInto(uint8_t *destination, int32_t width, int32_t height, const uint8_t *source, int32_t sourceWidth,
    int32_t sourceHeight);

} // namespace platform
