// Packed device-independent bitmaps: a 40-byte BITMAPINFOHEADER followed by bottom-up
// pixel rows, as the decoder's snapshot hands them out and a .bmp file carries them after
// its 14-byte file header.
#pragma once

#include "platform/core/Bitmap.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace platform::outside::media {

// The size of the packed bitmap for a picture of that size, or 0 for an empty one.
std::size_t PackedDibSize(int width, int height, int bitCount);

// The picture as a packed bitmap of `bitCount` (24 or 32) bits per pixel; empty on failure.
std::vector<std::uint8_t> MakePackedDib(const AVFrame& frame, int bitCount);

}  // namespace platform::outside::media
