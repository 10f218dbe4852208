// Splits elementary-stream bytes into the codec's packets with FFmpeg's parser, the way both
// decoders feed their codec: the bytes are copied into a padded buffer, and the start time of
// a sample belongs to the first packet that begins in it only.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::outside {

// Calls `onPacket(data, size, pts)` for every complete packet; `padded` is the caller's
// reusable buffer.
template <class OnPacket>
void SplitIntoPackets(AVCodecParserContext* parser, AVCodecContext* context, std::vector<std::uint8_t>& padded,
                      std::span<const std::uint8_t> bytes, std::optional<std::int64_t> start, OnPacket&& onPacket)
{
    padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded.data(), bytes.data(), bytes.size());
    std::memset(padded.data() + bytes.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    const std::uint8_t* data = padded.data();
    int left = static_cast<int>(bytes.size());
    std::int64_t pts = start ? *start : AV_NOPTS_VALUE;
    while (left > 0) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, context, &out, &outSize, data, left, pts, AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        data += used;
        left -= used;
        pts = AV_NOPTS_VALUE;
        if (outSize > 0)
            onPacket(out, outSize, parser->pts);
    }
}

}  // namespace platform::outside
