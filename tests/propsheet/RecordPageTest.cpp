// The record page: qualities from the ini file, the customized and user profiles, the user-
// profile file (read once, written back by replacing it, never destroyed when damaged), the
// encoder choice and the summary text.
#include "propsheet/VideoPropertySheet.h"

#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "tests/propsheet/PropsheetTestKit.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using namespace pravix::testing;
using namespace proptest;

// The tests reach the page's controls by these ids, so they have to stay equal to those of the
// dialog.
constexpr int kRadioGood = 4001;
constexpr int kRadioCustomized = 4004;
constexpr int kProfileList = 4005;
constexpr int kProfilesButton = 4006;
constexpr int kSummary = 4007;
constexpr int kPropertyButton = 4009;
constexpr int kCompressorLabel = 4082;
constexpr int kCompressorList = 4083;
constexpr int kRadioMpeg = 4084;
constexpr int kRadioSystem = 4085;

// The two customized profiles take the first places in the page's list, which is why the tests
// below look for the user's own from index 2 on. Keys left out here read as zero.
constexpr const char* kIni = R"([GOOD]
NAME=Good
MPEG_TYPE=0
WIDTH=352
HEIGHT=240
BIT_RATE=1500000
[GOOD_PAL]
NAME=Good PAL
MPEG_TYPE=0
WIDTH=352
HEIGHT=288
BIT_RATE=1500001
[BETTER]
NAME=Better
MPEG_TYPE=2
WIDTH=640
HEIGHT=480
[BETTER_PAL]
NAME=Better PAL
WIDTH=640
HEIGHT=576
[BEST]
NAME=Best
WIDTH=720
HEIGHT=480
[BEST_PAL]
NAME=Best PAL
WIDTH=720
HEIGHT=576
[CUSTOMIZED]
NumberOfProfile=2
StartSectionName=Custom
[Custom1]
NAME=First custom
WIDTH=320
[Custom2]
NAME=Second custom
WIDTH=480
HEIGHT=480
)";

// Gives an empty list when the page has no such combo box, so a missing control shows as a failed
// comparison and not as a crash.
std::vector<std::string> Entries(CWnd& page, int id)
{
    std::vector<std::string> out;
    auto* combo = Item<CComboBox>(page, id);
    for (int i = 0; combo && i < combo->GetCount(); ++i)
        out.push_back(combo->GetLBText(i));
    return out;
}

// Apart from the width these are the numbers of a new profile, so Record(name, 640) is also what a
// profile from CreateUserProfile looks like in the file once it is named.
RecordBytes Record(const std::string& name, int width, std::int32_t flag = 1)
{
    RecordBytes r{name, flag, {}};
    r.numbers = {2, width, 480, 3, 4000000, 0, 0, 1, 6, 0, 44100, 2, 224000};
    return r;
}

// Tests name only the options they change. Designated initializers must follow the order of
// declaration, so moving a member here can break the calls.
struct SheetOptions {
    // Page 1 is the record page; with 0 the sheet opens without showing it.
    UINT page = 1;
    int quality = 0;
    int encoder = 0;
    int pal = 0;
    // Counts through the ini profiles first and then the user's own: with two of each, 3 is the
    // user's second.
    int profileIndex = 0;
    int compressor = 0;
};

// Opens a sheet with the record page first, runs `action` and ends with Cancel unless the
// action ended it; the sheet (and with it the page) is destroyed before this returns.
void WithRecordPage(VVideoSet* source, const SheetOptions& o, const std::function<void(CVideoPropertySheet&)>& action)
{
    // Declared before the sheet so that it is destroyed after it, since the sheet holds a pointer
    // to it.
    ApplyRecorder owner;
    CVideoPropertySheet sheet("Setting", &owner, o.page, source);
    // The choices are set between construction and DoModal, as an owner would do, so that the page
    // finds them when it is created.
    sheet.m_RecordPage.m_nQuality = o.quality;
    sheet.m_RecordPage.m_nEncoderType = o.encoder;
    sheet.m_RecordPage.m_bPal = o.pal;
    sheet.m_RecordPage.m_nProfileIndex = o.profileIndex;
    sheet.m_RecordPage.m_nSystemCompressor = o.compressor;
    // The checks are inside the action, so a sheet that never opened would pass without one of
    // them being made; this flag turns that into a failure.
    bool ran = false;
    RunModal(sheet, [&] { return sheet.DoModal(); }, [&] {
        ran = true;
        action(sheet);
        // Cancel does not undo changes to the profile list: a profile added in the action is in
        // the file afterwards.
        CancelLater(sheet);
    });
    EXPECT_TRUE(ran);
}

class RecordPageTest : public ::testing::Test {
protected:
    // Each test starts with a known ini file and an empty message box log, so the boxes counted
    // later are its own.
    void SetUp() override
    {
        WriteRecordProfileIni(kIni);
        platform::ui::testing::ResetScripts();
        platform::ui::testing::ClearMessageBoxLog();
    }
    // The framework builds a new fixture for each test, so the calls recorded here do not carry
    // over from one test to the next.
    FakeVideoSet source;
};

// ---- Qualities ----

TEST_F(RecordPageTest, EachQualityReadsItsSectionAndPalVideoReadsThePalSections)
{
    struct Case {
        int quality, pal;
        std::string name;
        int width, height;
        bool customizedControls;
    };
    // Every case runs with profile index 1, which matters only for quality 3: there the size is
    // that of "Second custom", 480x480, while the other qualities ignore the index.
    const Case cases[] = {
        {0, 0, "Good", 352, 240, false},   {0, 1, "Good PAL", 352, 288, false}, {1, 0, "Better", 640, 480, false},
        {1, 1, "Better PAL", 640, 576, false}, {2, 0, "Best", 720, 480, false}, {2, 1, "Best PAL", 720, 576, false},
        {3, 0, "Good", 480, 480, true},  // the customized profile's numbers, the page's own name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " quality " + std::to_string(c.quality));
        WithRecordPage(&source, {.quality = c.quality, .pal = c.pal, .profileIndex = 1}, [&](CVideoPropertySheet& sheet) {
            CRecordPage& page = sheet.m_RecordPage;
            EXPECT_EQ(page.m_Profile.m_nWidth, c.width);
            EXPECT_EQ(page.m_Profile.m_nHeight, c.height);
            EXPECT_EQ(page.m_nCurrentQuality, c.quality);
            EXPECT_EQ(Enabled(page, kProfileList), c.customizedControls);
            EXPECT_EQ(Enabled(page, kProfilesButton), c.customizedControls);
            const std::string summary = page.GetDlgItemText(kSummary);
            EXPECT_NE(summary.find("Size: " + std::to_string(c.width) + "x" + std::to_string(c.height)), std::string::npos)
                << summary;
            if (c.quality < 3) {
                EXPECT_EQ(page.m_Profile.m_strName, c.name);
            }
            EXPECT_TRUE(page.m_bChanged) << "applying the owner's quality is a change";
        });
    }
}

TEST_F(RecordPageTest, TheSummaryListsNameAudioAndVideo)
{
    CQualityProfile p;
    p.m_strName = "Mine";
    p.m_nSampleRate = 48000;
    p.m_nAudioBitRate = 256000;
    p.m_nMpegType = 3;
    p.m_nWidth = 480;
    p.m_nHeight = 576;
    p.m_nBitRate = 2500000;
    // The page has no window here; the text is made from the profile passed in alone.
    CRecordPage page;
    EXPECT_EQ(page.GetFormatMessage(p),
              "Name: Mine\r\n\r\nAudio:\r\n  Format: MPEG1 Audio\r\n  Sample Rate: 48000\r\n  Bit Rate: 256000\r\n\r\n"
              "Video:\r\n  Format: SVCD\r\n  Size: 480x576\r\n  Bit Rate: 2500000\r\n");
    // The missing format takes its line end with it: the space after the colon and the two that
    // indent the size line make the three spaces looked for below.
    p.m_nMpegType = 7;
    const std::string unknown = page.GetFormatMessage(p);
    EXPECT_NE(unknown.find("Video:\r\n  Format:   Size: 480x576\r\n"), std::string::npos)
        << "an unknown type names nothing, and the size follows on the same line";
}

// ---- Customized and user profiles ----

TEST_F(RecordPageTest, TheCustomizedListHoldsTheIniProfilesThenTheUsersOwn)
{
    WriteBytes(UserProfileFile(), FileBytes(2, {Record("Mine A", 352), Record("Mine B", 704)}));
    // Index 3 is past the two ini profiles and picks the second user record, the one 704 wide.
    WithRecordPage(&source, {.quality = 3, .profileIndex = 3}, [&](CVideoPropertySheet& sheet) {
        CRecordPage& page = sheet.m_RecordPage;
        EXPECT_EQ(Entries(page, kProfileList),
                  (std::vector<std::string>{"First custom", "Second custom", "Mine A", "Mine B"}));
        EXPECT_EQ(page.m_nProfileIndex, 3);
        EXPECT_EQ(page.m_Profile.m_nWidth, 704);
        EXPECT_EQ(page.m_Profile.m_bUserProfile, 1);
        // Choosing an entry takes effect at once, without Apply: the index, the numbers and the
        // summary all follow.
        Choose(page, kProfileList, 1);
        EXPECT_EQ(page.m_nProfileIndex, 1);
        EXPECT_EQ(page.m_Profile.m_nWidth, 480);
        EXPECT_NE(page.GetDlgItemText(kSummary).find("Name: Second custom"), std::string::npos);
    });
    EXPECT_TRUE(platform::ui::testing::ShownMessageBoxes().empty());
}

TEST_F(RecordPageTest, UserProfilesAreWrittenBackWithTheirCountByReplacingTheFile)
{
    WriteBytes(UserProfileFile(), FileBytes(2, {Record("Mine A", 352), Record("Mine B", 704)}));
    const auto before = ReadBytes(UserProfileFile());
    // Even an unchanged list must leave a count of 2. Counting the two ini profiles in the same
    // list as well would store 4.
    WithRecordPage(&source, {}, [](CVideoPropertySheet&) {});
    EXPECT_EQ(ReadBytes(UserProfileFile()), before) << "the same two records, count 2";

    // A second name for the old file shows whether it was replaced or written over.
    const fs::path oldFile = UserProfileFile().parent_path() / "old-profiles.dat";
    // Both names now lead to the same data. Writing into the file would show under the old name
    // too, while putting a new file in its place leaves the old data there.
    fs::create_hard_link(UserProfileFile(), oldFile);
    WithRecordPage(&source, {}, [](CVideoPropertySheet& sheet) {
        // The new profile is added at the end of the list, so back() is the one to name.
        sheet.m_RecordPage.CreateUserProfile();
        sheet.m_RecordPage.m_ProfileList.back()->m_strName = "Third";
    });
    RecordBytes third = Record("Third", 640);
    EXPECT_EQ(ReadBytes(UserProfileFile()), FileBytes(3, {Record("Mine A", 352), Record("Mine B", 704), third}));
    EXPECT_EQ(ReadBytes(oldFile), before) << "the file was replaced, not written over";
}

TEST_F(RecordPageTest, TheListIsReadOnceHoweverOftenTheSheetIsShown)
{
    WriteBytes(UserProfileFile(), FileBytes(2, {Record("Mine A", 352), Record("Mine B", 704)}));
    const auto before = ReadBytes(UserProfileFile());
    {
        ApplyRecorder owner;
        // WithRecordPage destroys its sheet after one showing, so this test keeps its own to show
        // the same page object three times.
        CVideoPropertySheet sheet("Setting", &owner, 1, &source);
        for (int shown = 0; shown < 3; ++shown) {
            RunModal(sheet, [&] { return sheet.DoModal(); }, [&] {
                // Reading the file at each showing would add its two records again and make the
                // second count 6.
                EXPECT_EQ(Entries(sheet.m_RecordPage, kProfileList).size(), 4u) << "shown " << shown + 1 << " times";
                sheet.PressButton(PSBTN_OK);
            });
        }
        EXPECT_EQ(sheet.m_RecordPage.m_ProfileList.size(), 4u);
    }
    // Checked after the block, when the sheet is gone and anything it writes on destruction is in
    // the file.
    EXPECT_EQ(ReadBytes(UserProfileFile()), before) << "the count matches the records written";
}

TEST_F(RecordPageTest, ClosingWithoutShowingTheRecordPageLeavesTheFileAlone)
{
    // A count of 9 with three bytes behind it cannot be read as records. Reading it would bring up
    // a message and writing would change it, so either one is noticed.
    const std::vector<std::uint8_t> bytes = {9, 0, 0, 0, 1, 2, 3};
    WriteBytes(UserProfileFile(), bytes);
    // The action presses OK itself, so the file is left alone on the way that accepts the sheet,
    // not just on Cancel.
    WithRecordPage(&source, {.page = 0}, [](CVideoPropertySheet& sheet) { sheet.PressButton(PSBTN_OK); });
    EXPECT_EQ(ReadBytes(UserProfileFile()), bytes);
    EXPECT_TRUE(platform::ui::testing::ShownMessageBoxes().empty());
}

// A user-profile file that cannot be read whole: the sound records are read, the user is told,
// and the file is kept byte for byte.
TEST_F(RecordPageTest, ADamagedFileGivesItsSoundRecordsAndIsKept)
{
    // `read` holds the names expected after the two ini profiles, and `told` whether the user sees
    // a message.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> read;
        bool told;
    };
    auto cut = [](std::vector<std::uint8_t> b, std::size_t drop) {
        b.resize(b.size() - drop);
        return b;
    };
    auto append = [](std::vector<std::uint8_t> b, std::initializer_list<std::uint8_t> more) {
        b.insert(b.end(), more);
        return b;
    };
    const std::string n254(254, 'a'), n255(255, 'b'), n300(300, 'c');
    // The name lengths lie on both sides of the change from a one-byte to a three-byte length, so
    // the cases cut from this file meet both forms.
    const auto sound = FileBytes(4, {Record("", 1), Record(n254, 2), Record(n255, 3), Record(n300, 4)});
    // Reading goes on until a record fails, whatever the count says, so 4294967295 still gives the
    // one record there. Cutting 56 + 200 bytes removes the last record's flag and numbers and
    // leaves 100 of its 300 name characters. FF FF 7F announces a name of 32767 with one byte
    // behind it. A byte left after the counted records is damage too.
    const Case cases[] = {
        {"names of 0, 254, 255 and 300 characters", sound, {"", n254, n255, n300}, false},
        {"the last record cut short", cut(sound, 1), {"", n254, n255}, true},
        {"the last name cut short", cut(sound, 56 + 200), {"", n254, n255}, true},
        {"a count beyond the data", FileBytes(7, {Record("one", 1), Record("two", 2)}), {"one", "two"}, true},
        {"a count of 4294967295", FileBytes(0xFFFFFFFF, {Record("one", 1)}), {"one"}, true},
        {"a name length past the end", append(FileBytes(2, {Record("one", 1)}), {0xFF, 0xFF, 0x7F, 'x'}), {"one"}, true},
        {"bytes after the last record", append(FileBytes(1, {Record("one", 1)}), {0}), {"one"}, true},
        {"only part of the count", {1, 0}, {}, true},
        {"an empty file", {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp clears the log once for the test, and the cases share that test, so each one has
        // to start from zero again.
        platform::ui::testing::ClearMessageBoxLog();
        WriteBytes(UserProfileFile(), c.bytes);
        WithRecordPage(&source, {}, [&](CVideoPropertySheet& sheet) {
            std::vector<std::string> names;
            for (size_t i = 2; i < sheet.m_RecordPage.m_ProfileList.size(); ++i)
                names.push_back(platform::text::Utf8ToCp1252(sheet.m_RecordPage.m_ProfileList[i]->m_strName));
            EXPECT_EQ(names, c.read);
            EXPECT_EQ(Entries(sheet.m_RecordPage, kProfileList).size(), 2 + c.read.size());
        });
        const auto boxes = platform::ui::testing::ShownMessageBoxes();
        // Stops the test when the number is wrong, because boxes[0] below needs a box to exist.
        ASSERT_EQ(boxes.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_NE(boxes[0].text.find("QualityProfil.dat is damaged"), std::string::npos) << boxes[0].text;
            EXPECT_EQ(ReadBytes(UserProfileFile()), c.bytes) << "kept as it was";
        }
    }
}

TEST_F(RecordPageTest, AFileThatCannotBeReadIsKeptWithoutAMessage)
{
    // A folder with something in it stands where the file should be. It cannot be opened as a
    // file, and neither a plain delete nor a rename can put a file in its place.
    fs::create_directories(UserProfileFile() / "inside");
    WithRecordPage(&source, {}, [&](CVideoPropertySheet& sheet) { EXPECT_EQ(sheet.m_RecordPage.m_ProfileList.size(), 2u); });
    EXPECT_TRUE(platform::ui::testing::ShownMessageBoxes().empty());
    EXPECT_TRUE(fs::is_directory(UserProfileFile() / "inside"));
}

TEST_F(RecordPageTest, ChangesAfterADamagedReadAreSavedAndTheDamagedFileIsKeptAside)
{
    // The count says 3 and one record follows, so "one" is read and the file counts as damaged.
    const auto damaged = FileBytes(3, {Record("one", 1)});
    WriteBytes(UserProfileFile(), damaged);
    WithRecordPage(&source, {}, [](CVideoPropertySheet& sheet) {
        sheet.m_RecordPage.CreateUserProfile();
        sheet.m_RecordPage.m_ProfileList.back()->m_strName = "new";
    });
    fs::path aside = UserProfileFile();
    // += joins the ending to the file name itself, where / would have looked for an entry inside
    // it.
    aside += ".damaged";
    EXPECT_EQ(ReadBytes(aside), damaged);
    // The new count is that of the records saved, 2, and not the 3 the damaged file claimed.
    EXPECT_EQ(ReadBytes(UserProfileFile()), FileBytes(2, {Record("one", 1), Record("new", 640)}));
}

// Records whose user flag is not the 1 this program writes come from a damaged or foreign file:
// it is said and kept, and none of its records is dropped, whether the profiles are changed or not.
TEST_F(RecordPageTest, RecordsWithAnotherUserFlagAreADamagedFileThatLosesNothing)
{
    struct Case {
        const char* what;
        std::vector<RecordBytes> records;
    };
    const Case cases[] = {
        {"one record of flag 0 among sound ones", {Record("one", 1), Record("zero", 2, 0), Record("three", 3)}},
        {"flag 2", {Record("two", 2, 2)}},
        {"no record flagged", {Record("a", 1, 0), Record("b", 2, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = FileBytes(std::uint32_t(c.records.size()), c.records);
        // What the file must hold after a change: the same records in the same order, each with
        // flag 1 in place of the one it came with.
        std::vector<RecordBytes> asUsers = c.records;
        for (RecordBytes& r : asUsers)
            r.userFlag = 1;
        std::vector<std::string> names;
        for (const RecordBytes& r : c.records)
            names.push_back(r.name);

        // Shown and closed: the user is told, the file stays, a copy is kept.
        fs::remove(platform::files::DamagedCopyName(UserProfileFile()));
        WriteBytes(UserProfileFile(), bytes);
        platform::ui::testing::ClearMessageBoxLog();
        WithRecordPage(&source, {}, [&](CVideoPropertySheet& sheet) {
            auto& list = sheet.m_RecordPage.m_ProfileList;
            // Inside the lambda this ends only the action, so the sheet still closes and the
            // checks on the message and the file are still made.
            ASSERT_EQ(list.size(), 2 + names.size());
            for (size_t i = 0; i < names.size(); ++i) {
                EXPECT_EQ(list[2 + i]->m_strName, names[i]);
                // The flag is put right in memory at once, while the file keeps the old one until
                // there is a change to save.
                EXPECT_EQ(list[2 + i]->m_bUserProfile, 1) << "the user's own profile";
            }
        });
        const auto boxes = platform::ui::testing::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(UserProfileFile().string() + " is damaged"), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(platform::files::DamagedCopyName(UserProfileFile()).string()), std::string::npos)
            << boxes[0].text;
        EXPECT_EQ(ReadBytes(UserProfileFile()), bytes) << "nothing written over it";
        // The copy is there although nothing was changed or saved, so it does not wait for a save.
        EXPECT_EQ(ReadBytes(platform::files::DamagedCopyName(UserProfileFile())), bytes);

        // Changed: every record is written back with the new one.
        WithRecordPage(&source, {}, [](CVideoPropertySheet& sheet) {
            // The file on disk still has the wrong flags at this point, so this is a second read
            // of the damaged file, now followed by a change.
            sheet.m_RecordPage.CreateUserProfile();
            sheet.m_RecordPage.m_ProfileList.back()->m_strName = "new";
        });
        asUsers.push_back(Record("new", 640));
        EXPECT_EQ(ReadBytes(UserProfileFile()), FileBytes(std::uint32_t(asUsers.size()), asUsers));
        // The save has replaced the file, so this copy is what still holds the bytes as they were
        // found.
        EXPECT_EQ(ReadBytes(platform::files::DamagedCopyName(UserProfileFile())), bytes);
    }
}

// ---- The user-profile file and a second reader ----

std::string PythonScript()
{
    // The source folder comes from the build, so the script is found whatever folder the tests run
    // in.
    return (fs::path(PRAVIX_SOURCE_DIR) / "tests" / "propsheet" / "quality_profiles.py").string();
}

// JSON text has to be UTF-8, which single Windows-1252 bytes above 0x7F are not, so names travel
// as hex: 0xE9 becomes "e9".
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // As plain char, a byte above 0x7F could be negative, and the shift would give an index before
    // the start of the digits.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST_F(RecordPageTest, TheWrittenFileReadsTheSameWithAnIndependentReader)
{
    struct Mine {
        std::string cp1252Name;
        std::array<int, 13> numbers;
    };
    // The second name has 7 + 250 = 257 characters and so a three-byte length, and its 0x80 is the
    // euro sign, which takes three bytes in UTF-8. The last row holds the smallest and largest
    // int, to show a reader that takes the numbers as unsigned. The smallest is written as a
    // difference because 2147483648 is not an int.
    const std::vector<Mine> mine = {
        {"", {0, 320, 240, 0, 1000000, 0, 0, 0, 0, 0, 44100, 1, 64000}},
        {"Caf\xE9 \x80 " + std::string(250, 'x'), {4, 720, 576, 2, 9000000, 1, 1, 1, 9, 1, 48000, 2, 384000}},
        {std::string(255, 'y'), {1, 352, 288, 4, 1150000, 1, 0, 1, 3, 0, 44100, 2, 224000}},
        {std::string(300, 'z'), {-1, 2147483647, -2147483647 - 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    WithRecordPage(&source, {}, [&](CVideoPropertySheet& sheet) {
        for (const Mine& m : mine) {
            sheet.m_RecordPage.CreateUserProfile();
            CQualityProfile& p = *sheet.m_RecordPage.m_ProfileList.back();
            p.m_strName = platform::text::Cp1252ToUtf8(m.cp1252Name);
            // The order must be that of the numbers in the record, since the script returns them
            // by position.
            int* fields[] = {&p.m_nMpegType,   &p.m_nWidth,   &p.m_nHeight,      &p.m_nFrameRate,  &p.m_nBitRate,
                             &p.m_nVideoFormat, &p.m_nInvert, &p.m_nDeinterlace, &p.m_nEncodeLevel, &p.m_nOffLine,
                             &p.m_nSampleRate, &p.m_nChannel, &p.m_nAudioBitRate};
            for (size_t i = 0; i < 13; ++i)
                *fields[i] = m.numbers[i];
        }
    });
    // Runs after WithRecordPage has returned, when the sheet is destroyed and the file written.
    const ToolResult r = RunTool("python3", {PythonScript(), "read", UserProfileFile().string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto records = nlohmann::json::parse(r.out);
    ASSERT_EQ(records.size(), mine.size());
    for (size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(records[i]["name"], Hex(mine[i].cp1252Name)) << i;
        EXPECT_EQ(records[i]["user"], 1);
        EXPECT_EQ(records[i]["numbers"].get<std::vector<int>>(), std::vector<int>(mine[i].numbers.begin(), mine[i].numbers.end()));
    }

    // And what the second writer writes, the page reads.
    nlohmann::json theirs = nlohmann::json::array();
    theirs.push_back({{"name", Hex("Abc\xFC")}, {"user", 1}, {"numbers", {3, 480, 480, 3, 2500000, 0, 0, 1, 6, 0, 44100, 2, 224000}}});
    // Only the last number is not zero, so the 7 found below shows that the page read the record
    // to its end and at the right offset.
    theirs.push_back({{"name", Hex(std::string(255, 'q'))}, {"user", 1}, {"numbers", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}}});
    const ToolResult w = RunTool("python3", {PythonScript(), "write", UserProfileFile().string(), theirs.dump()});
    ASSERT_EQ(w.exitCode, 0) << w.err;
    WithRecordPage(&source, {}, [&](CVideoPropertySheet& sheet) {
        auto& list = sheet.m_RecordPage.m_ProfileList;
        ASSERT_EQ(list.size(), 4u);
        // The single byte FC in the file is ü, which becomes the two bytes C3 BC once the page has
        // turned the name into UTF-8.
        EXPECT_EQ(list[2]->m_strName, "Abc\xC3\xBC");
        EXPECT_EQ(list[2]->m_nMpegType, 3);
        EXPECT_EQ(list[2]->m_nWidth, 480);
        EXPECT_EQ(list[2]->m_nBitRate, 2500000);
        EXPECT_EQ(list[3]->m_strName, std::string(255, 'q'));
        EXPECT_EQ(list[3]->m_bUserProfile, 1);
        EXPECT_EQ(list[3]->m_nAudioBitRate, 7);
    });
    EXPECT_TRUE(platform::ui::testing::ShownMessageBoxes().empty());
}

// ---- Encoder and system compressors ----

TEST_F(RecordPageTest, TheEncoderChoiceEnablesItsControlsAndThePropertyButtonFollowsTheCompressor)
{
    // Encoder 1 is the system compressor and compressor 1 the second entry, Cinepak. The quality
    // is Customized from the start, so the profile list is off only because of the encoder.
    WithRecordPage(&source, {.quality = 3, .encoder = 1, .compressor = 1}, [&](CVideoPropertySheet& sheet) {
        CRecordPage& page = sheet.m_RecordPage;
        EXPECT_EQ(Entries(page, kCompressorList),
                  (std::vector<std::string>{"MJPEG Compressor", "Cinepak Codec", "DivX Codec"}));
        for (int id : {kRadioGood, kRadioCustomized, kSummary, kProfileList, kProfilesButton})
            EXPECT_FALSE(Enabled(page, id)) << id;
        EXPECT_TRUE(Enabled(page, kCompressorList));
        EXPECT_TRUE(Enabled(page, kCompressorLabel));
        EXPECT_FALSE(Enabled(page, kPropertyButton)) << "Cinepak has no configuration page";

        // Opening the page already marks it changed, so the flag is cleared to show that the
        // choice sets it again.
        page.m_bChanged = 0;
        Choose(page, kCompressorList, 2);
        EXPECT_EQ(page.m_nSystemCompressor, 2);
        EXPECT_EQ(page.m_strCompressor, "DivX Codec");
        EXPECT_TRUE(page.m_bChanged);
        // The source gets the name of the compressor chosen last, and gets it once.
        Click(page, kPropertyButton);
        EXPECT_EQ(source.CallsStartingWith("SetCompressorConfig"), (std::vector<std::string>{"SetCompressorConfig DivX Codec"}));

        // The quality is still Customized, so going back to MPEG brings the profile list and its
        // button back as well.
        Click(page, kRadioMpeg);
        for (int id : {kRadioGood, kRadioCustomized, kSummary, kProfileList, kProfilesButton})
            EXPECT_TRUE(Enabled(page, id)) << id;
        EXPECT_FALSE(Enabled(page, kCompressorList));
        EXPECT_FALSE(Enabled(page, kPropertyButton));
        Click(page, kRadioGood);
        EXPECT_FALSE(Enabled(page, kProfileList));
        // DivX is still chosen, so the property button comes back without a new choice in the
        // list.
        Click(page, kRadioSystem);
        EXPECT_TRUE(Enabled(page, kPropertyButton));
        EXPECT_FALSE(Enabled(page, kProfileList)) << "the quality is not Customized";
    });
}

TEST_F(RecordPageTest, TheHiddenPictureControlsAskTheSourceAndNeverChangeThePage)
{
    // Set before the sheet opens, because the page asks for the ranges while it is being created.
    // One range that fails must not keep the page from asking for the others.
    source.properties[kColorHue].rangeResult = E_FAIL;
    WithRecordPage(&source, {}, [&](CVideoPropertySheet& sheet) {
        CRecordPage& page = sheet.m_RecordPage;
        EXPECT_TRUE(source.Called("GetColorRange 4"));
        EXPECT_FALSE(source.Called("GetColor 2"));
        EXPECT_EQ(Entries(page, 4059), source.formats) << "no format is left out here";
        EXPECT_EQ(Entries(page, 4058).size(), 12u);
        EXPECT_FALSE(Visible(page, 4032));
        page.m_bChanged = 0;
        // These controls are hidden and cannot be clicked, so the handler is called directly.
        page.OnButtonDefault();
        // The message is built as a slider would send it to its parent while being dragged, with
        // the control's handle in the last parameter.
        page.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 0), reinterpret_cast<LPARAM>(page.GetDlgItem(4032)->m_hWnd));
        EXPECT_FALSE(page.m_bChanged);
        EXPECT_FALSE(source.Called("SetColor 2"));
    });
}

}  // namespace
