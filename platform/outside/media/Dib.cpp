/*
 * Builds a bitmap in memory from a decoded frame: PackedDibSize gives the total size, and
 * MakePackedDib fills in the header and lets RgbConverter write the pixel rows directly behind it.
 */
#include "platform/outside/media/Dib.h"

#include "platform/outside/media/RgbConverter.h"

#include <cstring>

namespace platform::outside::media {

std::size_t PackedDibSize(int width, int height, int bitCount)
{
    if (width <= 0 || height <= 0)
        return 0;
    return sizeof(::BITMAPINFOHEADER) + static_cast<std::size_t>(DibStride(width, bitCount)) * static_cast<std::size_t>(height);
}

std::vector<std::uint8_t> MakePackedDib(const AVFrame& frame, int bitCount)
{
    const std::size_t size = PackedDibSize(frame.width, frame.height, bitCount);
    if (size == 0)
        return {};
    std::vector<std::uint8_t> dib(size);
    ::BITMAPINFOHEADER header{};
    header.biSize = sizeof(::BITMAPINFOHEADER);
    header.biWidth = frame.width;
    // A positive height declares the rows as bottom-up, so it has to agree with the row order
    // passed to the converter below.
    header.biHeight = frame.height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bitCount);
    header.biCompression = BI_RGB;
    // The header's own bytes are not part of the image size, so they are taken off the total
    // again.
    header.biSizeImage = static_cast<DWORD>(size - sizeof(::BITMAPINFOHEADER));
    std::memcpy(dib.data(), &header, sizeof header);
    RgbConverter converter;
    if (!converter.Convert(frame, dib.data() + sizeof header, DibStride(frame.width, bitCount), frame.width, frame.height, bitCount,
                           RowOrder::BottomUp))
        return {};
    return dib;
}

}  // namespace platform::outside::media
