/*
 * Converts a video frame to packed 24- or 32-bit BGR with libswscale, scaling it to the requested
 * size. The scaler context stays in the object between calls and is reused while sizes, formats
 * and flags match, so calls on one object must not overlap.
 */
#include "platform/outside/media/RgbConverter.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace platform::outside::media {

namespace {
constexpr int kBitCountRgb32 = 32;
constexpr int kBitCountRgb24 = 24;
}  // namespace

RgbConverter::~RgbConverter()
{
    sws_freeContext(sws_);
}

bool RgbConverter::Convert(const AVFrame& frame, std::uint8_t* dst, int stride, int width, int height, int bitCount, RowOrder order)
{
    if (!dst || width <= 0 || height <= 0 || frame.width <= 0 || frame.height <= 0)
        return false;
    AVPixelFormat target;
    if (bitCount == kBitCountRgb32)
        target = AV_PIX_FMT_BGRA;
    else if (bitCount == kBitCountRgb24)
        target = AV_PIX_FMT_BGR24;
    else
        return false;
    const int flags = (width == frame.width && height == frame.height) ? SWS_POINT : SWS_BILINEAR;
    // A context that no longer fits is freed inside this call, so `sws_` must take the result even
    // when it is null.
    sws_ = sws_getCachedContext(sws_, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), width, height, target,
                                flags, nullptr, nullptr, nullptr);
    if (!sws_)
        return false;
    std::uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    if (order == RowOrder::BottomUp) {
        // Writing starts at the last row and steps backwards: stride 1920 and height 480 start at
        // byte 919680.
        planes[0] = dst + static_cast<std::ptrdiff_t>(stride) * (height - 1);
        strides[0] = -stride;
    }
    return sws_scale(sws_, frame.data, frame.linesize, 0, frame.height, planes, strides) == height;
}

}  // namespace platform::outside::media
