/*
 * Turns a packed bitmap held in memory into the bytes of a .bmp file. The header is copied out and
 * checked first, then the sizes of the colour table and the pixels are derived from it, and their
 * sum is compared with the bytes given before anything is written. The output is a 14-byte file
 * header followed by the bitmap copied as it stands.
 */
#include "capture/SnapshotFile.h"

#include "platform/dshow/Formats.h"

#include <cstring>

namespace nxcapture {

namespace {

constexpr std::uint16_t kBitmapFileType = 0x4D42;  // "BM"
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kColourEntryBytes = 4;
constexpr std::size_t kBitFieldMaskBytes = 3 * 4;
constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiBitFields = 3;
constexpr int kMaxPaletteBits = 8;

bool IsBitmapBitCount(WORD bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    // Lowest byte first: 0x4D42 in 2 bytes comes out as 0x42, 0x4D, the letters "BM".
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> BitmapFileFromPackedDib(std::span<const std::uint8_t> packedDib)
{
    BITMAPINFOHEADER header;
    if (packedDib.size() < sizeof header)
        return std::nullopt;
    // Copied because the bytes may not be aligned for a BITMAPINFOHEADER.
    std::memcpy(&header, packedDib.data(), sizeof header);
    // A negative height is valid and means rows stored top-down; INT32_MIN has no positive 32-bit
    // counterpart.
    if (header.biSize < sizeof header || header.biSize > packedDib.size() || header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == INT32_MIN || !IsBitmapBitCount(header.biBitCount))
        return std::nullopt;

    // The colour table the picture holds: the colours it says it uses, or a full palette
    // for 8 bits and fewer; uncompressed bit-field pictures with the plain header carry
    // their three masks in front of it.
    std::uint64_t colours = header.biClrUsed;
    if (colours == 0 && header.biBitCount <= kMaxPaletteBits)
        colours = std::uint64_t(1) << header.biBitCount;
    std::uint64_t tableBytes = colours * kColourEntryBytes;
    if (header.biCompression == kBiBitFields && header.biSize == sizeof header)
        tableBytes += kBitFieldMaskBytes;

    std::uint64_t imageBytes = header.biSizeImage;
    if (imageBytes == 0) {
        // Only uncompressed pixels have a size that follows from width and height.
        if (header.biCompression != kBiRgb && header.biCompression != kBiBitFields)
            return std::nullopt;
        // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which gives 16 bytes.
        const std::uint64_t rowBytes = ((std::uint64_t(header.biWidth) * header.biBitCount + 31) / 32) * 4;
        imageBytes = rowBytes * static_cast<std::uint64_t>(header.biHeight < 0 ? -std::int64_t(header.biHeight) : header.biHeight);
    }
    const std::uint64_t dibBytes = std::uint64_t(header.biSize) + tableBytes + imageBytes;
    if (dibBytes > packedDib.size() || kFileHeaderBytes + dibBytes > UINT32_MAX)
        return std::nullopt;

    std::vector<std::uint8_t> file;
    file.reserve(kFileHeaderBytes + dibBytes);
    PutLe(file, kBitmapFileType, 2);
    PutLe(file, kFileHeaderBytes + dibBytes, 4);  // bfSize
    PutLe(file, 0, 2);                             // bfReserved1
    PutLe(file, 0, 2);                             // bfReserved2
    // The pixels start after both headers and the table: 14 + 40 + 1024 = 1078 for a plain 8-bit
    // picture with a full palette.
    PutLe(file, kFileHeaderBytes + header.biSize + tableBytes, 4);  // bfOffBits
    file.insert(file.end(), packedDib.begin(), packedDib.begin() + static_cast<std::ptrdiff_t>(dibBytes));
    return file;
}

}  // namespace nxcapture
