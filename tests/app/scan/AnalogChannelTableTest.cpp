// TV.dat, the analog channel table: rows kept byte for byte through a read and a write, files
// that are damaged or cut short read as far as they are sound and never past their end, and
// the default table of a tuner range with its names fitted to their field.
#include "common/AnalogChannel.h"
#include "tests/harness/Testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The count goes into the header as given and need not match the rows, which is how the damaged
// files below are made. The 0xA5 filler survives only in the extra bytes behind the rows.
std::vector<std::uint8_t> FileOf(std::int32_t rowCount, const std::vector<AnalogChannelRecord>& rows, std::size_t extraBytes = 0)
{
    AnalogChannelTableHeader header;
    header.rowCount = rowCount;
    std::vector<std::uint8_t> bytes(sizeof header + rows.size() * sizeof(AnalogChannelRecord) + extraBytes, 0xA5);
    std::memcpy(bytes.data(), &header, sizeof header);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!rows.empty())
        std::memcpy(bytes.data() + sizeof header, rows.data(), rows.size() * sizeof(AnalogChannelRecord));
    return bytes;
}

// Neighbouring rows differ in each field that is set, so rows that were swapped or shifted show
// up: row 0 is channel 21, disabled, audio mode 2, and row 1 is channel 22, enabled, audio mode 1.
std::vector<AnalogChannelRecord> Rows(int count)
{
    std::vector<AnalogChannelRecord> rows(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows[std::size_t(i)].channelNumber = 21 + i;
        SetDefaultChannelName(rows[std::size_t(i)], "CH", 21 + i);
        rows[std::size_t(i)].enabled = i % 2;
        rows[std::size_t(i)].audioMode = i % 3 == 0 ? 2 : 1;
    }
    return rows;
}

std::vector<std::uint8_t> CutShort(std::vector<std::uint8_t> bytes, std::size_t missing)
{
    // The caller must not ask for more bytes than there are, since the unsigned difference would
    // wrap to a huge size.
    bytes.resize(bytes.size() - missing);
    return bytes;
}

std::string NameBytes(const AnalogChannelRecord& row)
{
    // A name may fill its field without a terminator, so the search for the end stops at the
    // field's size.
    return std::string(row.channelName, ::strnlen(row.channelName, sizeof row.channelName));
}

}  // namespace

TEST(AnalogChannelTable, RowsGoThroughAReadAndAWriteByteForByte)
{
    std::vector<AnalogChannelRecord> rows = Rows(3);
    // A Windows-1252 name with bytes UTF-8 has no form for (0x81 is undefined there), the
    // reserved words and bytes the program does not interpret, a name filling its field.
    const char cp1252[] = "T\xE9l\xE9 \x80\x81 R\xE9gion";
    // The size includes the literal's terminator, so the name ends there whatever the field held
    // before.
    std::memcpy(rows[0].channelName, cp1252, sizeof cp1252);
    rows[1].reserved1 = 0x12345678;
    std::memset(rows[1].reserved2, 0x5A, sizeof rows[1].reserved2);
    std::memset(rows[2].channelName, 'N', sizeof rows[2].channelName);
    AnalogChannelTableHeader header;
    header.reserved1 = 7;
    header.reserved2 = -9;

    const auto bytes = AnalogChannelTableBytes(header, rows);
    // 12 bytes of header and three rows of 80 make 252.
    ASSERT_EQ(bytes.size(), 12u + 3 * 80);
    EXPECT_TRUE(IsAnalogChannelTableIntact(bytes));
    const auto table = ReadAnalogChannelTable(bytes);
    ASSERT_TRUE(table);
    // The test never set rowCount in the header it passed; the writer takes the count from the
    // rows.
    EXPECT_EQ(table->header.rowCount, 3);
    EXPECT_EQ(table->header.reserved1, 7);
    EXPECT_EQ(table->header.reserved2, -9);
    ASSERT_EQ(table->rows.size(), 3u);
    EXPECT_EQ(std::memcmp(table->rows.data(), rows.data(), 3 * sizeof(AnalogChannelRecord)), 0);
    EXPECT_EQ(AnalogChannelTableBytes(table->header, table->rows), bytes);
    // The name the window layer gets; a field without terminator ends at the field.
    EXPECT_EQ(table->rows[0].ChannelName(), "Télé €\xC2\x81 Région");
    EXPECT_EQ(table->rows[2].ChannelName(), std::string(32, 'N'));
}

TEST(AnalogChannelTable, DamagedFilesGiveWhatIsSoundAndNoMore)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        // Whether a table comes back at all. That is separate from the number of rows: a lone
        // header that counts 3 is read, with no rows.
        bool read;
        std::size_t rows;
        bool intact;
    };
    const auto rows600 = Rows(600);
    // A count of 0 or less gives no table; otherwise the rows are the smallest of the count, the
    // whole rows present and 500. The row cut short leaves 252 - 30 = 222 bytes, and 210 behind
    // the header hold two rows of 80. A file is intact only if its size matches its count exactly
    // and the count fits the table, so 17 stray bytes are enough to fail it.
    const Case cases[] = {
        {"empty", {}, false, 0, false},
        {"shorter than the header", std::vector<std::uint8_t>(11, 1), false, 0, false},
        {"no rows counted", FileOf(0, {}), false, 0, true},
        {"no rows counted, rows behind", FileOf(0, Rows(4)), false, 0, false},
        {"a negative count", FileOf(-1, Rows(2)), false, 0, false},
        {"the lowest count", FileOf(INT32_MIN, Rows(2)), false, 0, false},
        {"a count beyond the rows", FileOf(5, Rows(3)), true, 3, false},
        {"a count beyond every row", FileOf(INT32_MAX, Rows(2)), true, 2, false},
        {"a row cut short", CutShort(FileOf(3, Rows(3)), 30), true, 2, false},
        {"bytes behind the counted rows", FileOf(2, Rows(2), 17), true, 2, false},
        {"fewer rows counted than there are", FileOf(2, Rows(4)), true, 2, false},
        {"more rows than the table takes", FileOf(600, rows600), true, 500, false},
        {"exactly the table", FileOf(500, Rows(500)), true, 500, true},
        {"a header only, rows counted", FileOf(3, {}), true, 0, false},
    };
    for (const Case& c : cases) {
        const auto table = ReadAnalogChannelTable(c.bytes);
        EXPECT_EQ(table.has_value(), c.read) << c.what;
        EXPECT_EQ(IsAnalogChannelTableIntact(c.bytes), c.intact) << c.what;
        if (!table)
            continue;
        EXPECT_EQ(table->rows.size(), c.rows) << c.what;
        // The header is corrected to the rows really read, so callers can loop by its count.
        EXPECT_EQ(table->header.rowCount, std::int32_t(c.rows)) << c.what;
        // The rows that were read are the file's own.
        for (std::size_t i = 0; i < table->rows.size(); ++i)
            ASSERT_EQ(std::memcmp(&table->rows[i], c.bytes.data() + 12 + i * 80, 80), 0) << c.what << " row " << i;
    }
}

TEST(AnalogChannelTable, TheDefaultTableCoversTheTunersRangeWithinTheTable)
{
    struct Case {
        long first, last;
        std::size_t rows;
        int lastChannel;
    };
    // A range that runs backwards or starts below 0 gives no rows, and a long one stops at 500:
    // from 0 that ends at channel 499. The rows with the limits of a 32-bit long catch a row count
    // that overflows when it is computed as last - first + 1.
    const Case cases[] = {
        {2, 69, 68, 69},  {1, 1, 1, 1}, {0, 125, 126, 125}, {5, 4, 0, 0}, {69, 2, 0, 0}, {-1, 10, 0, 0},
        {0, 10000, 500, 499}, {0, 2147483647L, 500, 499}, {-2147483647L - 1, 2147483647L, 0, 0},
    };
    for (const Case& c : cases) {
        const auto rows = DefaultAnalogChannelRows(c.first, c.last, "CH");
        ASSERT_EQ(rows.size(), c.rows) << c.first << ".." << c.last;
        if (rows.empty())
            continue;
        EXPECT_EQ(rows.front().channelNumber, c.first);
        EXPECT_EQ(rows.back().channelNumber, c.lastChannel);
        for (const auto& row : rows) {
            EXPECT_EQ(row.enabled, 1);
            EXPECT_EQ(row.audioMode, 1);
            EXPECT_EQ(row.ChannelName(), "CH_" + std::to_string(row.channelNumber));
        }
    }
}

TEST(AnalogChannelTable, ADefaultNameKeepsItsNumberWholeInTheField)
{
    struct Case {
        std::string prefix;
        int number;
        std::string name;  // the field's bytes
    };
    // The field has 32 bytes, one of them for the terminator, so the prefix is cut to 31 less the
    // underscore and digits: 28 letters with "_69", 27 with "_123", 29 with "_5".
    const Case cases[] = {
        {"CH", 21, "CH_21"},
        {"K", 2, "K_2"},
        {"", 69, "_69"},
        {std::string(254, 'a'), 69, std::string(28, 'a') + "_69"},
        {std::string(255, 'b'), 123, std::string(27, 'b') + "_123"},
        {std::string(300, 'c'), 5, std::string(29, 'c') + "_5"},
        // UTF-8 text is stored as Windows-1252: one byte per character.
        {"Kanal €", 7, "Kanal \x80_7"},
        {std::string(40, 'x') + "é", 1, std::string(29, 'x') + "_1"},
    };
    for (const Case& c : cases) {
        AnalogChannelRecord row;
        // Filled with a byte other than 0, so the terminator checked below must have been written
        // by SetDefaultChannelName.
        std::memset(row.channelName, 0x7F, sizeof row.channelName);
        SetDefaultChannelName(row, c.prefix, c.number);
        EXPECT_EQ(NameBytes(row), c.name) << c.prefix.size() << " " << c.number;
        EXPECT_EQ(row.channelName[sizeof row.channelName - 1], 0) << "terminated within the field";
    }
}
