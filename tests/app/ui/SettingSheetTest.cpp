// The settings sheets of the Setting command: which pages each source gets, the directory
// page's controls to the settings and back (split size, working folder, snapshot format, aspect,
// always on top, hardware decoding), the TV-audio page, the Display and Record pages applied to
// the analog capture, and Cancel writing the picture's colours back.
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/SettingPages.h"
#include "app/ui/SettingSheets.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/app/ui/SettingSheetTestKit.h"

#include <QSlider>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace {

using namespace sheettest;

// Control ids on the display page. The colour test looks the sliders up by these numbers, so they
// have to match the ids the page gives its controls.
constexpr int kBrightnessSlider = 4032;
constexpr int kHueSlider = 4038;

// Each test gets a new rig with a real main window whose start-up has been replaced by preset
// flags. A test sets the source and the globals it needs, opens the sheet through WithSheet, works
// the controls inside the body, and checks the settings once the sheet has closed.
class SettingSheet : public ::testing::Test {
protected:
    // The order matters: the machine is chosen before the rig, because the rig holds the main
    // window, and the start is marked as deferred before the window is created.
    void SetUp() override
    {
        mainwindowtest::PrepareProgram();
        // The demo board's main window without its engines or start-up sequence; the analog
        // capture is the stand-in wrapper of the rig.
        mainwindowtest::UseMachine("demo");
        rig_ = std::make_unique<CaptureRig>();
        g_bDeferredStart = 1;
        ASSERT_TRUE(main().Create(kMainDialogTemplate, nullptr));
        // Stopped before Drain pumps messages, so that the start-up timer cannot fire in the
        // middle of a test. The flags below set by hand the state a started window would be in.
        main().StopTimer(TIMER_STARTUP);
        main().m_bEnginesStarted = true;
        main().m_bUiBusy = false;
        // With the table marked as loaded, the Setting command has no analog preparation to do
        // before it shows the sheet.
        main().m_bAnalogTableLoaded = true;
        Drain();
        // A global outlives the rig, and the page-list test changes this one, so each test starts
        // by putting it back.
        g_bNoAnalogTv = 0;
        // Comes after Drain, so nothing scripted or logged while the window was being set up is
        // carried into the test.
        script::ResetScripts();
    }
    // The window goes first, while the rig that holds its object still exists. The handle is
    // tested because TearDown also runs when Create failed in SetUp.
    void TearDown() override
    {
        if (main().m_hWnd)
            main().DestroyWindow();
        rig_.reset();
    }
    // Both accessors return references into the rig, so they are valid only between its creation
    // in SetUp and the reset in TearDown.
    CTVApplicationDlg& main() { return rig_->main; }
    ColourCapture& capture() { return rig_->wrapper(); }

    // Opens the Setting command's sheet and runs `body` with it on screen; the body closes it.
    void WithSheet(const std::function<void(CPropertySheet&)>& body)
    {
        // The flag proves that the sheet really appeared. Without it, a command that opened
        // nothing would skip all expectations in the body and the test would still pass.
        bool ran = false;
        // Registered before the command is sent, since the sheet is opened and closed again within
        // OnSetting. The callback holds references to locals of this function, so it must have run
        // by the time the function returns.
        WhenSettingSheetShown(main(), [&](CPropertySheet& sheet) {
            ran = true;
            body(sheet);
            // A body that pressed OK or Cancel leaves no window handle, and nothing more is
            // pressed. Otherwise Cancel closes the sheet, also when a failed ASSERT left the body
            // early. Values a body has applied are therefore followed by a Cancel too.
            if (sheet.m_hWnd)
                sheet.PressButton(PSBTN_CANCEL);
        });
        main().OnSetting();
        EXPECT_TRUE(ran);
        // The main window must drop its pointer when the sheet closes, whichever button closed it.
        EXPECT_EQ(main().m_pSettingSheet, nullptr);
    }

    // Finds the page by type, because its position varies: it is first on the two-page sheet but
    // third after Display and Record.
    static CWorkingdir& DirectoryPage(CPropertySheet& sheet)
    {
        for (int i = 0; i < sheet.GetPageCount(); ++i)
            if (auto* page = dynamic_cast<CWorkingdir*>(sheet.GetPage(i))) {
                // Activated before it is returned, because a property page normally gets its
                // window and controls only when it is first shown, and callers go straight to
                // GetDlgItem.
                sheet.SetActivePage(page);
                return *page;
            }
        ADD_FAILURE() << "no directory page";
        // ADD_FAILURE does not leave the function, so something must still be returned. The object
        // is static to keep the reference valid after the return.
        static CWorkingdir none;
        return none;
    }

    // Clears every flag that would add video pages. The source alone is not enough: DVB with a
    // second picture gets the Display and Record pages as well.
    void UseDvbSource()
    {
        g_nSource = SOURCE_DVB;
        g_bAnalogTvOn = 0;
        main().m_bCompositeOn = main().m_bSVideoOn = false;
        g_bPipOn = 0;
    }

    // Owns the main window, the capture wrapper and the fake tuner of one test.
    std::unique_ptr<CaptureRig> rig_;
};

// ---- Which sheet and which pages ----

TEST_F(SettingSheet, EachSourceGetsItsSheetAndPages)
{
    // The first fields are the state set before the command, and pages is the exact list of titles
    // expected, in order.
    struct Case {
        const char* what;
        int source;
        bool composite, analogTv, pip, noAnalogTv;
        std::vector<std::string> pages;
    };
    const std::vector<std::string> plain = {"Directory", "Schedule Recording"};
    const std::vector<std::string> video = {"Display", "Record", "Directory", "Schedule Recording"};
    std::vector<std::string> tv = video;
    // TV Setting is added at the end, which is why the TV-audio test can take the last page of the
    // sheet.
    tv.push_back("TV Setting");
    const Case cases[] = {
        {"DVB", SOURCE_DVB, false, false, false, false, plain},
        {"FM", SOURCE_FM, false, false, false, false, plain},
        {"file", SOURCE_FILE, false, false, false, false, plain},
        {"composite", SOURCE_COMPOSITE, true, false, false, false, video},
        {"composite on a board without analog TV", SOURCE_COMPOSITE, true, false, false, true, video},
        {"analog TV", SOURCE_ANALOG_TV, false, true, false, false, tv},
        {"DVB with a second picture", SOURCE_DVB, false, false, true, false, video},
    };
    // Each pass sets all of these flags, including the false ones, so that a row does not inherit
    // state from the one before. File mode, for example, is switched off again for the composite
    // row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_nSource = c.source;
        main().m_bCompositeOn = c.composite;
        main().m_bFileMode = c.source == SOURCE_FILE;
        g_bAnalogTvOn = c.analogTv;
        g_bPipOn = c.pip;
        g_bNoAnalogTv = c.noAnalogTv;
        WithSheet([&](CPropertySheet& sheet) {
            EXPECT_EQ(sheet.GetWindowText(), "Setting");
            EXPECT_EQ(PageTitles(sheet), c.pages);
            // The two-page lists must come in another sheet class, the four- and five-page lists
            // in CSetProSheet. Other tests rely on this when they cast the sheet to reach its
            // Display and Record pages.
            EXPECT_EQ(dynamic_cast<CSetProSheet*>(&sheet) != nullptr, c.pages.size() > 2);
        });
    }
}

// ---- The directory page ----

TEST_F(SettingSheet, DirectoryPageShowsTheSettingsAndAppliesTheChangesBack)
{
    UseDvbSource();
    main().m_bOnTop = true;
    g_bHardwareDecoding = 1;
    // The setting is held in KB while the page shows MB, so 640 * 1024 has to appear as 640.
    main().m_dwFileSplitSizeKB = 640 * 1024;
    main().m_bFileSplit = true;
    main().m_nPictureFormat = kPictureFormatJpg;
    // The combo runs opposite to the flag: 0 selects entry 1, "Fit to Screen", and choosing entry
    // 0 further down makes the flag true.
    g_bARMode = 0;
    WithSheet([&](CPropertySheet& sheet) {
        CWorkingdir& page = DirectoryPage(sheet);
        EXPECT_EQ(page.GetDlgItemText(IDC_WORKING_DIRECTORY_EDIT), std::string(g_szWorkDir));
        // The folder cannot be typed; it changes only through the Browse button.
        EXPECT_FALSE(page.GetDlgItem(IDC_WORKING_DIRECTORY_EDIT)->IsWindowEnabled());
        EXPECT_TRUE(IsChecked(page, IDC_ONTOP));
        EXPECT_TRUE(IsChecked(page, IDC_USEHVA));
        EXPECT_TRUE(IsChecked(page, IDC_CHECK_CAPTURE_SIZE));
        EXPECT_EQ(page.GetDlgItemText(IDC_SPLIT_SIZE_EDIT), "640");
        EXPECT_TRUE(page.GetDlgItem(IDC_SPLIT_SIZE_EDIT)->IsWindowEnabled());
        auto* format = static_cast<CComboBox*>(page.GetDlgItem(IDC_PICTURE_FORMAT_COMBO));
        EXPECT_EQ(format->GetLBText(0), "BMP");
        EXPECT_EQ(format->GetLBText(1), "JPG");
        EXPECT_EQ(format->GetCurSel(), 1);
        auto* aspect = static_cast<CComboBox*>(page.GetDlgItem(IDC_FULL_SCREEN_COMBO));
        EXPECT_EQ(aspect->GetLBText(0), "Original Aspect Ratio");
        EXPECT_EQ(aspect->GetLBText(1), "Fit to Screen");
        EXPECT_EQ(aspect->GetCurSel(), 1);
        EXPECT_FALSE(page.IsModified()) << "filling the page is no change";

        // Every control back the other way, then Apply.
        Click(page, IDC_ONTOP);
        EXPECT_FALSE(IsChecked(page, IDC_ONTOP));
        EXPECT_TRUE(page.IsModified());
        Click(page, IDC_USEHVA);
        EXPECT_FALSE(IsChecked(page, IDC_USEHVA));
        Click(page, IDC_CHECK_CAPTURE_SIZE);
        // Unticking the box disables the edit but does not empty it, so Apply still reads 640 and
        // the stored size stays the same although splitting goes off.
        EXPECT_FALSE(page.GetDlgItem(IDC_SPLIT_SIZE_EDIT)->IsWindowEnabled());
        Choose(page, IDC_PICTURE_FORMAT_COMBO, kPictureFormatBmp);
        Choose(page, IDC_FULL_SCREEN_COMBO, 0);
        // Apply leaves the sheet open, and WithSheet then closes it with Cancel. The checks after
        // the block thus also show that a Cancel does not undo what was applied.
        sheet.PressButton(PSBTN_APPLYNOW);
        EXPECT_FALSE(page.IsModified());
    });
    EXPECT_FALSE(main().m_bOnTop);
    EXPECT_EQ(g_bHardwareDecoding, 0);
    EXPECT_FALSE(main().m_bFileSplit);
    EXPECT_EQ(main().m_dwFileSplitSizeKB, 640u * 1024);
    EXPECT_EQ(main().m_nPictureFormat, kPictureFormatBmp);
    EXPECT_TRUE(g_bARMode);
    // Hardware decoding reaches the decoder's setting at once.
    EXPECT_EQ(pravix::testing::RegDword(platform::RegRoot::CurrentUser, "Software\\Cyberlink\\Common\\CLVSD\\Pravix",
                                        "UIUseHVA"),
              std::optional<DWORD>(0));

    // A Cancel keeps everything as it was.
    WithSheet([&](CPropertySheet& sheet) {
        // The body presses no button, so the Cancel comes from WithSheet and both changes have to
        // be dropped.
        CWorkingdir& page = DirectoryPage(sheet);
        Click(page, IDC_ONTOP);
        Choose(page, IDC_PICTURE_FORMAT_COMBO, kPictureFormatJpg);
    });
    EXPECT_FALSE(main().m_bOnTop);
    EXPECT_EQ(main().m_nPictureFormat, kPictureFormatBmp);
}

// One typed text per row, followed through Apply: what is stored, what the edit shows afterwards,
// and whether a warning appeared. Small values are raised to 1, too large ones on FAT32 are
// lowered, and the rest of the bad input is refused.
TEST_F(SettingSheet, SplitSizeTypedOnTheDirectoryPage)
{
    struct Case {
        const char* what;
        const char* typed;
        bool split;
        const char* fileSystem;
        DWORD storedKB;       // what FileSpiltSize holds afterwards
        const char* shown;    // the edit's text afterwards
        bool refused;         // a warning box was shown
    };
    // The size before each row. It differs from every accepted result, so a refused row is
    // recognised by 640 coming back.
    constexpr DWORD kBeforeKB = 640 * 1024;
    // The upper limit follows from the KB value: 2097151 * 1024 is 2147482624, just below 2^31,
    // while 2097152 * 1024 is exactly 2^31 and is refused. FAT32 files must stay under 4096 MB, so
    // 4095 is the largest whole number, and the cap applies only while splitting is on.
    const Case cases[] = {
        {"a plain size", "700", true, "NTFS", 700 * 1024, "700", false},
        {"5000 MB on FAT32 becomes 4095", "5000", true, "FAT32", 4095 * 1024, "4095", false},
        {"4095 MB on FAT32 stays", "4095", true, "FAT32", 4095 * 1024, "4095", false},
        {"5000 MB on NTFS stays", "5000", true, "NTFS", 5000 * 1024, "5000", false},
        {"5000 MB on FAT32 without splitting is kept", "5000", false, "FAT32", 5000 * 1024, "5000", false},
        {"empty becomes 1", "", true, "NTFS", 1024, "1", false},
        {"0 becomes 1", "0", true, "NTFS", 1024, "1", false},
        {"the largest that fits", "2097151", true, "NTFS", 2097151u * 1024, "2097151", false},
        {"one past what fits", "2097152", true, "NTFS", kBeforeKB, "640", true},
        {"far past what fits", "99999999999999999999", true, "NTFS", kBeforeKB, "640", true},
        {"negative", "-5", true, "NTFS", kBeforeKB, "640", true},
    };
    // Supplies the file system name, so the FAT32 rows do not depend on the real disk. It is
    // declared before useVolume and therefore outlives it.
    FakeVolume volume;
    ScopedVolume useVolume(volume);
    UseDvbSource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        volume.fileSystem = c.fileSystem;
        // Restored for each row, since an accepted row has overwritten the size.
        main().m_dwFileSplitSizeKB = kBeforeKB;
        main().m_bFileSplit = true;
        script::ClearMessageBoxLog();
        WithSheet([&](CPropertySheet& sheet) {
            CWorkingdir& page = DirectoryPage(sheet);
            // Typed before the box is unticked, because unticking disables the edit.
            Type(page, IDC_SPLIT_SIZE_EDIT, c.typed);
            if (!c.split)
                Click(page, IDC_CHECK_CAPTURE_SIZE);
            EXPECT_TRUE(page.IsModified());
            sheet.PressButton(PSBTN_APPLYNOW);
            // Apply writes the outcome back into the edit: the lowered 4095, the raised 1, or the
            // old 640 after a refusal.
            EXPECT_EQ(page.GetDlgItemText(IDC_SPLIT_SIZE_EDIT), c.shown);
        });
        EXPECT_EQ(main().m_dwFileSplitSizeKB, c.storedKB);
        EXPECT_EQ(main().m_bFileSplit, c.split);
        // Read after the sheet has closed, so a box raised by the closing Cancel would be counted
        // too. In the else branch below, front() is evaluated only if the expectation fails, which
        // means there is a box to name.
        const auto boxes = BoxTexts();
        if (c.refused)
            EXPECT_EQ(boxes, std::vector<std::string>{"The file split size must be a number of MB from 1 to 2097151!"});
        else
            EXPECT_TRUE(boxes.empty()) << boxes.front();
    }
}

TEST_F(SettingSheet, WorkingFolderChosenWithBrowse)
{
    namespace fs = std::filesystem;
    const fs::path base = pravix::testing::TempDir("folders");
    const fs::path good = base / "recordings";
    const fs::path readOnly = base / "locked";
    const fs::path file = base / "a-file";
    fs::create_directories(good);
    fs::create_directories(readOnly);
    // All three write bits are removed, so the folder exists but cannot be written to. That
    // separates this row from the missing folder and from the plain file.
    fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    { std::ofstream(file) << "x"; }
    // A copy, not a pointer, because applying a folder overwrites the global buffer.
    const std::string before = g_szWorkDir;

    struct Case {
        const char* what;
        std::optional<std::string> chosen;
        bool taken;
    };
    const Case cases[] = {
        {"a writable folder", good.string(), true},
        {"a read-only folder", readOnly.string(), false},
        {"a missing folder", (base / "missing").string(), false},
        {"a file", file.string(), false},
    };
    UseDvbSource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the original folder back, as the first row has replaced it and the refused rows
        // expect to fall back to it.
        platform::text::CopyToBuffer(g_szWorkDir, sizeof g_szWorkDir, before);
        script::ClearMessageBoxLog();
        // Queued before the sheet opens, ready for the file dialog that the click on Browse brings
        // up.
        script::QueueFileDialogAnswer(c.chosen);
        WithSheet([&](CPropertySheet& sheet) {
            CWorkingdir& page = DirectoryPage(sheet);
            Click(page, IDC_BUTTON_BROWSE);
            // Browse shows any chosen path, even an unusable one. The check comes with Apply,
            // which either stores the path or puts the old one back in the edit.
            EXPECT_EQ(page.GetDlgItemText(IDC_WORKING_DIRECTORY_EDIT), *c.chosen);
            EXPECT_TRUE(page.IsModified());
            sheet.PressButton(PSBTN_APPLYNOW);
            EXPECT_EQ(page.GetDlgItemText(IDC_WORKING_DIRECTORY_EDIT), c.taken ? *c.chosen : before);
        });
        EXPECT_EQ(std::string(g_szWorkDir), c.taken ? *c.chosen : before);
        const auto boxes = script::ShownMessageBoxes();
        if (c.taken) {
            EXPECT_TRUE(boxes.empty());
        } else {
            // ASSERT, because the next lines index the first box.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Working directory is invalid or read-only!");
            EXPECT_EQ(boxes[0].caption, PanelText("IDS_WARNNING", "Warning..."));
        }
    }

    // A browse the user cancels changes nothing.
    platform::text::CopyToBuffer(g_szWorkDir, sizeof g_szWorkDir, before);
    // An empty optional stands for a dialog the user cancelled, as opposed to a chosen path.
    script::QueueFileDialogAnswer(std::nullopt);
    WithSheet([&](CPropertySheet& sheet) {
        CWorkingdir& page = DirectoryPage(sheet);
        Click(page, IDC_BUTTON_BROWSE);
        EXPECT_EQ(page.GetDlgItemText(IDC_WORKING_DIRECTORY_EDIT), before);
        EXPECT_FALSE(page.IsModified());
    });
    EXPECT_EQ(std::string(g_szWorkDir), before);
    // Gives the owner write access again, so the folder does not stay locked once the test is
    // done.
    fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
}

// ---- The TV-audio page ----

TEST_F(SettingSheet, TvAudioPageOffersWhatTheTunerPlaysAndAppliesTheChoice)
{
    g_nSource = SOURCE_ANALOG_TV;
    g_bAnalogTvOn = 1;
    // Format 2 is stereo, the radio expected to be checked. The tuner offers 1, 2 and 32, which
    // enables mono, stereo and language B and leaves A and C disabled.
    g_nTvAudioMode = 2;
    g_bTvAudioAuto = 1;
    g_nTvStandard = 16;
    rig_->tuner->supportedFormats = {1, 2, 32};
    WithSheet([&](CPropertySheet& sheet) {
        auto* page = dynamic_cast<CTVSetting*>(sheet.GetPage(sheet.GetPageCount() - 1));
        ASSERT_NE(page, nullptr);
        sheet.SetActivePage(page);
        EXPECT_EQ(page->GetDlgItemText(IDC_STANDARD_TEXT), "Standard D/K");
        const std::pair<int, bool> radios[] = {{IDC_RADIO_MONO, true},
                                               {IDC_RADIO_STEREO, true},
                                               {IDC_RADIO_LANGUAGE_A, false},
                                               {IDC_RADIO_LANGUAGE_B, true},
                                               {IDC_RADIO_LANGUAGE_C, false}};
        for (const auto& [id, enabled] : radios)
            EXPECT_EQ(bool(page->GetDlgItem(id)->IsWindowEnabled()), enabled) << id;
        EXPECT_TRUE(IsChecked(*page, IDC_RADIO_STEREO));
        EXPECT_FALSE(IsChecked(*page, IDC_RADIO_MONO));
        // Both radios stay hidden even though the automatic flag was set above.
        for (int id : {int(IDC_RADIO_AUTO), int(IDC_RADIO_MANUAL)})
            EXPECT_FALSE(page->GetDlgItem(id)->IsWindowVisible()) << id;
        EXPECT_FALSE(page->IsModified());

        Click(*page, IDC_RADIO_STEREO);
        EXPECT_FALSE(page->IsModified()) << "the format in use is no change";
        Click(*page, IDC_RADIO_LANGUAGE_B);
        EXPECT_TRUE(page->IsModified());
        // Emptied just before OK, so that any format call found later comes from applying the page
        // and not from opening it.
        rig_->tuner->log.Clear();
        sheet.PressButton(PSBTN_OK);
    });
    EXPECT_EQ(g_nTvAudioMode, 32);
    // The main window hands the format to the tuner.
    EXPECT_TRUE(mainwindowtest::WaitFor([&] { return !rig_->tuner->log.Matching("SetTVAudioFormat").empty(); }, 5000));
    // Compares the whole list, so a second call with the same format would fail as well.
    EXPECT_EQ(rig_->tuner->log.Matching("SetTVAudioFormat"), std::vector<std::string>{"SetTVAudioFormat 32"});
}

TEST(SettingPagesText, TvStandardTexts)
{
    // The named standards are single bits. A combination such as 3, which is 1 and 2 together, has
    // no text, and neither has 0 or the unlisted bit 128.
    const std::pair<int, const char*> cases[] = {{0, ""},
                                                 {1, "Standard M/N"},
                                                 {2, "Standard B"},
                                                 {4, "Standard G/H"},
                                                 {8, "Standard I"},
                                                 {16, "Standard D/K"},
                                                 {32, "Standard L"},
                                                 {64, "Standard L1"},
                                                 {3, ""},
                                                 {128, ""}};
    for (const auto& [standard, text] : cases)
        EXPECT_EQ(TvStandardText(standard), text) << standard;
}

// ---- Skovera's pages applied to the analog capture ----

TEST_F(SettingSheet, RecordPageAppliedToTheCapture)
{
    // The rows differ in whether the page was ever shown and which encoder it selects; the
    // expected fields are the two things that depend on it.
    struct Case {
        const char* what;
        int initialized, encoderType;
        const char* encoder;  // the wrapper's video encoder afterwards
        bool profileCopied;
    };
    // Type 1 takes the compressor name from the page. Type 0 sets the built-in name and copies the
    // profile. A page never shown does neither, yet its quality, indexes and encoder type are
    // still taken over, as the common checks below show for every row.
    const Case cases[] = {
        {"system encoder", 1, 1, "DivX Codec", false},
        {"built-in encoder", 1, 0, "HT MPEG Video Encoder", true},
        {"page never shown", 0, 1, "before", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAnalogCapture& wrapper = capture();
        // Known values to start from: "before" shows that the name was left alone, and the default
        // profile removes a 7 copied by an earlier row.
        wrapper.SetVideoEncoderName("before");
        wrapper.SetQualityProfile(CQualityProfile{});
        CRecordPage page;
        page.m_bInitialized = c.initialized;
        page.m_nEncoderType = c.encoderType;
        page.m_nQuality = 3;
        page.m_nProfileIndex = 2;
        page.m_nSystemCompressor = 1;
        page.m_strCompressor = "DivX Codec";
        // A marker: finding 7 in the wrapper afterwards means that the whole profile was copied.
        page.m_Profile.m_nMpegType = 7;
        // SendMessage returns only after the message is handled, so passing the address of a local
        // page is enough. The page has no window here; its members alone are read.
        EXPECT_EQ(main().SendMessage(WM_TV_APPLY_PAGE, kApplyRecordPage, reinterpret_cast<LPARAM>(&page)), 1);
        EXPECT_EQ(wrapper.m_nProfileLevel, 3);
        EXPECT_EQ(wrapper.m_nSelfDefineProfileIndex, 2);
        EXPECT_EQ(wrapper.m_nCodecType, c.encoderType);
        EXPECT_EQ(wrapper.m_nSystemCodecIndex, 1);
        EXPECT_EQ(std::string(wrapper.m_szVideoEncoder), c.encoder);
        EXPECT_EQ(wrapper.m_Profile.m_nMpegType == 7, c.profileCopied);
    }
    // Another kind, or no page, changes nothing.
    CRecordPage page;
    // A value no row uses. The wrapper still holds 3 from the loop, so a 9 would show that one of
    // the two messages had been acted on. Both still answer 1.
    page.m_nQuality = 9;
    EXPECT_EQ(main().SendMessage(WM_TV_APPLY_PAGE, 2, reinterpret_cast<LPARAM>(&page)), 1);
    EXPECT_EQ(main().SendMessage(WM_TV_APPLY_PAGE, kApplyRecordPage, 0), 1);
    EXPECT_NE(capture().m_nProfileLevel, 9);
}

// The page counts sizes from 0, the wrapper across all standards. The rows show offsets of 0 for
// 525 lines, 4 for 625 lines and 3 for a USB box with 625 lines, so page size 2 means wrapper size
// 2, 6 or 5.
TEST_F(SettingSheet, DisplayPageRebuildsThePreviewOnlyForAnotherSizeOrFormat)
{
    struct Case {
        const char* what;
        int standardCode;      // the tuner's: above 3 the 625-line standards
        bool usbBox;
        int wrapperSize;       // the wrapper's size index before
        int pageSize, pageFormat;
        bool rebuilt;
        int sizeAfter;
    };
    // The fake capture reports no media type, which is the page's entry 1; a USB box's page
    // lists its one format as entry 0.
    const Case cases[] = {
        {"625 lines, same size and format", 4, false, 6, 2, 1, false, 6},
        {"625 lines, another size", 4, false, 6, 1, 1, true, 5},
        {"625 lines, another format", 4, false, 6, 2, 0, true, 6},
        {"525 lines, same size", 1, false, 2, 2, 1, false, 2},
        {"525 lines, another size", 1, false, 2, 0, 1, true, 0},
        {"USB box, 625 lines, same size: its format entry 0 is not the capture's", 4, true, 5, 2, 0, true, 5},
        {"USB box, 625 lines, another size", 4, true, 5, 1, 0, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_bUsbTvBox = c.usbBox;
        rig_->tuner->standardCode = c.standardCode;
        CAnalogCapture& wrapper = capture();
        wrapper.m_nVideoSizeIndex = c.wrapperSize;
        // Differs from the page's "YUY2" in every row, also in those without a rebuild. The
        // decision thus rests on the format's entry number, not its name, and the name is taken
        // over only when the preview is rebuilt.
        wrapper.m_strVideoType = "UYVY";
        wrapper.m_nPreviewState = kPreviewRunning;
        // Cleared per row, so that a StopPreview from an earlier rebuild is not counted.
        rig_->capture->log.Clear();
        CDisplayPage page;
        page.m_nOutputSize = c.pageSize;
        page.m_nDataFormat = c.pageFormat;
        page.m_strDataFormat = "YUY2";
        EXPECT_EQ(main().SendMessage(WM_TV_APPLY_PAGE, kApplyDisplayPage, reinterpret_cast<LPARAM>(&page)), 1);
        // Painting must be on again whether or not the preview was rebuilt; a flag left set would
        // show here.
        EXPECT_FALSE(main().m_bPaintSuspended);
        EXPECT_EQ(wrapper.m_nVideoSizeIndex, c.sizeAfter);
        EXPECT_EQ(wrapper.m_strVideoType, c.rebuilt ? "YUY2" : "UYVY");
        // The preview is stopped exactly in the rows that rebuild it, and the next check requires
        // it to be running again afterwards.
        EXPECT_EQ(rig_->capture->log.Matching("StopPreview").empty(), !c.rebuilt);
        EXPECT_EQ(wrapper.m_nPreviewState, kPreviewRunning);
    }
    // Reset because it is a global and would otherwise still describe a USB box to later tests.
    g_bUsbTvBox = 0;
}

// The opposite direction to the apply test: the wrapper's values have to arrive in the pages'
// members when the sheet opens.
TEST_F(SettingSheet, VideoPagesStartFromTheCapture)
{
    struct Case {
        const char* what;
        int standardCode;
        bool usbBox;
        int wrapperSize;
        int pal, outputSize, dataFormat;
    };
    // The size is the wrapper's index less the offset of the standard: 6 - 4 = 2 for 625 lines, 4
    // - 3 = 1 for the USB box. In the third row the held index 2 lies below 4, and the page starts
    // at 2 instead of a negative entry.
    const Case cases[] = {
        {"525 lines", 1, false, 2, 0, 2, 1},
        {"625 lines", 4, false, 6, 1, 2, 1},
        {"625 lines, a 525-line size held", 4, false, 2, 1, 2, 1},
        {"USB box, 625 lines", 4, true, 4, 1, 1, 0},
    };
    // Composite brings up the sheet with the video pages, which the cast inside the loop needs; a
    // reference cast to the wrong class would throw.
    g_nSource = SOURCE_COMPOSITE;
    main().m_bCompositeOn = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_bUsbTvBox = c.usbBox;
        rig_->tuner->standardCode = c.standardCode;
        capture().m_nVideoSizeIndex = c.wrapperSize;
        capture().m_nCodecType = 1;
        capture().m_nProfileLevel = 3;
        capture().m_nSystemCodecIndex = 1;
        capture().m_nSelfDefineProfileIndex = 2;
        WithSheet([&](CPropertySheet& sheet) {
            auto& video = dynamic_cast<CSetProSheet&>(sheet);
            EXPECT_EQ(video.m_DisplayPage.m_bPal, c.pal);
            EXPECT_EQ(video.m_RecordPage.m_bPal, c.pal);
            EXPECT_EQ(video.m_DisplayPage.m_bUsbBox, int(c.usbBox));
            EXPECT_EQ(video.m_DisplayPage.m_nOutputSize, c.outputSize);
            EXPECT_EQ(video.m_DisplayPage.m_nDataFormat, c.dataFormat);
            EXPECT_EQ(video.m_RecordPage.m_nEncoderType, 1);
            EXPECT_EQ(video.m_RecordPage.m_nQuality, 3);
            EXPECT_EQ(video.m_RecordPage.m_nSystemCompressor, 1);
            EXPECT_EQ(video.m_RecordPage.m_nProfileIndex, 2);
        });
        // Most telling in the third row: the page shows entry 2, which for 625 lines would be
        // wrapper size 6, but the held 2 must survive the Cancel.
        EXPECT_EQ(capture().m_nVideoSizeIndex, c.wrapperSize) << "a Cancel changes nothing";
    }
    g_bUsbTvBox = 0;
}

// ---- Colours: Cancel writes them back ----

TEST_F(SettingSheet, CancelWritesThePictureColoursBack)
{
    g_nSource = SOURCE_COMPOSITE;
    main().m_bCompositeOn = true;
    // SetPos only moves the thumb, so the scroll message a real drag would cause is sent by hand,
    // with the position in the high word and the slider's handle in lParam. The ASSERT leaves only
    // this lambda, not the test.
    auto drag = [](CDisplayPage& page, int id, int position) {
        auto* slider = static_cast<CSliderCtrl*>(page.GetDlgItem(id));
        ASSERT_NE(slider, nullptr);
        slider->SetPos(position);
        page.SendMessage(WM_HSCROLL, MAKEWPARAM(WORD(SB_THUMBPOSITION), WORD(position)),
                         reinterpret_cast<LPARAM>(slider->m_hWnd));
    };
    struct Case {
        const char* what;
        int button;
        LONG brightness, hue;  // afterwards
    };
    // Both rows drag to 200 and 40. Cancel must return to the starting 128 and 0, while OK keeps
    // the dragged values.
    const Case cases[] = {
        {"Cancel", PSBTN_CANCEL, 128, 0},
        {"OK", PSBTN_OK, 200, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the sheet opens, since these are the values a Cancel has to restore.
        capture().colours[kColorBrightness].value = 128;
        capture().colours[kColorHue].value = 0;
        WithSheet([&](CPropertySheet& sheet) {
            CDisplayPage& page = dynamic_cast<CSetProSheet&>(sheet).m_DisplayPage;
            drag(page, kBrightnessSlider, 200);
            drag(page, kHueSlider, 40);
            EXPECT_EQ(capture().colours[kColorBrightness].value, 200) << "the slider acts at once";
            // Closes the sheet inside the body, so WithSheet finds no window and adds no Cancel
            // after the OK.
            sheet.PressButton(c.button);
        });
        EXPECT_EQ(capture().colours[kColorBrightness].value, c.brightness);
        EXPECT_EQ(capture().colours[kColorHue].value, c.hue);
    }

    // What Apply took stays through a later Cancel; what came after it goes back.
    capture().colours[kColorBrightness].value = 128;
    // Brightness goes from 128 to 150, is applied, then goes to 220 and is cancelled. Apply must
    // move the restore point, so the result is 150 and neither 128 nor 220.
    WithSheet([&](CPropertySheet& sheet) {
        CDisplayPage& page = dynamic_cast<CSetProSheet&>(sheet).m_DisplayPage;
        drag(page, kBrightnessSlider, 150);
        sheet.PressButton(PSBTN_APPLYNOW);
        drag(page, kBrightnessSlider, 220);
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(capture().colours[kColorBrightness].value, 150);
}

}  // namespace
