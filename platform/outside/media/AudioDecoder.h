// MPEG audio (layers I-III) and AC-3 / enhanced AC-3 decoding with libavcodec, to 16-bit
// interleaved PCM at a fixed output rate and channel count (the format negotiated with the
// audio renderer); other rates and layouts are converted (libswresample), surround is
// mixed down to stereo.
//
// Input: elementary-stream bytes with the PTS of the first frame that starts in them;
// output: PCM blocks, one per decoded frame, with start and stop times. Frames without a
// time stamp continue from the previous block.
//
// Thread-safety: one thread feeds; statistics may be read from any thread.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/outside/media/CodecFeed.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct SwrContext;

namespace platform::outside::media {

struct PcmFormat {
    int sampleRate = 48000;
    int channels = 2;  // 1 or 2
    int BlockAlign() const { return channels * static_cast<int>(sizeof(std::int16_t)); }
};

class AudioDecoder {
public:
    using PcmSink = std::function<void(std::span<const std::uint8_t> pcm, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity)>;

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // `codec`: AV_CODEC_ID_MP2 (any MPEG audio layer), AV_CODEC_ID_AC3 or AV_CODEC_ID_EAC3.
    bool Open(AVCodecID codec, PcmFormat output);
    void Close();
    bool IsOpen() const { return context_ != nullptr; }
    const PcmFormat& Output() const { return output_; }

    void Feed(std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start, bool discontinuity, const PcmSink& sink);
    void Drain(const PcmSink& sink);
    void Flush();

    std::uint64_t FramesDecoded() const { return decoded_.load(); }
    std::uint64_t FramesDropped() const { return dropped_.load(); }
    const std::string& LastError() const { return error_; }

private:
    void Count(CodecFeed::Errors errors);
    void Output(const AVFrame& frame, const PcmSink& sink);
    bool ConfigureResampler(const AVFrame& frame);

    PcmFormat output_;
    AVCodecContext* context_ = nullptr;
    CodecFeed feed_;
    SwrContext* swr_ = nullptr;
    int swrInRate_ = 0;
    int swrInFormat_ = -1;
    AVChannelLayout swrInLayout_{};
    std::vector<std::uint8_t> pcm_;
    std::optional<REFERENCE_TIME> nextStart_;
    bool pendingDiscontinuity_ = true;
    std::atomic<std::uint64_t> decoded_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::string error_;
};

}  // namespace platform::outside::media
