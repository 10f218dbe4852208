// The constant country and channel tables of the tuner server, generated from
// tuner/ChannelPlans.txt by tools/mkchanneltables.
//
// A channel table is {first channel, last channel, then one entry per channel from 0 to the
// last}: picture carriers in Hz whose two lowest bits are a mark (01: a SECAM D country's
// channel broadcast in PAL D). Channels below a range's first and gaps hold a filler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace country_data {

inline constexpr std::size_t kCountryCount = 244;
inline constexpr std::size_t kCountryNameBytes = 50;
inline constexpr std::size_t kTableHeaderWords = 2;

struct CountryRow {
    std::int32_t diallingCode;
    std::int32_t standardCode;  // 1 to 20
    const std::int32_t* antennaTable;
    const std::int32_t* cableTable;
    std::int32_t antennaLast;
    std::int32_t antennaFirst;
    std::int32_t cableLast;
    std::int32_t cableFirst;
    std::int32_t plan;  // the channel plan both tables belong to
};

extern const CountryRow kCountryRows[kCountryCount];
extern const char kCountryNames[kCountryCount][kCountryNameBytes];
// Every distinct channel table.
std::span<const std::int32_t* const> ChannelTables();

}  // namespace country_data
