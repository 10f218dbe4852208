// CQualityProfile: its numbers, copies, the ini file's sections and its record in the
// user-profile file.
#include "propsheet/QualityProfile.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "tests/propsheet/PropsheetTestKit.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

using namespace pravix::testing;
using namespace proptest;

// The ini path test deletes this whole key under LocalMachine before each of its cases, so nothing
// else that test needs may be stored below it.
constexpr const char* kProgramKey = "Software\\Norvalix Pravix";

// The order is that of the numbers in a stored record, because the record tests hand these same
// arrays to FileBytes and compare the bytes. Index 0 is the MPEG type, 4 the video bit rate and 12
// the audio bit rate.
std::array<int, 13> NumbersOf(const CQualityProfile& p)
{
    return {p.m_nMpegType,    p.m_nWidth,   p.m_nHeight,   p.m_nFrameRate, p.m_nBitRate,
            p.m_nVideoFormat, p.m_nInvert,  p.m_nDeinterlace, p.m_nEncodeLevel, p.m_nOffLine,
            p.m_nSampleRate,  p.m_nChannel, p.m_nAudioBitRate};
}

// Takes the order NumbersOf returns, so both must change together: a swap in one alone makes every
// round trip through the pair fail.
void SetNumbers(CQualityProfile& p, const std::array<int, 13>& n)
{
    p.m_nMpegType = n[0], p.m_nWidth = n[1], p.m_nHeight = n[2], p.m_nFrameRate = n[3], p.m_nBitRate = n[4];
    p.m_nVideoFormat = n[5], p.m_nInvert = n[6], p.m_nDeinterlace = n[7], p.m_nEncodeLevel = n[8];
    p.m_nOffLine = n[9], p.m_nSampleRate = n[10], p.m_nChannel = n[11], p.m_nAudioBitRate = n[12];
}

// Also the mark of an untouched profile: after a failed read the numbers must still equal these.
constexpr std::array<int, 13> kDefaults = {2, 640, 480, 3, 4000000, 0, 0, 1, 6, 0, 44100, 2, 224000};
// Twelve of the thirteen numbers differ from kDefaults (index 7 is 1 in both), so a copy or read
// that leaves one of those out shows the default in its place.
constexpr std::array<int, 13> kSample = {4, 720, 576, 2, 6000000, 1, 1, 1, 9, 1, 48000, 1, 384000};

TEST(QualityProfiles, ANewProfileStartsFromTheRecordingDefaultsWhateverTheMemoryHeld)
{
    // Built over memory full of a pattern, as a profile inside a heap object would be.
    alignas(CQualityProfile) unsigned char storage[sizeof(CQualityProfile)];
    // A number the constructor forgot would read as 0xA5A5A5A5 instead of a zero that might pass
    // for a default.
    std::memset(storage, 0xA5, sizeof storage);
    // Without parentheses after the type, the language does not zero the object first, so what is
    // tested is the constructor's own work.
    auto* profile = new (storage) CQualityProfile;
    EXPECT_EQ(NumbersOf(*profile), kDefaults);
    EXPECT_EQ(profile->m_strName, "Profile");
    EXPECT_EQ(profile->m_bUserProfile, 0);
    // Placement new has no matching delete here, so the destructor is called by hand to release
    // the strings before the buffer goes.
    profile->~CQualityProfile();
}

TEST(QualityProfiles, CopiesTakeTheNumbersOnlyAndAreUserProfiles)
{
    CQualityProfile source;
    SetNumbers(source, kSample);
    source.m_strName = "Broadcast";
    // With 0 in the source, the 1 expected in the copies cannot have been copied.
    source.m_bUserProfile = 0;

    // The copy's name is empty and not "Profile", so copying does not run through the defaults a
    // new profile gets.
    const CQualityProfile copy(source);
    EXPECT_EQ(NumbersOf(copy), kSample);
    EXPECT_EQ(copy.m_bUserProfile, 1) << "a copy is a user profile whatever the source's flag";
    EXPECT_EQ(copy.m_strName, "");
    EXPECT_EQ(copy.m_strIniPath, "");

    CQualityProfile target;
    target.m_strName = "Chosen";
    // The constructor works the path out from the registry, so the test remembers it instead of
    // writing down a fixed text.
    const std::string targetPath = target.m_strIniPath;
    // The value of the assignment itself is checked too: it compares equal to 1.
    EXPECT_EQ(target = source, 1);
    EXPECT_EQ(NumbersOf(target), kSample);
    EXPECT_EQ(target.m_bUserProfile, 1);
    EXPECT_EQ(target.m_strName, "Chosen") << "assignment keeps the target's name";
    EXPECT_EQ(target.m_strIniPath, targetPath) << "and its ini path";
}

TEST(QualityProfiles, TheIniPathFollowsTheExecutableThatAppDirNames)
{
    // The folder must exist before the profiles are built, and its upper-case spelling is the one
    // the expected paths carry.
    const fs::path install = Home() / "Program Files" / "TV";
    fs::create_directories(install / "INI");
    struct Case {
        std::optional<std::string> appDir;
        std::string expected;
    };
    // Only the folder part of AppDir counts: Pravix.exe and Other.exe give the same path, while a
    // bare file name has no folder and falls back to the relative path used when there is no
    // AppDir.
    const Case cases[] = {
        {std::nullopt, "ini\\RecordProfile.ini"},
        {(install / "Pravix.exe").string(), (install / "INI" / "RecordProfile.ini").string()},
        {(install / "Other.exe").string(), (install / "INI" / "RecordProfile.ini").string()},
        {"Pravix.exe", "ini\\RecordProfile.ini"},
    };
    for (const Case& c : cases) {
        // Clears the AppDir of the preceding case, which would otherwise still answer in a case
        // that sets none.
        platform::RegDeleteTree(platform::RegRoot::LocalMachine, kProgramKey);
        if (c.appDir)
            SetRegString(platform::RegRoot::LocalMachine, kProgramKey, "AppDir", *c.appDir);
        // The path is fixed during construction, so the registry has to be ready before this line.
        const CQualityProfile profile;
        EXPECT_EQ(profile.m_strIniPath, c.expected) << c.appDir.value_or("(no AppDir)");
    }
}

// The sections leave out different keys on purpose: GOOD has no VIDEO_FORMAT, GOOD_PAL no audio
// keys, and Custom1 no number but its encode level.
constexpr const char* kFixtureIni = R"([GOOD]
NAME=Good NTSC
MPEG_TYPE=0
WIDTH=352
HEIGHT=240
FRAME_RATE=3
BIT_RATE=1500000
SAMPLE_RATE=44100
CHANNEL=2
AUDIO_BIT_RATE=192000
[GOOD_PAL]
NAME=Good PAL
MPEG_TYPE=0
WIDTH=352
HEIGHT=288
FRAME_RATE=2
BIT_RATE=1400000
VIDEO_FORMAT=1
[CUSTOMIZED]
NumberOfProfile=2
StartSectionName=Custom
[Custom1]
NAME=A name much longer than twenty-nine characters
ENCODELEVEL=9
[Custom2]
NAME=Second
OFF_LINE=1
INVERT=1
DEINTERLACE=1
)";

TEST(QualityProfiles, SectionsReadTheirOwnKeysAndMissingKeysReadAsZero)
{
    WriteRecordProfileIni(kFixtureIni);
    CQualityProfile p;
    ASSERT_EQ(p.ReadQualityProfile("GOOD"), 1);
    EXPECT_EQ(p.m_strName, "Good NTSC");
    EXPECT_EQ(NumbersOf(p), (std::array<int, 13>{0, 352, 240, 3, 1500000, 0, 0, 0, 0, 0, 44100, 2, 192000}));
    // The same object is read again, so a missing key must overwrite: SAMPLE_RATE goes from 44100
    // to 0 rather than keeping the value of GOOD.
    p.ReadQualityProfile("GOOD_PAL");
    EXPECT_EQ(p.m_strName, "Good PAL");
    EXPECT_EQ(NumbersOf(p), (std::array<int, 13>{0, 352, 288, 2, 1400000, 1, 0, 0, 0, 0, 0, 0, 0}));

    EXPECT_EQ(p.GetNumberOfCustomized(), 2);
    std::string start = "unchanged";
    // The result is the length of the name, 6 for "Custom"; a missing name gives 0 and leaves the
    // caller's string as it was.
    EXPECT_EQ(p.GetStartSectionName(start), 6);
    EXPECT_EQ(start, "Custom");
    p.ReadQualityProfile("Custom1");
    EXPECT_EQ(p.m_strName, "A name much longer than twent") << "at most 29 characters";
    EXPECT_EQ(p.m_nEncodeLevel, 9);
    p.ReadQualityProfile("Custom2");
    EXPECT_EQ(NumbersOf(p), (std::array<int, 13>{0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0}));
}

TEST(QualityProfiles, WithoutTheIniFileEveryQualityIsZeroAndNoneIsCustomized)
{
    // No ini file is written in this test. Reading still replaces the constructor's values, so the
    // name ends empty instead of "Profile" and the sample rate 0 instead of 44100.
    CQualityProfile p;
    p.ReadQualityProfile("BEST");
    EXPECT_EQ(p.m_strName, "");
    EXPECT_EQ(NumbersOf(p), (std::array<int, 13>{}));
    EXPECT_EQ(p.GetNumberOfCustomized(), 0);
    std::string start = "unchanged";
    EXPECT_EQ(p.GetStartSectionName(start), 0);
    EXPECT_EQ(start, "unchanged");
}

// The installed profiles: every quality is a usable MPEG recording of its line count.
TEST(QualityProfiles, TheInstalledProfilesAreSensibleRecordingsForTheirStandard)
{
    SeedHome();
    ASSERT_TRUE(fs::exists(Home() / "ini" / "RecordProfile.ini"));
    const std::vector<int> audioRates = {64000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 384000};
    // Uses EXPECT throughout, so one bad section reports all its wrong values at once, with the
    // trace naming the section.
    auto checkUsable = [&](const CQualityProfile& p, const std::string& section) {
        SCOPED_TRACE(section);
        EXPECT_FALSE(p.m_strName.empty());
        EXPECT_GE(p.m_nMpegType, 0);
        EXPECT_LE(p.m_nMpegType, 4);
        EXPECT_GE(p.m_nBitRate, 1000000);
        EXPECT_LE(p.m_nBitRate, 15000000);
        EXPECT_GE(p.m_nEncodeLevel, 0);
        EXPECT_LE(p.m_nEncodeLevel, 9);
        EXPECT_TRUE(p.m_nSampleRate == 44100 || p.m_nSampleRate == 48000);
        EXPECT_TRUE(p.m_nChannel == 1 || p.m_nChannel == 2);
        EXPECT_NE(std::find(audioRates.begin(), audioRates.end(), p.m_nAudioBitRate), audioRates.end());
        if (p.m_nVideoFormat == 1) {
            EXPECT_EQ(p.m_nFrameRate, 2) << "PAL is 25 frames per second";
            EXPECT_TRUE(p.m_nHeight == 288 || p.m_nHeight == 576);
        } else {
            EXPECT_EQ(p.m_nFrameRate, 3) << "NTSC is 29.97 frames per second";
            EXPECT_TRUE(p.m_nHeight == 240 || p.m_nHeight == 480);
        }
        if (p.m_nMpegType <= 1) {
            EXPECT_LE(p.m_nBitRate, 1856000) << "MPEG-1 stays within its constrained bit rate";
        }
    };
    for (const char* section : {"GOOD", "BETTER", "BEST"}) {
        CQualityProfile ntsc, pal;
        ntsc.ReadQualityProfile(section);
        pal.ReadQualityProfile((std::string(section) + "_PAL").c_str());
        checkUsable(ntsc, section);
        checkUsable(pal, std::string(section) + "_PAL");
        EXPECT_EQ(ntsc.m_nVideoFormat, 0);
        EXPECT_EQ(pal.m_nVideoFormat, 1);
        EXPECT_EQ(pal.m_nWidth, ntsc.m_nWidth);
        // The ratio is 6 to 5 in whole numbers: 288 * 5 and 240 * 6 are both 1440, 576 * 5 and 480
        // * 6 both 2880.
        EXPECT_EQ(pal.m_nHeight * 5, ntsc.m_nHeight * 6) << "the same picture with 576 lines";
    }
    CQualityProfile reader;
    const int customized = reader.GetNumberOfCustomized();
    std::string start;
    // Each customized section is named by this start and a number from 1, so without it the loop
    // below would read sections that do not exist.
    ASSERT_GT(reader.GetStartSectionName(start), 0);
    // The loop treats profiles 2 and 5 specially, and with fewer than five the second of them
    // would go unchecked.
    ASSERT_GE(customized, 5);
    for (int i = 1; i <= customized; ++i) {
        CQualityProfile p;
        p.ReadQualityProfile((start + std::to_string(i)).c_str());
        if (i == 2 || i == 5) {
            // The main program records these two at 480x480 and 480x576 whatever they say.
            EXPECT_EQ(p.m_nWidth, 480) << i;
            EXPECT_EQ(p.m_nHeight, i == 2 ? 480 : 576) << i;
            EXPECT_EQ(p.m_nMpegType, 3) << "Super Video CD";
            continue;
        }
        checkUsable(p, start + std::to_string(i));
    }
}

// ---- The record of the user-profile file ----

struct NameCase {
    // Counted in Windows-1252 characters, which are single bytes in the file.
    std::size_t length;
    std::size_t lengthBytes;  // 1, or 3 with the 0xFF mark
};

TEST(QualityProfileRecords, StoreTheArchivedNameThenTheFlagAndThirteenNumbers)
{
    // 254 is the longest name whose length fits in one byte. From 255 on, 0xFF comes first and two
    // bytes follow, so 300 is stored as FF 2C 01.
    for (const NameCase c : {NameCase{0, 1}, NameCase{1, 1}, NameCase{254, 1}, NameCase{255, 3}, NameCase{300, 3}}) {
        SCOPED_TRACE(c.length);
        std::string name(c.length, 'n');
        if (!name.empty())
            name[0] = '\xE9';  // é in Windows-1252
        CQualityProfile p;
        // In memory the first letter takes two bytes in UTF-8, in the file one, so a name stored
        // without conversion would be a byte too long.
        p.m_strName = platform::text::Cp1252ToUtf8(name);
        p.m_bUserProfile = 1;
        SetNumbers(p, kSample);
        CArchive out;
        p.Serialize(out);

        RecordBytes expected{name, 1, {}};
        std::copy(kSample.begin(), kSample.end(), expected.numbers.begin());
        auto file = FileBytes(0, {expected});
        file.erase(file.begin(), file.begin() + 4);  // the count is the page's
        EXPECT_EQ(out.StoredBytes(), file);
        // The 56 bytes are the flag and thirteen numbers of four bytes each. A name of 300 gives 3
        // + 300 + 56 = 359.
        EXPECT_EQ(out.StoredBytes().size(), c.lengthBytes + c.length + 56);

        CArchive in(out.StoredBytes());
        CQualityProfile back;
        back.Serialize(in);
        EXPECT_EQ(back.m_strName, p.m_strName);
        EXPECT_EQ(back.m_bUserProfile, 1);
        EXPECT_EQ(NumbersOf(back), kSample);
        // Nothing may be left over, because in a file the next record starts right where this one
        // ends.
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

TEST(QualityProfileRecords, ARecordCutShortAnywhereThrowsAndChangesNothing)
{
    // The long name gives a three-byte length, so the cuts also fall inside the length, as well as
    // inside the name, the flag and the numbers.
    RecordBytes r{std::string(300, 'x'), 1, {}};
    std::copy(kSample.begin(), kSample.end(), r.numbers.begin());
    auto bytes = FileBytes(0, {r});
    bytes.erase(bytes.begin(), bytes.begin() + 4);
    // Runs from no bytes up to one less than the full 359; the whole record is left out because it
    // would be read.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::vector<std::uint8_t> partial(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        CArchive in(partial);
        CQualityProfile p;
        p.m_strName = "kept";
        try {
            p.Serialize(in);
            ADD_FAILURE() << "a record of " << cut << " bytes was read";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
        // Holds even when the cut falls in the last number, so the fields may be set only after
        // the whole record has been read.
        EXPECT_EQ(p.m_strName, "kept") << cut;
        EXPECT_EQ(NumbersOf(p), kDefaults) << cut;
    }
}

TEST(QualityProfileRecords, NamesLongerThanTheFormatHoldsAreCutToFit)
{
    CQualityProfile p;
    // The letters are ASCII, so characters and bytes count the same and the size read back can be
    // compared with a limit in bytes.
    p.m_strName = std::string(70000, 'z');
    CArchive out;
    p.Serialize(out);
    CArchive in(out.StoredBytes());
    CQualityProfile back;
    back.Serialize(in);
    EXPECT_EQ(back.m_strName.size(), CArchive::kMaxStringBytes);
}

}  // namespace
