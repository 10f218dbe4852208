// Device-independent bitmap headers, laid out as BMP files, format blocks and packed
// snapshots carry them (little-endian, the sizes asserted below).
#pragma once

#include "platform/core/WinTypes.h"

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

// A header with its colour table (one entry declared; true-colour bitmaps use none).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
// The colour-table use of a DIB section: RGB values.
constexpr UINT DIB_RGB_COLORS = 0;
