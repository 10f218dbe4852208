// MPEG audio Layer II encoding with libavcodec: 16-bit (or 8-bit) PCM as audio capture
// pins deliver it in, one frame of 1152 samples per packet out, with its start time.
//
// The input is resampled and mixed (libswresample) to the output's rate and channels.
// Times follow the samples: the first input block's start time is the time of its first
// sample, and later blocks continue from there unless their start time is more than a
// second away from where the samples say (or they are marked as a discontinuity), in
// which case the times start anew there.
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
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
}

struct SwrContext;

namespace platform::outside::media {

struct PcmInput {
    int sampleRate = 48000;
    int channels = 2;
    int bitsPerSample = 16;  // 8 (unsigned) or 16 (signed)
};

struct AudioEncoderSettings {
    int bitRate = 224'000;
    int sampleRate = 48'000;
    int channels = 2;
};

// The Layer II rates (MPEG-1 at 32, 44.1 and 48 kHz; MPEG-2 at 16, 22.05 and 24 kHz).
bool IsLayer2SampleRate(int samplesPerSecond);
bool IsLayer2BitRate(int bitsPerSecond);
// The bit rate nearest to `bitsPerSecond` that Layer II allows at this rate and channel
// count (a single channel at most 192 kbit/s, two channels not at 32, 48, 56 or 80).
int AllowedLayer2BitRate(int bitsPerSecond, int sampleRate, int channels);

class AudioEncoder {
public:
    struct Packet {
        std::span<const std::uint8_t> data;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
    };
    using PacketSink = std::function<void(const Packet& packet)>;

    AudioEncoder();
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // The bit rate is brought to one the rate and channels allow (Output() tells).
    bool Open(const PcmInput& input, const AudioEncoderSettings& settings);
    void Close();
    bool IsOpen() const { return context_ != nullptr; }
    const AudioEncoderSettings& Output() const { return output_; }
    const std::string& LastError() const { return error_; }

    void Encode(std::span<const std::uint8_t> pcm, std::optional<REFERENCE_TIME> start, bool discontinuity, const PacketSink& sink);
    // Encodes what is buffered (the last frame padded with silence).
    void Drain(const PacketSink& sink);

    std::uint64_t FramesEncoded() const { return frames_; }

private:
    void EncodeFrames(bool flushAll, const PacketSink& sink);
    void ReceivePackets(const PacketSink& sink);
    REFERENCE_TIME TimeOfSample(std::int64_t sample) const;

    PcmInput input_;
    AudioEncoderSettings output_;
    AVCodecContext* context_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<std::uint8_t> converted_;
    std::optional<REFERENCE_TIME> origin_;  // graph time of output sample 0
    std::int64_t samplesIn_ = 0;            // output samples produced by the resampler
    std::int64_t samplesSent_ = 0;          // output samples handed to the encoder
    std::uint64_t frames_ = 0;
    std::string error_;
};

}  // namespace platform::outside::media
