// What the audio encoders (AudioEncoder, WaveEncoder) share between the PCM they are given
// and the packets they hand out:
// - times that follow the samples: the first input block's start time is the time of its
//   first sample, and later blocks continue from there unless their start time is more
//   than a second away from where the samples say (or they are marked as a
//   discontinuity), in which case the times start anew there;
// - conversion (libswresample) of the input to the output's rate, channels and sample
//   format;
// - with an encoder: the converted samples cut into frames of the encoder's frame size
//   (the last one, when draining, padded with silence), each packet stamped with the times
//   of the samples it holds; without one (plain PCM out): the converted samples of each
//   input block as one packet.
//
// Thread-safety: one thread at a time (the streaming thread).
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/samplefmt.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;

namespace platform::outside::media {

struct PcmInput {
    int sampleRate = 48000;
    int channels = 2;
    int bitsPerSample = 16;  // 8 (unsigned) or 16 (signed)
};

// An encoded packet: its bytes (valid during the sink's call) and the times of its samples.
struct AudioPacket {
    std::span<const std::uint8_t> data;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
};
using AudioPacketSink = std::function<void(const AudioPacket& packet)>;

class AudioFrameQueue {
public:
    using Packet = AudioPacket;
    using PacketSink = AudioPacketSink;

    AudioFrameQueue() = default;
    ~AudioFrameQueue();
    AudioFrameQueue(const AudioFrameQueue&) = delete;
    AudioFrameQueue& operator=(const AudioFrameQueue&) = delete;

    // Converts `input` to `format` at `sampleRate` with `channels`, for `encoder` (opened
    // for that format, rate and channels; owned by the queue from now on, also when Open
    // fails) or, with a null encoder, for plain PCM. False with `error` set.
    bool Open(const PcmInput& input, AVSampleFormat format, int sampleRate, int channels, AVCodecContext* encoder,
              std::string& error);
    void Close();
    bool IsOpen() const { return swr_ != nullptr; }

    void Encode(std::span<const std::uint8_t> pcm, std::optional<REFERENCE_TIME> start, bool discontinuity, const PacketSink& sink);
    // Encodes what is queued (the last frame padded with silence) and what the encoder holds.
    void Drain(const PacketSink& sink);

    std::uint64_t FramesEncoded() const { return frames_; }

private:
    void EncodeFrames(bool flushAll, const PacketSink& sink);
    void ReceivePackets(const PacketSink& sink);
    REFERENCE_TIME TimeOfSample(std::int64_t sample) const;
    int BytesPerSample() const;

    PcmInput input_;
    AVSampleFormat format_ = AV_SAMPLE_FMT_S16;
    int sampleRate_ = 0;
    int channels_ = 0;
    AVCodecContext* context_ = nullptr;  // null for plain PCM
    SwrContext* swr_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<std::vector<std::uint8_t>> planes_;
    std::optional<REFERENCE_TIME> origin_;  // graph time of output sample 0
    std::int64_t samplesIn_ = 0;            // output samples produced by the resampler
    std::int64_t samplesSent_ = 0;          // output samples handed to the encoder
    std::uint64_t frames_ = 0;
};

}  // namespace platform::outside::media
