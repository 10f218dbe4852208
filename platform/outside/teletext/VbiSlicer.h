// Raw VBI lines of an analog picture (8-bit luma samples, a frame's field-1 lines and then its
// field-2 lines) sliced into the data they carry by libzvbi's raw decoder: World System
// Teletext packets on 625-line pictures, line-21 captions on 525-line ones.
//
// Not thread-safe: one slicer per stream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace teletext {

struct SlicedLines;

struct VbiLayout {
    int frameLines = 625;            // 625 or 525
    std::uint32_t samplingRate = 27'000'000;
    int samplesPerLine = 1600;
    int strideBytes = 1600;
    int startLine = 6;               // of each field
    int endLine = 22;
    double lineStartMicroseconds = 6.0;

    int LinesPerField() const { return endLine - startLine + 1; }
    std::size_t FrameBytes() const { return static_cast<std::size_t>(LinesPerField()) * 2 * strideBytes; }
    friend bool operator==(const VbiLayout&, const VbiLayout&) = default;
};

class VbiSlicer {
public:
    explicit VbiSlicer(const VbiLayout& layout);
    ~VbiSlicer();
    VbiSlicer(const VbiSlicer&) = delete;
    VbiSlicer& operator=(const VbiSlicer&) = delete;

    const VbiLayout& Layout() const { return layout_; }
    // Slices one frame (at least Layout().FrameBytes() bytes; a shorter one gives nothing).
    const SlicedLines& Slice(std::span<const std::uint8_t> frame);

private:
    VbiLayout layout_;
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<SlicedLines> lines_;
};

}  // namespace teletext
