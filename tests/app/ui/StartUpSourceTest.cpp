// The start-up with a saved source on the simulated boards: a saved source of every kind is
// what the window starts in, and one the capture cannot show starts in DVB with its picture.
#include "tests/app/ui/SourceSwitchTestKit.h"

#include <gtest/gtest.h>

using namespace sourceswitchtest;
namespace script = platform::ui::testing;


// One row of the table: the simulated board's profile and the source id that is in the settings
// before the window exists.
struct SavedSource {
    const char* profile;
    int source;
};

void PrintTo(const SavedSource& c, std::ostream* out)
{
    *out << c.profile << " source " << c.source;
}

class StartUpSource : public ::testing::TestWithParam<SavedSource> {};

// The source is saved first and the dialog constructed after it, so the window meets the saved
// value at its start. No switch is made until the checks of the start are done.
TEST_P(StartUpSource, TheSavedSourcesEngineIsWhatTheWindowStartsIn)
{
    const SavedSource& c = GetParam();
    StartWithSavedSource(c.profile, c.source);
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        // Both must hold at once: the flags and g_nSource agree with the row, as in "TV source 4"
        // for analog TV, and the window is no longer busy.
        ASSERT_TRUE(WaitFor([&] { return Mode(main) == ModeOf(c.source) && !main.m_bUiBusy; }, kStartTimeoutMs))
            << Mode(main) << "\n"
            << pravix::testing::DebugLogText();
        ExpectTheSourcePlays(main, c.source, "at the start");
        // No hybrid row saves DVB, so the engine must be absent in each of them; the switch below
        // then has to bring it up.
        if (g_bHybridTuner) {
            EXPECT_EQ(main.m_pPhilipsDVB, nullptr) << "the shared tuner is the saved source's";
        }
        // And DVB from there.
        SwitchTo(main, SOURCE_DVB);
        ExpectTheSourcePlays(main, SOURCE_DVB, "DVB after the start");
    });
}

INSTANTIATE_TEST_SUITE_P(Boards, StartUpSource,
                         ::testing::Values(SavedSource{"demo", SOURCE_COMPOSITE}, SavedSource{"demo", SOURCE_SVIDEO},
                                           SavedSource{"demo", SOURCE_ANALOG_TV}, SavedSource{"demo", SOURCE_FM},
                                           SavedSource{"demo", SOURCE_FILE}, SavedSource{"hybrid", SOURCE_FILE},
                                           SavedSource{"hybrid", SOURCE_ANALOG_TV}, SavedSource{"hybrid", SOURCE_SVIDEO},
                                           SavedSource{"usbbox", SOURCE_ANALOG_TV}),
                         [](const auto& info) {
                             // Gives names such as demo_source1. GoogleTest accepts only letters,
                             // digits and underscores here, and each name must be unique, so a
                             // profile and source pair can appear once.
                             return std::string(info.param.profile) + "_source" + std::to_string(info.param.source);
                         });

TEST(StartUpSource, ASavedSourceTheCaptureCannotShowStartsInDvbWithItsPicture)
{
    StartOn(DemoProfileWithFailingCapture());
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Source", SOURCE_SVIDEO);
    script::ResetScripts();
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        // The message box marks the refused attempt. The mode could not, since DVB is also the
        // expected end state.
        ASSERT_TRUE(WaitFor([&] { return !script::ShownMessageBoxes().empty() && !main.m_bUiBusy; }, kStartTimeoutMs));
        EXPECT_EQ(script::ShownMessageBoxes().back().text, "SwitchSource: Analog capture not available!");
        EXPECT_EQ(Mode(main), ModeOf(SOURCE_DVB));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << "DVB's picture stays up: " << DemoServiceShown(VideoPicture());
    });
}
