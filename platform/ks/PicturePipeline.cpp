/*
 * Turns a QImage into planar YUV 4:4:4, applies the picture controls there, then converts the
 * planes to the format the caller wants. ToLayout and ToYuv420 share the first half, ToPlanes,
 * which leaves its result in planes_, width_ and height_; each then runs its own swscale pass from
 * there. Full-size chroma planes let hue and saturation act on each pixel before any chroma
 * subsampling. Buffers and scaler contexts are kept between calls, and every conversion overwrites
 * the previous picture's samples.
 */
#include "platform/ks/PicturePipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace ks {

namespace {
// Luma code of black in limited range. Contrast scales the distance from it, so black stays put
// whatever the contrast.
constexpr int kBlack = 16;
constexpr int kChromaZero = 128;
constexpr double kUnityContrast = 64.0;
constexpr double kUnitySaturation = 64.0;
constexpr double kHueSteps = 128.0;
constexpr double kSharpnessScale = 8.0;

// Rounds, then limits, so the narrowing cast cannot wrap: 260.2 gives 255 and -3 gives 0. The
// bounds are those of a byte, so results may leave the limited range of 16 to 235.
std::uint8_t Clamp(double v)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}
}  // namespace

PicturePipeline::~PicturePipeline()
{
    sws_freeContext(toPlanes_);
    sws_freeContext(fromPlanes_);
}

bool PicturePipeline::ToPlanes(const QImage& picture, const ProcAmpSettings& procAmp)
{
    // The scaler is told to read four bytes per pixel, so other formats are converted first. An
    // RGB32 picture is only shared, not copied.
    const QImage source = picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    width_ = source.width();
    height_ = source.height();
    const std::size_t bytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    for (auto& plane : planes_)
        plane.resize(bytes);
    // Reuses the context while size and formats stay the same, otherwise frees it and makes a new
    // one. The result must replace the old pointer, which may no longer be valid.
    toPlanes_ = sws_getCachedContext(toPlanes_, width_, height_, AV_PIX_FMT_BGRA, width_, height_, AV_PIX_FMT_YUV444P,
                                     SWS_POINT, nullptr, nullptr, nullptr);
    if (!toPlanes_)
        return false;
    const std::uint8_t* src[4] = {source.constBits(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(source.bytesPerLine()), 0, 0, 0};
    std::uint8_t* dst[4] = {planes_[0].data(), planes_[1].data(), planes_[2].data(), nullptr};
    const int dstStride[4] = {width_, width_, width_, 0};
    sws_scale(toPlanes_, src, srcStride, 0, height_, dst, dstStride);
    if (!procAmp.IsDefault())
        ApplyProcAmp(procAmp);
    return true;
}

void PicturePipeline::ApplyProcAmp(const ProcAmpSettings& procAmp)
{
    const LONG brightness = procAmp.values[VideoProcAmp_Brightness];
    const LONG contrast = procAmp.values[VideoProcAmp_Contrast];
    const LONG hue = procAmp.values[VideoProcAmp_Hue];
    const LONG saturation = procAmp.values[VideoProcAmp_Saturation];
    const LONG sharpness = procAmp.values[VideoProcAmp_Sharpness];

    // A table saves the arithmetic per pixel. With contrast 128 and default brightness, luma 100
    // becomes (100 - 16) x 2 + 16 = 184.
    std::array<std::uint8_t, 256> luma{};
    for (int y = 0; y < 256; ++y)
        luma[static_cast<std::size_t>(y)] =
            Clamp((y - kBlack) * (contrast / kUnityContrast) + kBlack + (brightness - kProcAmpRanges[0].defaultValue));
    for (auto& y : planes_[0])
        y = luma[y];

    if (sharpness > 0) {
        const double k = sharpness / kSharpnessScale;
        row_.resize(static_cast<std::size_t>(width_));
        for (int r = 0; r < height_; ++r) {
            std::uint8_t* line = planes_[0].data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_);
            // Neighbours are read from this copy because line is rewritten from left to right;
            // reading it directly would feed sharpened values into the next pixel.
            std::copy(line, line + width_, row_.begin());
            // The first and last pixels lack a neighbour and stay as they are. With sharpness 8, k
            // is 1, so 120 between two 100s becomes 140.
            for (int x = 1; x + 1 < width_; ++x) {
                const double centre = row_[static_cast<std::size_t>(x)];
                const double mean = (row_[static_cast<std::size_t>(x - 1)] + row_[static_cast<std::size_t>(x + 1)]) / 2.0;
                line[x] = Clamp(centre + k * (centre - mean));
            }
        }
    }

    if (hue != 0 || saturation != kProcAmpRanges[VideoProcAmp_Saturation].defaultValue) {
        const double angle = hue * std::numbers::pi / kHueSteps;
        const double gain = saturation / kUnitySaturation;
        const double c = std::cos(angle) * gain;
        const double s = std::sin(angle) * gain;
        // Both samples are read before either is written, as each result needs the old pair. Hue
        // 64 at unity saturation is a quarter turn: u = 20, v = 0 becomes u = 0, v = 20.
        for (std::size_t i = 0; i < planes_[1].size(); ++i) {
            const double u = planes_[1][i] - kChromaZero;
            const double v = planes_[2][i] - kChromaZero;
            planes_[1][i] = Clamp(kChromaZero + u * c - v * s);
            planes_[2][i] = Clamp(kChromaZero + u * s + v * c);
        }
    }
}

bool PicturePipeline::ToLayout(const QImage& picture, const ProcAmpSettings& procAmp,
                               const platform::dshow::VideoLayout& layout, std::uint8_t* out)
{
    // Sizes are compared first, so a mismatch leaves planes_ and out untouched.
    if (picture.width() != layout.width || picture.height() != layout.height || !ToPlanes(picture, procAmp))
        return false;
    // ToYuv420 uses this same context, so alternating the two calls with different output formats
    // rebuilds it each time.
    fromPlanes_ = sws_getCachedContext(fromPlanes_, width_, height_, AV_PIX_FMT_YUV444P, layout.width, layout.height,
                                       static_cast<AVPixelFormat>(layout.pixelFormat), SWS_POINT, nullptr, nullptr,
                                       nullptr);
    if (!fromPlanes_)
        return false;
    const std::uint8_t* src[4] = {planes_[0].data(), planes_[1].data(), planes_[2].data(), nullptr};
    const int srcStride[4] = {width_, width_, width_, 0};
    std::uint8_t* dst[4];
    int dstStride[4];
    platform::dshow::FillPlanes(layout, out, dst, dstStride);
    sws_scale(fromPlanes_, src, srcStride, 0, height_, dst, dstStride);
    return true;
}

// The caller must have allocated the frame's planar 4:2:0 buffers, since data and linesize are
// used as they stand. On failure the frame's samples are not written.
bool PicturePipeline::ToYuv420(const QImage& picture, const ProcAmpSettings& procAmp, AVFrame* frame)
{
    if (!frame || picture.width() != frame->width || picture.height() != frame->height || !ToPlanes(picture, procAmp))
        return false;
    fromPlanes_ = sws_getCachedContext(fromPlanes_, width_, height_, AV_PIX_FMT_YUV444P, frame->width, frame->height,
                                       AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!fromPlanes_)
        return false;
    const std::uint8_t* src[4] = {planes_[0].data(), planes_[1].data(), planes_[2].data(), nullptr};
    const int srcStride[4] = {width_, width_, width_, 0};
    sws_scale(fromPlanes_, src, srcStride, 0, height_, frame->data, frame->linesize);
    return true;
}

}  // namespace ks
