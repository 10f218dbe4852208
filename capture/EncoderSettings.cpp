/*
 * Translates values of a recording profile into the codes and strings that outside encoders and a
 * multiplexer take. Each method is a lookup or comparison without state, and a value it does not
 * know gets a default instead of an error.
 */
#include "capture/EncoderSettings.h"

namespace nxcapture {

namespace {

struct BitrateMask {
    int bitsPerSecond;
    std::int32_t mask;
};
constexpr BitrateMask kAudioBitrateMasks[] = {
    {64000, 0x10},    {96000, 0x40},    {112000, 0x80},   {128000, 0x100},  {160000, 0x200},
    {192000, 0x400},  {256000, 0x1000}, {320000, 0x4000}, {384000, 0x8000},
};
// Also the answer for 224000, which has no row in the table.
constexpr std::int32_t kOtherBitrateMask = 0x800;
constexpr int kSampleRate44100 = 44100;

// The frame rates are single-precision constants, widened.
constexpr float kFrameRates[] = {30.0f, 23.976f, 24.0f, 25.0f, 29.97f};

struct StreamType {
    int multiplexFormat;
    int streamType;
};
constexpr StreamType kMuxStreamTypes[] = {{0, 1}, {1, 3}, {3, 6}, {4, 5}};
constexpr int kOtherStreamType = 2;

constexpr double kLongGopAbove = 25.0;
constexpr const char* kLongGop = "BBIBBPBBPBBPBBPBBP";
constexpr const char* kShortGop = "BBIBBPBBPBBPBBP";

}  // namespace

std::int32_t CEncoderSettings::AudioBitrateMask(int bitsPerSecond) const
{
    for (const auto& m : kAudioBitrateMasks)
        if (m.bitsPerSecond == bitsPerSecond)
            return m.mask;
    return kOtherBitrateMask;
}

std::int32_t CEncoderSettings::SampleRateCode(int samplesPerSecond) const
{
    return samplesPerSecond == kSampleRate44100 ? kClRateCode44100 : kClRateCodeOther;
}

// The code is the index into kFrameRates; entry 0 doubles as the default, so codes 0, 5 and -1 all
// give 30.
double CEncoderSettings::FrameRate(int frameratecode) const
{
    if (frameratecode >= 1 && frameratecode <= 4)
        return static_cast<double>(kFrameRates[frameratecode]);
    return static_cast<double>(kFrameRates[0]);
}

int CEncoderSettings::MuxStreamType(int multiplexFormat) const
{
    // Format 2 has no row and gets the default, which is also 2.
    for (const auto& t : kMuxStreamTypes)
        if (t.multiplexFormat == multiplexFormat)
            return t.streamType;
    return kOtherStreamType;
}

// The comparison is strict: 25 pictures a second still gets the 15-picture group, while 29.97 and
// 30 get the 18-picture one.
const char* CEncoderSettings::GopStructure(double framesPerSecond) const
{
    return framesPerSecond > kLongGopAbove ? kLongGop : kShortGop;
}

}  // namespace nxcapture
