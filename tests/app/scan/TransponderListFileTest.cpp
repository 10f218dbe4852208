// The transponder-list reader of the automatic scan: group listing, group reading, and what
// it makes of files whose counts lie, whose header is damaged or that belong to another
// system. Fixtures are written by the generator of the installed lists (tools/mkdvblists),
// an independent writer of the same format.
#include "app/scan/TransponderListFile.h"
#include "tests/harness/Testing.h"
#include "tools/mkdvblists/DemoGroups.h"
#include "tools/mkdvblists/TransponderList.h"

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Builds a terrestrial-style row with fixed settings, so rows in a fixture differ in frequency
// and, where asked, in bandwidth. The symbol rate, the frequency multiplier and the three LOF
// fields are not set here.
TuningParams Row(std::int32_t frequencyKHz, std::int32_t bandwidth = 8)
{
    TuningParams row;
    row.frequencyKHz = frequencyKHz;
    row.fecRate = 2;
    row.modulation = 3;
    row.polarisationOrMode = 2;
    row.inversionOrGuard = 4;
    row.positionOrBandwidth = bandwidth;
    return row;
}

dvblists::TransponderGroup Group(std::string name, std::vector<TuningParams> rows)
{
    dvblists::TransponderGroup g;
    g.name = std::move(name);
    g.rows = std::move(rows);
    return g;
}

// Produces the file image through the generator, so reader and writer are checked against each
// other. A failure is recorded with EXPECT because a function that returns a value cannot use
// ASSERT. The caller then goes on with an empty vector, and its own checks on the listing fail as
// well.
std::vector<std::uint8_t> ListBytes(DVBSystemType system, const std::vector<dvblists::TransponderGroup>& groups)
{
    std::string error;
    auto bytes = dvblists::SerializeTransponderList(system, groups, &error);
    EXPECT_TRUE(bytes) << error;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// Opening truncates a file already under that name, so a shorter image leaves no tail of a longer
// one behind. The stream is closed when the function returns, so the bytes are written out before
// the caller opens the path for reading.
fs::path WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const fs::path file = pravix::testing::TempDir("lists") / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

// Overwrites four bytes in place, low byte first: 1000 becomes E8 03 00 00. The cast to unsigned
// gives negative values their two's complement bytes, so -5 becomes FB FF FF FF. The offset is not
// checked; offset + 3 must lie inside the vector.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + std::size_t(i)] = std::uint8_t(std::uint32_t(value) >> (8 * i));
}

// Drains the group that is open in the reader, up to the first ReadRow that returns false. Rows
// already read before the call are not included.
std::vector<TuningParams> ReadAllRows(CTransponderListFile& list)
{
    std::vector<TuningParams> rows;
    TuningParams row;
    while (list.ReadRow(row))
        rows.push_back(row);
    return rows;
}

// Compares the eleven fields one by one, so a mismatch in a field that Row leaves alone also
// counts. A field added to TuningParams has to be added here too, or the round trip no longer
// covers it.
bool SameRow(const TuningParams& a, const TuningParams& b)
{
    return a.frequencyKHz == b.frequencyKHz && a.symbolRate == b.symbolRate && a.fecRate == b.fecRate &&
           a.modulation == b.modulation && a.frequencyMultiplier == b.frequencyMultiplier &&
           a.polarisationOrMode == b.polarisationOrMode && a.inversionOrGuard == b.inversionOrGuard &&
           a.positionOrBandwidth == b.positionOrBandwidth && a.lofHighKHz == b.lofHighKHz &&
           a.lofLowKHz == b.lofLowKHz && a.lofSwitchKHz == b.lofSwitchKHz;
}

// The empty group comes first, so the next position has to follow from a group without rows. The
// accented names exercise the text conversion, and the row counts 0, 2 and 3 all differ, so
// mixed-up groups show. Serialized, this is 48 + 260 + 348 + 392 = 1048 bytes, the size the damage
// cases below build on.
const std::vector<dvblists::TransponderGroup> kThreeGroups = {
    Group("Empty", {}),
    Group("Città", {Row(474000), Row(522000)}),
    Group("Région", {Row(177500, 7), Row(618000), Row(858000)}),
};

TEST(TransponderListFile, ListsGroupsWithTheirPositionsAndReadsEachGroupRowByRow)
{
    const fs::path file = WriteFile("terrlist.dat", ListBytes(DVB_Terrestrial, kThreeGroups));
    std::vector<TransponderGroupInfo> groups;
    // Starts as true so that the check below passes only if ListGroups itself clears the flag.
    bool damaged = true;
    ASSERT_EQ(CTransponderListFile::ListGroups(file, DVB_Terrestrial, groups, &damaged), TransponderListStatus::Ok);
    EXPECT_FALSE(damaged);
    ASSERT_EQ(groups.size(), 3u);
    // Header 48 bytes; a group is 256 + 4 bytes plus 44 per row.
    const std::int64_t expectedPositions[] = {48, 48 + 260, 48 + 260 + 260 + 2 * 44};
    // The positions work out to 48, 308 and 656. Each one is then passed back to OpenGroup, which
    // ties the listing to the reading.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        SCOPED_TRACE(kThreeGroups[g].name);
        EXPECT_EQ(groups[g].name, kThreeGroups[g].name) << "names come back as UTF-8";
        EXPECT_EQ(groups[g].position, expectedPositions[g]);
        EXPECT_EQ(groups[g].rowCount, std::int32_t(kThreeGroups[g].rows.size()));

        CTransponderListFile list;
        ASSERT_EQ(list.OpenGroup(file, DVB_Terrestrial, groups[g].position), TransponderListStatus::Ok);
        EXPECT_EQ(list.GetGroupName(), kThreeGroups[g].name);
        const auto rows = ReadAllRows(list);
        ASSERT_EQ(rows.size(), kThreeGroups[g].rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_TRUE(SameRow(rows[r], kThreeGroups[g].rows[r])) << "row " << r;
    }
}

TEST(TransponderListFile, TheInstalledListsHoldTheDemoGroupWhereTheFirstStartLooks)
{
    pravix::testing::SeedHome();
    struct Case {
        DVBSystemType system;
        // Where the demo group is expected in the listing; it has to agree with the group
        // ChooseInitialGroup picks when no index is saved.
        std::size_t demoIndex;
    };
    for (const Case c : {Case{DVB_Terrestrial, 1}, Case{DVB_Satellite, 0}, Case{DVB_Cable, 0}}) {
        SCOPED_TRACE(CTransponderListFile::FileName(c.system));
        const fs::path file = CTransponderListFile::DefaultPath(c.system);
        ASSERT_TRUE(fs::exists(file)) << file;
        std::vector<TransponderGroupInfo> groups;
        ASSERT_EQ(CTransponderListFile::ListGroups(file, c.system, groups), TransponderListStatus::Ok);
        // A saved index of -1 selects the default, which is 1 for terrestrial and 0 for the
        // others. The terrestrial list therefore needs at least two groups: with one, the choice
        // would fall back to 0 and the next check would fail.
        const int initial = ChooseInitialGroup(c.system, -1, int(groups.size()));
        ASSERT_EQ(initial, int(c.demoIndex));
        EXPECT_EQ(groups[c.demoIndex].name, "Demo");

        CTransponderListFile list;
        ASSERT_EQ(list.OpenGroup(file, c.system, groups[c.demoIndex].position), TransponderListStatus::Ok);
        const auto rows = ReadAllRows(list);
        const auto demo = dvblists::DemoGroup(c.system);
        ASSERT_EQ(rows.size(), demo.rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r)
            EXPECT_TRUE(SameRow(rows[r], demo.rows[r])) << "row " << r;
    }
}

TEST(TransponderListFile, DamagedFilesAreBoundedByTheBytesTheyHold)
{
    const auto good = ListBytes(DVB_Terrestrial, kThreeGroups);
    const std::size_t groupCountOffset = kTransponderListGroupCountOffset;
    // Byte 564, the last four bytes of the 260-byte group head that starts at 308. The third
    // group's count is at 912 in the same way.
    const std::size_t secondRowCount = 48 + 260 + 256;  // rowCount of "Città"
    const std::size_t thirdRowCount = 48 + 260 + 260 + 2 * 44 + 256;

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        TransponderListStatus status;
        // Its length is also the number of groups expected in the listing, so an empty list means
        // that no group is listed.
        std::vector<std::int32_t> rowCounts;  // per listed group
        bool damaged;
    };
    // Counts are expected to be cut to the whole rows that fit. With 1000 claimed in the middle
    // group, its rows start at 568 and 480 bytes remain, which gives 10 rows of 44 and leaves no
    // third group. Cutting 20 bytes off the end leaves 112 bytes for the last group, so 2 rows. A
    // group whose 260-byte head is incomplete is not listed. Claiming fewer groups than the file
    // holds does not count as damage.
    const Case cases[] = {
        {"good file", [](auto&) {}, TransponderListStatus::Ok, {0, 2, 3}, false},
        {"shorter than the header", [](auto& b) { b.resize(40); }, TransponderListStatus::NoHeader, {}, false},
        {"empty file", [](auto& b) { b.clear(); }, TransponderListStatus::NoHeader, {}, false},
        {"list of another system", [](auto& b) { PutWord(b, kTransponderListSystemOffset, DVB_Satellite); },
         TransponderListStatus::WrongSystem, {}, false},
        {"group count claims 1000", [&](auto& b) { PutWord(b, groupCountOffset, 1000); }, TransponderListStatus::Ok,
         {0, 2, 3}, true},
        {"group count claims 2^31-1", [&](auto& b) { PutWord(b, groupCountOffset, 0x7FFFFFFF); },
         TransponderListStatus::Ok, {0, 2, 3}, true},
        {"negative group count", [&](auto& b) { PutWord(b, groupCountOffset, -5); }, TransponderListStatus::Ok, {},
         true},
        {"fewer groups claimed than held", [&](auto& b) { PutWord(b, groupCountOffset, 2); },
         TransponderListStatus::Ok, {0, 2}, false},
        {"last group claims a million rows", [&](auto& b) { PutWord(b, thirdRowCount, 1000000); },
         TransponderListStatus::Ok, {0, 2, 3}, true},
        {"middle group claims more rows than the file holds", [&](auto& b) { PutWord(b, secondRowCount, 1000); },
         TransponderListStatus::Ok, {0, 10}, true},
        {"negative row count", [&](auto& b) { PutWord(b, thirdRowCount, -1); }, TransponderListStatus::Ok, {0, 2, 0},
         true},
        {"cut in the middle of a row", [](auto& b) { b.resize(b.size() - 20); }, TransponderListStatus::Ok, {0, 2, 2},
         true},
        {"cut in the middle of a group name", [](auto& b) { b.resize(48 + 260 + 100); }, TransponderListStatus::Ok,
         {0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so the changes do not add up from one case to the next.
        auto bytes = good;
        c.damage(bytes);
        const fs::path file = WriteFile("damaged.dat", bytes);
        std::vector<TransponderGroupInfo> groups;
        // Starts as false, so a case that expects damage passes only if ListGroups sets the flag.
        bool damaged = false;
        ASSERT_EQ(CTransponderListFile::ListGroups(file, DVB_Terrestrial, groups, &damaged), c.status);
        EXPECT_EQ(damaged, c.damaged);
        ASSERT_EQ(groups.size(), c.rowCounts.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g].rowCount, c.rowCounts[g]) << "group " << g;
            // Every listed group reads back exactly its rows, never past the file's end.
            CTransponderListFile list;
            // Opening succeeds even in a damaged file, as long as the position comes from its
            // listing. The row count and the rows actually delivered are then checked separately,
            // since either could be wrong alone.
            ASSERT_EQ(list.OpenGroup(file, DVB_Terrestrial, groups[g].position), TransponderListStatus::Ok);
            EXPECT_EQ(list.GetRowCount(), c.rowCounts[g]);
            EXPECT_EQ(ReadAllRows(list).size(), std::size_t(c.rowCounts[g]));
        }
    }
}

// OpenGroup has to accept a position by comparing it with the group starts, not just by its range:
// 312, four bytes into the second group, lies inside the file and must still be refused.
TEST(TransponderListFile, OnlyAGroupOfTheListingIsEverRead)
{
    const fs::path file = WriteFile("terrlist.dat", ListBytes(DVB_Terrestrial, kThreeGroups));
    std::vector<TransponderGroupInfo> groups;
    ASSERT_EQ(CTransponderListFile::ListGroups(file, DVB_Terrestrial, groups), TransponderListStatus::Ok);
    // CB_ERR as item data of an unselected group combo, the middle of a group, past the end.
    for (const std::int64_t position : {std::int64_t(-1), std::int64_t(0), groups[1].position + 4,
                                        std::int64_t(fs::file_size(file)), std::int64_t(1) << 40}) {
        SCOPED_TRACE(position);
        CTransponderListFile list;
        EXPECT_EQ(list.OpenGroup(file, DVB_Terrestrial, position), TransponderListStatus::NoSuchGroup);
        TuningParams row;
        // A refused open leaves the reader without rows, so a caller that ignores the status reads
        // nothing.
        EXPECT_FALSE(list.ReadRow(row));
        EXPECT_EQ(list.GetRowCount(), 0);
    }
    CTransponderListFile list;
    // The position is a valid group start here, so the refusal can come only from the system.
    EXPECT_EQ(list.OpenGroup(file, DVB_Satellite, groups[1].position), TransponderListStatus::WrongSystem)
        << "the system is checked again at scan time";
    EXPECT_EQ(list.OpenGroup(pravix::testing::TempDir("none") / "terrlist.dat", DVB_Terrestrial, 48),
              TransponderListStatus::CannotOpen);
}

TEST(TransponderListFile, InitialGroupFollowsTheSavedIndexWithinTheFile)
{
    struct Case {
        DVBSystemType system;
        int saved;
        int groups;
        int expected;
    };
    // Covers three rules: -1 takes the system's default, an index past the end becomes the last
    // group (9 of 5 gives 4), and a file without groups gives -1 whatever was saved. The default
    // is limited too, so terrestrial with one group gives 0.
    const Case cases[] = {
        {DVB_Terrestrial, -1, 5, 1},  {DVB_Satellite, -1, 5, 0}, {DVB_Cable, -1, 5, 0},
        {DVB_Terrestrial, 3, 5, 3},   {DVB_Satellite, 4, 5, 4},
        {DVB_Terrestrial, -1, 1, 0},  // the terrestrial default with a file of one group
        {DVB_Satellite, 9, 5, 4},     {DVB_Terrestrial, 0x7FFFFFFF, 2, 1},
        {DVB_Terrestrial, -1, 0, -1}, {DVB_Satellite, 2, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseInitialGroup(c.system, c.saved, c.groups), c.expected)
            << "system " << c.system << " saved " << c.saved << " groups " << c.groups;
}

}  // namespace
