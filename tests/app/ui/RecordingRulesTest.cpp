// The rules of recording and time shift that stand on their own: the numbered and scheduled file
// names (with schedule names from outside that try to leave the working folder or replace a
// file), the size limits on NTFS and FAT, the free-space floor in 64 bits and the refusals.
#include "app/ui/RecordingFiles.h"
#include "app/ui/TVApplicationDlg.h"
#include "platform/core/Clock.h"
#include "tests/harness/Testing.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using recording::RecordingMedia;

namespace {

// A volume with the free bytes and file system a case asks for.
class FakeVolume final : public recording::VolumeFacts {
public:
    // Left empty, this plays a volume whose free space cannot be read; that is also the default
    // for a case that sets nothing.
    std::optional<std::uint64_t> freeBytes;
    std::string fileSystem = "NTFS";
    // Both queries append their path here, so a test that checks the count has to clear the list
    // before the call it measures.
    std::vector<fs::path> asked;

    std::optional<std::uint64_t> FreeBytes(const fs::path& path) override
    {
        asked.push_back(path);
        return freeBytes;
    }
    std::string FileSystemName(const fs::path& path) override
    {
        asked.push_back(path);
        return fileSystem;
    }
};

// Installs a case's volume for the length of a scope. It keeps no ownership, so the volume must be
// declared before it and thus be destroyed after it. The destructor sets null rather than the
// earlier pointer, so an inner scope would also end an outer one.
class ScopedVolume {
public:
    explicit ScopedVolume(FakeVolume& volume) { recording::SetVolumeFacts(&volume); }
    ~ScopedVolume() { recording::SetVolumeFacts(nullptr); }
};

// Writes a small file, replacing what was there. The temporary stream closes at the end of the
// statement, so the content is written out before the caller goes on to look at the folder.
void Touch(const fs::path& file, const std::string& content = "old")
{
    std::ofstream(file) << content;
}

// Builds the start times of the schedule cases. WeeklyStamp is expected to give the same digits
// back, so both conversions have to use the same time zone, whatever the machine is set to.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute)
{
    platform::SYSTEMTIME t;
    t.wYear = WORD(year);
    t.wMonth = WORD(month);
    t.wDay = WORD(day);
    t.wHour = WORD(hour);
    t.wMinute = WORD(minute);
    return platform::FromSystemTime(t, true);
}

// Lists the bare names directly inside the folder, without descending into subfolders, so that two
// listings can be compared as a whole.
std::vector<fs::path> FolderContents(const fs::path& folder)
{
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // A directory iterator promises no order; without the sort two listings of an unchanged folder
    // could differ.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// ---- Numbered recordings ------------------------------------------------------------------------

TEST(RecordingNames, NumberedRecordingsTakeTheFirstFreeNumber)
{
    struct Case {
        std::vector<std::string> present;
        RecordingMedia media;
        std::string expected;
    };
    // The lowest gap wins: with 01 and 03 present the answer is 02, and nine files in a row lead
    // to 10. For Mpeg a number counts as taken by its exact two-digit name, so "1.mpg" and
    // "01.wav" leave "01.mpg" free. For FmAudio an "01.mpg" does not count either.
    const Case cases[] = {
        {{}, RecordingMedia::Mpeg, "01.mpg"},
        {{"01.mpg", "02.mpg"}, RecordingMedia::Mpeg, "03.mpg"},
        {{"01.mpg", "03.mpg"}, RecordingMedia::Mpeg, "02.mpg"},
        {{"01.mpg", "02.mpg", "03.mpg", "04.mpg", "05.mpg", "06.mpg", "07.mpg", "08.mpg", "09.mpg"}, RecordingMedia::Mpeg,
         "10.mpg"},
        {{"1.mpg", "01.wav", "01.bmp"}, RecordingMedia::Mpeg, "01.mpg"},
        // FM: the graph adds ".wav" or ".mp3"; a number is taken by either.
        {{}, RecordingMedia::FmAudio, "01"},
        {{"01.wav"}, RecordingMedia::FmAudio, "02"},
        {{"01.mp3", "02.wav"}, RecordingMedia::FmAudio, "03"},
        {{"01.mpg"}, RecordingMedia::FmAudio, "01"},
    };
    for (const Case& c : cases) {
        // Each case needs a folder of its own, because a file left from an earlier case would
        // shift the expected number.
        const fs::path folder = pravix::testing::TempDir("work");
        for (const auto& name : c.present)
            Touch(folder / name);
        const auto file = recording::NextNumberedRecording(folder, c.media);
        // Stops here when no name comes back, since the lines below dereference the result.
        ASSERT_TRUE(file) << c.expected;
        EXPECT_EQ(file->parent_path(), folder) << c.expected;
        EXPECT_EQ(file->filename().string(), c.expected);
        EXPECT_FALSE(fs::exists(*file)) << "nothing is created or replaced: " << c.expected;
    }
}

// ---- Scheduled recordings ----------------------------------------------------------------------

TEST(RecordingNames, AWeeklyEntryAppendsItsLocalStartTime)
{
    const fs::path folder = pravix::testing::TempDir("work");
    const auto start = LocalTime(2024, 3, 7, 8, 5);
    // The stamp is year, month, day, hour and minute in twelve digits, with zeros filled in: 7
    // March 2024, 08:05 becomes 2024 03 07 0805.
    EXPECT_EQ(recording::WeeklyStamp(start), "202403070805");
    // The last minute of a year: a shift by a time zone or a rounding up would change the day, the
    // month and the year together.
    EXPECT_EQ(recording::WeeklyStamp(LocalTime(2025, 12, 31, 23, 59)), "202512312359");
    const auto weekly = recording::ScheduledRecording(folder, "News", true, start, RecordingMedia::Mpeg);
    ASSERT_TRUE(weekly);
    EXPECT_EQ(*weekly, folder / "News202403070805.mpg");
    // Same name and start time, but not weekly: the start must leave no trace in the file name.
    const auto once = recording::ScheduledRecording(folder, "News", false, start, RecordingMedia::Mpeg);
    ASSERT_TRUE(once);
    EXPECT_EQ(*once, folder / "News.mpg");
    const auto fm = recording::ScheduledRecording(folder, "Morning", true, start, RecordingMedia::FmAudio);
    ASSERT_TRUE(fm);
    EXPECT_EQ(*fm, folder / "Morning202403070805") << "the FM graph adds its own extension";
}

TEST(RecordingNames, ScheduleNamesFromOutsideStayInTheWorkingFolderAndReplaceNothing)
{
    struct Case {
        std::string scheduleName;
        std::vector<std::string> present;
        RecordingMedia media;
        std::string expected;
    };
    // Separators, reserved characters and control characters each turn into one underscore, and
    // leading dots and trailing dots or spaces are dropped. So "..\..\x" first reads ".._.._x" and
    // ends as "_.._x"; dots inside the name stay. The search for a free name works on the cleaned
    // name, which is why "../x" beside an existing "_x.mpg" gives "_x (2).mpg". For FmAudio
    // "Radio.mp3" already takes the name "Radio", though the result carries no extension.
    const Case cases[] = {
        {"../x", {}, RecordingMedia::Mpeg, "_x.mpg"},
        {"..\\..\\x", {}, RecordingMedia::Mpeg, "_.._x.mpg"},
        {"a/b", {}, RecordingMedia::Mpeg, "a_b.mpg"},
        {"/etc/passwd", {}, RecordingMedia::Mpeg, "_etc_passwd.mpg"},
        {"c:evil", {}, RecordingMedia::Mpeg, "c_evil.mpg"},
        {"C:\\Windows\\evil", {}, RecordingMedia::Mpeg, "C__Windows_evil.mpg"},
        {"a<b>c|d?e*f\"g", {}, RecordingMedia::Mpeg, "a_b_c_d_e_f_g.mpg"},
        {std::string("tab\there\x01"), {}, RecordingMedia::Mpeg, "tab_here_.mpg"},
        {"Film. ", {}, RecordingMedia::Mpeg, "Film.mpg"},
        {"Nachrichten – Abend", {}, RecordingMedia::Mpeg, "Nachrichten – Abend.mpg"},
        // Names with nothing usable fall back to the numbered recording.
        {"..", {}, RecordingMedia::Mpeg, "01.mpg"},
        {"", {"01.mpg"}, RecordingMedia::Mpeg, "02.mpg"},
        {" . ", {}, RecordingMedia::FmAudio, "01"},
        // An existing file is never replaced.
        {"News", {"News.mpg"}, RecordingMedia::Mpeg, "News (2).mpg"},
        {"News", {"News.mpg", "News (2).mpg"}, RecordingMedia::Mpeg, "News (3).mpg"},
        {"../x", {"_x.mpg"}, RecordingMedia::Mpeg, "_x (2).mpg"},
        {"Radio", {"Radio.mp3"}, RecordingMedia::FmAudio, "Radio (2)"},
    };
    for (const Case& c : cases) {
        // The working folder lies one level below a root of its own, so that a file written
        // through ".." would land in the root and show up in the last check of the loop.
        const fs::path root = pravix::testing::TempDir("root");
        const fs::path folder = root / "work";
        fs::create_directories(folder);
        for (const auto& name : c.present)
            Touch(folder / name);
        // Taken after the case's files are in place; the call may pick a name but must not create,
        // rename or remove anything.
        const auto before = FolderContents(folder);
        const auto file = recording::ScheduledRecording(folder, c.scheduleName, false, LocalTime(2024, 3, 7, 8, 5), c.media);
        ASSERT_TRUE(file) << c.scheduleName;
        EXPECT_EQ(file->parent_path(), folder) << c.scheduleName;
        EXPECT_EQ(file->filename().string(), c.expected) << c.scheduleName;
        EXPECT_FALSE(fs::exists(*file)) << c.scheduleName;
        EXPECT_EQ(FolderContents(folder), before) << c.scheduleName;
        EXPECT_EQ(FolderContents(root), std::vector<fs::path>{"work"}) << c.scheduleName;
    }
}

// ---- Size limits ---------------------------------------------------------------------------------

TEST(RecordingLimits, SplitAndFileSystemDecideTheLimit)
{
    // 0xA0000 KB is 655,360 KB, or 640 MB, well below what 32 bits of bytes can count.
    constexpr DWORD kDefaultSplitKB = 0xA0000;
    constexpr DWORD kLargeSplitKB = 5'000'000;
    // 4095 * 1024 KB. In bytes this is 4,293,918,720, the same number as the 0xFFF00000 in the
    // table, one megabyte short of 4 GB.
    constexpr DWORD kCapKB = 4'193'280;
    struct Case {
        bool split;
        bool ntfs;
        DWORD settingKB;
        std::uint64_t limitBytes;
        // What the setting must hold after the call. It differs from settingKB in one row: split
        // on, not NTFS, and a size above the cap.
        DWORD settingAfterKB;
    };
    // Without split the setting plays no part: the limit is 0 on NTFS and 0xFFF00000 elsewhere.
    // With split it is the setting times 1024, so 5,000,000 KB must give 5,120,000,000 bytes;
    // multiplied in 32 bits it would come out as 825,032,704.
    const Case cases[] = {
        {false, true, kDefaultSplitKB, 0, kDefaultSplitKB},
        {false, false, kDefaultSplitKB, 0xFFF00000, kDefaultSplitKB},
        {false, false, kLargeSplitKB, 0xFFF00000, kLargeSplitKB},
        {true, true, kDefaultSplitKB, std::uint64_t(kDefaultSplitKB) * 1024, kDefaultSplitKB},
        {true, false, kDefaultSplitKB, std::uint64_t(kDefaultSplitKB) * 1024, kDefaultSplitKB},
        // Past 4 GB: whole on NTFS (no 32-bit wrap), capped at 4095 MB on FAT.
        {true, true, kLargeSplitKB, 5'120'000'000ull, kLargeSplitKB},
        {true, false, kLargeSplitKB, std::uint64_t(kCapKB) * 1024, kCapKB},
        {true, false, kCapKB, 0xFFF00000, kCapKB},
    };
    for (const Case& c : cases) {
        // A copy, because the call can lower the setting it is given and the table is constant.
        DWORD setting = c.settingKB;
        EXPECT_EQ(recording::RecordingSizeLimit(c.split, setting, c.ntfs), c.limitBytes)
            << c.split << c.ntfs << " " << c.settingKB;
        EXPECT_EQ(setting, c.settingAfterKB) << c.split << c.ntfs << " " << c.settingKB;
        // The capped value stays: asking again gives the same.
        EXPECT_EQ(recording::RecordingSizeLimit(c.split, setting, c.ntfs), c.limitBytes);
    }
    EXPECT_EQ(recording::TimeShiftSizeLimit(true), 0u);
    EXPECT_EQ(recording::TimeShiftSizeLimit(false), 0xFFF00000u);
}

TEST(RecordingLimits, OnlyAVolumeThatTakesLargeFilesCountsAsNtfs)
{
    FakeVolume volume;
    ScopedVolume scoped(volume);
    // The name is compared without regard to case. exFAT is expected to answer false like FAT32.
    const std::pair<const char*, bool> cases[] = {
        {"NTFS", true}, {"ntfs", true}, {"FAT32", false}, {"exFAT", false}, {"", false},
    };
    for (const auto& [name, ntfs] : cases) {
        volume.fileSystem = name;
        // The path is of no importance here, as the fake volume gives the same name for any path.
        EXPECT_EQ(IsNtfsDrive("."), ntfs) << name;
    }
}

// ---- Free space ----------------------------------------------------------------------------------

TEST(RecordingLimits, FreeSpaceFloorIsCountedIn64Bits)
{
    FakeVolume volume;
    ScopedVolume scoped(volume);
    const fs::path folder = pravix::testing::TempDir("work");
    // The floor is 100 * 1024 * 1024 = 104,857,600 bytes and is itself enough; one byte less is
    // not. A count that cannot be read is treated as too little space.
    const std::pair<std::optional<std::uint64_t>, bool> cases[] = {
        {104'857'599ull, false},
        {104'857'600ull, true},
        {0ull, false},
        {std::nullopt, false},
        // Past 4 GB: a 32-bit count would see only the low word (100 bytes here).
        {0x1'0000'0064ull, true},
        {0xFFFF'FFFF'FFFF'FFFFull, true},
    };
    for (const auto& [free, enough] : cases) {
        volume.freeBytes = free;
        // Drops the paths of the earlier rounds, so that the check below sees exactly the one
        // query of this round.
        volume.asked.clear();
        EXPECT_EQ(HasFreeDiskSpace(folder.string()), enough) << (free ? std::to_string(*free) : "unreadable");
        ASSERT_EQ(volume.asked.size(), 1u);
        EXPECT_EQ(volume.asked[0], folder) << "the working folder's own volume is asked";
    }
    // Written by the first case; the logged count is the plain decimal number of bytes.
    EXPECT_TRUE(pravix::testing::DebugLogged("Total free bytes = 104857599"));
}

// ---- Refusals ------------------------------------------------------------------------------------

TEST(RecordingRefusal, RecordingIsRefusedSilentlyInTheseStates)
{
    struct Case {
        const char* what;
        recording::RecordingState state;
        bool refused;
    };
    // Starts from a state that may record (DVB source, category entry 0) and applies the case's
    // change, so a refusal can be traced to that change. The first case changes nothing and proves
    // that the starting point itself is accepted.
    auto with = [](auto change) {
        recording::RecordingState s;
        s.dvbSource = true;
        s.categoryEntry = 0;
        change(s);
        return s;
    };
    // The same entry number means different things per list system: 3 is refused on the
    // terrestrial list but accepted on cable, while on satellite 7 is refused. With dvbSource off,
    // neither the category entry nor the missing DVB service may block the recording.
    const Case cases[] = {
        {"free TV on DVB", with([](auto&) {}), false},
        {"file mode", with([](auto& s) { s.fileMode = true; }), true},
        {"PIP", with([](auto& s) { s.pipOn = true; }), true},
        {"teletext", with([](auto& s) { s.teletextOn = true; }), true},
        {"time shift", with([](auto& s) { s.timeShift = true; }), true},
        {"already recording", with([](auto& s) { s.recording = true; }), true},
        {"terrestrial radio", with([](auto& s) { s.categoryEntry = 2; }), false},
        {"terrestrial data", with([](auto& s) { s.categoryEntry = 3; }), true},
        {"terrestrial analog TV entry", with([](auto& s) { s.categoryEntry = 4; }), false},
        {"satellite B data", with([](auto& s) { s.listSystem = DVB_Satellite; s.categoryEntry = 7; }), true},
        {"satellite B radio", with([](auto& s) { s.listSystem = DVB_Satellite; s.categoryEntry = 6; }), false},
        {"satellite analog TV entry", with([](auto& s) { s.listSystem = DVB_Satellite; s.categoryEntry = 16; }), false},
        {"cable entry 3", with([](auto& s) { s.listSystem = DVB_Cable; s.categoryEntry = 3; }), false},
        {"data entry left selected on FM", with([](auto& s) { s.dvbSource = false; s.categoryEntry = 3; }), false},
        {"DVB with no service tuned", with([](auto& s) { s.dvbServiceTuned = false; }), true},
        {"FM with no DVB service tuned", with([](auto& s) { s.dvbSource = false; s.dvbServiceTuned = false; }), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recording::IsRecordingRefused(c.state), c.refused) << c.what;
}

TEST(RecordingRefusal, RadioEntriesRecordSoundOnly)
{
    // Entry 2 is radio on all three systems tried here. Satellite has a second radio entry at 14,
    // with 13 beside it as the near miss, and a negative entry must not pass as radio.
    const std::tuple<int, DVBSystemType, bool> cases[] = {
        {2, DVB_Terrestrial, true}, {2, DVB_Cable, true},      {0, DVB_Terrestrial, false}, {2, DVB_Satellite, true},
        {14, DVB_Satellite, true},  {13, DVB_Satellite, false}, {-1, DVB_Satellite, false},
    };
    for (const auto& [entry, system, radio] : cases)
        EXPECT_EQ(recording::IsRadioCategoryEntry(entry, system), radio) << entry << " " << system;
}
