/*
 * Feeds arbitrary bytes to the analog channel table reader and compares the outcome with what the
 * header's row count and the file size demand. The raw header is decoded here separately, so the
 * reader is measured against an independent calculation. Rows must equal the file's own bytes, and
 * their names must survive the way to UTF-8 and back. The table is then written out and read
 * again, to show that both directions agree.
 */
#include "common/AnalogChannel.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReaderFuzzBodies.h"

#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>

namespace pravix::fuzz {

namespace {

constexpr std::size_t kHeaderBytes = sizeof(AnalogChannelTableHeader);
constexpr std::size_t kRowBytes = sizeof(AnalogChannelRecord);

}  // namespace

bool FuzzAnalogChannelTable(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> file(data, size);
    const auto table = ReadAnalogChannelTable(file);
    const bool intact = IsAnalogChannelTableIntact(file);
    if (size < kHeaderBytes)
        return (!table && !intact) || Broken("a file shorter than its header was read");
    AnalogChannelTableHeader header;
    std::memcpy(&header, data, kHeaderBytes);
    // The sign is tested first, since a negative count would turn into a huge size in the
    // multiplication.
    const bool exact = header.rowCount >= 0 && header.rowCount <= kMaxAnalogChannels &&
                       size == kHeaderBytes + std::size_t(header.rowCount) * kRowBytes;
    if (intact != exact)
        return Broken("a file called intact that loses something, or the reverse");
    // A lone header counting zero rows is intact and still yields no table, so the two answers are
    // checked separately.
    if (header.rowCount <= 0)
        return !table || Broken("a header counting no row gave a table");
    if (!table)
        return Broken("a header counting rows gave no table");

    // The division drops a partial last row. If the header counts 5 rows and the file holds three
    // and a half, 3 are expected, and the returned header must say 3 too.
    const std::size_t present = (size - kHeaderBytes) / kRowBytes;
    const std::size_t expected = std::min({std::size_t(header.rowCount), std::size_t(kMaxAnalogChannels), present});
    if (table->rows.size() != expected || table->header.rowCount != std::int32_t(expected))
        return Broken("rows other than the whole rows the header counts, the file holds and the table takes");
    if (table->header.reserved1 != header.reserved1 || table->header.reserved2 != header.reserved2)
        return Broken("the header's reserved words changed");
    for (std::size_t i = 0; i < table->rows.size(); ++i) {
        const AnalogChannelRecord& row = table->rows[i];
        if (std::memcmp(&row, data + kHeaderBytes + i * kRowBytes, kRowBytes) != 0)
            return Broken("a row is not the file's own bytes");
        // The name the window layer gets is UTF-8 and stands for the field's bytes exactly.
        const std::string name = row.ChannelName();
        // The field may be full without a terminator, so the search for its end is bounded.
        const std::string raw(row.channelName, ::strnlen(row.channelName, sizeof row.channelName));
        if (!IsUtf8(name) || name.find('\0') != std::string::npos || platform::text::Utf8ToCp1252(name) != raw)
            return Broken("a name that is not the UTF-8 form of its field's bytes");
    }

    // What was read is written again, whole, and reads back the same.
    const auto written = AnalogChannelTableBytes(table->header, table->rows);
    if (!IsAnalogChannelTableIntact(written))
        return Broken("a table that was read is written damaged");
    const auto again = ReadAnalogChannelTable(written);
    // This happens when the header counts rows but not one whole row follows it.
    if (table->rows.empty())
        return !again || Broken("an empty table was written as one with rows");
    if (!again || again->rows.size() != table->rows.size() ||
        std::memcmp(again->rows.data(), table->rows.data(), table->rows.size() * kRowBytes) != 0)
        return Broken("a written table does not read back");
    return true;
}

}  // namespace pravix::fuzz
