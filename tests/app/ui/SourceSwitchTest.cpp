// The source switch on the simulated boards: every ordered pair of the board's sources switches
// with the mode flags, the engines and the picture or sound of the new source, and back; a
// recording whose engine a switch deletes is finished first and plays, one the switch keeps goes
// on; a USB TV box's companion hears one busy begin and one busy end per switch that begins one;
// a saved source of every kind is what the window starts in.
#include "app/analog/AnalogCapture.h"
#include "app/analog/FMRadioGraph.h"
#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/RecordingFiles.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/ComServer.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/machine/Machine.h"
#include "platform/outside/clickwell/CompanionWindow.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

using namespace mainwindowtest;
using namespace analogui;
namespace fs = std::filesystem;
namespace script = platform::ui::testing;
using Json = nlohmann::json;

namespace {

constexpr int kStartTimeoutMs = 60000;
constexpr const char* kFirstTv = "Pravix One";
const std::string kKey(platform::paths::kProgramKey);
// A station of the simulated boards' FM band.
constexpr DWORD kFmStationHz = 98'500'000;

class FakeVolume final : public recording::VolumeFacts {
public:
    std::optional<std::uint64_t> FreeBytes(const fs::path&) override { return 1ull << 40; }
    std::string FileSystemName(const fs::path&) override { return "NTFS"; }
};

machine::AnalogMode ReceptionMode()
{
    return machine::Machine::Instance().Analog()->Reading().mode;
}

std::int64_t Now()
{
    return std::chrono::system_clock::to_time_t(platform::CurrentClock().Now());
}

// The one flag of the shown source, and the source id.
std::string Mode(const CTVApplicationDlg& main)
{
    std::string mode;
    mode += main.m_bDvbOn ? "DVB " : "";
    mode += main.m_bCompositeOn ? "AV " : "";
    mode += main.m_bSVideoOn ? "SV " : "";
    mode += main.m_bFileMode ? "FILE " : "";
    mode += g_bAnalogTvOn ? "TV " : "";
    mode += main.m_bFmMode ? "FM " : "";
    return mode + "source " + std::to_string(g_nSource);
}

std::string ModeOf(int source)
{
    switch (source) {
    case SOURCE_DVB: return "DVB source 0";
    case SOURCE_COMPOSITE: return "AV source 1";
    case SOURCE_SVIDEO: return "SV source 2";
    case SOURCE_ANALOG_TV: return "TV source 4";
    case SOURCE_FILE: return "FILE source 3";
    case SOURCE_FM: return "FM source 5";
    default: return "?";
    }
}

Scene SceneOfSource(int source)
{
    switch (source) {
    case SOURCE_COMPOSITE: return Scene::Composite;
    case SOURCE_SVIDEO: return Scene::SVideo;
    default: return Scene::Bars;  // analog TV on the bars channel
    }
}

bool IsAnalog(int source)
{
    return source == SOURCE_COMPOSITE || source == SOURCE_SVIDEO || source == SOURCE_ANALOG_TV;
}

// What the user gets of the shown source: the DVB picture, the analog test pattern of the
// source, or the FM radio on the card.
void ExpectTheSourcePlays(CTVApplicationDlg& main, int source, const std::string& step)
{
    if (source == SOURCE_DVB) {
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << step << ": " << DemoServiceShown(VideoPicture());
    } else if (source == SOURCE_FILE) {
        EXPECT_NE(main.m_pFilePlayer, nullptr) << step;
        EXPECT_EQ(main.m_CategoryCombo.GetLBText(0), "File Name") << step;
        EXPECT_GT(main.m_ChannelList.GetItemCount(), 0) << step << ": the file list with its Explorer row";
    } else if (source == SOURCE_FM) {
        ASSERT_NE(main.m_pFmRadio, nullptr) << step;
        EXPECT_TRUE(main.m_pFmRadio->IsRunning()) << step;
        EXPECT_TRUE(WaitFor([] { return ReceptionMode() == machine::AnalogMode::FmRadio; })) << step;
        EXPECT_EQ(machine::Machine::Instance().Analog()->Reading().frequencyHz, kFmStationHz) << step;
    } else {
        ASSERT_NE(main.m_pAnalogCapture, nullptr) << step;
        EXPECT_EQ(main.m_pAnalogCapture->m_nPreviewState, kPreviewRunning) << step;
        EXPECT_TRUE(ShowsMovingScene(SceneOfSource(source))) << step << ": " << SceneName(SceneShown());
    }
}

// Every ordered pair of `sources` once: for each step d, the walk 0, d, 2d, ... (mod n) is a
// cycle through all of them when n is prime, and the cycles of the steps 1..n-1 share no pair.
std::vector<int> EveryOrderedPair(const std::vector<int>& sources)
{
    const std::size_t n = sources.size();
    std::vector<int> walk{sources[0]};
    for (std::size_t d = 1; d < n; ++d)
        for (std::size_t i = 1; i <= n; ++i)
            walk.push_back(sources[(i * d) % n]);
    return walk;
}

void StartOn(const std::string& profile, int savedSource = SOURCE_DVB)
{
    PrepareProgram();
    UseMachine(profile);
    WriteDefaultList(DemoChannels());
    UseGermanAntennaChannels();
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Source", DWORD(savedSource));
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "FM", kFmStationHz);
}

}  // namespace

// ---- Every pair of sources -------------------------------------------------------------------------

class SourcePairs : public ::testing::TestWithParam<const char*> {};

TEST_P(SourcePairs, EveryOrderedPairSwitchesWithItsFlagsEnginesAndPicture)
{
    const std::string profile = GetParam();
    const bool shared = profile == "hybrid";
    StartOn(profile);
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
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

// ---- Recordings across a switch ------------------------------------------------------------------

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

class RecordingAcrossSwitch : public ::testing::TestWithParam<RecordingSwitch> {
protected:
    void SetUp() override { recording::SetVolumeFacts(&volume_); }
    void TearDown() override { recording::SetVolumeFacts(nullptr); }
    FakeVolume volume_;
};

TEST_P(RecordingAcrossSwitch, TheFileIsFinishedAndPlays)
{
    const RecordingSwitch& c = GetParam();
    StartOn(c.profile);
    const fs::path work = pravix::testing::TempDir("work");
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, kKey, "WorkDir", work.string());
    constexpr int kSeconds = 3;
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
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
    for (const auto& entry : fs::directory_iterator(work))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const auto r = pravix::testing::RunTool("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json",
                                                        files[0].string()});
    ASSERT_EQ(r.exitCode, 0) << files[0] << ": " << r.err;
    const Json probe = Json::parse(r.out);
    bool video = false;
    for (const auto& s : probe.value("streams", Json::array()))
        video = video || s.value("codec_type", "") == "video";
    EXPECT_TRUE(video) << files[0];
    const double seconds = std::stod(probe["format"].value("duration", "0"));
    EXPECT_GE(seconds, kSeconds - 1.0) << files[0];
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
class DualBoardRecording : public ::testing::Test {
protected:
    void SetUp() override { recording::SetVolumeFacts(&volume_); }
    void TearDown() override { recording::SetVolumeFacts(nullptr); }
    FakeVolume volume_;
};

TEST_F(DualBoardRecording, TheSwitchToDvbTunesTheAnalogRecordingsChannelAgain)
{
    StartOn("demo");
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, kKey, "WorkDir",
                                  pravix::testing::TempDir("work").string());
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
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
    StartOn("dual");
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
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
            if (!change)
                EXPECT_EQ(main.m_pPhilipsDVB, before) << step;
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
    StartOn("usbbox");
    clickwell::CompanionWindow companion;
    ASSERT_TRUE(companion.CreateCompanion(false));
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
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
    StartOn("usbbox");
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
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
            if (main.m_pAnalogCapture && main.m_pVideoWindow)
                EXPECT_EQ(main.m_pAnalogCapture->m_hOwnerWnd, main.m_pVideoWindow->m_hWnd) << step;
            ExpectTheSourcePlays(main, to, step);
        }
        SwitchTo(main, SOURCE_DVB);
    });
}

// ---- The start-up with a saved source ---------------------------------------------------------------

struct SavedSource {
    const char* profile;
    int source;
};

void PrintTo(const SavedSource& c, std::ostream* out)
{
    *out << c.profile << " source " << c.source;
}

class StartUpSource : public ::testing::TestWithParam<SavedSource> {};

TEST_P(StartUpSource, TheSavedSourcesEngineIsWhatTheWindowStartsIn)
{
    const SavedSource& c = GetParam();
    StartOn(c.profile, c.source);
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitFor([&] { return Mode(main) == ModeOf(c.source) && !main.m_bUiBusy; }, kStartTimeoutMs))
            << Mode(main) << "\n"
            << pravix::testing::DebugLogText();
        ExpectTheSourcePlays(main, c.source, "at the start");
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
                             return std::string(info.param.profile) + "_source" + std::to_string(info.param.source);
                         });

TEST(StartUpSource, ASavedSourceTheCaptureCannotShowStartsInDvbWithItsPicture)
{
    PrepareProgram();
    const auto profile = pravix::testing::DataDir() / "machine" / "demo.json";
    auto json = nlohmann::json::parse(std::ifstream(profile));
    for (auto& filter : json["devices"][0]["filters"])
        if (filter["category"] == "videoInput")
            filter["failsToOpen"] = true;
    const auto broken = pravix::testing::TempDir("profile") / "demo-broken.json";
    fs::copy(pravix::testing::DataDir() / "machine" / "demo", broken.parent_path() / "demo",
             fs::copy_options::recursive);
    std::ofstream(broken) << json.dump(2);
    UseMachine(broken.string());
    WriteDefaultList(DemoChannels());
    UseGermanAntennaChannels();
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Source", SOURCE_SVIDEO);
    script::ResetScripts();
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitFor([&] { return !script::ShownMessageBoxes().empty() && !main.m_bUiBusy; }, kStartTimeoutMs));
        EXPECT_EQ(script::ShownMessageBoxes().back().text, "SwitchSource: Analog capture not available!");
        EXPECT_EQ(Mode(main), ModeOf(SOURCE_DVB));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << "DVB's picture stays up: " << DemoServiceShown(VideoPicture());
    });
}
