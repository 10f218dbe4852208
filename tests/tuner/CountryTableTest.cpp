// The country and channel tables: invariants over every row and table, the worked rows, the
// lookups and their edge cases.
#include "tuner/CountryTable.h"

#include "tests/harness/Testing.h"

#include <cstring>
#include <map>
#include <set>

namespace {

using country_data::kCountryCount;
using country_data::kCountryRows;

// The limits hold for fillers too: 38.9 MHz is the value given to channels without a real
// frequency, and 871.25 MHz is reached by cable channel 137 in Taiwan.
constexpr std::int32_t kMinHz = 38'900'000;
constexpr std::int32_t kMaxHz = 871'250'000;
constexpr int kUkraineRow = 224;

// A table holds its first channel at index 0, its last at index 1, and then one frequency per
// channel counted from channel 0, so channel c is at index 2 + c. Channels below the first
// therefore have entries as well, and the loop checks them.
TEST(CountryTableData, EveryRowAndTableHangsTogether)
{
    std::map<int, int> rowsPerPlan;
    for (std::size_t i = 0; i < kCountryCount; ++i) {
        const auto& r = kCountryRows[i];
        SCOPED_TRACE(i);
        ++rowsPerPlan[r.plan];
        EXPECT_GE(r.standardCode, 1);
        EXPECT_LE(r.standardCode, 20);
        EXPECT_GT(r.diallingCode, 0);
        for (const auto& [table, first, last] : {std::tuple{r.antennaTable, r.antennaFirst, r.antennaLast},
                                                 std::tuple{r.cableTable, r.cableFirst, r.cableLast}}) {
            // An assertion rather than an expectation, because the next lines read through the
            // pointer.
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table[0], first) << "the table's first channel is the range's";
            EXPECT_LE(first, last);
            // The row's range may end before its table does. The lookup test has such a case,
            // where cable channels are accepted up to 57 although the table goes on to 99.
            EXPECT_LE(last, table[1]) << "the range lies within the table";
            for (int c = 0; c <= table[1]; ++c) {
                const std::int32_t entry = table[2 + c];
                // The low two bits of an entry can carry a mark, so they are removed before the
                // comparison: 49750001 becomes 49750000.
                EXPECT_GE(entry & ~3, kMinHz) << c;
                EXPECT_LE(entry & ~3, kMaxHz) << c;
                if (static_cast<int>(i) != kUkraineRow) {
                    EXPECT_EQ(entry & 3, 0) << "only the Ukraine table carries marks; channel " << c;
                }
            }
        }
        const char* name = country_data::kCountryNames[i];
        EXPECT_GT(std::strlen(name), 0u);
        // strnlen returns the limit itself when it meets no terminator, so a smaller result proves
        // that the name ends inside its field.
        EXPECT_LT(::strnlen(name, country_data::kCountryNameBytes), country_data::kCountryNameBytes);
    }
    // These counts settle every plan. The six listed below cover 87 + 88 + 38 + 6 + 6 + 2 = 227 of
    // the 244 rows, which leaves 17 rows for the other 17 plans, one each. Adding a country or
    // moving it to another plan means changing a number here.
    EXPECT_EQ(rowsPerPlan.size(), 23u);
    EXPECT_EQ(rowsPerPlan[1], 87);
    EXPECT_EQ(rowsPerPlan[2], 88);
    EXPECT_EQ(rowsPerPlan[4], 38);
    EXPECT_EQ(rowsPerPlan[3], 6);
    EXPECT_EQ(rowsPerPlan[14], 6);
    EXPECT_EQ(rowsPerPlan[9], 2);
    // Plan 16's channel ranges are fixed by the country table even though its entries are ours.
    const auto& netherlands = kCountryRows[153];
    EXPECT_EQ(netherlands.plan, 16);
    EXPECT_EQ(netherlands.antennaFirst, 2);
    EXPECT_EQ(netherlands.antennaLast, 81);
    EXPECT_EQ(netherlands.cableFirst, 1);
    EXPECT_EQ(netherlands.cableLast, 449);
}

// Collects the channels whose low two bits are exactly 1 and compares the whole set, so an extra
// mark fails just as a missing one does. The expected set has 7 single channels, 6 from 5 to 10
// and 11 from 27 to 37, 24 in all.
TEST(CountryTableData, UkrainesPalDMarks)
{
    const std::int32_t* table = kCountryRows[kUkraineRow].antennaTable;
    std::set<int> marked;
    for (int c = 0; c <= table[1]; ++c)
        if ((table[2 + c] & 3) == 1)
            marked.insert(c);
    std::set<int> expected = {1, 14, 17, 20, 21, 23, 25};
    for (int c = 5; c <= 10; ++c)
        expected.insert(c);
    for (int c = 27; c <= 37; ++c)
        expected.insert(c);
    EXPECT_EQ(marked, expected);
    // Index 2 + 1 is channel 1, so the cable table carries the mark as well: 49.75 MHz plus 1.
    EXPECT_EQ(kCountryRows[kUkraineRow].cableTable[2 + 1], 49'750'001);
}

// The antenna flag chooses between the row's two tables, and hz is compared just when ok is true.
struct LookupCase {
    const char* what;
    int row;
    bool antenna;
    unsigned channel;
    bool ok;
    int hz;
};

// A lookup is refused above the range's last channel but not below its first: Taiwan's antenna
// range starts at 2, yet channel 0 succeeds with 45.75 MHz. Fillers also count as success, and
// marks stay in the result, so a caller cannot take true to mean a usable frequency. A channel of
// -1 becomes the largest unsigned value and fails the upper limit.
TEST(CountryTable, ChannelsToFrequencies)
{
    const LookupCase cases[] = {
        {"Taiwan antenna 2", 209, true, 2, true, 55'250'000},
        {"Taiwan antenna 69", 209, true, 69, true, 801'250'000},
        {"Taiwan antenna 70: past the last", 209, true, 70, false, 0},
        {"Taiwan cable 137", 209, false, 137, true, 871'250'000},
        {"Taiwan antenna 0: below the first", 209, true, 0, true, 45'750'000},
        {"Germany antenna 21", 82, true, 21, true, 471'250'000},
        {"Germany cable 30", 82, false, 30, true, 303'250'000},
        {"Germany antenna 13: a filler", 82, true, 13, true, 38'900'000},
        {"Germany antenna 0: below the first", 82, true, 0, true, 38'900'000},
        {"Ukraine antenna 1: the mark", 224, true, 1, true, 49'750'001},
        {"China(Shenzhen) antenna 56", 46, true, 56, false, 0},
        {"China(Shenzhen) cable 56", 46, false, 56, false, 0},
        {"China(Shenzhen) antenna 47", 46, true, 47, true, 767'400'000},
        {"a negative channel", 82, true, static_cast<unsigned>(-1), false, 0},
        {"Plan 4 cable: accepted up to 57", 9, false, 57, true, 527'250'000},
        {"Plan 4 cable: the table's 99 is past the range", 9, false, 58, false, 0},
        {"UK antenna 20: a filler in range", 226, true, 20, true, 38'900'000},
        {"Japan cable 65", 113, false, 65, true, 471'250'000},
    };
    for (const auto& c : cases) {
        CCountryTable table;
        ASSERT_TRUE(table.SetRow(static_cast<unsigned>(c.row)));
        // No table entry is negative, so -7 still being there afterwards proves that the lookup
        // did not write.
        int hz = -7;
        EXPECT_EQ(table.ChannelToFrequency(c.channel, &hz, c.antenna), c.ok) << c.what;
        EXPECT_EQ(hz, c.ok ? c.hz : -7) << c.what << ": a failed lookup leaves the value alone";
    }
}

TEST(CountryTable, RowsRangesNamesAndStandards)
{
    CCountryTable table;
    int first = -1, last = -1;
    table.GetMinMax(&first, &last, true);
    // Without a row the call still writes, replacing the -1 with 0.
    EXPECT_EQ(first, 0) << "no row yet";
    int hz = 0;
    EXPECT_FALSE(table.ChannelToFrequency(2, &hz, true));
    EXPECT_EQ(table.CurrentRow(), -1);
    // Valid rows are 0 to 243. The -1 arrives as a huge unsigned number, so the same upper limit
    // rejects it.
    EXPECT_FALSE(table.SetRow(244));
    EXPECT_FALSE(table.SetRow(static_cast<unsigned>(-1)));
    ASSERT_TRUE(table.SetRow(209));
    table.GetMinMax(&first, &last, true);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 69);
    table.GetMinMax(&first, &last, false);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 137);
    EXPECT_EQ(table.GetStandardCode(), 1);
    EXPECT_EQ(table.StandardToModeBits(), TVSTD_MN);
    EXPECT_EQ(table.GetDiallingCode(), 886);
    EXPECT_EQ(table.Count(), 244);

    // GetName is given no size, so the buffer must have room for the longest name, which the table
    // generator limits to 49 characters, plus the terminator.
    char name[50];
    EXPECT_FALSE(table.GetName(244, name));
    EXPECT_FALSE(table.GetName(-1, name));
    ASSERT_TRUE(table.GetName(243, name));
    EXPECT_STREQ(name, "Russia(PAL_B)");
    ASSERT_TRUE(table.GetName(209, name));
    EXPECT_STREQ(name, "Taiwan");
    ASSERT_TRUE(table.GetName(74, name));
    EXPECT_STREQ(name, "Former Yugoslav Republic of Macedonia");

    // Codes 1 to 20 are covered one by one. The last three, 0, 21 and 1024, lie outside that range
    // and fall back to TVSTD_MN instead of failing.
    const struct {
        int code;
        TVStandard bits;
    } standards[] = {{1, TVSTD_MN}, {2, TVSTD_MN}, {3, TVSTD_MN}, {4, TVSTD_B},   {5, TVSTD_DK},  {6, TVSTD_GH},
                     {7, TVSTD_GH}, {8, TVSTD_I},  {9, TVSTD_MN}, {10, TVSTD_MN}, {11, TVSTD_MN}, {12, TVSTD_B},
                     {13, TVSTD_DK}, {14, TVSTD_GH}, {15, TVSTD_GH}, {16, TVSTD_DK}, {17, TVSTD_DK}, {18, TVSTD_L},
                     {19, TVSTD_L1}, {20, TVSTD_MN}, {0, TVSTD_MN}, {21, TVSTD_MN}, {1024, TVSTD_MN}};
    for (const auto& s : standards)
        EXPECT_EQ(CCountryTable::ModeBitsOfStandardCode(s.code), s.bits) << s.code;
}

// The variant tells apart rows that share a dialling code: 39 gives row 110 for variant 0 and row
// 232 for variant 1. A known code with a variant it does not have, such as 39 with 2, is not
// found, and there is no fallback to variant 0.
TEST(CountryTable, RowsByDiallingCode)
{
    const struct {
        int code;
        int variant;
        int row;
    } cases[] = {
        {1, 0, 6},     {39, 1, 232}, {39, 0, 110}, {1, 1, -1},  {7, 0, 115},  {7, 1, 243}, {41, 1, 207},
        {61, 1, 48},   {86, 1, 46},  {352, 1, 242}, {352, 0, 128}, {44, 0, 226}, {39, 2, -1}, {999, 0, -1},
        {-1, 0, -1},   {61, 0, 12},
    };
    for (const auto& c : cases) {
        CCountryTable table;
        // Row 5 is not the answer to any case, so finding it still selected shows that a failed
        // search left the selection alone, while a successful one moves it to the row found.
        table.SetRow(5);
        EXPECT_EQ(table.FindCountryByCode(c.code, c.variant), c.row) << c.code << "/" << c.variant;
        EXPECT_EQ(table.CurrentRow(), c.row < 0 ? 5 : c.row) << c.code << "/" << c.variant;
    }
}

}  // namespace
