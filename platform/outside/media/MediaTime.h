// Time stamps of the graph (100 ns units) and their FFmpeg counterparts.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace platform::outside::media {

inline constexpr std::int64_t kUnitsPerSecond = 10'000'000;  // REFERENCE_TIME units
inline constexpr AVRational kGraphTimeBase = {1, static_cast<int>(kUnitsPerSecond)};
inline constexpr std::int64_t kClock90kHz = 90'000;

inline std::int64_t To90kHz(REFERENCE_TIME t)
{
    return t * 9 / 1000;
}
inline REFERENCE_TIME From90kHz(std::int64_t ticks)
{
    return ticks * 1000 / 9;
}

}  // namespace platform::outside::media
