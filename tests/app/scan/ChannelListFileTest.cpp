// Channel-list files: the byte layout (read back by an independent reader), the header checks,
// records and trailing bytes, the atomic replacement, and the import merge.
#include "app/scan/ChannelListFile.h"
#include "platform/core/Files.h"
#include "tests/harness/Testing.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Builds a record with the fields these tests compare. The first audio PID is derived from the
// video PID, so 513 gives 641 and the two never hold the same number. A service without video
// still gets 0x80 there. Fields not set here keep the record's own defaults.
DVBChannelRecord Record(const std::string& name, int frequency, int tsid, int sid, int video, int data = 0)
{
    DVBChannelRecord r;
    r.SetProviderName("Pravix Demo");
    r.SetServiceName(name);
    r.frequencyKHz = frequency;
    r.transportStreamId = tsid;
    r.serviceId = sid;
    r.videoPid = video;
    r.dataPid = data;
    r.audioPids[0] = video + 0x80;
    r.checked = 1;
    return r;
}

// Puts raw bytes on disk without going through the list writer, so a test can store headers that
// the writer would not produce. Binary mode keeps the bytes untranslated, and truncation matters
// because one path is reused for images of different lengths.
void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads a list file with Python's struct module, as a second reader that shares nothing with ours.
nlohmann::json ReadWithPython(const fs::path& file)
{
    // The offsets are spelled out as numbers, little-endian and without implied padding: a 48-byte
    // header, then records of 1116 bytes. The loop's bound admits an offset only if a whole record
    // fits there, so 2280 bytes give offsets 48 and 1164. Names are cut at their first zero byte
    // and decoded as cp1252; json.dumps escapes non-ASCII letters, so they arrive intact whatever
    // encoding Python's output has.
    const std::string script = R"(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
system, version, count, size = struct.unpack_from('<4i', data, 32)
records = []
for off in range(48, len(data) - 1115, 1116):
    provider = data[off:off+50].split(b'\0')[0].decode('cp1252')
    name = data[off+50:off+100].split(b'\0')[0].decode('cp1252')
    tsid, sid = struct.unpack_from('<2i', data, off + 100)
    free_ca = data[off + 108]
    video, = struct.unpack_from('<i', data, off + 112)
    audio0, = struct.unpack_from('<i', data, off + 116)
    last_audio, audio_index, checked, ttx, ac3, dpid = struct.unpack_from('<6i', data, off + 916)
    ac3_sel, freq, mult, sr, mod, fec = struct.unpack_from('<6i', data, off + 1000)
    sat = struct.unpack_from('<6i', data, off + 1092)
    records.append(dict(provider=provider, name=name, tsid=tsid, sid=sid, freeCa=free_ca, video=video,
                        audio0=audio0, lastAudio=last_audio, audioIndex=audio_index, checked=checked, ttx=ttx,
                        ac3=ac3, data=dpid, ac3Selected=ac3_sel, freq=freq, mult=mult, sr=sr, mod=mod, fec=fec,
                        triples=list(sat)))
print(json.dumps(dict(reserved=list(data[:32]), system=system, version=version, count=count, size=size,
                      length=len(data), records=records)))
)";
    const auto run = pravix::testing::RunTool("python3", {"-c", script, file.string()});
    // An ASSERT cannot be used in a function that returns a value. The failure carries Python's
    // error text, and empty output is parsed as an empty object because parse would throw on an
    // empty string.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out.empty() ? "{}" : run.out);
}

}  // namespace

TEST(ChannelListFile, LayoutReadByAnIndependentReader)
{
    // Fields are given non-zero values so that one left out by the writer shows up as a zero in
    // the file.
    DVBChannelRecord one = Record("Télé Eins", 474000, 1, 257, 513);
    one.freeCaMode = 1;
    one.audioPids[1] = 641;
    one.lastAudioIndex = 1;
    one.audioIndex = 1;
    one.teletextPid = 0x301;
    one.ac3Pid = 0x285;
    one.ac3Selected = 1;
    one.symbolRate = 6900000;
    one.modulation = 3;
    one.fecRate = 2;
    one.satPolarisation = 2;
    one.satInversion = 4;
    one.satPosition = 8;
    one.polarisationOrMode = 2;
    one.inversionOrGuard = 4;
    one.positionOrBandwidth = 8;
    // A service with no video but a data PID. Its name is plain ASCII, so its bytes are the same
    // in UTF-8 and Windows-1252, which the byte comparison at the end relies on.
    const DVBChannelRecord radio = Record("Pravix Jazz", 618000, 3, 770, 0, 0x600);
    const fs::path file = pravix::testing::TempDir() / "default.lst";
    ASSERT_TRUE(WriteChannelListFile(file, DVB_Terrestrial, std::vector{one, radio}));

    const auto read = ReadWithPython(file);
    EXPECT_EQ(read["length"], 48 + 2 * 1116);
    EXPECT_EQ(read["reserved"], nlohmann::json(std::vector<int>(32, 0)));
    EXPECT_EQ(read["system"], 1);
    EXPECT_EQ(read["version"], 18);
    EXPECT_EQ(read["count"], 2);
    EXPECT_EQ(read["size"], 1116);
    ASSERT_EQ(read["records"].size(), 2u);
    const auto& r = read["records"][0];
    EXPECT_EQ(r["provider"], "Pravix Demo");
    EXPECT_EQ(r["name"], "Télé Eins") << "names are Windows-1252 on disk";
    EXPECT_EQ(r["tsid"], 1);
    EXPECT_EQ(r["sid"], 257);
    EXPECT_EQ(r["freeCa"], 1);
    EXPECT_EQ(r["video"], 513);
    EXPECT_EQ(r["audio0"], 513 + 0x80);
    EXPECT_EQ(r["lastAudio"], 1);
    EXPECT_EQ(r["audioIndex"], 1);
    EXPECT_EQ(r["checked"], 1);
    EXPECT_EQ(r["ttx"], 0x301);
    EXPECT_EQ(r["ac3"], 0x285);
    EXPECT_EQ(r["ac3Selected"], 1);
    EXPECT_EQ(r["freq"], 474000);
    // Neither Record nor this test sets the multiplier; 1000 has to be there without a caller's
    // help.
    EXPECT_EQ(r["mult"], 1000);
    EXPECT_EQ(r["sr"], 6900000);
    EXPECT_EQ(r["mod"], 3);
    EXPECT_EQ(r["fec"], 2);
    EXPECT_EQ(r["triples"], nlohmann::json({2, 4, 8, 2, 4, 8}));
    EXPECT_EQ(read["records"][1]["name"], "Pravix Jazz");
    EXPECT_EQ(read["records"][1]["data"], 0x600);

    // And our own reader gives back what was written, names in UTF-8.
    const auto list = ReadChannelListFile(file, DVB_Terrestrial);
    ASSERT_EQ(list.status, ChannelListStatus::Ok);
    ASSERT_EQ(list.records.size(), 2u);
    EXPECT_EQ(list.records[0].ServiceName(), "Télé Eins");
    // This compares the whole structure, including the bytes behind the end of each name and any
    // padding, so the reader has to restore more than the visible fields.
    EXPECT_EQ(std::memcmp(&list.records[1], &radio, sizeof radio), 0);
}

TEST(ChannelListFile, HeaderChecksAndShortFiles)
{
    const fs::path dir = pravix::testing::TempDir();
    const auto records = std::vector{Record("A", 474000, 1, 1, 0x200), Record("B", 522000, 2, 2, 0x201)};
    // The unedited image is 48 + 2 * 1116 = 2280 bytes, and each case changes its own copy of it.
    auto bytes = ChannelListFileBytes(DVB_Terrestrial, records);

    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> edit;
        DVBSystemType expected;
        ChannelListStatus status;
        std::size_t records;
        std::size_t droppedTail;
    };
    // Bytes 36, 40 and 44 are the low bytes of the version, count and record size. With both
    // version and system wrong, the version is reported, which fixes the order of the checks.
    // Setting byte 44 to 3 turns the size 1116 into 1027, yet two records are still read, because
    // the number comes from the file's length. The last case has 1864 bytes: header, one record
    // and 700 bytes counted as dropped.
    const Case cases[] = {
        {"as written", [](auto&) {}, DVB_Terrestrial, ChannelListStatus::Ok, 2, 0},
        {"another system", [](auto&) {}, DVB_Satellite, ChannelListStatus::WrongSystem, 0, 0},
        {"version 17", [](auto& b) { b[36] = 17; }, DVB_Terrestrial, ChannelListStatus::WrongVersion, 0, 0},
        {"version before system", [](auto& b) { b[36] = 17; }, DVB_Satellite, ChannelListStatus::WrongVersion, 0, 0},
        {"count and size are not consulted", [](auto& b) { b[40] = 9; b[44] = 3; }, DVB_Terrestrial, ChannelListStatus::Ok, 2, 0},
        {"header only", [](auto& b) { b.resize(48); }, DVB_Terrestrial, ChannelListStatus::Ok, 0, 0},
        {"shorter than a header", [](auto& b) { b.resize(47); }, DVB_Terrestrial, ChannelListStatus::NoHeader, 0, 0},
        {"a short last piece is not a record", [](auto& b) { b.resize(48 + 1116 + 700); }, DVB_Terrestrial,
         ChannelListStatus::Ok, 1, 700},
    };
    for (const Case& c : cases) {
        auto edited = bytes;
        c.edit(edited);
        const fs::path file = dir / "list.lst";
        WriteBytes(file, edited);
        const auto list = ReadChannelListFile(file, c.expected);
        EXPECT_EQ(list.status, c.status) << c.what;
        EXPECT_EQ(list.records.size(), c.records) << c.what;
        EXPECT_EQ(list.droppedTailBytes, c.droppedTail) << c.what;
    }
    // A file that cannot be opened has its own status, distinct from one that is too short for a
    // header.
    EXPECT_EQ(ReadChannelListFile(dir / "missing.lst", DVB_Terrestrial).status, ChannelListStatus::CannotOpen);
}

TEST(ChannelListFile, WritingReplacesTheFileInsteadOfTruncatingIt)
{
    const fs::path file = pravix::testing::TempDir() / "default.lst";
    ASSERT_TRUE(WriteChannelListFile(file, DVB_Terrestrial, std::vector{Record("Old", 474000, 1, 1, 0x200)}));
    // A reader that opened the old list keeps reading the whole old list.
    std::ifstream reader(file, std::ios::binary);
    // The reader has the file open but has read nothing yet, so its bytes are fetched after this
    // write. Overwriting in place would hand it the 2280 bytes of the new list instead of the old
    // 1164.
    ASSERT_TRUE(WriteChannelListFile(file, DVB_Terrestrial,
                                     std::vector{Record("New 1", 522000, 2, 2, 0x201), Record("New 2", 522000, 2, 3, 0x202)}));
    std::vector<char> old((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(old.size(), 48u + 1116u);
    // The name starts after the 48-byte header and the 50-byte provider field, and the string ends
    // at the name's zero byte.
    EXPECT_EQ(std::string(old.data() + 48 + 50), "Old");
    EXPECT_EQ(ReadChannelListFile(file, DVB_Terrestrial).records.size(), 2u);

    // A folder that does not exist: a clear failure, nothing written.
    std::string error;
    // The writer does not create missing parent folders.
    EXPECT_FALSE(WriteChannelListFile(file.parent_path() / "no" / "such" / "x.lst", DVB_Terrestrial, {}, &error));
    EXPECT_FALSE(error.empty());
}

TEST(ChannelListFile, ImportMergeReplacesTheSameServiceAndAppendsOthers)
{
    struct Case {
        const char* what;
        std::vector<DVBChannelRecord> working;
        std::vector<DVBChannelRecord> imported;
        std::vector<std::string> names;  // the working list afterwards
        // Counts only additions; a record replaced in place does not add to it.
        std::size_t appended;
    };
    // Takes the record by value, so the shared originals stay unchanged for the other cases.
    auto renamed = [](DVBChannelRecord r, const std::string& name) {
        r.SetServiceName(name);
        return r;
    };
    // The name changes along with the audio PID so that the replacement is visible in the list of
    // names.
    auto otherAudio = [](DVBChannelRecord r) {
        r.audioPids[0] = 0x999;
        r.SetServiceName("One (new audio)");
        return r;
    };
    const auto one = Record("One", 474000, 1, 257, 513);
    const auto two = Record("Two", 474000, 1, 258, 514);
    // Name and audio PIDs do not make a service a different one; frequency and data PID do. In the
    // first case the list starts empty: "One" is appended, then "One again" matches that new entry
    // and replaces it, leaving one record and a count of 1. The merge must therefore also search
    // what it has just added. The last case shows that duplicates already in the working list are
    // not removed.
    const Case cases[] = {
        {"the same service twice in the file leaves one, the later", {}, {one, renamed(one, "One again")}, {"One again"}, 1},
        {"a new name replaces in place", {one, two}, {renamed(one, "Uno")}, {"Uno", "Two"}, 0},
        {"new audio PIDs replace in place", {one, two}, {otherAudio(one)}, {"One (new audio)", "Two"}, 0},
        {"another data PID is another service", {one}, {Record("One", 474000, 1, 257, 513, 0x700)}, {"One", "One"}, 1},
        {"another frequency is another service", {one}, {Record("One", 522000, 1, 257, 513)}, {"One", "One"}, 1},
        {"the first of equal working records is replaced", {one, renamed(one, "Copy")}, {renamed(one, "X")}, {"X", "Copy"}, 0},
    };
    for (const Case& c : cases) {
        // The merge changes its first argument, and the case is const.
        auto working = c.working;
        EXPECT_EQ(MergeImportedChannels(working, c.imported), c.appended) << c.what;
        std::vector<std::string> names;
        for (const auto& r : working)
            names.push_back(r.ServiceName());
        // Names are compared in list order, so a replacement that moved the record to the end
        // would fail too.
        EXPECT_EQ(names, c.names) << c.what;
    }
}
