// Device changes and the DVB reset sent to the running main window on the demo board: a change
// of the device tree restarts the signal monitor; the reset re-applies the running DVB graph
// with the service's PIDs and, on a dual-DVB board with analog TV beside it, tunes the analog
// channel again. Judged by what the window and the simulated board then do.
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/machine/Machine.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace mainwindowtest;

namespace {

constexpr WPARAM kDeviceArrival = 0x8000;  // DBT_DEVICEARRIVAL: not a change of the device tree
constexpr int kNoReading = -1;

// The list's record of `service`.
DVBChannelRecord RecordOf(const std::string& service)
{
    const auto records = DemoChannels();
    const auto found = std::find_if(records.begin(), records.end(), [&](const DVBChannelRecord& r) { return r.ServiceName() == service; });
    return found != records.end() ? *found : DVBChannelRecord{};
}

class DeviceMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
        analogui::UseGermanAntennaChannels();
    }
};

}  // namespace

TEST_F(DeviceMessages, AChangeOfTheDeviceTreeRestartsTheSignalMonitor)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One", kStartTimeoutMs)) << pravix::testing::DebugLogText();

        // Another device event leaves a stopped monitor stopped.
        dialog.StopTimer(TIMER_SIGNAL_MONITOR);
        EXPECT_EQ(dialog.SendMessage(WM_DEVICECHANGE, kDeviceArrival, 0), TRUE);
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_SIGNAL_MONITOR));

        // A change of the device tree arms it again, and it reads the signal when it ticks.
        dialog.m_nSignalLevel = kNoReading;
        EXPECT_EQ(dialog.SendMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_SIGNAL_MONITOR));
        EXPECT_TRUE(WaitFor([&] { return dialog.m_nSignalLevel != kNoReading; }))
            << "the monitor ticked and read the signal";
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_SIGNAL_MONITOR)) << "and goes on";
    });
}

TEST_F(DeviceMessages, TheDvbResetPlaysTheServicesPidsAgain)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One", kStartTimeoutMs)) << pravix::testing::DebugLogText();
        // Two services of one transponder: the graph shows the other one's PIDs.
        ClickRow(dialog, 2);
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix Sport", 20000));
        ASSERT_TRUE(ShowsMovingPicture("Pravix Sport"));
        const DVBChannelRecord news = RecordOf("Pravix News");
        ASSERT_NE(news.videoPid, dialog.m_nVideoPid);
        DvbSetPids(news.videoPid, news.audioPids[0]);
        ASSERT_TRUE(ShowsMovingPicture("Pravix News")) << DemoServiceShown(VideoPicture());

        dialog.SendMessage(WM_TV_DVB_RESET, 0, 0);
        EXPECT_TRUE(ShowsMovingPicture("Pravix Sport")) << DemoServiceShown(VideoPicture());
        EXPECT_EQ(dialog.m_strCurrentName, "Pravix Sport");
    });
}

// The demo board's analog tuner stands in for a dual-DVB board's (the simulated dual board has
// no analog capture): the board flag is set for the reset only.
TEST_F(DeviceMessages, OnADualDvbBoardTheResetTunesTheAnalogChannelBesideDvbAgain)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One", kStartTimeoutMs)) << pravix::testing::DebugLogText();
        Command(dialog, TVCMD_PIP_POP);
        ASSERT_TRUE(dialog.m_bDvbOn && g_bAnalogTvOn) << "analog TV in the PIP beside DVB";
        auto analog = machine::Machine::Instance().Analog();
        ASSERT_TRUE(WaitFor([&] { return analog->Reading().frequencyHz != 0; }));
        const std::uint32_t channelHz = analog->Reading().frequencyHz;
        // What the DVB engine's tuning does to the input the two share.
        analog->SetTuning(machine::AnalogMode::Tv, channelHz + 8'000'000);

        const bool dual = g_bDualDvbBoard;
        g_bDualDvbBoard = true;
        dialog.SendMessage(WM_TV_DVB_RESET, 0, 0);
        g_bDualDvbBoard = dual;
        EXPECT_TRUE(WaitFor([&] { return analog->Reading().frequencyHz == channelHz; })) << analog->Reading().frequencyHz;
        EXPECT_TRUE(ShowsMovingPicture("Pravix One")) << "the DVB picture plays on";

        // Without the flag the analog tuner is left alone.
        analog->SetTuning(machine::AnalogMode::Tv, channelHz + 8'000'000);
        dialog.SendMessage(WM_TV_DVB_RESET, 0, 0);
        EXPECT_TRUE(ShowsMovingPicture("Pravix One"));
        EXPECT_EQ(analog->Reading().frequencyHz, channelHz + 8'000'000);
        Command(dialog, TVCMD_PIP_POP);  // POP
        Command(dialog, TVCMD_PIP_POP);  // off
    });
}
