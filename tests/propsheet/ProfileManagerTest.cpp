// The profile manager and the video sheet in which a profile is edited: create, modify,
// duplicate and remove, the pages' starting values, the advanced dialog, read-only ini
// profiles, and the record page's list after the manager.
#include "propsheet/AdvVideoDialog.h"
#include "propsheet/ProfileDialog.h"
#include "propsheet/VideoPropertySheet.h"
#include "propsheet/VideoSheet.h"

#include "platform/ui/ListBox.h"
#include "platform/ui/UiTesting.h"
#include "tests/propsheet/PropsheetTestKit.h"

namespace {

using namespace pravix::testing;
using namespace proptest;

// Drives the profile dialogs through nested modal loops and checks what they leave behind.
// WithManager opens the record page's sheet and the manager on it, and WithVideoSheet opens the
// video sheet from one of the manager's buttons. Both register a callback first and then click,
// because the click returns only after the opened window has ended. The fixture starts from two
// ini profiles and two user records, so list indices 0 and 1 are read-only and 2 and 3 are the
// user's. Results are read from the page's m_ProfileList, from the controls and, once all windows
// are closed, from the user file.
constexpr int kProfileList = 4005;
constexpr int kProfilesButton = 4006;
constexpr int kManagerList = 4060;
constexpr int kManagerSummary = 4007;
constexpr int kCreate = 4030;
constexpr int kModify = 4010;
constexpr int kDuplicate = 4011;
constexpr int kRemove = 4013;
constexpr int kAdvanced = 4031;
constexpr int kFormatList = 4061;
constexpr int kSizeList = 4062;
constexpr int kBitRate = 4070;
constexpr int kNameEdit = 4066;
constexpr int kSampleRateList = 4073;

// These two profiles take list indices 0 and 1, ahead of the user's records. NumberOfProfile has
// to match the number of sections given here. Profile1 has no DEINTERLACE key, and neither section
// has every number of a profile, so the tests compare ini profiles with values read at run time
// and not with literals.
constexpr const char* kIni = R"([CUSTOMIZED]
NumberOfProfile=2
StartSectionName=Profile
[Profile1]
NAME=Video CD (PAL)
MPEG_TYPE=1
WIDTH=352
HEIGHT=288
FRAME_RATE=2
BIT_RATE=1150000
VIDEO_FORMAT=1
ENCODELEVEL=5
SAMPLE_RATE=44100
CHANNEL=2
AUDIO_BIT_RATE=224000
[Profile2]
NAME=DVD (PAL)
MPEG_TYPE=4
WIDTH=720
HEIGHT=576
FRAME_RATE=2
BIT_RATE=6000000
VIDEO_FORMAT=1
DEINTERLACE=1
ENCODELEVEL=7
SAMPLE_RATE=48000
CHANNEL=2
AUDIO_BIT_RATE=256000
)";

// The order is the one of RecordBytes::numbers, so a profile in memory and a record in the file
// can be checked against the same 13 literals. Index 1 is the width, 4 the video bit rate and 10
// the sample rate.
std::array<int, 13> NumbersOf(const CQualityProfile& p)
{
    return {p.m_nMpegType,    p.m_nWidth,   p.m_nHeight,   p.m_nFrameRate, p.m_nBitRate,
            p.m_nVideoFormat, p.m_nInvert,  p.m_nDeinterlace, p.m_nEncodeLevel, p.m_nOffLine,
            p.m_nSampleRate,  p.m_nChannel, p.m_nAudioBitRate};
}

// The flag 1 is the value that created and duplicated profiles are expected to carry in
// m_bUserProfile.
RecordBytes UserRecord(const std::string& name, std::array<std::int32_t, 13> numbers)
{
    return RecordBytes{name, 1, numbers};
}

// In the order of NumbersOf this is MPEG type 2, 720x576, frame rate 2, 5000000 bits, format 1
// (PAL), encode level 8 and 48000 Hz with 2 channels. kNtscUser differs from it in each of the 13
// numbers, so a mixed-up record or field shows in a comparison.
constexpr std::array<std::int32_t, 13> kPalUser = {2, 720, 576, 2, 5000000, 1, 0, 1, 8, 0, 48000, 2, 192000};
constexpr std::array<std::int32_t, 13> kNtscUser = {0, 352, 240, 3, 1500000, 0, 1, 0, 3, 1, 44100, 1, 128000};

// Reads the text from the list box itself and not from m_ProfileList, so a manager that changes
// the data but forgets to refresh its list fails the test.
std::vector<std::string> ListLines(CWnd& dialog)
{
    std::vector<std::string> out;
    auto* list = Item<CListBox>(dialog, kManagerList);
    for (int i = 0; i < list->GetCount(); ++i)
        out.push_back(list->GetText(i));
    return out;
}

// Gives null when the handle has no permanent object or the object is of another class. The
// callers assert on that before they use the pointer.
template <class T>
T* ObjectOf(HWND hwnd)
{
    return dynamic_cast<T*>(CWnd::FromHandlePermanent(hwnd));
}

// Opens the record page with Customized chosen and the manager on it; `inManager` runs with the
// manager on screen and may leave it open (it is then closed with Close). `afterManager` runs
// on the record page once the manager has ended.
void WithManager(int profileIndex, const std::function<void(CProfileDialog&, CRecordPage&)>& inManager,
                 const std::function<void(CRecordPage&)>& afterManager = {})
{
    // The source and the owner are declared before the sheet, which is given their addresses, so
    // they are destroyed after it.
    FakeVideoSet source;
    ApplyRecorder owner;
    CVideoPropertySheet sheet("Setting", &owner, 1, &source);
    // Quality 3 is the Customized choice. It and the profile index are set before DoModal, so the
    // page already has them when its window is created, and the manager opens with that index
    // selected.
    sheet.m_RecordPage.m_nQuality = 3;
    sheet.m_RecordPage.m_nProfileIndex = profileIndex;
    bool ran = false;
    RunModal(sheet, [&] { return sheet.DoModal(); }, [&] {
        CRecordPage& page = sheet.m_RecordPage;
        // Has to be registered before the click below. That click runs the manager's modal loop,
        // and only the polling timer inside that loop can reach the manager.
        WhenWindowShown("Profile", [&](HWND hwnd) {
            ran = true;
            CProfileDialog* manager = ObjectOf<CProfileDialog>(hwnd);
            ASSERT_NE(manager, nullptr);
            inManager(*manager, page);
            // The press is posted, so it is handled after inManager has returned. If inManager has
            // already ended the manager, the message is dropped and that earlier result stands.
            PressLater(*manager, IDOK);
        });
        Click(page, kProfilesButton);
        // The click has returned, so the manager is gone, but the sheet is still open and the
        // page's controls can be read.
        if (afterManager)
            afterManager(page);
        sheet.PressButton(PSBTN_OK);
    });
    // Without this check a manager that never appeared would let a test pass with none of its
    // expectations run.
    EXPECT_TRUE(ran);
}

// Presses `button` of the manager and runs `inSheet` with the video sheet it opens; the sheet
// is cancelled unless `inSheet` ended it.
void WithVideoSheet(CProfileDialog& manager, int button, const std::function<void(CVideoSheet&)>& inSheet)
{
    // Used from inside a manager callback, so the video sheet runs in a third modal loop, within
    // those of the record sheet and the manager.
    bool ran = false;
    WhenWindowShown("Video Setting", [&](HWND hwnd) {
        ran = true;
        CVideoSheet* sheet = ObjectOf<CVideoSheet>(hwnd);
        ASSERT_NE(sheet, nullptr);
        inSheet(*sheet);
        // Keeps the modal loop from running on when inSheet only looks at the sheet. After
        // PressButton(PSBTN_OK) this late Cancel has no effect.
        CancelLater(*sheet);
    });
    Click(manager, button);
    EXPECT_TRUE(ran) << "no video sheet for button " << button;
}

class ProfileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both files are written again for each test, since the tests change or delete the user
        // file and one replaces the ini.
        WriteRecordProfileIni(kIni);
        WriteBytes(UserProfileFile(), FileBytes(2, {UserRecord("Mine PAL", kPalUser), UserRecord("Mine NTSC", kNtscUser)}));
        // Clears scripts and logged message boxes left by an earlier test, so a count of shown
        // boxes covers the current test alone.
        platform::ui::testing::ResetScripts();
        platform::ui::testing::ClearMessageBoxLog();
    }
};

TEST_F(ProfileManagerTest, ItListsEveryProfileAndSummarisesTheSelectedOne)
{
    WithManager(1, [](CProfileDialog& manager, CRecordPage&) {
        EXPECT_EQ(ListLines(manager), (std::vector<std::string>{"Video CD (PAL)", "DVD (PAL)", "Mine PAL", "Mine NTSC"}));
        EXPECT_EQ(Item<CListBox>(manager, kManagerList)->GetCurSel(), 1);
        EXPECT_NE(manager.GetDlgItemText(kManagerSummary).find("Name: DVD (PAL)"), std::string::npos);
        // Index 3 is "Mine NTSC", whose numbers give the 352x240 expected in the summary. Choose
        // also sends the selection message, without which the manager would not learn of the
        // change.
        Choose(manager, kManagerList, 3);
        EXPECT_EQ(manager.m_nCurrentIndex, 3);
        EXPECT_NE(manager.GetDlgItemText(kManagerSummary).find("Size: 352x240"), std::string::npos);
        EXPECT_FALSE(Visible(manager, 4014)) << "Remove All is hidden";
    }, [](CRecordPage& page) {
        EXPECT_EQ(page.m_nProfileIndex, 3) << "Close hands the selection to the page";
        EXPECT_EQ(page.m_Profile.m_nWidth, 352);
    });
}

TEST_F(ProfileManagerTest, CreateWithoutVisitingAPageTakesThePagesStartingValues)
{
    WithManager(0, [](CProfileDialog& manager, CRecordPage& page) {
        WithVideoSheet(manager, kCreate, [](CVideoSheet& sheet) {
            EXPECT_EQ(sheet.m_GeneralPage.GetDlgItemText(kNameEdit), "Profile4");
            sheet.PressButton(PSBTN_OK);
        });
        ASSERT_EQ(page.m_ProfileList.size(), 5u);
        const CQualityProfile& made = *page.m_ProfileList.back();
        EXPECT_EQ(made.m_strName, "Profile4");
        EXPECT_EQ(made.m_bUserProfile, 1);
        // The sheet is accepted with no other page activated, so these numbers come from the
        // pages' initial members: 320x240, frame rate 4, 4000000 bits, encode level 6, 44100 Hz, 1
        // channel.
        EXPECT_EQ(NumbersOf(made), (std::array<int, 13>{0, 320, 240, 4, 4000000, 0, 0, 0, 6, 0, 44100, 1, 224000}));
        EXPECT_EQ(ListLines(manager).back(), "Profile4");
    });
}

TEST_F(ProfileManagerTest, TheAdvancedDialogStartsFromItsOwnValuesForANewProfile)
{
    WithManager(0, [](CProfileDialog& manager, CRecordPage& page) {
        WithVideoSheet(manager, kCreate, [](CVideoSheet& sheet) {
            ASSERT_TRUE(sheet.SetActivePage(&sheet.m_VideoPage));
            // A fourth modal level, registered before the Advanced button is clicked for the same
            // reason as the outer ones.
            WhenWindowShown("VIDEO", [](HWND hwnd) {
                CAdvVideoDialog* advanced = ObjectOf<CAdvVideoDialog>(hwnd);
                ASSERT_NE(advanced, nullptr);
                EXPECT_EQ(Item<CComboBox>(*advanced, 4078)->GetCurSel(), 5);
                EXPECT_EQ(Item<CComboBox>(*advanced, 4078)->GetLBText(0), "0---Fast,Low Quality");
                EXPECT_EQ(Item<CComboBox>(*advanced, 4077)->GetCurSel(), 3);
                Click(*advanced, IDOK);
            });
            Click(sheet.m_VideoPage, kAdvanced);
            sheet.PressButton(PSBTN_OK);
        });
        const CQualityProfile& made = *page.m_ProfileList.back();
        // Accepting the dialog untouched is enough to change the result: encode level 5 and frame
        // rate 3, where a profile created without opening it gets 6 and 4.
        EXPECT_EQ(made.m_nEncodeLevel, 5);
        EXPECT_EQ(made.m_nFrameRate, 3);
    });
}

TEST_F(ProfileManagerTest, AProfileOfTheIniFileCanBeViewedButNotChangedOrRemoved)
{
    WithManager(1, [](CProfileDialog& manager, CRecordPage& page) {
        // NumbersOf returns a copy, so later changes to the profile cannot alter what it is
        // compared with.
        const auto before = NumbersOf(*page.m_ProfileList[1]);
        WithVideoSheet(manager, kModify, [](CVideoSheet& sheet) {
            struct Editing {
                CPropertyPage* page;
                std::vector<int> ids;
            };
            const Editing pages[] = {{&sheet.m_GeneralPage, {4064, 4065, kNameEdit, 4016}},
                                     {&sheet.m_SystemPage, {4064, 4067, 4065, 4069, 4068}},
                                     {&sheet.m_VideoPage, {kFormatList, kSizeList, kBitRate}},
                                     {&sheet.m_AudioPage, {kSampleRateList, 4074, 4075}}};
            for (const Editing& e : pages) {
                // The page is activated before its controls are looked up, because Enabled also
                // returns false for an id that has no control yet.
                ASSERT_TRUE(sheet.SetActivePage(e.page));
                for (int id : e.ids)
                    EXPECT_FALSE(Enabled(*e.page, id)) << e.page->Title() << " " << id;
            }
            // OK and not Cancel, so the sheet goes through its accepting path and the comparison
            // below shows that nothing was written back.
            sheet.PressButton(PSBTN_OK);
        });
        EXPECT_EQ(NumbersOf(*page.m_ProfileList[1]), before);
        EXPECT_EQ(page.m_ProfileList[1]->m_strName, "DVD (PAL)");

        Click(manager, kRemove);
        const auto boxes = platform::ui::testing::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "This Profile Cannot be Remove");
        EXPECT_EQ(page.m_ProfileList.size(), 4u);
    });
}

TEST_F(ProfileManagerTest, ModifyingAUserProfileTakesWhatThePagesHold)
{
    WithManager(2, [](CProfileDialog& manager, CRecordPage& page) {
        WithVideoSheet(manager, kModify, [](CVideoSheet& sheet) {
            CVideoPage& video = sheet.m_VideoPage;
            ASSERT_TRUE(sheet.SetActivePage(&video));
            EXPECT_EQ(Item<CComboBox>(video, kFormatList)->GetCurSel(), 1) << "PAL";
            EXPECT_EQ(Item<CComboBox>(video, kSizeList)->GetLBText(4), "720x576");
            EXPECT_EQ(Item<CComboBox>(video, kSizeList)->GetCurSel(), 4);
            // The size list is refilled but its index is kept, so entry 4 turns from 720x576 into
            // 720x480.
            Choose(video, kFormatList, 0);
            EXPECT_EQ(Item<CComboBox>(video, kSizeList)->GetLBText(4), "720x480") << "the NTSC sizes now";
            EXPECT_EQ(Item<CComboBox>(video, kSizeList)->GetCurSel(), 4) << "the index stays";
            // Leaving the video page moves the selected size into its members, which is why width
            // and height are checked only after this switch.
            ASSERT_TRUE(sheet.SetActivePage(&sheet.m_AudioPage));
            EXPECT_EQ(video.m_nWidth, 720);
            EXPECT_EQ(video.m_nHeight, 480);
            Choose(sheet.m_AudioPage, kSampleRateList, 0);
            ASSERT_TRUE(sheet.SetActivePage(&sheet.m_GeneralPage));
            sheet.m_GeneralPage.SetDlgItemText(kNameEdit, "Mine now NTSC");
            Click(sheet.m_GeneralPage, 4065);  // MPEG-2
            ASSERT_TRUE(sheet.SetActivePage(&sheet.m_SystemPage));
            EXPECT_TRUE(Enabled(sheet.m_SystemPage, 4069)) << "SVCD is an MPEG-2 mode";
            EXPECT_FALSE(Enabled(sheet.m_SystemPage, 4067)) << "VCD is an MPEG-1 mode";
            sheet.PressButton(PSBTN_OK);
        });
        const CQualityProfile& changed = *page.m_ProfileList[2];
        EXPECT_EQ(changed.m_strName, "Mine now NTSC");
        // Against kPalUser three numbers differ: height 576 to 480, format 1 to 0 and sample rate
        // 48000 to 44100. The MPEG type was already 2, so the click on MPEG-2 leaves it as it was.
        EXPECT_EQ(NumbersOf(changed), (std::array<int, 13>{2, 720, 480, 2, 5000000, 0, 0, 1, 8, 0, 44100, 2, 192000}));
        EXPECT_EQ(ListLines(manager)[2], "Mine now NTSC");
        EXPECT_EQ(Item<CListBox>(manager, kManagerList)->GetCurSel(), 2);
    });
    // Read after the windows have closed. The second record must come through byte for byte.
    EXPECT_EQ(ReadBytes(UserProfileFile()),
              FileBytes(2, {UserRecord("Mine now NTSC", {2, 720, 480, 2, 5000000, 0, 0, 1, 8, 0, 44100, 2, 192000}),
                            UserRecord("Mine NTSC", kNtscUser)}));
}

TEST_F(ProfileManagerTest, DuplicateMakesAUserProfileFromAnyProfile)
{
    WithManager(0, [](CProfileDialog& manager, CRecordPage& page) {
        WithVideoSheet(manager, kDuplicate, [](CVideoSheet& sheet) {
            EXPECT_EQ(sheet.m_GeneralPage.GetDlgItemText(kNameEdit), "Video CD (PAL)");
            EXPECT_TRUE(Enabled(sheet.m_GeneralPage, kNameEdit)) << "the copy is the user's";
            sheet.PressButton(PSBTN_OK);
        });
        ASSERT_EQ(page.m_ProfileList.size(), 5u);
        // The copy is appended at index 4 and keeps the name of index 0, so names in the list need
        // not be unique.
        EXPECT_EQ(page.m_ProfileList.back()->m_strName, "Video CD (PAL)");
        EXPECT_EQ(page.m_ProfileList.back()->m_bUserProfile, 1);
        EXPECT_EQ(NumbersOf(*page.m_ProfileList.back()), NumbersOf(*page.m_ProfileList[0]));
    });
}

TEST_F(ProfileManagerTest, RemovingTheFirstProfileLeavesNoSelectionAndNothingToActOn)
{
    // Replaces the fixture's ini with an empty one, so the user's profiles move up to indices 0
    // and 1 and the first line is removable.
    WriteRecordProfileIni("[CUSTOMIZED]\nNumberOfProfile=0\n");
    WithManager(0, [](CProfileDialog& manager, CRecordPage& page) {
        Click(manager, kRemove);
        EXPECT_EQ(ListLines(manager), (std::vector<std::string>{"Mine NTSC"}));
        EXPECT_EQ(Item<CListBox>(manager, kManagerList)->GetCurSel(), LB_ERR);
        // After a removal the line before is selected. For index 0 that is -1, which means no
        // selection.
        EXPECT_EQ(manager.m_nCurrentIndex, -1);
        // Nothing is selected: these open no sheet and change nothing.
        for (int button : {kModify, kDuplicate, kRemove})
            Click(manager, button);
        EXPECT_EQ(page.m_ProfileList.size(), 1u);
    });
}

TEST_F(ProfileManagerTest, RemovingEveryUserProfileDeletesTheFile)
{
    // Starts on the last line: the first removal takes index 3 and selects 2, the second takes
    // index 2, and only the ini profiles are left.
    WithManager(3, [](CProfileDialog& manager, CRecordPage&) {
        Click(manager, kRemove);
        EXPECT_EQ(manager.m_nCurrentIndex, 2) << "the line before is selected";
        Click(manager, kRemove);
        EXPECT_EQ(ListLines(manager), (std::vector<std::string>{"Video CD (PAL)", "DVD (PAL)"}));
    });
    EXPECT_FALSE(fs::exists(UserProfileFile()));
}

TEST_F(ProfileManagerTest, AfterTheManagerIsCancelledTheCustomizedListShowsWhatIsLeft)
{
    WithManager(3, [](CProfileDialog& manager, CRecordPage&) {
        Click(manager, kRemove);
        // Ends the manager at once, so the OK that WithManager posts afterwards finds no window.
        manager.EndDialog(IDCANCEL);
    }, [](CRecordPage& page) {
        auto* list = Item<CComboBox>(page, kProfileList);
        ASSERT_EQ(list->GetCount(), 3);
        EXPECT_EQ(list->GetLBText(2), "Mine PAL");
        EXPECT_EQ(page.m_nProfileIndex, 3) << "a cancelled manager does not choose";
        EXPECT_EQ(list->GetCurSel(), LB_ERR);
    });
    // Cancel does not undo the removal: the file holds a count of 1 and the remaining record.
    EXPECT_EQ(ReadBytes(UserProfileFile()), FileBytes(1, {UserRecord("Mine PAL", kPalUser)}));
}

}  // namespace
