// The analog TV channel row of the main window's channel table, of `TV.dat` and of schedule
// records, and the header of `TV.dat`. Both keep their exact byte layout; the channel name
// holds UTF-8 in memory and Windows-1252 on disk (converted by whoever reads or writes the file).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kAnalogChannelNameSize = 32;
// The main window's table holds at most this many rows.
constexpr int kMaxAnalogChannels = 500;

struct AnalogChannelRecord {
    std::int32_t reserved1 = 0;
    std::int32_t channelNumber = 0;
    char channelName[kAnalogChannelNameSize] = {};
    std::int32_t audioMode = 1;  // tagAFormatAudio: 1 mono, 2 stereo, 16/32/64 language A/B/C
    std::int32_t enabled = 0;
    std::uint8_t reserved2[32] = {};
};
static_assert(sizeof(AnalogChannelRecord) == 80);
static_assert(offsetof(AnalogChannelRecord, channelNumber) == 4);
static_assert(offsetof(AnalogChannelRecord, channelName) == 8);
static_assert(offsetof(AnalogChannelRecord, audioMode) == 40);
static_assert(offsetof(AnalogChannelRecord, enabled) == 44);

struct AnalogChannelTableHeader {
    std::int32_t reserved1 = 0;
    std::int32_t rowCount = 0;
    std::int32_t reserved2 = 0;
};
static_assert(sizeof(AnalogChannelTableHeader) == 12);
