/*
 * Smooths interlaced pictures by mixing each byte with those above and below it in the ratio
 * 1:2:1. Blend works in place with saved copies of two rows, while BlendInto reads from an
 * untouched source and needs no buffer.
 */
#include "platform/outside/media/Deinterlace.h"

#include <algorithm>
#include <cstring>

namespace platform::outside::media {

namespace {

inline std::uint8_t Mix(std::uint8_t above, std::uint8_t self, std::uint8_t below)
{
    // Adding 2 rounds to nearest: 10, 20 and 40 give 92 >> 2 = 23. Three times 255 gives 255, so
    // the cast loses nothing.
    return static_cast<std::uint8_t>((above + 2 * self + below + 2) >> 2);
}

}  // namespace

void FieldBlender::Blend(std::uint8_t* firstRow, std::ptrdiff_t stride, std::size_t rowBytes, int rows)
{
    if (!firstRow || rows < 2 || rowBytes == 0)
        return;
    above_.resize(rowBytes);
    current_.resize(rowBytes);
    std::memcpy(above_.data(), firstRow, rowBytes);
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* row = firstRow + stride * y;
        std::memcpy(current_.data(), row, rowBytes);
        const std::uint8_t* below = y + 1 < rows ? row + stride : current_.data();
        for (std::size_t x = 0; x < rowBytes; ++x)
            row[x] = Mix(above_[x], current_[x], below[x]);
        // The next row must see this row as it was before blending, so the saved copy becomes
        // above_ and the older buffer is reused.
        std::swap(above_, current_);
    }
}

void FieldBlender::BlendInto(const std::uint8_t* source, std::ptrdiff_t sourceStride, std::uint8_t* target,
                             std::ptrdiff_t targetStride, std::size_t rowBytes, int rows)
{
    if (!source || !target || rows <= 0 || rowBytes == 0)
        return;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = source + sourceStride * y;
        const std::uint8_t* above = y > 0 ? row - sourceStride : row;
        const std::uint8_t* below = y + 1 < rows ? row + sourceStride : row;
        std::uint8_t* out = target + targetStride * y;
        for (std::size_t x = 0; x < rowBytes; ++x)
            out[x] = Mix(above[x], row[x], below[x]);
    }
}

}  // namespace platform::outside::media
