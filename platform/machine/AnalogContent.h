// What the simulated analog capture devices show and play: a generated moving picture per
// analog channel (its test pattern with its number and name drawn in), pictures of their
// own for the composite and S-Video inputs, noise where there is no signal; and the
// channel's sound as tones (a tone per sound channel, so that mono, stereo and the two
// channels of dual sound are told apart), the FM station's tone, the line input's tone,
// or a faint hiss.
//
// The generators keep what they drew last (a picture's still part per scene and size, the
// tones' phases); one generator per stream, not thread-safe.
#pragma once

#include "platform/machine/AnalogFrontEnd.h"

#include <QImage>

#include <cstdint>
#include <span>
#include <string>

namespace machine {

// ---- Pictures ---------------------------------------------------------------------------

struct PictureScene {
    enum class Kind { Channel, Composite, SVideo, Noise };
    Kind kind = Kind::Noise;
    std::string pattern;  // a channel's picture: "bars", "ramp", "grid" (others draw bars)
    std::string title;    // the channel's name
    int number = 0;       // the channel's number (its place in the board's channel list, from 1)
    friend bool operator==(const PictureScene&, const PictureScene&) = default;
};

// The picture the video decoder's input carries now.
PictureScene PictureSceneOf(const AnalogReading& reading);

class PictureGenerator {
public:
    // Picture `frame` of the scene, `width` x `height`, 32-bit (QImage::Format_RGB32). The
    // still part is drawn once per scene and size; a bar moves across it frame by frame.
    // Text needs the application's fonts: without a Qt application the picture has none.
    const QImage& Render(const PictureScene& scene, int width, int height, std::uint64_t frame);

private:
    void DrawStill(const PictureScene& scene, int width, int height);

    PictureScene stillScene_;
    QImage still_;
    QImage frame_;
    std::uint32_t noiseState_ = 0x12345678u;
};

// ---- Sound --------------------------------------------------------------------------------

// Where the board's audio decoder takes its sound from (the crossbar's audio route).
enum class AnalogAudioSource { Tuner, Line, Unwired };

struct SoundScene {
    enum class Kind { Silence, Hiss, Tones };
    Kind kind = Kind::Silence;
    double leftHz = 0;
    double rightHz = 0;
    friend bool operator==(const SoundScene&, const SoundScene&) = default;
};

// The tones of a channel's first and second sound channel (mono and language A; language B
// or the right of stereo).
double ChannelToneHz(int channelIndex);
double ChannelSecondToneHz(int channelIndex);
// The external line input's tones.
inline constexpr double kLineLeftHz = 1000.0;
inline constexpr double kLineRightHz = 1250.0;
// An FM station in stereo plays its tone on the left and this multiple of it on the right.
inline constexpr double kFmStereoRightFactor = 1.25;

SoundScene SoundSceneOf(const AnalogReading& reading, AnalogAudioSource source);

class SoundGenerator {
public:
    // Interleaved 16-bit stereo frames at `sampleRate`; the tones go on where they left off.
    void Fill(std::span<std::int16_t> interleavedStereo, const SoundScene& scene, int sampleRate);

private:
    double leftPhase_ = 0;
    double rightPhase_ = 0;
    std::uint32_t noiseState_ = 0x9E3779B9u;
};

inline constexpr std::int16_t kToneAmplitude = 8000;
inline constexpr std::int16_t kHissAmplitude = 300;

}  // namespace machine
