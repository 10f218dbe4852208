// The encodings of the audio compressor category as libavcodec does them: 16-bit (or 8-bit)
// PCM in, in any rate and channel count, converted (libswresample) to the output's rate and
// channels and then handed out as PCM, Microsoft ADPCM blocks (adpcm_ms) or MPEG-1 Layer 3
// frames (libmp3lame), each packet with its start and stop time.
//
// Each output format is described by the wave format block a file header or a media type
// carries: a WAVEFORMATEX with its extra bytes (ADPCM: samples per block and the seven
// coefficient pairs; MP3: the MPEGLAYER3WAVEFORMAT fields).
//
// Conversion and times as the MPEG audio encoder's (media/AudioFrameQueue.h).
//
// Thread-safety: one thread at a time (the streaming thread).
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/outside/media/AudioFrameQueue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::outside::media {

enum class WaveCodec { Pcm, MsAdpcm, Mp3 };

struct WaveOutput {
    WaveCodec codec = WaveCodec::Pcm;
    int sampleRate = 32000;
    int channels = 2;
    int bitsPerSample = 16;  // PCM: 8 or 16
    int bitRate = 0;         // MP3: bits per second
    friend bool operator==(const WaveOutput&, const WaveOutput&) = default;
};

inline constexpr WORD kWaveFormatMsAdpcm = 0x0002;

// The wave format block of an output; empty when libavcodec cannot make that output.
std::vector<std::uint8_t> WaveFormatBlock(const WaveOutput& output);
// The output a format block describes (the inverse of WaveFormatBlock), when it is one of ours.
std::optional<WaveOutput> WaveOutputOf(std::span<const std::uint8_t> formatBlock);

class WaveEncoder {
public:
    using Packet = AudioPacket;
    using PacketSink = AudioPacketSink;

    WaveEncoder();
    ~WaveEncoder();
    WaveEncoder(const WaveEncoder&) = delete;
    WaveEncoder& operator=(const WaveEncoder&) = delete;

    bool Open(const PcmInput& input, const WaveOutput& output);
    void Close();
    bool IsOpen() const { return frames_.IsOpen(); }
    const std::string& LastError() const { return error_; }

    void Encode(std::span<const std::uint8_t> pcm, std::optional<REFERENCE_TIME> start, bool discontinuity,
                const PacketSink& sink);
    // Encodes what is buffered (the last block or frame padded with silence).
    void Drain(const PacketSink& sink);

private:
    AudioFrameQueue frames_;
    std::string error_;
};

}  // namespace platform::outside::media
