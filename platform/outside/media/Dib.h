// Packed device-independent bitmaps: a 40-byte BITMAPINFOHEADER followed by bottom-up
// pixel rows, as the decoder's snapshot hands them out and a .bmp file carries them after
// its 14-byte file header.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

// The same definition as the graph layer's format blocks, whichever header comes first.
#ifndef PRAVIX_BITMAPINFOHEADER_DEFINED
#define PRAVIX_BITMAPINFOHEADER_DEFINED
// A device-independent bitmap's header; a negative height means top-down rows.
struct BITMAPINFOHEADER {
    DWORD biSize = 0;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 0;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};
static_assert(sizeof(RGBQUAD) == 4);

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
#endif

namespace platform::outside::media {

// The size of the packed bitmap for a picture of that size, or 0 for an empty one.
std::size_t PackedDibSize(int width, int height, int bitCount);

// The picture as a packed bitmap of `bitCount` (24 or 32) bits per pixel; empty on failure.
std::vector<std::uint8_t> MakePackedDib(const AVFrame& frame, int bitCount);

}  // namespace platform::outside::media
