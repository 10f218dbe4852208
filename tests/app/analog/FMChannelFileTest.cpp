// FMChannels.lst: the layout a second reader sees, the reading rules for damaged files, and
// a list that survives load and save byte for byte.
#include "common/FMChannel.h"

#include "platform/core/Files.h"
#include "tests/harness/Testing.h"

#include <cstring>

namespace {

using namespace pravix::testing;
using Bytes = std::vector<std::uint8_t>;

// A disk with room for a list of one station only.
constexpr std::uintmax_t kRoomForOneStationBytes = sizeof(FMChannelsFileHeader) + sizeof(FMChannelRecord);

// The index is stored as given and need not be the station's position in the list; the load and
// save case uses 7 for the second record.
FMChannelRecord Station(const char* name, std::uint32_t hz, std::int32_t index)
{
    FMChannelRecord r;
    r.SetName(name);
    r.frequencyHz = hz;
    r.index = index;
    return r;
}

// The size field follows from the count: 2 gives 48 + 2 * 264 = 576, and a negative count is taken
// as 0 and gives 48. The product is made in 64 bits because a count of 0x7FFFFFFF overflows 32;
// the cast then keeps the low half, -216, so that header has a senseless size as well.
Bytes Header(std::int32_t count)
{
    FMChannelsFileHeader h;
    h.count = count;
    h.fileSize = static_cast<std::int32_t>(48 + 264 * static_cast<std::int64_t>(std::max(count, 0)));
    Bytes b(sizeof h);
    std::memcpy(b.data(), &h, sizeof h);
    return b;
}

// Copies the record's memory as it is, which works because the struct has the file's layout. A
// smaller byte count gives a record that breaks off.
void Append(Bytes& b, const FMChannelRecord& r, std::size_t bytes = sizeof(FMChannelRecord))
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
    b.insert(b.end(), p, p + bytes);
}

TEST(FmChannelsFile, TwoStationsMakeA576ByteFileThatASecondReaderUnderstands)
{
    const fs::path file = TempDir("fm") / kFmChannelsFileName;
    const FMChannelRecord stations[] = {Station("Pravix FM", 88'600'000, 0), Station("Caf\u00e9 \u20ac", 98'500'000, 1)};
    ASSERT_TRUE(WriteFmChannelsFile(file, stations));
    // Python's "<" formats are little-endian without padding, so the script checks the layout
    // without using the C++ structs: three integers from byte 36, then records of 256 + 4 + 4 =
    // 264 bytes. It decodes names as Windows-1252, where the euro sign is one byte.
    const auto r = RunTool("python3", {"-c", R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
version, count, size = struct.unpack_from('<iii', b, 36)
print(len(b), b[:36] == bytes(36), version, count, size)
for i in range(count):
    name, hz, index = struct.unpack_from('<256sIi', b, 48 + 264 * i)
    print(name.split(b'\0')[0].decode('cp1252'), hz, index)
)",
                                           file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "576 True 100 2 576\nPravix FM 88600000 0\nCaf\u00e9 \u20ac 98500000 1\n");
}

struct DamagedCase {
    const char* what;
    Bytes file;
    std::size_t records;
};

TEST(FmChannelsFile, DamagedFilesGiveWhatIsSoundAndNeverReadPastTheEnd)
{
    const FMChannelRecord a = Station("A", 87'500'000, 0);
    const FMChannelRecord b = Station("B", 107'900'000, 1);
    // Even positions get station A and odd ones B, which the frequency check below relies on. The
    // tail is the first bytes of one more B.
    auto file = [&](std::int32_t count, std::size_t records, std::size_t tail) {
        Bytes bytes = Header(count);
        for (std::size_t i = 0; i < records; ++i)
            Append(bytes, i % 2 ? b : a);
        if (tail)
            Append(bytes, b, tail);
        return bytes;
    };
    const Bytes header = Header(2);
    // The expected number is the smaller of the count and the complete records present. With count
    // 2, one whole record and 200 of the next 264 bytes, that is 1. The header cut at 40 bytes
    // ends just before the count at byte 40.
    const DamagedCase cases[] = {
        {"count 3, two complete records", file(3, 2, 0), 2},
        {"count 1, two records", file(1, 2, 0), 1},
        {"a count far beyond the data", file(0x7FFFFFFF, 1, 0), 1},
        {"a negative count", file(-1, 2, 0), 0},
        {"a record cut short", file(2, 1, 200), 1},
        {"a header cut short", Bytes(header.begin(), header.begin() + 40), 0},
        {"an empty file", Bytes{}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = ParseFmChannels(c.file);
        EXPECT_TRUE(read.opened);
        ASSERT_EQ(read.records.size(), c.records);
        for (std::size_t i = 0; i < c.records; ++i)
            EXPECT_EQ(read.records[i].frequencyHz, i % 2 ? 107'900'000u : 87'500'000u);
    }
    // The flag tells a missing file from a damaged one: even the empty data above counts as
    // opened.
    EXPECT_FALSE(ReadFmChannelsFile(TempDir("none") / kFmChannelsFileName).opened);
}

// The file's bytes come back as they were: Windows-1252 names, whatever follows a name's
// terminator, indexes that are not list positions. A name that fills its 256 bytes without a
// terminator is cut at 255.
TEST(FmChannelsFile, LoadThenSaveGivesTheSameFileAndAnUnterminatedNameIsCut)
{
    FMChannelRecord odd = Station("", 95'200'000, 7);
    // Ten bytes: nine characters and the terminator. The text placed at offset 20 therefore lies
    // behind the end of the name, where a save that rebuilt names from their text would lose it.
    std::memcpy(odd.name, "Radio \xE9t\xE9", 10);
    std::memcpy(odd.name + 20, "left-over", 9);
    Bytes sound = Header(2);
    Append(sound, Station("First", 88'000'000, 0));
    Append(sound, odd);
    const auto read = ParseFmChannels(sound);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1].Name(), "Radio \u00e9t\u00e9");
    EXPECT_EQ(FmChannelsFileBytes(read.records), sound);

    FMChannelRecord full;
    std::memset(full.name, 'x', sizeof full.name);
    full.frequencyHz = 100'000'000;
    Bytes unterminated = Header(1);
    Append(unterminated, full);
    const auto cut = ParseFmChannels(unterminated);
    ASSERT_EQ(cut.records.size(), 1u);
    EXPECT_EQ(cut.records[0].Name(), std::string(255, 'x'));
    // The frequency follows the name directly in the record, so a correct value shows that the
    // missing terminator did not shift or spoil the next field.
    EXPECT_EQ(cut.records[0].frequencyHz, 100'000'000u);
}

// A disk that fills while the list is written: the old list stays as it was.
TEST(FmChannelsFile, AFailedWriteLeavesTheOldFileAndSaysWhy)
{
    const fs::path file = TempDir("full") / kFmChannelsFileName;
    const FMChannelRecord one[] = {Station("Old", 90'000'000, 0)};
    ASSERT_TRUE(WriteFmChannelsFile(file, one));
    const Bytes before = *platform::files::ReadAll(file);
    const FMChannelRecord two[] = {Station("New", 91'000'000, 0), Station("Newer", 92'000'000, 1)};
    std::string error;
    // Starts as true, so that the check below can pass only through the answer of the call.
    bool written = true;
    {
        // The limit is 48 + 264 = 312 bytes and the new list needs 576. It ends with the block,
        // before the file is read back.
        const pravix::testing::ScopedFileSizeLimit disk(kRoomForOneStationBytes);
        ASSERT_TRUE(disk.ok());
        written = WriteFmChannelsFile(file, two, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(*platform::files::ReadAll(file), before);
}

}  // namespace
