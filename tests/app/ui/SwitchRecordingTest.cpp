// Recordings across a source switch on the simulated boards: a recording whose engine a switch
// deletes is finished first and plays, one the switch keeps goes on; on a dual-DVB board the
// switch to DVB tunes the analog recording's channel again.
#include "tests/app/ui/SourceSwitchTestKit.h"

#include <gtest/gtest.h>

using namespace sourceswitchtest;

struct RecordingSwitch {
    const char* profile;
    int recorded;
    int to;
    bool endsRecording;  // the switch deletes the recording engine
};

void PrintTo(const RecordingSwitch& c, std::ostream* out)
{
    *out << c.profile << " recording " << c.recorded << " to " << c.to;
}

class RecordingAcrossSwitch : public ::testing::TestWithParam<RecordingSwitch>, protected RecordingSetUp {};

TEST_P(RecordingAcrossSwitch, TheFileIsFinishedAndPlays)
{
    const RecordingSwitch& c = GetParam();
    StartWithSavedSource(c.profile);
    UseWorkFolder();
    constexpr int kSeconds = 3;
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        if (c.recorded != SOURCE_DVB)
            SwitchTo(main, c.recorded);
        ExpectTheSourcePlays(main, c.recorded, "before the recording");
        Command(main, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording) << pravix::testing::DebugLogText();
        ASSERT_EQ(main.m_nRecordSource, c.recorded);
        ASSERT_TRUE(WaitFor([&] { return Now() - main.m_tRecordStart >= kSeconds; }, (kSeconds + 30) * 1000));

        SwitchTo(main, c.to);
        EXPECT_EQ(Mode(main), ModeOf(c.to));
        EXPECT_EQ(g_bRecording, !c.endsRecording);
        ExpectTheSourcePlays(main, c.to, "after the switch");
        if (!c.endsRecording) {
            // The recording goes on behind the new source, and comes back with its own.
            SwitchTo(main, c.recorded);
            EXPECT_TRUE(g_bRecording);
            Command(main, TVCMD_STOP);
            EXPECT_FALSE(g_bRecording);
            ExpectTheSourcePlays(main, c.recorded, "after the recording");
        }
    });
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(work_))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const nlohmann::json probe = ProbeMedia(files[0]);
    EXPECT_FALSE(CodecsOf(probe, "video").empty()) << files[0];
    EXPECT_GE(DurationOf(probe), kSeconds - 1.0) << files[0];
    // The whole file is readable to its end: decoding it reports no damage.
    const auto decode = pravix::testing::RunTool("ffmpeg", {"-v", "error", "-i", files[0].string(), "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
}

INSTANTIATE_TEST_SUITE_P(Boards, RecordingAcrossSwitch,
                         ::testing::Values(RecordingSwitch{"hybrid", SOURCE_ANALOG_TV, SOURCE_DVB, true},
                                           RecordingSwitch{"hybrid", SOURCE_DVB, SOURCE_COMPOSITE, true},
                                           RecordingSwitch{"demo", SOURCE_SVIDEO, SOURCE_FM, true},
                                           RecordingSwitch{"hybrid", SOURCE_ANALOG_TV, SOURCE_FILE, true},
                                           RecordingSwitch{"demo", SOURCE_COMPOSITE, SOURCE_FILE, false},
                                           RecordingSwitch{"demo", SOURCE_DVB, SOURCE_ANALOG_TV, false},
                                           RecordingSwitch{"demo", SOURCE_ANALOG_TV, SOURCE_DVB, false}),
                         [](const auto& info) {
                             const RecordingSwitch& c = info.param;
                             return std::string(c.profile) + "_record" + std::to_string(c.recorded) + "_to" +
                                    std::to_string(c.to);
                         });

// On a dual-DVB board the terrestrial DVB engine and the analog tuner share the antenna input: a
// switch to DVB with a terrestrial list tunes the analog channel of a running analog recording
// again. The demo board's analog tuner stands in for the dual board's, which has no analog capture
// in the simulated machine.
class DualBoardRecording : public ::testing::Test, protected RecordingSetUp {};

TEST_F(DualBoardRecording, TheSwitchToDvbTunesTheAnalogRecordingsChannelAgain)
{
    StartWithSavedSource("demo");
    UseWorkFolder();
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        SwitchTo(main, SOURCE_ANALOG_TV);
        ExpectTheSourcePlays(main, SOURCE_ANALOG_TV, "before the recording");
        Command(main, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording) << pravix::testing::DebugLogText();
        auto analog = machine::Machine::Instance().Analog();
        const std::uint32_t channelHz = analog->Reading().frequencyHz;
        ASSERT_NE(channelHz, 0u);
        const bool dual = g_bDualDvbBoard;
        const bool hybrid = g_bHybridTuner;
        g_bDualDvbBoard = true;
        // What the DVB engine's tuning does to the shared input.
        analog->SetTuning(machine::AnalogMode::Tv, channelHz + 8'000'000);

        // With the DVB engine busy elsewhere the channel change does not tune; the switch still
        // gives the recording its channel back.
        ASSERT_EQ(platform::WaitForSingleObject(*main.m_hDvbSemaphore, 0), WAIT_OBJECT_0);
        SwitchTo(main, SOURCE_DVB);
        main.m_hDvbSemaphore->Release();
        EXPECT_EQ(Mode(main), ModeOf(SOURCE_DVB));
        EXPECT_TRUE(g_bRecording);
        EXPECT_EQ(g_bHybridTuner, hybrid);
        EXPECT_TRUE(WaitFor([&] { return analog->Reading().frequencyHz == channelHz; }))
            << analog->Reading().frequencyHz;
        g_bDualDvbBoard = dual;
        Command(main, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
    });
}
