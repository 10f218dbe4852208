// The analog TV channel row of the main window's channel table, of `TV.dat` and of schedule
// records, and the header of `TV.dat`. Both keep their exact byte layout, in memory as on
// disk: the channel name holds Windows-1252 bytes (up to 31 and a NUL), converted only where
// it meets the window layer, through the name accessors.
//
// `TV.dat` is the header followed by `rowCount` rows. Its reader takes what is sound and
// nothing else: whole rows only, never more than the header counts, the file holds or the
// table takes (500); rows are kept byte for byte, names included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr int kAnalogChannelNameSize = 32;
// The main window's table holds at most this many rows.
constexpr int kMaxAnalogChannels = 500;
// The scan and the default table name a channel "<IDC_CH text>_<number>"; "CH" by default.
inline constexpr const char* kDefaultChannelPrefix = "CH";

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

// A table as `TV.dat` holds it. `header.rowCount` always equals `rows.size()`.
struct AnalogChannelTable {
    AnalogChannelTableHeader header;  // the reserved words as read
    std::vector<AnalogChannelRecord> rows;
};

// Reads the bytes of a `TV.dat`. Nothing (nullopt) for a file shorter than its header or a
// header that counts no row (0 or negative); otherwise the whole rows that the header counts
// and the file holds, at most kMaxAnalogChannels, possibly none (a header whose rows are all
// missing).
std::optional<AnalogChannelTable> ReadAnalogChannelTable(std::span<const std::uint8_t> bytes);

// Whether the bytes are a `TV.dat` that ReadAnalogChannelTable takes whole: a header counting
// 1 to 500 rows (or none) followed by exactly those rows. Anything else loses something when
// the table is written back.
bool IsAnalogChannelTableIntact(std::span<const std::uint8_t> bytes);

// The bytes of a `TV.dat` holding `rows` (at most kMaxAnalogChannels of them; the header's
// row count is theirs, its reserved words are `header`'s).
std::vector<std::uint8_t> AnalogChannelTableBytes(const AnalogChannelTableHeader& header,
                                                  std::span<const AnalogChannelRecord> rows);

// The name of channel `number` with the channel text `prefix` (UTF-8): prefix, "_", number,
// fitted into the 31 bytes of the name field by cutting the prefix, so the number stays whole.
void SetDefaultChannelName(AnalogChannelRecord& row, std::string_view prefix, int number);

// The default table of a tuner range: one row per channel from `first` to `last`, in order,
// named as above, mono, enabled; at most kMaxAnalogChannels rows. An inverted range, or one
// starting below channel 0, gives no row.
std::vector<AnalogChannelRecord> DefaultAnalogChannelRows(long first, long last, std::string_view prefix);
