// Every board profile through the real device manager library and the main window: the library
// is found in the program's library folder, the board tag and flags of the first device give the
// board kind and capabilities, and the window title and the sources follow from them.
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

using namespace mainwindowtest;
namespace script = platform::ui::testing;

namespace {

// Held as a std::string because the registry helper calls below take the key in that form.
const std::string kKey(platform::paths::kProgramKey);

// One board profile and what the window must make of it. When title is null the test stops early,
// so the fields from dvbLead on are not compared for that row; flags counts only when model is
// set.
struct BoardCase {
    const char* profile;
    const char* title;  // null: no listed DVB tuner, the window closes after its notice
    int kind;
    std::uint32_t flags;
    const char* model;       // null: no device
    const char* configText;  // the board-kind row's text, null when it has none
    int dvbLead;
    bool remotePower;
    bool hybrid;
    bool slowTuner;
    bool bdaAnalogTuner;
    bool noChipAccess;
    bool noAnalogInputs;
    bool noAnalogTv;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BoardCase. Failures then name the profile instead of dumping the struct's bytes.
void PrintTo(const BoardCase& c, std::ostream* os)
{
    *os << c.profile;
}

// Matches a part of each recorded command, so the folder in front of the program name and any
// arguments after it make no difference.
bool CompanionStarted()
{
    // Kept in a local so that begin and end belong to the same list.
    const auto starts = platform::StartedProcesses();
    return std::any_of(starts.begin(), starts.end(), [](const std::string& s) { return s.find("Clickwell.exe") != std::string::npos; });
}

class EveryBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(EveryBoard, TakesItsKindFlagsTitleAndSourcesFromTheDeviceManager)
{
    const BoardCase& c = GetParam();
    PrepareProgram();
    UseMachine(c.profile);
    WriteDefaultList(DemoChannels());
    // The answer has to be queued before the window runs, because the notice about the missing
    // tuner comes up while it starts.
    if (!c.title)
        script::QueueMessageBoxAnswer(IDOK);

    CTVApplicationDlg dialog;
    std::string title;
    // The title is read inside the callback, while the window is still running.
    RunMainWindow(dialog, [&] { title = dialog.GetWindowText(); });

    EXPECT_TRUE(dialog.m_DeviceManager.IsBound()) << "the library is found and NXDM_init succeeds";
    EXPECT_FALSE(pravix::testing::DebugLogged("Cannot load NXDevMan.dll"));
    EXPECT_EQ(g_nBoardKind, c.kind);
    // Without a device there are no flags or model to compare, only the fact that none was found.
    if (c.model) {
        EXPECT_TRUE(dialog.m_bDeviceFound);
        EXPECT_EQ(dialog.m_dwDeviceFlags, c.flags);
        // The log line has the form "Detected Device name (model)". The table holds only the
        // model, so the two ends are looked for separately.
        EXPECT_TRUE(pravix::testing::DebugLogged(std::string("Detected Device ")));
        EXPECT_TRUE(pravix::testing::DebugLogged(std::string("(") + c.model + ")"));
    } else {
        EXPECT_FALSE(dialog.m_bDeviceFound);
    }
    if (c.configText) {
        EXPECT_TRUE(pravix::testing::DebugLogged(c.configText));
    }
    // Holds even for profiles of kind 0: "usbbox" has no text of its own, yet it must not be
    // logged as generic.
    EXPECT_FALSE(pravix::testing::DebugLogged("Configure for generic devices"));
    // A board without a tuner must leave no title in the registry, and nothing after this point
    // applies to it.
    if (!c.title) {
        EXPECT_FALSE(pravix::testing::RegString(platform::RegRoot::LocalMachine, kKey, "AppTitle").has_value());
        return;
    }
    EXPECT_EQ(dialog.m_pDeviceInfo, nullptr) << "the device information was given back";

    EXPECT_EQ(title, c.title);
    EXPECT_EQ(pravix::testing::RegString(platform::RegRoot::LocalMachine, kKey, "AppTitle"), c.title);
    // Index 0 is the lead compared with dvbLead: 5 for most rows, 15 for "dual" and "usbbox".
    EXPECT_EQ(dialog.m_nScheduleLead[0], c.dvbLead);
    EXPECT_EQ(g_bRemotePowerBoard, c.remotePower);
    EXPECT_EQ(CompanionStarted(), c.remotePower) << "the companion starts on boards with the remote hardware";
    EXPECT_EQ(g_bHybridTuner, c.hybrid);
    EXPECT_EQ(g_bSlowTuner, c.slowTuner);
    EXPECT_EQ(g_bBdaAnalogTuner, c.bdaAnalogTuner);
    EXPECT_EQ(g_bNoChipAccess, c.noChipAccess);
    // One column covers both inputs, as composite and S-Video come and go together on these
    // boards.
    EXPECT_EQ(g_bNoComposite, c.noAnalogInputs);
    EXPECT_EQ(g_bNoSVideo, c.noAnalogInputs);
    EXPECT_EQ(g_bNoAnalogTv, c.noAnalogTv);
}

// Equals 0x180. The SavedSources cases in BoardTest.cpp show the halves apart: 0x80 turns a saved
// S-Video source into DVB, 0x100 a saved analog TV source.
constexpr std::uint32_t kDigitalOnly = 0x80 | 0x100;

// The flags explain much of each row: 0x02 goes with remotePower, 0x08 with hybrid and slowTuner,
// 0x20 with hybrid, bdaAnalogTuner and noChipAccess. Profile names become test names, so they must
// be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Boards, EveryBoard,
    ::testing::Values(
        BoardCase{"demo", "Pravix (DVB-Terrestrial)", 7, 0x02, "Norvalix 7134 TV Card", "Configure for Norvalix 7134 TV Card", 5,
                  true, false, false, false, false, false, false},
        BoardCase{"hybrid", "Pravix (DVB-Terrestrial)", 2, 0x08, "Norvalix 7135 Hybrid TV Card",
                  "Configure for Norvalix 7135 Hybrid Card", 5, false, true, true, false, false, false, false},
        BoardCase{"dvbs", "Pravix (DVB-Satellite)", 7, kDigitalOnly, "Norvalix 7133 DVB-S Card",
                  "Configure for Norvalix 7133 TV Card", 5, false, false, false, false, false, true, true},
        BoardCase{"dvbc", "Pravix (DVB-Cable)", 7, kDigitalOnly, "Norvalix 7133 DVB-C Card",
                  "Configure for Norvalix 7133 TV Card", 5, false, false, false, false, false, true, true},
        BoardCase{"dual", "Pravix Tresko", 4, kDigitalOnly, "Norvalix Dual DVB Card", "Configure for Norvalix Dual DVB Card", 15,
                  false, false, false, false, false, true, true},
        BoardCase{"usbbox", "Pravix (DVB-Terrestrial)", 0, 0x20, "Norvalix M9205 USB TV Box", nullptr, 15, false, true, false,
                  true, true, false, false},
        BoardCase{"minibox", "Pravix (DVB-Terrestrial)", 9, 0x20, "Norvalix MiniBox USB TV", nullptr, 5, false, true, false, true,
                  true, false, false},
        BoardCase{"notuner", nullptr, 0, 0, nullptr, nullptr, 5, false, false, false, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.profile); });

}  // namespace
