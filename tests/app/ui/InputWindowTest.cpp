// The input command and the radio toggle in the main window on the demo board: the input ring
// from analog TV through composite, S-Video and FM back to DVB with each engine's picture or
// sound, and the radio toggle between the TV and the radio services of the DVB list.
#include "app/analog/FMRadioGraph.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <gtest/gtest.h>

using namespace mainwindowtest;
using namespace analogui;

namespace {

// Collects the first column of every row from top to bottom, so two moments of the list can be
// compared as whole vectors; an empty list gives an empty vector.
std::vector<std::string> Rows(CTVApplicationDlg& main)
{
    std::vector<std::string> rows;
    for (int row = 0; row < main.m_ChannelList.GetItemCount(); ++row)
        rows.push_back(main.m_ChannelList.GetItemText(row, 0));
    return rows;
}

}  // namespace

// Each press starts from the source the previous one left, so the blocks depend on their order and
// cannot be moved or dropped singly.
TEST(InputWindow, TheInputCommandWalksAnalogTvCompositeSVideoFmAndBackToDvb)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        SwitchTo(main, SOURCE_ANALOG_TV);
        // A failed assertion returns from the lambda here, since the presses below only make sense
        // when they start from analog TV.
        ASSERT_TRUE(ShowsMovingScene(Scene::Bars));

        Command(main, TVCMD_SWITCH_INPUT);
        EXPECT_EQ(g_nSource, SOURCE_COMPOSITE);
        EXPECT_TRUE(main.m_bCompositeOn && !g_bAnalogTvOn);
        EXPECT_TRUE(ShowsMovingScene(Scene::Composite)) << SceneName(SceneShown());
        Command(main, TVCMD_SWITCH_INPUT);
        EXPECT_EQ(g_nSource, SOURCE_SVIDEO);
        EXPECT_TRUE(ShowsMovingScene(Scene::SVideo)) << SceneName(SceneShown());
        Command(main, TVCMD_SWITCH_INPUT);
        EXPECT_EQ(g_nSource, SOURCE_FM);
        EXPECT_TRUE(main.m_bFmMode);
        EXPECT_NE(main.m_pFmRadio, nullptr);
        EXPECT_EQ(main.m_pAnalogCapture, nullptr) << "FM takes the analog tuner";
        Command(main, TVCMD_SWITCH_INPUT);
        EXPECT_EQ(g_nSource, SOURCE_DVB);
        EXPECT_TRUE(main.m_bDvbOn && !main.m_bFmMode);
        // The radio object has to be gone again once DVB is back, mirroring the analog capture
        // that had to be gone under FM.
        EXPECT_EQ(main.m_pFmRadio, nullptr);
        // The source number alone is not enough: the service that played before the walk must come
        // back too.
        EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << DemoServiceShown(VideoPicture());
    });
}

TEST(InputWindow, TheRadioToggleShowsTheRadioServicesAndTwiceReturnsToTheTvChannel)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        ASSERT_EQ(main.m_CategoryCombo.GetCurSel(), 0);
        const std::vector<std::string> tv = Rows(main);

        Command(main, TVCMD_TV_RADIO);
        // In the non-satellite list entry 0 toggles to 2, and 2 leads back to 0 for an unscrambled
        // channel or to 1 for a scrambled one.
        EXPECT_EQ(main.m_CategoryCombo.GetCurSel(), 2);
        EXPECT_TRUE(main.m_bRadioToggle);
        EXPECT_EQ(main.m_nCategory, 2);
        const std::vector<std::string> radio = Rows(main);
        // The rows are indexed by the selected row below, so an empty list has to stop the test
        // here.
        ASSERT_FALSE(radio.empty());
        EXPECT_NE(radio, tv);
        // The current name is polled because it may follow the command later; the selected row is
        // read afresh on each try.
        EXPECT_TRUE(WaitFor([&] { return main.m_strCurrentName == radio[std::size_t(SelectedRow(main))]; }))
            << main.m_strCurrentName;

        Command(main, TVCMD_TV_RADIO);
        EXPECT_EQ(main.m_CategoryCombo.GetCurSel(), 0);
        EXPECT_FALSE(main.m_bRadioToggle);
        EXPECT_EQ(Rows(main), tv);
        EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));

        // Not on another source.
        SwitchTo(main, SOURCE_ANALOG_TV);
        // Read after the source switch, so that only the toggle's own effect on the combo is
        // compared.
        const int entry = main.m_CategoryCombo.GetCurSel();
        Command(main, TVCMD_TV_RADIO);
        EXPECT_EQ(main.m_CategoryCombo.GetCurSel(), entry);
        EXPECT_FALSE(main.m_bRadioToggle);
    });
}
