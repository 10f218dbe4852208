// Decoded pictures to the RGB layouts the video renderer and snapshots use: 32-bit
// B,G,R,A (RGB32) or 24-bit B,G,R, top-down or bottom-up (device-independent bitmaps).
//
// Not thread-safe: one converter per thread that converts.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

struct SwsContext;

namespace platform::outside::media {

enum class RowOrder { TopDown, BottomUp };

class RgbConverter {
public:
    RgbConverter() = default;
    ~RgbConverter();
    RgbConverter(const RgbConverter&) = delete;
    RgbConverter& operator=(const RgbConverter&) = delete;

    // Converts (and scales, when the sizes differ) `frame` into `width` x `height` pixels
    // at `dst`, `stride` bytes per row; `bitCount` is 32 or 24. False when the picture
    // cannot be converted.
    bool Convert(const AVFrame& frame, std::uint8_t* dst, int stride, int width, int height, int bitCount, RowOrder order);

private:
    SwsContext* sws_ = nullptr;
};

// Bytes per row of a bitmap: rows are padded to whole 32-bit words.
constexpr int DibStride(int width, int bitCount)
{
    return ((width * bitCount + 31) / 32) * 4;
}

}  // namespace platform::outside::media
