/*
 * Converts between FM station records and the byte image of their list file. Reading goes from
 * ReadFmChannelsFile to ParseFmChannels, which salvages whole records and flags any mismatch;
 * writing builds the full image in memory before handing it over.
 */
#include "common/FMChannel.h"

#include "platform/core/Files.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>

std::string FMChannelRecord::Name() const
{
    return platform::text::FieldToUtf8(name, sizeof name);
}

void FMChannelRecord::SetName(std::string_view utf8)
{
    platform::text::CopyToField(name, sizeof name, utf8);
}

FmChannelsReadResult ParseFmChannels(std::span<const std::uint8_t> bytes)
{
    FmChannelsReadResult result;
    result.opened = true;
    if (bytes.size() < sizeof(FMChannelsFileHeader)) {
        result.damaged = true;
        return result;
    }
    FMChannelsFileHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    result.declaredCount = header.count;
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const std::size_t wanted = header.count > 0 ? static_cast<std::size_t>(header.count) : 0;
    // Integer division drops a partial last record; the subtraction cannot wrap, as the size was
    // checked above.
    const std::size_t available = (bytes.size() - sizeof header) / sizeof(FMChannelRecord);
    const std::size_t count = std::min(wanted, available);
    // With a count of 2 the exact size is 48 + 2 x 264 = 576. A file of 500 bytes yields one
    // record and one of 600 yields two, and both are marked damaged.
    result.damaged = header.count < 0 || bytes.size() != sizeof header + wanted * sizeof(FMChannelRecord);
    result.records.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        FMChannelRecord& record = result.records[i];
        std::memcpy(&record, bytes.data() + sizeof header + i * sizeof(FMChannelRecord), sizeof record);
        // Guarantees a terminator inside the field, whatever the file held.
        record.name[kFmNameBytes - 1] = '\0';
    }
    return result;
}

FmChannelsReadResult ReadFmChannelsFile(const std::filesystem::path& file)
{
    const auto bytes = platform::files::ReadAll(file);
    // The default result has opened false and damaged false, which sets this case apart from an
    // image that is too short.
    if (!bytes)
        return {};
    return ParseFmChannels(*bytes);
}

std::vector<std::uint8_t> FmChannelsFileBytes(std::span<const FMChannelRecord> records)
{
    FMChannelsFileHeader header;
    header.count = static_cast<std::int32_t>(records.size());
    header.fileSize = static_cast<std::int32_t>(sizeof header + records.size() * sizeof(FMChannelRecord));
    // With no records this is just the 48-byte header, which ParseFmChannels accepts as undamaged.
    std::vector<std::uint8_t> bytes(sizeof header + records.size() * sizeof(FMChannelRecord));
    std::memcpy(bytes.data(), &header, sizeof header);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::memcpy(bytes.data() + sizeof header + i * sizeof(FMChannelRecord), &records[i], sizeof(FMChannelRecord));
    return bytes;
}

bool WriteFmChannelsFile(const std::filesystem::path& file, std::span<const FMChannelRecord> records, std::string* error)
{
    const auto bytes = FmChannelsFileBytes(records);
    return platform::files::WriteAtomically(file, std::span<const std::uint8_t>(bytes), error);
}
