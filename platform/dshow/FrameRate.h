// A picture time in 100 ns units as an exact fraction of a second: the broadcast rates of
// the 525-line family (1001/30000 and its kin), which 100 ns units only approximate, come
// back exactly; any other time as itself over 10 000 000, in lowest terms.
#pragma once

#include "platform/core/WinTypes.h"

#include <cmath>
#include <numeric>
#include <utility>

namespace dshow {

// {numerator, denominator} of seconds per picture; {0, 1} for a time of 0 or less.
inline std::pair<std::int64_t, std::int64_t> FrameTimeFraction(REFERENCE_TIME frameTime)
{
    constexpr std::int64_t kUnits = 10'000'000;
    if (frameTime <= 0)
        return {0, 1};
    for (const std::int64_t den : {24000, 30000, 60000})
        if (std::llround(1001.0 * kUnits / static_cast<double>(den)) == frameTime)
            return {1001, den};
    const std::int64_t g = std::gcd(static_cast<std::int64_t>(frameTime), kUnits);
    return {frameTime / g, kUnits / g};
}

}  // namespace dshow
