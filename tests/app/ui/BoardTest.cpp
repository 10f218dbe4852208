// Board identification on the simulated boards: the DVB tuner found by name, the inputs and
// capability flags, the window title, the minimum height, and the saved sources a board cannot
// show; with a stand-in device manager also the board kinds and the device flags.
#include "app/ui/BoardTables.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Paths.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using mainwindowtest::PrepareProgram;
using mainwindowtest::UseMachine;

struct Device {
    std::uint32_t tag = 0;
    std::uint32_t flags = 0;
};

// Only the tuner result is returned; the other findings stay in the dialog and in the program-wide
// globals, where the tests read them.
struct Identified {
    bool tunerFound = false;
};

// The identification steps of OnInitDialog, on a dialog without a window.
Identified Identify(CTVApplicationDlg& dialog, const std::string& profile, int savedSource,
                    std::optional<Device> device = std::nullopt, std::optional<DWORD> savedSystem = std::nullopt)
{
    // The program and machine are set up before anything is stored or detected, so the saved
    // values below are in place when LoadSettings runs.
    PrepareProgram();
    UseMachine(profile);
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey), "Source",
                                 DWORD(savedSource));
    // Written only when a test asks for it, so that the other tests see what the board chooses
    // with no stored system from here.
    if (savedSystem)
        pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey),
                                     "DVB_System", *savedSystem);
    // Decimal text is passed, so tag 0x801 arrives as "2049". Both variables must be set before
    // IdentifyBoardKind asks for the device.
    if (device) {
        ::setenv("FAKE_NXDM_TAG", std::to_string(device->tag).c_str(), 1);
        ::setenv("FAKE_NXDM_FLAGS", std::to_string(device->flags).c_str(), 1);
        // EXPECT is used because googletest's ASSERT macros cannot return from a function that
        // gives back a value.
        EXPECT_EQ(dialog.LoadDeviceManager(FAKE_NXDEVMAN_PATH), 1);
    } else {
        // A path that does not exist makes the load return 0, which is how a machine without the
        // library is imitated.
        EXPECT_EQ(dialog.LoadDeviceManager("/nonexistent/libNXDevMan.so"), 0);
    }
    // Runs with or without a library; after a failed load the kind is 0.
    dialog.IdentifyBoardKind();
    Identified result;
    // Without a tuner the settings are not loaded and the inputs are not probed, so a test may
    // then rely on tunerFound only.
    result.tunerFound = dialog.DetectDvbTuner();
    if (!result.tunerFound)
        return result;
    // Gives the program-wide copy the detected system before the later steps run. The tests for
    // kind 4 and for the dual board compare both values at the end, so the two must not drift
    // apart.
    g_nDvbSystem = dialog.m_nDvbSystem;
    // The saved source comes in before the capabilities are settled. After both steps g_nSource
    // holds either that source or, where the board lacks it, SOURCE_DVB.
    dialog.LoadSettings();
    dialog.DetectInputsAndCapabilities();
    return result;
}

}  // namespace

// The baseline for the other cases: with no library the kind stays 0, and system, title and
// capabilities come from the board's own tuners and inputs.
TEST(BoardIdentification, DemoBoardWithoutDeviceManagerIsGeneric)
{
    CTVApplicationDlg dialog;
    ASSERT_TRUE(Identify(dialog, "demo", SOURCE_DVB).tunerFound);
    EXPECT_TRUE(pravix::testing::DebugLogged("Cannot load NXDevMan.dll"));
    EXPECT_EQ(g_nBoardKind, 0);
    EXPECT_EQ(dialog.m_nDvbSystem, DVB_Terrestrial);
    EXPECT_EQ(g_nDvbSystem, DVB_Terrestrial);
    EXPECT_EQ(dialog.WindowTitle(), "Pravix (DVB-Terrestrial)");
    EXPECT_FALSE(g_bDualDvbBoard || g_bUsbTvBox || g_bMiniUsbBox || g_bUsbDvbFrontEnd);
    EXPECT_FALSE(g_bNoAnalogTv || g_bNoComposite || g_bNoSVideo);
    EXPECT_FALSE(g_bNoFm) << "the FM graph builds on the demo card";
    EXPECT_TRUE(g_bPipAvailable);
    EXPECT_TRUE(g_bIntroClip);
    EXPECT_TRUE(dialog.m_bIndependentRecording);
    EXPECT_EQ(dialog.m_strAnalogCaptureName, "");  // set by OnInitDialog before the detection
    // Adds up to 674, the same minimum as the "hybrid" profile in the table below.
    EXPECT_EQ(dialog.ComputeMinimumWindowHeight(), 386 + 36 + 4 * 36 + 108);
}

// Covers two separate points of failure: a library that loads but lacks the entry points, and one
// whose NXDM_init reports an error. Each has its own log text, and both return 0.
TEST(BoardIdentification, MissingOrFailingDeviceManagerLeavesAGenericBoard)
{
    PrepareProgram();
    UseMachine("demo");
    CTVApplicationDlg dialog;
    // A library without the entry points.
    EXPECT_EQ(dialog.LoadDeviceManager(platform::paths::LibDir() / "libplatform_core.so"), 0);
    EXPECT_TRUE(pravix::testing::DebugLogged("NXDM_initInterface() fail"));
    // The library was opened but must not count as bound, or later calls would go through entry
    // points it does not have.
    EXPECT_FALSE(dialog.m_DeviceManager.IsBound());
    // An NXDM_init that fails.
    ::setenv("FAKE_NXDM_INIT_FAILS", "1", 1);
    EXPECT_EQ(dialog.LoadDeviceManager(FAKE_NXDEVMAN_PATH), 0);
    EXPECT_TRUE(pravix::testing::DebugLogged("NXDM_init() fail"));
    ::unsetenv("FAKE_NXDM_INIT_FAILS");
    dialog.IdentifyBoardKind();
    EXPECT_EQ(g_nBoardKind, 0);
}

// Expected results for a profile identified without a device manager. noCapture stands for
// composite and S-Video together, and minHeight is the full computed height in pixels.
struct ProfileCase {
    const char* profile;
    DVBSystemType system;
    const char* title;
    bool dual;
    bool usbBox;
    bool miniBox;
    bool usbFrontEnd;
    bool noAnalogTv;
    bool noCapture;
    bool pip;
    const char* captureName;
    int minHeight;
};

void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.profile;
}

// One board per test case: the capability flags are process-wide.
class BoardProfiles : public ::testing::TestWithParam<ProfileCase> {};

// No device is passed, so nothing here can come from device flags: the USB boxes must be
// recognised from the simulated machine itself.
TEST_P(BoardProfiles, GiveTheirSystemsTitlesAndFlags)
{
    const ProfileCase& c = GetParam();
    CTVApplicationDlg dialog;
    ASSERT_TRUE(Identify(dialog, c.profile, SOURCE_DVB).tunerFound);
    EXPECT_EQ(dialog.m_nDvbSystem, c.system);
    EXPECT_EQ(g_nDvbSystem, dialog.m_nDvbSystem);
    EXPECT_EQ(dialog.WindowTitle(), c.title);
    EXPECT_EQ(g_bDualDvbBoard, c.dual);
    EXPECT_EQ(g_bUsbTvBox, c.usbBox);
    EXPECT_EQ(g_bMiniUsbBox, c.miniBox);
    EXPECT_EQ(g_bUsbDvbFrontEnd, c.usbFrontEnd);
    EXPECT_EQ(g_bNoAnalogTv, c.noAnalogTv);
    EXPECT_EQ(g_bNoComposite, c.noCapture);
    EXPECT_EQ(g_bNoSVideo, c.noCapture);
    EXPECT_EQ(g_bPipAvailable, c.pip);
    EXPECT_EQ(dialog.m_strAnalogCaptureName, c.captureName);
    EXPECT_EQ(dialog.ComputeMinimumWindowHeight(), c.minHeight);
    // Being the USB box brings these four flags with it, though no device flag 0x20 was reported.
    if (c.usbBox) {
        EXPECT_TRUE(g_bHybridTuner && g_bBdaAnalogTuner && g_bNoChipAccess && g_bTvFormatByChannel);
    }
    // Unlike the USB box, which keeps a saved FM source in the SavedSources cases, the mini box
    // has no FM.
    if (c.miniBox) {
        EXPECT_TRUE(g_bHybridTuner && g_bBdaAnalogTuner && g_bNoFm);
    }
    // Both boxes have the hybrid flag set, so DVB and analog share a tuner and recording cannot
    // run independently of viewing.
    if (c.usbBox || c.miniBox) {
        EXPECT_FALSE(dialog.m_bIndependentRecording);
    }
}

// The heights differ with the board, from 674 for "hybrid" down to 458 for "dual". With no stored
// system, "dual" comes up as terrestrial.
INSTANTIATE_TEST_SUITE_P(
    Boards, BoardProfiles,
    ::testing::Values(
        ProfileCase{"hybrid", DVB_Terrestrial, "Pravix (DVB-Terrestrial)", false, false, false, false, false, false, true, "", 674},
        ProfileCase{"dvbs", DVB_Satellite, "Pravix (DVB-Satellite)", false, false, false, false, true, true, false, "", 530},
        ProfileCase{"dvbc", DVB_Cable, "Pravix (DVB-Cable)", false, false, false, false, true, true, false, "", 530},
        ProfileCase{"dual", DVB_Terrestrial, "Pravix Tresko", true, false, false, false, true, true, false, "", 458},
        ProfileCase{"usbbox", DVB_Terrestrial, "Pravix (DVB-Terrestrial)", false, true, false, true, false, false, true,
                    "ULi M9205 TV Box", 566},
        ProfileCase{"minibox", DVB_Terrestrial, "Pravix (DVB-Terrestrial)", false, false, true, true, false, false, true, "",
                    530}),
    [](const auto& info) { return std::string(info.param.profile); });

// The capture chip's subsystem id (top bits 3) marks the hybrid card as a board whose DVB and
// analog reception share one tuner, so it never records on its own.
TEST(BoardIdentification, TheHybridCardIsFoundSharingItsTunerByItsSubsystemId)
{
    {
        // The inner block destroys this dialog before the second board is identified.
        CTVApplicationDlg dialog;
        ASSERT_TRUE(Identify(dialog, "hybrid", SOURCE_DVB).tunerFound);
        EXPECT_TRUE(g_bHybridTuner);
        EXPECT_FALSE(dialog.m_bIndependentRecording);
        EXPECT_FALSE(g_bNoAnalogTv) << "its analog tuner is \"713x BDA Analog TV Tuner\"";
    }
    // The flag is process-wide and would otherwise still be true from the hybrid card, so the
    // check on the demo card would prove nothing.
    g_bHybridTuner = false;
    CTVApplicationDlg dialog;
    ASSERT_TRUE(Identify(dialog, "demo", SOURCE_DVB).tunerFound);
    EXPECT_FALSE(g_bHybridTuner) << "the demo card's subsystem id has top bits 1";
    EXPECT_TRUE(dialog.m_bIndependentRecording);
}

TEST(BoardIdentification, NoTunerEndsTheDetection)
{
    CTVApplicationDlg dialog;
    EXPECT_FALSE(Identify(dialog, "notuner", SOURCE_DVB).tunerFound);
}

// A stored source, the board it is loaded on, and the source the program ends up with: the stored
// one if the board has it, otherwise SOURCE_DVB.
struct SourceCase {
    const char* name;
    const char* profile;
    int saved;
    std::optional<Device> device;
    int expected;
};

void PrintTo(const SourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SavedSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SavedSources, StartInDvbWhenTheBoardLacksThem)
{
    const SourceCase& c = GetParam();
    CTVApplicationDlg dialog;
    ASSERT_TRUE(Identify(dialog, c.profile, c.saved, c.device).tunerFound);
    EXPECT_EQ(g_nSource, c.expected);
}

// The demo card keeps S-Video without a device but loses it with flag 0x80. Composite goes with
// tag 0x501 and stays with 0x101; the case names give these as kinds 5 and 7, so a kind cannot be
// read off the tag's upper digits.
INSTANTIATE_TEST_SUITE_P(
    Boards, SavedSources,
    ::testing::Values(SourceCase{"FmWithoutFmGraph", "card7130", SOURCE_FM, std::nullopt, SOURCE_DVB},
                      SourceCase{"FmOnACardThatHasIt", "demo", SOURCE_FM, std::nullopt, SOURCE_FM},
                      SourceCase{"FmOnTheUsbBox", "usbbox", SOURCE_FM, std::nullopt, SOURCE_FM},
                      SourceCase{"AnalogTvOnSatelliteCard", "dvbs", SOURCE_ANALOG_TV, std::nullopt, SOURCE_DVB},
                      SourceCase{"CompositeOnSatelliteCard", "dvbs", SOURCE_COMPOSITE, std::nullopt, SOURCE_DVB},
                      SourceCase{"SVideoOnACardThatHasIt", "demo", SOURCE_SVIDEO, std::nullopt, SOURCE_SVIDEO},
                      SourceCase{"SVideoWithFlag0x80", "demo", SOURCE_SVIDEO, Device{0xDEAD, 0x80}, SOURCE_DVB},
                      SourceCase{"AnalogTvWithFlag0x100", "demo", SOURCE_ANALOG_TV, Device{0xDEAD, 0x100}, SOURCE_DVB},
                      SourceCase{"CompositeOnKind5", "demo", SOURCE_COMPOSITE, Device{0x501, 0}, SOURCE_DVB},
                      SourceCase{"CompositeOnKind7", "demo", SOURCE_COMPOSITE, Device{0x101, 0}, SOURCE_COMPOSITE}),
    [](const auto& info) { return std::string(info.param.name); });

// Tag 0x801 selects kind 8, and the three flags combine to 0x2A. The checks below mix results of
// both, so a change to either mapping can fail here.
TEST(BoardIdentification, DeviceTagsAndFlags)
{
    CTVApplicationDlg dialog;
    ASSERT_TRUE(Identify(dialog, "demo", SOURCE_DVB, Device{0x801, 0x02 | 0x08 | 0x20}).tunerFound);
    EXPECT_TRUE(pravix::testing::DebugLogged("Detected Device Fake TV Card (Fake Model)"));
    EXPECT_TRUE(pravix::testing::DebugLogged("Configure for Norvalix PIP TV Card"));
    EXPECT_EQ(g_nBoardKind, 8);
    EXPECT_TRUE(g_bPipChip && g_bUsbDvbFrontEnd && g_bDeferredStart && g_bHybridTuner);
    // Both entries of the lead are raised to 10 for this kind, between the 5 and 15 seen on other
    // boards.
    EXPECT_EQ(dialog.m_nScheduleLead[0], 10);
    EXPECT_EQ(dialog.m_nScheduleLead[1], 10);
    EXPECT_TRUE(g_bRemotePowerBoard);
    EXPECT_TRUE(g_bBdaAnalogTuner && g_bNoChipAccess);
    EXPECT_FALSE(dialog.m_bIndependentRecording);
    EXPECT_EQ(dialog.m_pDeviceInfo, nullptr) << "the device information was given back";
}

// The demo card is terrestrial on its own, so satellite here comes from kind 4 together with a
// saved analog TV source.
TEST(BoardIdentification, KindFourOnAnalogTvTunesSatelliteEverywhere)
{
    CTVApplicationDlg dialog;
    ASSERT_TRUE(Identify(dialog, "demo", SOURCE_ANALOG_TV, Device{0x401, 0}).tunerFound);
    EXPECT_EQ(g_nBoardKind, 4);
    EXPECT_EQ(dialog.m_nDvbSystem, DVB_Satellite);
    EXPECT_EQ(g_nDvbSystem, DVB_Satellite) << "the program-wide copy follows";
    EXPECT_EQ(dialog.m_nScheduleLead[0], 15);
}

// A main window on a board whose FM radio graph builds.
class WindowWithFmRadio : public CTVApplicationDlg {
public:
    // Forcing the probe to succeed leaves the board kind as the only reason for FM to be missing.
    bool ProbeFmRadio() override { return true; }
};

struct FmKindCase {
    const char* name;
    std::optional<Device> device;
    bool fm;
};

TEST(BoardIdentification, KindNineHasNoFmEvenWhereTheFmGraphBuilds)
{
    const FmKindCase cases[] = {
        {"generic", std::nullopt, true},
        {"kind 9", Device{0x901, 0}, false},
    };
    // ASSERT_TRUE below leaves the whole test, so a failure in the first case skips the second;
    // the trace names the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run in one process, so the globals are put back first; a leftover kind or FM
        // flag would otherwise decide the next case.
        g_bNoFm = false;
        g_nBoardKind = 0;
        WindowWithFmRadio dialog;
        ASSERT_TRUE(Identify(dialog, "demo", SOURCE_FM, c.device).tunerFound);
        // For kind 9, fm is false, so g_bNoFm must be true and the saved FM source must give way
        // to DVB.
        EXPECT_EQ(g_bNoFm, !c.fm);
        EXPECT_EQ(g_nSource, c.fm ? SOURCE_FM : SOURCE_DVB) << "a saved FM source on a board without FM starts in DVB";
    }
}

TEST(BoardIdentification, UnknownTagIsGeneric)
{
    CTVApplicationDlg generic;
    generic.LoadDeviceManager(FAKE_NXDEVMAN_PATH);
    ::setenv("FAKE_NXDM_TAG", "0x7777", 1);
    generic.IdentifyBoardKind();
    EXPECT_EQ(g_nBoardKind, 0);
    // A kind of 0 could also be left from the start; the log text shows that the lookup ran and
    // matched nothing.
    EXPECT_TRUE(pravix::testing::DebugLogged("Configure for generic devices"));
}

// Without a stored value this board starts as terrestrial, so satellite can only come from the
// saved DVB_System.
TEST(BoardIdentification, DualBoardTakesTheSavedSystem)
{
    CTVApplicationDlg dialog;
    ASSERT_TRUE(Identify(dialog, "dual", SOURCE_DVB, std::nullopt, DWORD(DVB_Satellite)).tunerFound);
    EXPECT_TRUE(g_bDualDvbBoard);
    EXPECT_EQ(dialog.m_nDvbSystem, DVB_Satellite);
    EXPECT_EQ(g_nDvbSystem, DVB_Satellite);
    EXPECT_TRUE(dialog.m_bDvbSatellite);
}

TEST(BoardIdentification, DualBoardRefusesAStoredSystemItDoesNotHave)
{
    CTVApplicationDlg dialog;
    // The stored 7 is not a system this board offers, so the result is terrestrial, just as when
    // nothing is stored.
    ASSERT_TRUE(Identify(dialog, "dual", SOURCE_DVB, std::nullopt, DWORD(7)).tunerFound);
    EXPECT_EQ(dialog.m_nDvbSystem, DVB_Terrestrial);
    EXPECT_EQ(g_nDvbSystem, DVB_Terrestrial);
}
