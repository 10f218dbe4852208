// MPEG audio Layer II encoding with libavcodec: 16-bit (or 8-bit) PCM as audio capture
// pins deliver it in, one frame of 1152 samples per packet out, with its start time.
//
// The input is resampled and mixed to the output's rate and channels; times follow the
// samples (media/AudioFrameQueue.h).
//
// Thread-safety: one thread at a time (the streaming thread).
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/outside/media/AudioFrameQueue.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::outside::media {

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
    using Packet = AudioPacket;
    using PacketSink = AudioPacketSink;

    AudioEncoder();
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // The bit rate is brought to one the rate and channels allow (Output() tells).
    bool Open(const PcmInput& input, const AudioEncoderSettings& settings);
    void Close();
    bool IsOpen() const { return frames_.IsOpen(); }
    const AudioEncoderSettings& Output() const { return output_; }
    const std::string& LastError() const { return error_; }

    void Encode(std::span<const std::uint8_t> pcm, std::optional<REFERENCE_TIME> start, bool discontinuity, const PacketSink& sink);
    // Encodes what is buffered (the last frame padded with silence).
    void Drain(const PacketSink& sink);

    std::uint64_t FramesEncoded() const { return frames_.FramesEncoded(); }

private:
    AudioEncoderSettings output_;
    AudioFrameQueue frames_;
    std::string error_;
};

}  // namespace platform::outside::media
