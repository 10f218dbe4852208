// The settings sheet on the simulated boards, opened from the menu while a picture plays: on a
// hybrid board without TV.dat the shared tuner is lent to the analog preparation and DVB plays
// again afterwards, and in FM the radio plays on its frequency again; with analog TV a new output size from the Display page rebuilds the preview,
// which goes on showing the channel.
#include "app/analog/AnalogCapture.h"
#include "app/analog/FMRadioGraph.h"
#include "app/scan/ScheduleDlg.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/SettingSheets.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/app/ui/SettingSheetTestKit.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

using namespace mainwindowtest;
using namespace analogui;

constexpr int kOutputSizeCombo = 4058;

// Opens the sheet with the menu command and runs `body` with it on screen.
void WithSheetFromMenu(CTVApplicationDlg& main, const std::function<void(CPropertySheet&)>& body)
{
    bool ran = false;
    sheettest::WhenSettingSheetShown(main, [&](CPropertySheet& sheet) {
        ran = true;
        body(sheet);
    });
    main.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(ID_SETTING), 0), 0);
    EXPECT_TRUE(ran);
}

}  // namespace

TEST(SettingSheetOnBoards, AHybridBoardLendsItsTunerForTheAnalogTableAndPlaysDvbAgain)
{
    StartOn("hybrid");
    std::filesystem::remove(pravix::testing::Home() / "TV.dat");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        ASSERT_TRUE(g_bHybridTuner);
        ASSERT_FALSE(main.m_bAnalogTableLoaded);
        const CPhilipsDVB* before = main.m_pPhilipsDVB;
        WithSheetFromMenu(main, [&](CPropertySheet& sheet) {
            EXPECT_EQ(sheettest::PageTitles(sheet), (std::vector<std::string>{"Directory", "Schedule Recording"}));
            // The schedule page offers the analog channels the preparation made.
            EXPECT_EQ(g_ScheduleChannelLists.analog.size(), 69u);
            EXPECT_EQ(main.m_pAnalogCapture, nullptr) << "the shared tuner's capture went again";
            EXPECT_NE(main.m_pPhilipsDVB, nullptr) << "a new DVB engine before the sheet shows";
            sheet.PressButton(PSBTN_CANCEL);
        });
        EXPECT_TRUE(main.m_bAnalogTableLoaded);
        ASSERT_NE(main.m_pPhilipsDVB, nullptr);
        EXPECT_NE(main.m_pPhilipsDVB, before);
        EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << DemoServiceShown(VideoPicture());

        // The table is there now: a second sheet leaves the engine alone.
        const CPhilipsDVB* engine = main.m_pPhilipsDVB;
        WithSheetFromMenu(main, [&](CPropertySheet& sheet) { sheet.PressButton(PSBTN_CANCEL); });
        EXPECT_EQ(main.m_pPhilipsDVB, engine);
    });
}

TEST(SettingSheetOnBoards, ANewOutputSizeRebuildsTheAnalogPreviewWhichGoesOnShowingTheChannel)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_NE(main.m_pAnalogCapture, nullptr);
        ASSERT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
        const int sizeBefore = main.m_pAnalogCapture->m_nVideoSizeIndex;
        int chosen = -1;
        WithSheetFromMenu(main, [&](CPropertySheet& sheet) {
            EXPECT_EQ(sheet.GetPageCount(), 5) << "Display, Record, Directory, Schedule, TV Setting";
            CDisplayPage& page = dynamic_cast<CSetProSheet&>(sheet).m_DisplayPage;
            auto* sizes = static_cast<CComboBox*>(page.GetDlgItem(kOutputSizeCombo));
            ASSERT_NE(sizes, nullptr);
            ASSERT_GT(sizes->GetCount(), 1);
            // The page shows the size the capture uses, counted within the 625-line sizes.
            EXPECT_EQ(sizes->GetCurSel(), page.m_nOutputSize);
            chosen = sizes->GetCurSel() == 0 ? 1 : 0;
            sheettest::Choose(page, kOutputSizeCombo, chosen);
            sheet.PressButton(PSBTN_OK);
        });
        ASSERT_NE(main.m_pAnalogCapture, nullptr);
        EXPECT_NE(main.m_pAnalogCapture->m_nVideoSizeIndex, sizeBefore);
        EXPECT_EQ(main.m_pAnalogCapture->m_nVideoSizeIndex, chosen + 4) << "the 625-line sizes start at 4";
        EXPECT_EQ(main.m_pAnalogCapture->m_nPreviewState, kPreviewRunning);
        EXPECT_FALSE(main.m_bPaintSuspended);
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
    });
}

TEST(SettingSheetOnBoards, TheRadioPlaysAgainAfterTheAnalogTableWasMadeForTheSheet)
{
    StartOn("demo");
    std::filesystem::remove(pravix::testing::Home() / "TV.dat");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        ASSERT_FALSE(g_bNoFm);
        SwitchTo(main, SOURCE_FM);
        ASSERT_TRUE(main.m_bFmMode);
        ASSERT_NE(main.m_pFmRadio, nullptr);
        ASSERT_FALSE(main.m_bAnalogTableLoaded);
        const unsigned frequency = main.m_pFmRadio->CurrentFrequency();
        WithSheetFromMenu(main, [&](CPropertySheet& sheet) {
            EXPECT_EQ(sheettest::PageTitles(sheet), (std::vector<std::string>{"Directory", "Schedule Recording"}));
            EXPECT_EQ(g_ScheduleChannelLists.analog.size(), 69u);
            sheet.PressButton(PSBTN_CANCEL);
        });
        EXPECT_TRUE(main.m_bAnalogTableLoaded);
        EXPECT_TRUE(main.m_bFmMode);
        ASSERT_NE(main.m_pFmRadio, nullptr);
        EXPECT_TRUE(main.m_pFmRadio->IsRunning());
        EXPECT_EQ(main.m_pFmRadio->CurrentFrequency(), frequency);
        EXPECT_EQ(main.m_nFmFrequency, int(frequency));
    });
}
