// Elementary streams encoded with libavcodec: MPEG-2 video of a service's picture, and an
// MPEG-1 layer II or AC-3 tone. Each produces exactly one loop's worth of frames that joins
// its own start without a seam.
#pragma once

#include "tools/mkmux/MuxDescription.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace muxgen {

struct EncodedUnit {
    std::vector<std::uint8_t> data;
    std::int64_t pts = 0;  // in frames from the first frame of the loop
    std::int64_t dts = 0;  // in frames; below pts for reordered pictures
    bool keyFrame = false;
};

// Units in decoding order.
struct EncodedStream {
    std::vector<EncodedUnit> units;
};

inline constexpr int kVideoFrameTicks90k = 3600;  // 25 frames a second
inline constexpr int kAudioSampleRate = 48000;
inline constexpr int kMp2FrameSamples = 1152;
inline constexpr int kAc3FrameSamples = 1536;

struct VideoParams {
    std::string serviceName;
    std::uint32_t rgb = 0;
    int frames = 0;
    int bitrateKbps = 2000;
};

// PAL SD 720x576 at 25 frames/s, closed GOPs of 12 with two B-pictures, starting with an
// I-picture; `frames` pictures exactly. Needs a QGuiApplication; thread-safe.
std::optional<EncodedStream> EncodeVideo(const VideoParams& params, std::string& error);

struct AudioParams {
    AudioCodec codec = AudioCodec::Mp2;
    double toneHz = 440;
    int bitrateKbps = 192;
    int frames = 0;
};

// 48 kHz stereo sine tone; the tone must have a whole number of cycles per loop.
std::optional<EncodedStream> EncodeAudio(const AudioParams& params, std::string& error);

}  // namespace muxgen
