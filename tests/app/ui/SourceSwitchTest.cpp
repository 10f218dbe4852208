// The source switch on the simulated boards: every ordered pair of the board's sources switches
// with the mode flags, the engines and the picture or sound of the new source, and back; a
// dual-DVB board's switch builds the engine of the list's system; a USB TV box's companion hears
// one busy begin and one busy end per switch that begins one, and a switch ends the box's
// teletext graph.
#include "platform/com/ComServer.h"
#include "platform/outside/clickwell/CompanionWindow.h"
#include "tests/app/ui/SourceSwitchTestKit.h"

#include <gtest/gtest.h>

using namespace sourceswitchtest;

// ---- Every pair of sources -------------------------------------------------------------------------

class SourcePairs : public ::testing::TestWithParam<const char*> {};

TEST_P(SourcePairs, EveryOrderedPairSwitchesWithItsFlagsEnginesAndPicture)
{
    const std::string profile = GetParam();
    const bool shared = profile == "hybrid";
    StartWithSavedSource(profile);
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        ASSERT_EQ(g_bHybridTuner, shared);
        ASSERT_FALSE(g_bNoFm || g_bNoAnalogTv || g_bNoComposite || g_bNoSVideo);
        CPhilipsDVB* const facade = main.m_pPhilipsDVB;
        // DVB, composite, S-Video, analog TV, FM: five, a prime.
        auto walk = EveryOrderedPair({SOURCE_DVB, SOURCE_COMPOSITE, SOURCE_SVIDEO, SOURCE_ANALOG_TV, SOURCE_FM});
        ASSERT_EQ(walk.size(), 21u);
        // The file source to and from each of them.
        for (const int source : {SOURCE_COMPOSITE, SOURCE_SVIDEO, SOURCE_ANALOG_TV, SOURCE_FM, SOURCE_DVB}) {
            walk.push_back(SOURCE_FILE);
            walk.push_back(source);
        }
        for (std::size_t i = 1; i < walk.size(); ++i) {
            const int to = walk[i];
            const std::string step = std::to_string(walk[i - 1]) + " -> " + std::to_string(to);
            SwitchTo(main, to);
            ASSERT_EQ(Mode(main), ModeOf(to)) << step;
            // Engine lifetimes.
            EXPECT_EQ(main.m_pFmRadio != nullptr, to == SOURCE_FM) << step << ": the FM graph lives in FM only";
            if (shared)
                EXPECT_EQ(main.m_pPhilipsDVB != nullptr, to == SOURCE_DVB) << step << ": the shared tuner's DVB engine";
            else
                EXPECT_EQ(main.m_pPhilipsDVB, facade) << step << ": a separate DVB tuner keeps its engine";
            if (IsAnalog(to)) {
                EXPECT_NE(main.m_pAnalogCapture, nullptr) << step;
            }
            if (shared && to == SOURCE_DVB) {
                EXPECT_EQ(main.m_pAnalogCapture, nullptr) << step << ": the shared tuner is DVB's";
            }
            if (to == SOURCE_FM) {
                EXPECT_TRUE(!main.m_pAnalogCapture || main.m_pAnalogCapture->m_nPreviewState != kPreviewRunning)
                    << step << ": FM has the analog tuner";
            }
            EXPECT_EQ(main.m_CategoryCombo.IsWindowEnabled() != FALSE, true) << step;
            ExpectTheSourcePlays(main, to, step);
        }
        EXPECT_EQ(g_nSource, SOURCE_DVB);
    });
}

INSTANTIATE_TEST_SUITE_P(Boards, SourcePairs, ::testing::Values("demo", "hybrid"));

// ---- The DVB system of a dual-DVB board ------------------------------------------------------------

namespace {

std::optional<DVBSystemType> GraphSystem(CTVApplicationDlg& main)
{
    if (!main.m_pPhilipsDVB || !main.m_pPhilipsDVB->IsGraphBuilt() || !CPhilipsDVB::m_pFilterGraph)
        return std::nullopt;
    return CPhilipsDVB::m_pFilterGraph->GetSystem();
}

}  // namespace

// The scheduled start of a dual-DVB board changes the DVB system of the window and switches to
// DVB; the switch builds the engine for the list's system in place of the running one, and leaves
// the board's own tuner sharing as it was. Without a change of system the engine stays.
TEST(SourceSwitchDualBoard, TheSwitchToDvbBuildsTheEngineOfTheListsSystem)
{
    StartWithSavedSource("dual");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        ASSERT_TRUE(g_bDualDvbBoard);
        const bool hybrid = g_bHybridTuner;
        for (const DVBSystemType system : {DVB_Terrestrial, DVB_Satellite, DVB_Satellite, DVB_Terrestrial}) {
            const std::string step = "to system " + std::to_string(int(system));
            const bool change = main.m_nDvbSystem != system;
            const CPhilipsDVB* const before = main.m_pPhilipsDVB;
            main.m_nDvbSystem = system;
            g_nDvbSystem = system;
            SwitchTo(main, SOURCE_DVB);
            ASSERT_EQ(Mode(main), ModeOf(SOURCE_DVB)) << step;
            EXPECT_EQ(main.m_bDvbSatellite, system == DVB_Satellite) << step;
            if (!change) {
                EXPECT_EQ(main.m_pPhilipsDVB, before) << step;
            }
            EXPECT_TRUE(WaitFor([&] { return GraphSystem(main) == system; })) << step;
            EXPECT_EQ(g_bHybridTuner, hybrid) << step;
        }
        EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
    });
}

// ---- The companion's busy notice ------------------------------------------------------------------

namespace {

// The busy lines the companion logged since `from`, once a marker posted after them arrived.
std::vector<std::string> BusyLinesSince(clickwell::CompanionWindow& companion, std::size_t& from)
{
    static WPARAM marker = 0x7000;
    ++marker;
    platform::ui::PostMessage(companion.m_hWnd, WM_RC_SCHEDULE_CHANGED, marker, 0);
    const std::string markerLine = "WM_RC_SCHEDULE_CHANGED (" + std::to_string(marker) + ", 0)";
    std::vector<std::string> lines;
    EXPECT_TRUE(WaitFor([&] {
        lines = companion.LogLines();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(markerLine, 0) == 0)
                return true;
        return false;
    }));
    std::vector<std::string> busy;
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind("WM_RC_DEVICE_BUSY", 0) == 0)
            busy.push_back(lines[i].substr(0, lines[i].find(':')));
    from = lines.size();
    return busy;
}

}  // namespace

TEST(SourceSwitchBusy, TheUsbBoxsCompanionHearsOneBeginAndOneEndPerSwitchThatBegins)
{
    StartWithSavedSource("usbbox");
    clickwell::CompanionWindow companion;
    ASSERT_TRUE(companion.CreateCompanion(false));
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        ASSERT_TRUE(g_bUsbTvBox);
        std::size_t seen = 0;
        BusyLinesSince(companion, seen);
        const std::vector<std::string> pair{"WM_RC_DEVICE_BUSY (1, 1)", "WM_RC_DEVICE_BUSY (1, 0)"};
        struct Step {
            int to;
            bool busy;
        };
        // FM begins a busy notice only when it leaves DVB; every other switch begins one.
        for (const Step step : {Step{SOURCE_ANALOG_TV, true}, Step{SOURCE_FM, false}, Step{SOURCE_COMPOSITE, true},
                                Step{SOURCE_DVB, true}, Step{SOURCE_FM, true}, Step{SOURCE_DVB, true}}) {
            SwitchTo(main, step.to);
            ASSERT_EQ(Mode(main), ModeOf(step.to));
            EXPECT_EQ(BusyLinesSince(companion, seen), step.busy ? pair : std::vector<std::string>{})
                << "to source " << step.to;
        }
    });
    companion.DestroyWindow();
}

// ---- Analog teletext on the USB TV box ----------------------------------------------------------------

// The box's teletext graph holds the video window while it runs: every switch away from analog TV
// ends it, so the new source's picture shows and no graph is left in the running-object table.
TEST(SourceSwitchTeletext, EverySwitchEndsTheTvBoxsTeletextGraph)
{
    StartWithSavedSource("usbbox");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        ASSERT_TRUE(g_bUsbTvBox);
        for (const int to : {SOURCE_DVB, SOURCE_COMPOSITE, SOURCE_FM, SOURCE_ANALOG_TV}) {
            const std::string step = "analog TV with teletext to " + std::to_string(to);
            SwitchTo(main, SOURCE_ANALOG_TV);
            ExpectTheSourcePlays(main, SOURCE_ANALOG_TV, step);
            const auto graphsBefore = com::RunningObjectTable::Instance().Names().size();
            main.ToggleTeletext();
            ASSERT_NE(main.m_pTeleCCGraph, nullptr) << step;
            ASSERT_TRUE(g_bTeleCCOn) << step;

            SwitchTo(main, to);
            EXPECT_EQ(Mode(main), ModeOf(to)) << step;
            EXPECT_EQ(main.m_pTeleCCGraph, nullptr) << step;
            EXPECT_FALSE(g_bTeleCCOn) << step;
            EXPECT_EQ(com::RunningObjectTable::Instance().Names().size(), graphsBefore) << step;
            if (main.m_pAnalogCapture && main.m_pVideoWindow) {
                EXPECT_EQ(main.m_pAnalogCapture->m_hOwnerWnd, main.m_pVideoWindow->m_hWnd) << step;
            }
            ExpectTheSourcePlays(main, to, step);
        }
        SwitchTo(main, SOURCE_DVB);
    });
}
