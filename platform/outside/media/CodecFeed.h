// The road both decoders take from elementary-stream bytes to decoded frames: FFmpeg's
// parser cuts the bytes into the codec's packets, the codec decodes them and every frame it
// gives back goes to the caller. The start time of a piece of input belongs to the first
// packet that begins in it only.
//
// Thread-safety: one thread feeds (the decoder's).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::outside::media {

class CodecFeed {
public:
    // What went wrong during one Feed or Drain, for the decoder's statistics.
    struct Errors {
        unsigned refusedPackets = 0;  // packets the codec would not take
        unsigned failedFrames = 0;    // decoding errors reported while frames were collected
    };
    // Receives each decoded frame; the frame is valid during the call only.
    using FrameSink = std::function<void(AVFrame* frame)>;

    CodecFeed() = default;
    ~CodecFeed();
    CodecFeed(const CodecFeed&) = delete;
    CodecFeed& operator=(const CodecFeed&) = delete;

    // Starts feeding `context` (the caller's; it opens and frees it) with packets of `codec`.
    // False when the parser, packet or frame cannot be made.
    bool Open(AVCodecContext* context, AVCodecID codec);
    void Close();
    bool IsOpen() const { return context_ && parser_; }
    // Forgets the bytes the parser holds and the frames the codec holds.
    void Flush();
    // `start` is the time stamp of the first packet that begins in `bytes`, if any.
    Errors Feed(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> start, const FrameSink& sink);
    // Hands out what is still held (end of stream) and readies the codec for new input.
    Errors Drain(const FrameSink& sink);

private:
    void Decode(const std::uint8_t* data, int size, std::int64_t pts, const FrameSink& sink, Errors& errors);
    void Receive(const FrameSink& sink, Errors& errors);

    AVCodecContext* context_ = nullptr;
    AVCodecID codec_ = AV_CODEC_ID_NONE;
    AVCodecParserContext* parser_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<std::uint8_t> padded_;  // the input with FFmpeg's padding behind it
};

}  // namespace platform::outside::media
