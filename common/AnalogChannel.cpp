/*
 * Converts analog channel tables between raw bytes and records, and makes default rows for a range
 * of channels. A table is a header followed directly by fixed-size records, and the header's row
 * count ties the two together. Reading tolerates a damaged table and keeps what is usable, whereas
 * the intact check demands an exact size; writing sets the count itself, so its output passes that
 * check.
 */
#include "common/AnalogChannel.h"

#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>

std::string AnalogChannelRecord::ChannelName() const
{
    return platform::text::FieldToUtf8(channelName, sizeof channelName);
}

void AnalogChannelRecord::SetChannelName(std::string_view utf8)
{
    platform::text::CopyToField(channelName, sizeof channelName, utf8);
}

std::optional<AnalogChannelTable> ReadAnalogChannelTable(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < sizeof(AnalogChannelTableHeader))
        return std::nullopt;
    AnalogChannelTable table;
    std::memcpy(&table.header, bytes.data(), sizeof table.header);
    // Tested while still signed: a negative count would become a huge number in the conversion
    // below.
    if (table.header.rowCount <= 0)
        return std::nullopt;
    const std::size_t present = (bytes.size() - sizeof table.header) / sizeof(AnalogChannelRecord);
    // The smallest of three limits wins. If the header claims 20 rows but only 12 whole records
    // follow, 12 are read and a partial record at the end is ignored.
    const std::size_t rows =
        std::min({std::size_t(table.header.rowCount), std::size_t(kMaxAnalogChannels), present});
    table.rows.resize(rows);
    if (rows > 0)
        std::memcpy(table.rows.data(), bytes.data() + sizeof table.header, rows * sizeof(AnalogChannelRecord));
    // Corrected to the rows actually read, so header and vector agree. It can become 0 when no
    // whole record is present.
    table.header.rowCount = static_cast<std::int32_t>(rows);
    return table;
}

bool IsAnalogChannelTableIntact(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < sizeof(AnalogChannelTableHeader))
        return false;
    AnalogChannelTableHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    // Unlike the reader, this accepts an empty table. The upper bound also keeps the size
    // calculation below small.
    if (header.rowCount < 0 || header.rowCount > kMaxAnalogChannels)
        return false;
    return bytes.size() == sizeof header + std::size_t(header.rowCount) * sizeof(AnalogChannelRecord);
}

std::vector<std::uint8_t> AnalogChannelTableBytes(const AnalogChannelTableHeader& header,
                                                  std::span<const AnalogChannelRecord> rows)
{
    const std::size_t count = std::min(rows.size(), std::size_t(kMaxAnalogChannels));
    AnalogChannelTableHeader written = header;
    written.rowCount = static_cast<std::int32_t>(count);
    std::vector<std::uint8_t> bytes(sizeof written + count * sizeof(AnalogChannelRecord));
    std::memcpy(bytes.data(), &written, sizeof written);
    if (count > 0)
        std::memcpy(bytes.data() + sizeof written, rows.data(), count * sizeof(AnalogChannelRecord));
    return bytes;
}

void SetDefaultChannelName(AnalogChannelRecord& row, std::string_view prefix, int number)
{
    std::string suffix = "_";
    suffix += std::to_string(number);
    // Converted before cutting: in this single-byte code page a cut can't split a character.
    std::string name = platform::text::Utf8ToCp1252(prefix);
    const std::size_t room = sizeof row.channelName - 1;
    // The prefix gives way so that the number survives. With room for 10 characters, "Television"
    // and 12 become "Televis_12".
    name.resize(std::min(name.size(), room > suffix.size() ? room - suffix.size() : 0));
    name += suffix;
    name.resize(std::min(name.size(), room));
    // The whole field is cleared, so no rest of a longer earlier name stays behind and the text
    // ends in a zero.
    std::memset(row.channelName, 0, sizeof row.channelName);
    std::memcpy(row.channelName, name.data(), name.size());
}

std::vector<AnalogChannelRecord> DefaultAnalogChannelRows(long first, long last, std::string_view prefix)
{
    std::vector<AnalogChannelRecord> rows;
    if (first < 0 || last < first)
        return rows;
    // Both ends count: 2 to 5 gives four rows, numbered 2, 3, 4 and 5. A longer range is cut at
    // the table's maximum, keeping the lowest channels.
    const long count = std::min(last - first + 1, long(kMaxAnalogChannels));
    rows.reserve(std::size_t(count));
    for (long i = 0; i < count; ++i) {
        AnalogChannelRecord row;
        row.channelNumber = static_cast<std::int32_t>(first + i);
        SetDefaultChannelName(row, prefix, row.channelNumber);
        row.audioMode = 1;
        row.enabled = 1;
        rows.push_back(row);
    }
    return rows;
}
