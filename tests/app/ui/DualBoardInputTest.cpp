// The input command on the simulated dual board, which has its two DVB tuners only: the input
// ring walks the terrestrial list, file playback and the satellite list, passing over the
// analog sources the board lacks, without an error box. (A program of its own: the board is
// the first the device manager of the process reads.)
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {


}  // namespace

TEST(DualBoardInput, WalksItsDvbListsAndFilesWithoutTheSourcesItLacks)
{
    ScopedBoardFlags boardFlags;
    PrepareProgram("dual");
    UseMachine("dual");
    platform::ui::testing::ClearMessageBoxLog();
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        Command(main, TVCMD_SWITCH_INPUT);
        EXPECT_EQ(g_nSource, SOURCE_FILE);
        EXPECT_TRUE(main.m_bFileMode);
        Command(main, TVCMD_SWITCH_INPUT);
        EXPECT_EQ(g_nSource, SOURCE_DVB);
        EXPECT_TRUE(main.m_bDvbSatellite);
        EXPECT_TRUE(WaitFor([&] { return main.m_bDvbOn && main.m_strCurrentName == "Sat A H 11953"; }, kStartTimeoutMs))
            << main.m_strCurrentName;
        Command(main, TVCMD_SWITCH_INPUT);
        EXPECT_FALSE(main.m_bDvbSatellite);
        EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs)) << main.m_strCurrentName;
        EXPECT_TRUE(platform::ui::testing::ShownMessageBoxes().empty())
            << platform::ui::testing::ShownMessageBoxes().front().text;
    });
}
