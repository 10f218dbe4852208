// Snapshots of the DVB picture: the video decoder hands out a packed device-independent
// bitmap (a 40-byte BITMAPINFOHEADER, then the rows); the file adds the 14-byte bitmap
// file header. The decoder's answer is checked before it reaches a file.
#pragma once

#include "platform/dshow/Formats.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace dvb_snapshot {

inline constexpr std::size_t kFileHeaderBytes = 14;
inline constexpr std::size_t kInfoHeaderBytes = sizeof(BITMAPINFOHEADER);
inline constexpr std::uint32_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes;  // 54
inline constexpr std::uint16_t kBitmapSignature = 0x4D42;                           // "BM"
// Larger than any picture a broadcast carries (1920 x 1088 x 4 bytes, with room).
inline constexpr std::int64_t kMaxPictureBytes = 64 * 1024 * 1024;
inline constexpr LONG kMaxPictureSide = 8192;

// A size the decoder may sensibly report for a picture.
inline bool PlausiblePictureSize(std::int64_t bytes)
{
    return bytes > static_cast<std::int64_t>(kInfoHeaderBytes) && bytes <= kMaxPictureBytes;
}

// True when `picture` is a header this program can write as a bitmap file (uncompressed,
// 24 or 32 bits, no colour table, sane size) followed by all of its rows.
inline bool IsPackedBitmap(std::span<const BYTE> picture)
{
    if (!PlausiblePictureSize(static_cast<std::int64_t>(picture.size())))
        return false;
    BITMAPINFOHEADER header;
    std::memcpy(&header, picture.data(), sizeof header);
    if (header.biSize != kInfoHeaderBytes || header.biPlanes != 1 || header.biCompression != BI_RGB ||
        (header.biBitCount != 24 && header.biBitCount != 32) || header.biClrUsed != 0)
        return false;
    const LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    if (header.biWidth <= 0 || header.biWidth > kMaxPictureSide || height <= 0 || height > kMaxPictureSide)
        return false;
    return kInfoHeaderBytes + DibImageSize(header) <= picture.size();
}

// The bitmap file of a packed bitmap: "BM", file size, two reserved words, pixel offset 54.
inline std::vector<BYTE> BitmapFile(std::span<const BYTE> picture)
{
    std::vector<BYTE> file(kFileHeaderBytes + picture.size());
    const std::uint32_t fileSize = static_cast<std::uint32_t>(file.size());
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        file[at] = BYTE(v & 0xFF);
        file[at + 1] = BYTE(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + std::size_t(i)] = BYTE((v >> (8 * i)) & 0xFF);
    };
    put16(0, kBitmapSignature);
    put32(2, fileSize);
    put16(6, 0);
    put16(8, 0);
    put32(10, kPixelOffset);
    std::memcpy(file.data() + kFileHeaderBytes, picture.data(), picture.size());
    return file;
}

}  // namespace dvb_snapshot
