// The FM station record of the station file `FMChannels.lst`, of the main window's FM list and
// of schedule records. It keeps its exact byte layout, in memory as on disk: the name holds
// Windows-1252 bytes (up to 255 and a NUL), converted only where it meets the window layer,
// through the name accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kFmStationNameSize = 256;

struct FMChannelRecord {
    char name[kFmStationNameSize] = {};
    std::uint32_t frequencyHz = 0;
    std::int32_t index = 0;  // the list position at which the station was created

    // The name as UTF-8, for the window layer.
    std::string Name() const;
    // Stores UTF-8 text as Windows-1252 ('?' for a character without a form there), cut to
    // the field's 255 bytes; the rest of the field is zeroed.
    void SetName(std::string_view utf8);
};
static_assert(sizeof(FMChannelRecord) == 264);
static_assert(offsetof(FMChannelRecord, frequencyHz) == 256);
static_assert(offsetof(FMChannelRecord, index) == 260);
