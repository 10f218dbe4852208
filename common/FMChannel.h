// The FM station record of the station lists, of `FMChannels.lst` and of schedule entries,
// and the file `FMChannels.lst` itself. Both keep their exact byte layout, little-endian:
//
//   FMChannelsFileHeader (48 bytes): 36 reserved bytes (written as zeros), version 100,
//   record count, file size (48 + 264 x count); then the FMChannelRecord rows in list order.
//
// Readers take the count at offset 40 and read at most that many whole records, stopping
// at the end of the file (a count beyond the data, or a negative one, reads what is there);
// the version and the size are not examined. A name holds Windows-1252 bytes as the file
// has them, the bytes after its terminator included, so a list read and saved again gives
// the same file; a name without a terminator in its 256 bytes is cut at 255.
// Plain functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::int32_t kFmChannelsFileVersion = 100;
inline constexpr const char* kFmChannelsFileName = "FMChannels.lst";
inline constexpr std::size_t kFmNameBytes = 256;

struct FMChannelRecord {
    char name[kFmNameBytes] = {};
    std::uint32_t frequencyHz = 0;
    std::int32_t index = 0;  // the list position at which the station was created

    // The name as UTF-8, for the window layer.
    std::string Name() const;
    // Stores UTF-8 text as Windows-1252 (a character without a Windows-1252 form becomes '?'),
    // at most 255 characters; the rest of the field is zeroed.
    void SetName(std::string_view utf8);
};
static_assert(sizeof(FMChannelRecord) == 264);
static_assert(offsetof(FMChannelRecord, frequencyHz) == 256);
static_assert(offsetof(FMChannelRecord, index) == 260);

struct FMChannelsFileHeader {
    std::uint8_t reserved[36] = {};
    std::int32_t version = kFmChannelsFileVersion;
    std::int32_t count = 0;
    std::int32_t fileSize = 0;
};
static_assert(sizeof(FMChannelsFileHeader) == 48);
static_assert(offsetof(FMChannelsFileHeader, version) == 36);
static_assert(offsetof(FMChannelsFileHeader, count) == 40);
static_assert(offsetof(FMChannelsFileHeader, fileSize) == 44);

struct FmChannelsReadResult {
    bool opened = false;             // false: the file is missing or unreadable
    std::int32_t declaredCount = 0;  // the header's count (0 without a whole header)
    std::vector<FMChannelRecord> records;
    // Not the file a writer makes: no whole header, a negative count, or other than exactly the
    // counted records after the header (what a writer of the list would drop).
    bool damaged = false;
};

// The records of a `FMChannels.lst` image / file.
FmChannelsReadResult ParseFmChannels(std::span<const std::uint8_t> bytes);
FmChannelsReadResult ReadFmChannelsFile(const std::filesystem::path& file);

// The bytes of the file for `records`.
std::vector<std::uint8_t> FmChannelsFileBytes(std::span<const FMChannelRecord> records);
// Writes the file atomically (a new file in the same folder that replaces the old one);
// false with `error` when it could not be written, the old file then being untouched.
bool WriteFmChannelsFile(const std::filesystem::path& file, std::span<const FMChannelRecord> records,
                         std::string* error = nullptr);
