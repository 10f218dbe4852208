// Building the BDA graph: each DVB system on its board, the question between several tuners,
// a tuner held by another graph, a PC without tuner, the operating-system and DirectX checks,
// a graph manager that cannot be made; and the platform probes themselves.
#include "tests/app/dvb/DvbTestKit.h"
#include "tests/app/dvb/ScriptedFilters.h"

#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/bda/BdaUuids.h"
#include "platform/bda/SetterLog.h"
#include "platform/bda/TuningInterfaces.h"
#include "platform/core/Debug.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/Uuids.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/ui/UiTesting.h"

#include <algorithm>
#include <cstring>

using namespace dvbtest;
namespace uit = platform::ui::testing;

namespace {

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const auto& box : uit::ShownMessageBoxes())
        texts.push_back(box.text);
    return texts;
}

struct SystemCase {
    const char* profile;
    DVBSystemType system;
    const char* tuner;
    // Drives two opposite checks: either the CA filter is in the graph, or the debug output says
    // that it could not be loaded.
    bool caFilter;
    const char* uniqueName;
};

// One window serves all three systems, but each row loads its own profile and gets its own
// CPhilipsDVB. The message box log and the debug lines outlive a row, so both are cleared before
// each build; otherwise a line logged for one board would satisfy or break the checks of the next.
TEST(DvbBuild, EachSystemBuildsItsGraphOnItsBoard)
{
    const SystemCase cases[] = {
        {"demo", DVB_Terrestrial, "Norvalix 7134 BDA DVBT Tuner", false, "DVB-T"},
        {"dvbs", DVB_Satellite, "Norvalix BDA DVBS Tuner", false, "DVB-S"},
        {"dvbc", DVB_Cable, "Norvalix BDA DVBC Tuner", true, "DVB-C"},
    };
    PrepareProgram();
    TestWindow window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        UseProfile(c.profile);
        uit::ClearMessageBoxLog();
        platform::ClearDebugLines();
        CPhilipsDVB dvb(window.m_hWnd);
        ASSERT_EQ(Build(dvb, c.system), 0);
        CBDAFilterGraph* graph = CPhilipsDVB::m_pFilterGraph;
        // An assertion rather than an expectation, because the static pointer is dereferenced from
        // here on.
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->GetSystem(), c.system);
        EXPECT_EQ(CBDAFilterGraph::GetSelectedTunerName(), c.tuner);
        EXPECT_EQ(CBDAFilterGraph::GetTunerCount(), 1);

        const auto names = FilterNames(graph);
        for (const char* expected :
             {"Network Provider", c.tuner, "Norvalix 7134 BDA Digital Capture", "Demux", "Video Mixing Renderer",
              "InfTeeVideo", "InfTeeAudio", "CyberLink DTV Video Decoder", "CyberLink DTV Audio Decoder",
              "NX_PSIPaser", "BDA MPE Filter", "BDA IP Sink"})
            EXPECT_TRUE(Contains(names, expected)) << expected;
        EXPECT_EQ(Contains(names, "Norvalix BDA CA Filter"), c.caFilter);
        EXPECT_EQ(pravix::testing::DebugLogged("Cannot load Philips BDA CA Filter! Build graph without CA support!"),
                  !c.caFilter);

        // The demultiplexer: the PSI parser's pin is connected, the AC-3 pin waits.
        ComPtr<IBaseFilter> demux = FilterNamed(graph, "Demux");
        ComPtr<IPin> psi = PinNamed(demux, "NX Psi");
        ComPtr<IPin> ac3 = PinNamed(demux, "AC3");
        ASSERT_TRUE(psi && ac3);
        ComPtr<IPin> peer;
        EXPECT_EQ(psi->ConnectedTo(&peer), S_OK);
        EXPECT_NE(ac3->ConnectedTo(&peer), S_OK);
        ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(ac3->EnumMediaTypes(&types), S_OK);
        AM_MEDIA_TYPE* offered = nullptr;
        ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
        EXPECT_EQ(offered->subtype, MEDIASUBTYPE_DOLBY_AC3);
        // The size must match before the copy below, which reads sizeof(WAVEFORMATEX) bytes
        // whatever the length of the block is.
        ASSERT_EQ(offered->cbFormat, sizeof(WAVEFORMATEX));
        WAVEFORMATEX wave;
        std::memcpy(&wave, offered->pbFormat, sizeof wave);
        EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_DOLBY_AC3);
        EXPECT_EQ(wave.nSamplesPerSec, 48000u);
        // 32000 bytes per second are 256 kbit/s. An AC-3 frame carries 1536 samples, which last 32
        // ms at 48000 Hz, and 32000 * 0.032 gives the 1024 bytes of the block alignment.
        EXPECT_EQ(wave.nAvgBytesPerSec, 32000u);
        EXPECT_EQ(wave.nBlockAlign, 1024);
        // The enumerator hands the media type over to its caller, who has to free both the
        // structure and its format block.
        DeleteMediaType(offered);

        // The tuning space was registered once, under its names, with the system's provider.
        const auto registered = SetterEntriesAfter("", "DVB");
        // One matching entry is enough here; that a repeated build adds no other is checked by the
        // next test.
        EXPECT_TRUE(std::any_of(registered.begin(), registered.end(), [&](const std::string& e) {
            return e.find(std::string("put_UniqueName(") + c.uniqueName + ")") != std::string::npos;
        }));
        // The streamed text is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    }
}

TEST(DvbBuild, ASecondBuildFindsTheRegisteredTuningSpace)
{
    PrepareProgram();
    UseProfile("demo");
    TestWindow window;
    CPhilipsDVB dvb(window.m_hWnd);
    ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
    // Cleared between the two builds, so an entry found afterwards can only come from the second
    // one. No put_UniqueName then means that the build took the tuning space already registered
    // instead of naming a new one.
    bda::ClearSetterLog();
    ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
    EXPECT_TRUE(SetterEntriesAfter("", "DVBTuningSpace::put_UniqueName").empty());
}

struct QuestionCase {
    // Given to the boxes in the order they appear. The length is also the number of boxes the
    // build has to show.
    std::vector<int> answers;
    int result;
    const char* tuner;  // selected when the build succeeds
};

// The tuners are offered one at a time and the first yes ends the questions. With {IDNO, IDYES}
// the first box names the 7134 tuner, which is declined, and the second names the 7133 tuner,
// which is selected. After {IDNO, IDNO} no candidate is left and the build ends with DVBERR_TUNER.
TEST(DvbBuild, WithTwoTunersTheUserPicksOneAndNoToAllFails)
{
    const QuestionCase cases[] = {
        {{IDYES}, 0, "Norvalix 7134 BDA DVBT Tuner"},
        {{IDNO, IDYES}, 0, "Norvalix 7133 BDA DVBT Tuner"},
        {{IDNO, IDNO}, DVBERR_TUNER, nullptr},
    };
    PrepareProgram();
    UseProfileJson(TwoTunerProfile());
    TestWindow window;
    for (const auto& c : cases) {
        // The box count below is compared with the answers of this row alone, so nothing of the
        // row before may remain.
        uit::ResetScripts();
        for (int answer : c.answers)
            uit::QueueMessageBoxAnswer(answer);
        CPhilipsDVB dvb(window.m_hWnd);
        ASSERT_EQ(Build(dvb, DVB_Terrestrial), c.result);
        const auto boxes = uit::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), c.answers.size());
        EXPECT_EQ(boxes[0].text, "Select the Tuner to be used.\n\nUse \"Norvalix 7134 BDA DVBT Tuner\" ?");
        EXPECT_EQ(boxes[0].caption, "Multi-Board Environment ...");
        EXPECT_EQ(boxes[0].icon, MB_ICONQUESTION);
        if (boxes.size() > 1) {
            EXPECT_EQ(boxes[1].text, "Select the Tuner to be used.\n\nUse \"Norvalix 7133 BDA DVBT Tuner\" ?");
        }
        // Two in every row, even where the first yes left the second tuner unmentioned: the count
        // covers the usable tuners, not the questions asked.
        EXPECT_EQ(CBDAFilterGraph::GetTunerCount(), 2);
        if (c.tuner)
            EXPECT_EQ(CBDAFilterGraph::GetSelectedTunerName(), c.tuner);
        else
            EXPECT_TRUE(pravix::testing::DebugLogged("Cannot load tuner device and connect network provider"));
    }
}

// Binds the named tuner into a graph of its own, as another program would hold it.
ComPtr<IGraphBuilder> HoldTuner(const std::string& name, ComPtr<IBaseFilter>& tuner)
{
    // The caller has to keep the returned graph for as long as the tuner should count as held,
    // since a filter graph lets go of its filters when its last reference is released.
    ComPtr<IGraphBuilder> other;
    EXPECT_EQ(other.CoCreateInstance(CLSID_FilterGraph), S_OK);
    EXPECT_EQ(CBDAFilterGraph::CreateFilterByName(KSCATEGORY_BDA_NETWORK_TUNER, name.c_str(), &tuner), S_OK);
    EXPECT_EQ(other->AddFilter(tuner, u"Held tuner"), S_OK);
    return other;
}

TEST(DvbBuild, ATunerHeldByAnotherGraphIsSkippedWithANotice)
{
    PrepareProgram();
    UseProfileJson(TwoTunerProfile());
    TestWindow window;
    // Both are declared before dvb and therefore destroyed after it, which keeps the tuner
    // occupied for the whole build.
    ComPtr<IBaseFilter> held;
    ComPtr<IGraphBuilder> other = HoldTuner("Norvalix 7134 BDA DVBT Tuner", held);
    uit::ClearMessageBoxLog();
    CPhilipsDVB dvb(window.m_hWnd);
    ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
    // The held tuner is left out of the count. With one usable tuner there is nothing to choose,
    // so no question is asked and the notice is the only box.
    EXPECT_EQ(CBDAFilterGraph::GetTunerCount(), 1);
    EXPECT_EQ(CBDAFilterGraph::GetSelectedTunerName(), "Norvalix 7133 BDA DVBT Tuner");
    const auto boxes = uit::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Filter already in use...\nTrying next one...");
    EXPECT_EQ(boxes[0].caption, "Info...");
}

// Having no tuner at all is a different outcome from declining every one offered: the result is
// DVBERR_GENERAL instead of DVBERR_TUNER, and the user is told through a message to the main
// window. WaitUntil gives that message time to arrive.
TEST(DvbBuild, WithoutATunerTheMainWindowGetsTheNotice)
{
    PrepareProgram();
    UseProfile("notuner");
    TestWindow window;
    CPhilipsDVB dvb(window.m_hWnd);
    EXPECT_EQ(Build(dvb, DVB_Terrestrial), DVBERR_GENERAL);
    EXPECT_FALSE(dvb.IsGraphBuilt());
    EXPECT_TRUE(pravix::testing::WaitUntil([&] { return window.Received(WM_TV_NOTICE, NOTICE_NO_TUNER); }));
}

struct PlatformCase {
    const char* name;
    int platformId, major, minor, build;
    const char* servicePack;
    const char* directX;
    int result;             // build result
    bool windowless;        // the build loads the windowless Video Mixing Renderer
    const char* box;        // a box the build shows, or null
    LPARAM notice;          // a notice posted to the main window, or -1
};

// A wrong operating system is reported by a box, a DirectX that is too old by a notice to the main
// window. The two Windows 98 rows differ only in the build number: 2222 is accepted, 1998 is not.
// The accepted Windows 98 SE and ME rows build without the windowless renderer, while the accepted
// 2000 and XP rows load it.
TEST(DvbBuild, TheOperatingSystemAndDirectXDecideTheBuild)
{
    const PlatformCase cases[] = {
        {"XP SP2", 2, 5, 1, 2600, "Service Pack 2", "0x900", 0, true, nullptr, -1},
        {"XP SP1", 2, 5, 1, 2600, "Service Pack 1", "0x900", 0, true, nullptr, -1},
        {"2000", 2, 5, 0, 2195, "Service Pack 4", "0x900", 0, true, nullptr, -1},
        {"98 SE", 1, 4, 10, 2222, "", "0x900", 0, false, nullptr, -1},
        {"ME", 1, 4, 90, 3000, "", "0x900", 0, false, nullptr, -1},
        {"98", 1, 4, 10, 1998, "", "0x900", DVBERR_GENERAL, false,
         "Wrong Operating System detected ! \n(Requires Win98SE, WindowsME, Windows2000 or WindowsXP) !", -1},
        {"NT 4", 2, 4, 0, 1381, "Service Pack 6", "0x900", DVBERR_GENERAL, false,
         "Wrong Operating System detected ! \n(Requires Win98SE, WindowsME, Windows2000 or WindowsXP) !", -1},
        {"XP with DirectX 8.1", 2, 5, 1, 2600, "Service Pack 2", "0x801", DVBERR_GENERAL, false, nullptr,
         NOTICE_DIRECTX},
    };
    PrepareProgram();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The os object is replaced as a whole, so no value of the demo profile shows through. Of
        // directX only the version changes and its other values stay as the profile has them. The
        // edit comes before the build because the build takes its decision from these values.
        UseProfile("demo", [&](Json& p) {
            p["platform"]["os"] = {{"platformId", c.platformId},
                                   {"major", c.major},
                                   {"minor", c.minor},
                                   {"build", c.build},
                                   {"servicePack", c.servicePack}};
            p["platform"]["directX"]["version"] = c.directX;
        });
        TestWindow window;
        uit::ClearMessageBoxLog();
        CPhilipsDVB dvb(window.m_hWnd);
        EXPECT_EQ(Build(dvb, DVB_Terrestrial), c.result);
        const auto texts = BoxTexts();
        if (c.box) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], c.box);
            EXPECT_EQ(uit::ShownMessageBoxes()[0].caption, "Error");
        } else {
            EXPECT_TRUE(texts.empty());
        }
        if (c.notice >= 0) {
            EXPECT_TRUE(pravix::testing::WaitUntil([&] { return window.Received(WM_TV_NOTICE, c.notice); }));
            // After the DirectX notice the main window is also asked to close. The order of the
            // two messages is not checked, just that both arrive.
            EXPECT_TRUE(pravix::testing::WaitUntil([&] { return window.Received(WM_CLOSE, 0); }));
        }
        if (c.result == 0) {
            CBDAFilterGraph* graph = CPhilipsDVB::m_pFilterGraph;
            // Without the windowless renderer the graph builder picked a renderer itself.
            EXPECT_EQ(graph->GetVideoRenderer() != nullptr, c.windowless);
            EXPECT_TRUE(dvb.IsGraphBuilt());
        }
    }
}

// Stands in for a class factory that fails. COM requires the out pointer to be null on failure, so
// that a caller who tests the pointer instead of the result is stopped as well.
HRESULT RefuseToCreate(REFIID, void** object)
{
    *object = nullptr;
    return E_OUTOFMEMORY;
}

// A failed build still leaves a graph object behind the static pointer, marked as failed. Later
// calls must therefore answer with an error instead of relying on interfaces that were never
// obtained: the video window has its own code, while running and reading the signal statistics
// both give E_NOINTERFACE.
TEST(DvbBuild, AGraphManagerThatCannotBeMadeStopsTheBuildWithError20)
{
    PrepareProgram();
    UseProfile("demo");
    // Needs a name and a place before dvb: a temporary would be gone at the end of the statement,
    // and the refusal has to be in force when the build asks for the graph manager.
    const pravix::testing::ScopedBuiltinClass refusing(CLSID_FilterGraph, &RefuseToCreate, "refusing graph manager");
    TestWindow window;
    CPhilipsDVB dvb(window.m_hWnd);
    EXPECT_EQ(Build(dvb, DVB_Terrestrial), DVBERR_GRAPH_MANAGER);
    EXPECT_TRUE(pravix::testing::DebugLogged("Couldn't CoCreate IGraphBuilder"));
    CBDAFilterGraph* graph = CPhilipsDVB::m_pFilterGraph;
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->IsBuildFailed());
    EXPECT_FALSE(dvb.IsGraphBuilt());
    EXPECT_EQ(dvb.UpdateVideoWindow(), DVBERR_VIDEO_WINDOW);
    EXPECT_EQ(dvb.RunGraph(true), E_NOINTERFACE);
    DvbSignalStatistics s;
    EXPECT_EQ(graph->GetSignalStatistics(&s), E_NOINTERFACE);
}

// ---- Steps that fail ----------------------------------------------------------------------

struct FailingStepCase {
    const char* name;
    std::function<ClassStandIn()> breakIt;  // after the platform's classes are registered
    int result;
    // When this is null, caption and icon are not looked at.
    const char* box;      // the build's one box, or null
    const char* caption;
    UINT icon;
    const char* line;     // on the debug output, or null
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name of a case;
// without it a failure would show the raw bytes of the structure.
void PrintTo(const FailingStepCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailingBuildStep : public ::testing::TestWithParam<FailingStepCase> {};

// Runs one broken build for each case. What all cases share is checked first: the result code, no
// built graph, and a graph object that exists but is marked as failed. The debug line and the box
// follow where the case names them.
TEST_P(FailingBuildStep, EndsTheBuildWithItsErrorAndBox)
{
    const FailingStepCase& c = GetParam();
    PrepareProgram();
    UseProfile("demo");
    RegisterSystemClassesNow();
    const ClassStandIn broken = c.breakIt();
    TestWindow window;
    uit::ClearMessageBoxLog();
    CPhilipsDVB dvb(window.m_hWnd);
    EXPECT_EQ(Build(dvb, DVB_Terrestrial), c.result);
    EXPECT_FALSE(dvb.IsGraphBuilt());
    ASSERT_NE(CPhilipsDVB::m_pFilterGraph, nullptr);
    EXPECT_TRUE(CPhilipsDVB::m_pFilterGraph->IsBuildFailed());
    if (c.line) {
        EXPECT_TRUE(pravix::testing::DebugLogged(c.line)) << pravix::testing::DebugLogText();
    }
    const auto boxes = uit::ShownMessageBoxes();
    // Cases without a box end here. The text, caption, icon and SetChannel checks below belong to
    // the cases that expect one.
    if (!c.box) {
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].icon, c.icon);
    // The facade refuses what needs a graph.
    const TuningParams row = TerrestrialRow(474000);
    EXPECT_EQ(dvb.SetChannel(&row, 513, 640), DVBERR_NO_GRAPH);
}

// Some cases share part of their outcome, so no single check tells them apart. Demultiplexer and
// Renderer both return DVBERR_DEMUX_OR_RENDERER and differ in the debug line; the two decoders log
// the same line and differ in result and box text. The name of each case becomes part of the test
// name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingBuildStep,
    ::testing::Values(
        FailingStepCase{"NetworkProvider", [] { return RefuseClass(CLSID_DVBTNetworkProvider); }, DVBERR_NETWORK_PROVIDER,
                        "LoadNetworkProvider(): Fail to CoCreateInstance!", "Info", MB_ICONASTERISK, nullptr},
        FailingStepCase{"Receiver",
                        [] {
                            // The receiver is a filter of the profile's device and not a class to
                            // refuse, so this case loads the profile again without it.
                            UseProfile("demo", [](Json& p) {
                                auto& filters = p["devices"][0]["filters"];
                                // The header has no increment because erase already returns the
                                // element after the removed one; stepping again would skip an
                                // entry or run past the end.
                                for (auto it = filters.begin(); it != filters.end();)
                                    it = (*it)["category"] == "bdaReceiver" ? filters.erase(it) : it + 1;
                            });
                            return ClassStandIn();
                        },
                        DVBERR_RECEIVER, nullptr, nullptr, 0, "Cannot load capture device and connect tuner"},
        FailingStepCase{"Demultiplexer", [] { return RefuseClass(CLSID_MPEG2Demultiplexer); }, DVBERR_DEMUX_OR_RENDERER,
                        nullptr, nullptr, 0, "Cannot load demux"},
        FailingStepCase{"Renderer", [] { return RefuseClass(CLSID_VideoMixingRenderer); }, DVBERR_DEMUX_OR_RENDERER, nullptr,
                        nullptr, 0, "Cannot load VMR"},
        FailingStepCase{"DemultiplexerInput", [] { return ReplaceWithPinlessFilter(CLSID_MPEG2Demultiplexer); },
                        DVBERR_DEMUX_CONNECT, nullptr, nullptr, 0, "Cannot connect demux to capture filter"},
        FailingStepCase{"VideoDecoder", [] { return RefuseClass(platform::outside::kClsidDtvVideoDecoder); },
                        DVBERR_NO_VIDEO_DECODER,
                        "Could not render Video Demultilexer Pin.\n Probably MPEG2 S/W Decoder not installed!", "Error",
                        MB_ICONHAND, "Cannot render demux"},
        FailingStepCase{"AudioDecoder", [] { return RefuseClass(platform::outside::kClsidDtvAudioDecoder); },
                        DVBERR_NO_AUDIO_DECODER,
                        "Could not render Audio Demultilexer Pin.\n Probably MPEG2 S/W Decoder not installed!", "Error",
                        MB_ICONHAND, "Cannot render demux"}),
    [](const auto& info) { return std::string(info.param.name); });

// The PSI parser is the one refused class here that does not stop the build: the user gets a box,
// the result stays 0 and the graph simply lacks the filter.
TEST(DvbBuild, WithoutThePsiParserTheGraphStillShowsTelevision)
{
    PrepareProgram();
    UseProfile("demo");
    RegisterSystemClassesNow();
    const ClassStandIn refused = RefuseClass(platform::outside::kClsidPsiParser);
    TestWindow window;
    uit::ClearMessageBoxLog();
    CPhilipsDVB dvb(window.m_hWnd);
    ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
    EXPECT_TRUE(dvb.IsGraphBuilt());
    EXPECT_TRUE(pravix::testing::DebugLogged("Cannot load NXPsiParser"));
    const auto boxes = uit::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Filter No found");
    CBDAFilterGraph* graph = CPhilipsDVB::m_pFilterGraph;
    EXPECT_EQ(graph->GetPsiParser(), nullptr);
    EXPECT_FALSE(Contains(FilterNames(graph), "NX_PSIPaser"));
    // Television without service information: tuned, running and showing the picture.
    EXPECT_EQ(dvb.UpdateVideoWindow(), 0);
    ASSERT_TRUE(SUCCEEDED(dvb.RunGraph(true)));
    // SetChannel takes the video and audio PIDs from its caller, which is why a picture can appear
    // although the graph has no parser to read them from the stream.
    const ServicePids pids = Pids("demo/demo-t474.ts", "Pravix One");
    const TuningParams row = TerrestrialRow(474000);
    ASSERT_EQ(dvb.SetChannel(&row, pids.video, pids.audio), 0);
    EXPECT_TRUE(WaitForPicture(graph));
}

// ---- Running ----------------------------------------------------------------------------------

struct RunRetryCase {
    // How many attempts to run the added filter turns down before it gives in.
    int refusals;
    bool runs;
};

// RunGraph makes two attempts at most. With one refusal the first attempt fails and the second
// succeeds; with two both fail and the graph stays stopped. Both rows log the failed first attempt
// and the state asked for after it, and only the second row logs the final failure.
TEST(DvbBuild, ARunThatFailsIsTriedOnceMoreAfterAskingTheState)
{
    PrepareProgram();
    UseProfile("demo");
    TestWindow window;
    const RunRetryCase cases[] = {{1, true}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusals);
        platform::ClearDebugLines();
        CPhilipsDVB dvb(window.m_hWnd);
        ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
        CBDAFilterGraph* graph = CPhilipsDVB::m_pFilterGraph;
        // Added once the build is complete, so the refusals are met by RunGraph and not by the
        // build.
        ComPtr<IBaseFilter> refuser = MakeFilterThatFailsToRun(c.refusals);
        ASSERT_EQ(graph->GetGraphBuilder()->AddFilter(refuser, u"Run refuser"), S_OK);
        const HRESULT hr = dvb.RunGraph(true);
        EXPECT_EQ(SUCCEEDED(hr), c.runs);
        EXPECT_EQ(graph->IsRunning(), c.runs);
        // 80004005 is E_FAIL in hexadecimal, without the 0x prefix.
        EXPECT_TRUE(pravix::testing::DebugLogged("Run graph fail(80004005). Wait and run again!"));
        EXPECT_TRUE(pravix::testing::DebugLogged("Graph is stopped"));
        EXPECT_EQ(pravix::testing::DebugLogged("Cannot run graph"), !c.runs);
        ComPtr<IMediaControl> control = ComPtr<IGraphBuilder>(graph->GetGraphBuilder()).As<IMediaControl>();
        // Starts as a state neither row expects, so a call that leaves it untouched fails the
        // comparison. The timeout of 0 means no waiting, and S_OK tells that no state change is
        // still under way.
        OAFilterState state = State_Paused;
        ASSERT_EQ(control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, c.runs ? State_Running : State_Stopped);
    }
}

// ---- The tuning spaces registered on a fresh system --------------------------------------------

struct DefaultLocatorCase {
    const char* profile;
    DVBSystemType system;
    const char* uniqueName;
    // Here -1 stands for a property the locator leaves unset. The zeros in columns of another
    // system are fillers that are never compared, but the terrestrial bandwidth of 0 is a real
    // expectation.
    long frequencyKHz, symbolRateKsps, modulation, fecMethod, fecRate;  // symbol rate: cable and satellite
    long guard, mode, bandwidth;                 // terrestrial
    long polarisation, inversion;                // satellite
    long lowKHz, highKHz, switchKHz;             // satellite, on the tuning space
};

// Walks the system's tuning spaces and returns the first with this unique name, or null. A
// container that cannot be made is recorded as a failure and also ends in null, so callers have to
// check the result before using it.
ComPtr<ITuningSpace> RegisteredSpace(const char* uniqueName)
{
    ComPtr<ITuningSpaceContainer> container;
    EXPECT_EQ(container.CoCreateInstance(CLSID_SystemTuningSpaces), S_OK);
    ComPtr<IEnumTuningSpaces> spaces;
    if (!container || FAILED(container->get_EnumTuningSpaces(&spaces)) || !spaces)
        return nullptr;
    ComPtr<ITuningSpace> space;
    // Next gives S_FALSE once the enumeration is exhausted, which ends the loop.
    while (spaces->Next(1, &space, nullptr) == S_OK) {
        ComBstr name;
        if (SUCCEEDED(space->get_UniqueName(&name)) && name.Utf8() == uniqueName)
            return space;
    }
    return nullptr;
}

// Builds once for each system and then reads the defaults back through the system's container
// instead of through the graph, so the values are those any other program would find. In the
// satellite row the carrier 11953000 lies above the switch frequency 11700000, so the high
// oscillator applies: 11953000 - 10600000 leaves 1353000 kHz for the receiver.
TEST(DvbBuild, AFreshSystemGetsATuningSpaceWithTheDefaultLocator)
{
    const long kNotSet = -1;
    const DefaultLocatorCase cases[] = {
        {"dvbc", DVB_Cable, "DVB-C", 394000, 6, BDA_MOD_64QAM, kNotSet, kNotSet, 0, 0, 0, 0, 0, 0, 0, 0},
        {"demo", DVB_Terrestrial, "DVB-T", kNotSet, 0, BDA_MOD_16QAM, BDA_FEC_VITERBI, BDA_BCC_RATE_2_3,
         BDA_GUARD_1_32, BDA_XMIT_MODE_2K, 0, 0, 0, 0, 0, 0},
        {"dvbs", DVB_Satellite, "DVB-S", 11953000, 27500, BDA_MOD_QPSK, BDA_FEC_VITERBI, BDA_BCC_RATE_3_4, 0, 0, 0,
         BDA_POLARISATION_LINEAR_H, BDA_SPECTRAL_INVERSION_AUTOMATIC, 9750000, 10600000, 11700000},
    };
    PrepareProgram();
    TestWindow window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        UseProfile(c.profile);
        CPhilipsDVB dvb(window.m_hWnd);
        ASSERT_EQ(Build(dvb, c.system), 0);
        ComPtr<ITuningSpace> space = RegisteredSpace(c.uniqueName);
        ASSERT_TRUE(space);
        ComPtr<ILocator> locator;
        ASSERT_EQ(space->get_DefaultLocator(&locator), S_OK);
        ASSERT_TRUE(locator);
        // The results of the getters are not tested, so the starting values matter: the
        // terrestrial row expects a frequency of -1, which the initial 0 can't pass for.
        long frequency = 0, symbolRate = 0;
        ModulationType modulation = BDA_MOD_NOT_SET;
        FECMethod fecMethod = BDA_FEC_METHOD_NOT_SET;
        BinaryConvolutionCodeRate fecRate = BDA_BCC_RATE_NOT_SET;
        locator->get_CarrierFrequency(&frequency);
        locator->get_SymbolRate(&symbolRate);
        locator->get_Modulation(&modulation);
        locator->get_InnerFEC(&fecMethod);
        locator->get_InnerFECRate(&fecRate);
        EXPECT_EQ(frequency, c.frequencyKHz);
        if (c.system != DVB_Terrestrial) {
            EXPECT_EQ(symbolRate, c.symbolRateKsps) << "the symbol-rate word divided by 1000";
        }
        EXPECT_EQ(modulation, c.modulation);
        EXPECT_EQ(fecMethod, c.fecMethod);
        EXPECT_EQ(fecRate, c.fecRate);
        // Guard interval, mode and bandwidth exist only on the terrestrial locator interface,
        // which has to be queried from the general one.
        if (c.system == DVB_Terrestrial) {
            ComPtr<IDVBTLocator> t = locator.As<IDVBTLocator>();
            ASSERT_TRUE(t);
            GuardInterval guard = BDA_GUARD_NOT_SET;
            TransmissionMode mode = BDA_XMIT_MODE_NOT_SET;
            // Starts at -1 because the row expects 0; a getter that wrote nothing would be
            // noticed.
            long bandwidth = kNotSet;
            t->get_Guard(&guard);
            t->get_Mode(&mode);
            t->get_Bandwidth(&bandwidth);
            EXPECT_EQ(guard, c.guard);
            EXPECT_EQ(mode, c.mode);
            EXPECT_EQ(bandwidth, c.bandwidth);
        }
        // Satellite values are split over two objects: the polarisation belongs to the locator,
        // while the inversion, the oscillators and the switch frequency belong to the tuning
        // space.
        if (c.system == DVB_Satellite) {
            ComPtr<IDVBSLocator> locatorS = locator.As<IDVBSLocator>();
            ComPtr<IDVBSTuningSpace> spaceS = space.As<IDVBSTuningSpace>();
            ASSERT_TRUE(locatorS && spaceS);
            Polarisation polarisation = BDA_POLARISATION_NOT_SET;
            locatorS->get_SignalPolarisation(&polarisation);
            EXPECT_EQ(polarisation, c.polarisation);
            SpectralInversion inversion = BDA_SPECTRAL_INVERSION_NOT_SET;
            long low = 0, high = 0, lnbSwitch = 0;
            spaceS->get_SpectralInversion(&inversion);
            spaceS->get_LowOscillator(&low);
            spaceS->get_HighOscillator(&high);
            spaceS->get_LNBSwitch(&lnbSwitch);
            EXPECT_EQ(inversion, c.inversion);
            EXPECT_EQ(low, c.lowKHz);
            EXPECT_EQ(high, c.highKHz);
            EXPECT_EQ(lnbSwitch, c.switchKHz);
            ComBstr range;
            spaceS->get_InputRange(&range);
            EXPECT_EQ(range.Utf8(), "") << "input range 0";
        }
    }
}

// ---- Platform probes -----------------------------------------------------------------------

struct DirectXCase {
    const char* version;
    const char* d3d8FileVersion;
    DWORD probe;
    const char* stoppedAt;  // the debug line of the step that gave the answer, or null
};

// The rows go from the newest DirectX to none at all, each naming the piece whose absence settles
// the answer. Where Direct3D 9 is missing but Direct3D 8 is there, the rows with a file version
// ending in 0881 give 0x801, and those ending in 2180 or 0900 give 0x800.
TEST(DvbPlatformProbes, TheDirectXProbeStopsAtTheFirstMissingPiece)
{
    const DirectXCase cases[] = {
        {"0x900", "5.03.2600.2180", 0x900, nullptr},
        {"0x900", "4.08.0001.0881", 0x900, nullptr},  // Direct3D 9 outranks the 8.1 file
        // Without Direct3D 9 the file version of d3d8.dll tells 8.1 from 8.0, whatever the
        // installation calls itself.
        {"0x801", "5.01.2600.0881", 0x801, "D3D9.DLL not found"},
        {"0x801", "4.08.0001.0881", 0x801, "D3D9.DLL not found"},
        {"0x801", "5.03.2600.2180", 0x800, "D3D9.DLL not found"},
        {"0x800", "5.01.2600.0881", 0x801, "D3D9.DLL not found"},
        {"0x800", "5.03.0000.0900", 0x800, "D3D9.DLL not found"},
        {"0x700", "", 0x700, "D3D8.DLL not found"},
        {"0x601", "", 0x601, "no IDirectDraw7"},
        {"0x600", "", 0x600, "cannot create DirectMusic"},
        {"0x500", "", 0x500, "no IDirectDrawSurface4"},
        {"0x300", "", 0x300, "no IDirectDrawSurface3"},
        {"0x200", "", 0x200, "no DirectInputCreateA"},
        {"0x100", "", 0x100, "no IDirectDraw2"},
        {"0x0", "", 0x0, "DirectDrawCreate failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.d3d8FileVersion);
        UseProfile("demo", [&](Json& p) {
            p["platform"]["directX"] = {{"version", c.version}, {"d3d8FileVersion", c.d3d8FileVersion}};
        });
        // Cleared after the profile is loaded, so that the lines counted below come from the
        // probes alone.
        platform::ClearDebugLines();
        EXPECT_EQ(CBDAFilterGraph::GetDirectXVersion(), c.probe);
        // This call goes through the version probe a second time, so a step that stops the probe
        // is logged twice in each row.
        EXPECT_EQ(CBDAFilterGraph::HasDirectX9(), c.probe >= 0x900);
        const auto lines = platform::DebugLines();
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        const auto probeLines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("GetDirectXVersion(): ", 0) == 0;
        });
        if (c.stoppedAt) {
            EXPECT_TRUE(pravix::testing::DebugLogged(std::string("GetDirectXVersion(): ") + c.stoppedAt));
            EXPECT_EQ(probeLines, 2) << "one line for each of the two probes, none for a later step";
        } else {
            EXPECT_EQ(probeLines, 0);
        }
    }
}

// Checks the refusals first, then the exact size at which a text fits. A null path, a null buffer
// and a buffer that is too short are argument errors, while a file without a known version gives
// E_FAIL.
TEST(DvbPlatformProbes, FileVersionTextsStayInsideTheirBuffer)
{
    UseProfile("demo");
    char buffer[32];
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString(nullptr, buffer, sizeof buffer), E_INVALIDARG);
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString("c:\\windows\\system32\\d3d8.dll", nullptr, 32), E_INVALIDARG);
    // The text 5.03.2600.2180 has 14 characters and needs a 15th for the terminating null, so 14
    // is refused and 15 is just enough.
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString("c:\\windows\\system32\\d3d8.dll", buffer, 14), E_INVALIDARG);
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString("c:\\windows\\system32\\d3d8.dll", buffer, 15), S_OK);
    EXPECT_STREQ(buffer, "5.03.2600.2180");
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString("c:\\windows\\system32\\unknown.dll", buffer, sizeof buffer), E_FAIL);

    // A version with wide fields needs more room than a short buffer has: nothing is
    // written past it.
    UseProfile("demo", [](Json& p) { p["platform"]["directX"]["d3d8FileVersion"] = "65535.65535.65535.65535"; });
    // Eight bytes longer than the size passed below. The filler in bytes 16 to 23 would show a
    // write beyond that size.
    char guarded[24];
    std::memset(guarded, '#', sizeof guarded);
    // Four fields of five digits and three dots make 23 characters, 24 with the terminating null.
    // A size of 16 is too small for that, while the full 24 bytes of the array fit exactly. On
    // failure the buffer is left holding an empty string, so a caller that prints it anyway gets
    // no half-written version.
    EXPECT_TRUE(FAILED(CBDAFilterGraph::GetFileVersionString("d3d8.dll", guarded, 16)));
    EXPECT_EQ(guarded[0], '\0');
    for (std::size_t i = 16; i < sizeof guarded; ++i)
        EXPECT_EQ(guarded[i], '#') << i;
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString("d3d8.dll", guarded, sizeof guarded), S_OK);
    EXPECT_STREQ(guarded, "65535.65535.65535.65535");
}

struct OsCase {
    int platformId, major, minor, build;
    const char* servicePack;
    // xpSp2 narrows xp, so it is never expected without it; the other flags exclude each other.
    bool xp, xpSp2, w2000, w98SeMe;
};

// The rows sit on the borders of each answer. The service pack text has to match in full, so
// "Service Pack 2a" is not taken for SP2. Version 5.2 still counts as XP, but 6.0 fits none of the
// four. For Windows 98 the build number decides: 2222 is accepted and 2221 is not.
TEST(DvbPlatformProbes, OperatingSystemVersions)
{
    const OsCase cases[] = {
        {2, 5, 1, 2600, "Service Pack 2", true, true, false, false},
        {2, 5, 1, 2600, "Service Pack 2a", true, false, false, false},
        {2, 5, 2, 3790, "", true, false, false, false},
        {2, 5, 0, 2195, "Service Pack 4", false, false, true, false},
        {1, 4, 10, 2222, "", false, false, false, true},
        {1, 4, 10, 2221, "", false, false, false, false},
        {1, 4, 0, 950, "", false, false, false, false},
        {2, 6, 0, 6000, "", false, false, false, false},
    };
    for (const auto& c : cases) {
        // Each row replaces the whole os object, so nothing carries over from the row before.
        UseProfile("demo", [&](Json& p) {
            p["platform"]["os"] = {{"platformId", c.platformId},
                                   {"major", c.major},
                                   {"minor", c.minor},
                                   {"build", c.build},
                                   {"servicePack", c.servicePack}};
        });
        // The first two rows share 5.1.2600 and differ only in the service pack, which the trace
        // leaves out.
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.build));
        EXPECT_EQ(CBDAFilterGraph::IsWindowsXP(), c.xp);
        EXPECT_EQ(CBDAFilterGraph::IsWindowsXPSP2(), c.xpSp2);
        EXPECT_EQ(CBDAFilterGraph::IsWindows2000(), c.w2000);
        EXPECT_EQ(CBDAFilterGraph::IsWindows98SEOrMe(), c.w98SeMe);
    }
}

}  // namespace
