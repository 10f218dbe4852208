// From a generated picture to what the video decoder delivers: the picture controls
// (brightness, contrast, hue, saturation, sharpness) applied to the luma and chroma, then
// the layout of the output's format.
//
//   brightness b: luma + (b - 128);  contrast c: black-relative luma x c / 64;
//   hue h: chroma turned by h x 180 / 128 degrees;  saturation s: chroma x s / 64;
//   sharpness p: luma + p / 8 x (luma - the mean of its horizontal neighbours).
//
// Not thread-safe: one pipeline per stream.
#pragma once

#include "platform/dshow/filters/VideoLayout.h"
#include "platform/ks/AnalogBoard.h"

#include <QImage>

#include <cstdint>
#include <vector>

struct SwsContext;
struct AVFrame;

namespace ks {

class PicturePipeline {
public:
    PicturePipeline() = default;
    ~PicturePipeline();
    PicturePipeline(const PicturePipeline&) = delete;
    PicturePipeline& operator=(const PicturePipeline&) = delete;

    // Writes `picture` (32-bit, the layout's size) in `layout` at `out`.
    bool ToLayout(const QImage& picture, const ProcAmpSettings& procAmp, const platform::dshow::VideoLayout& layout,
                  std::uint8_t* out);
    // Writes `picture` into a planar 4:2:0 frame of its size (an encoder's input).
    bool ToYuv420(const QImage& picture, const ProcAmpSettings& procAmp, AVFrame* frame);

private:
    bool ToPlanes(const QImage& picture, const ProcAmpSettings& procAmp);
    void ApplyProcAmp(const ProcAmpSettings& procAmp);

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> planes_[3];  // 4:4:4, limited range
    SwsContext* toPlanes_ = nullptr;
    SwsContext* fromPlanes_ = nullptr;
    std::vector<std::uint8_t> row_;
};

}  // namespace ks
