// The analog TV channel row of the main window's channel table, of `TV.dat` and of schedule
// records, and the header of `TV.dat`. Both keep their exact byte layout, in memory as on
// disk: the channel name holds Windows-1252 bytes (up to 31 and a NUL), converted only where
// it meets the window layer, through the name accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

    // The name as UTF-8, for the window layer.
    std::string ChannelName() const;
    // Stores UTF-8 text as Windows-1252 ('?' for a character without a form there), cut to
    // the field's 31 bytes; the rest of the field is zeroed.
    void SetChannelName(std::string_view utf8);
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
