// The recording profile in the codes of the outside encoders and multiplexers.
#pragma once

#include <cstdint>

namespace nxcapture {

// Sample-rate codes of the CyberLink audio encoder's settings record.
inline constexpr std::int32_t kClRateCode44100 = 2;
inline constexpr std::int32_t kClRateCodeOther = 1;

class CEncoderSettings {
public:
    // Bits per second to the bit-rate mask of the CyberLink audio encoder's settings
    // record; rates it has no mask for (224000 among them) give the 224000 mask.
    std::int32_t AudioBitrateMask(int bitsPerSecond) const;
    // Samples per second to the CyberLink audio encoder's sample-rate code.
    std::int32_t SampleRateCode(int samplesPerSecond) const;
    // A profile's frame-rate code to pictures a second: 1 23.976, 2 24, 3 25, 4 29.97,
    // anything else 30.
    double FrameRate(int frameratecode) const;
    // A multiplex format (the profile's MPEG type) to the CyberLink multiplexer's stream type.
    int MuxStreamType(int multiplexFormat) const;
    // The group of pictures the CyberLink video encoder is given for `framesPerSecond`.
    const char* GopStructure(double framesPerSecond) const;
};

}  // namespace nxcapture
