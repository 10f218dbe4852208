/*
 * Sets up libzvbi's raw decoder for one fixed layout and runs it over frame after frame. Slice
 * returns a buffer that the next call overwrites, so a result must be used before then.
 */
#include "platform/outside/teletext/VbiSlicer.h"

#include "platform/outside/teletext/VbiSlicer_p.h"

#include <vector>

namespace teletext {

namespace {

// ITU-R line numbers: field 2 starts at these.
constexpr int kField2Offset625 = 313;
constexpr int kField2Offset525 = 263;

}  // namespace

// Keeps libzvbi's raw decoder type out of the public header.
struct VbiSlicer::Decoder {
    vbi_raw_decoder raw;
    std::vector<std::uint8_t> frame;  // libzvbi reads through a non-const pointer
};

VbiSlicer::VbiSlicer(const VbiLayout& layout)
    : layout_(layout), decoder_(std::make_unique<Decoder>()), lines_(std::make_unique<SlicedLines>())
{
    vbi_raw_decoder& rd = decoder_->raw;
    vbi_raw_decoder_init(&rd);
    rd.scanning = layout.frameLines;
    rd.sampling_format = VBI_PIXFMT_YUV420;  // 8-bit luma samples
    rd.sampling_rate = static_cast<int>(layout.samplingRate);
    rd.bytes_per_line = layout.strideBytes;
    // Time to samples, rounded: 6.0 microseconds at 27 MHz is sample 162.
    rd.offset = static_cast<int>(layout.lineStartMicroseconds * layout.samplingRate / 1e6 + 0.5);
    rd.start[0] = layout.startLine;
    rd.start[1] = layout.startLine + (layout.frameLines == 525 ? kField2Offset525 : kField2Offset625);
    rd.count[0] = rd.count[1] = layout.LinesPerField();
    // The two fields lie one after the other in the buffer, not line by line.
    rd.interlaced = FALSE;
    rd.synchronous = TRUE;
    const unsigned services = layout.frameLines == 525 ? VBI_SLICED_CAPTION_525 : VBI_SLICED_TELETEXT_B;
    vbi_raw_decoder_add_services(&rd, services, 0);
    lines_->lines.resize(static_cast<std::size_t>(layout.LinesPerField()) * 2);
}

VbiSlicer::~VbiSlicer()
{
    vbi_raw_decoder_destroy(&decoder_->raw);
}

const SlicedLines& VbiSlicer::Slice(std::span<const std::uint8_t> frame)
{
    // The last call shrank the list to its result, so room for one record per line is restored
    // before libzvbi writes.
    lines_->lines.resize(static_cast<std::size_t>(layout_.LinesPerField()) * 2);
    if (frame.size() < layout_.FrameBytes()) {
        lines_->lines.clear();
        return *lines_;
    }
    decoder_->frame.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(layout_.FrameBytes()));
    const int n = vbi_raw_decode(&decoder_->raw, decoder_->frame.data(), lines_->lines.data());
    lines_->lines.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return *lines_;
}

}  // namespace teletext
