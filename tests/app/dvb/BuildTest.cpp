// Building the BDA graph: each DVB system on its board, the question between several tuners,
// a tuner held by another graph, a PC without tuner, the operating-system and DirectX checks,
// a graph manager that cannot be made; and the platform probes themselves.
#include "tests/app/dvb/DvbTestKit.h"

#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/bda/SetterLog.h"
#include "platform/core/Debug.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/Formats.h"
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
    bool caFilter;
    const char* uniqueName;
};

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
        ASSERT_EQ(offered->cbFormat, sizeof(WAVEFORMATEX));
        WAVEFORMATEX wave;
        std::memcpy(&wave, offered->pbFormat, sizeof wave);
        EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_DOLBY_AC3);
        EXPECT_EQ(wave.nSamplesPerSec, 48000u);
        EXPECT_EQ(wave.nAvgBytesPerSec, 32000u);
        EXPECT_EQ(wave.nBlockAlign, 1024);
        DeleteMediaType(offered);

        // The tuning space was registered once, under its names, with the system's provider.
        const auto registered = SetterEntriesAfter("", "DVB");
        EXPECT_TRUE(std::any_of(registered.begin(), registered.end(), [&](const std::string& e) {
            return e.find(std::string("put_UniqueName(") + c.uniqueName + ")") != std::string::npos;
        }));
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
    bda::ClearSetterLog();
    ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
    EXPECT_TRUE(SetterEntriesAfter("", "DVBTuningSpace::put_UniqueName").empty());
}

struct QuestionCase {
    std::vector<int> answers;
    int result;
    const char* tuner;  // selected when the build succeeds
};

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
    ComPtr<IBaseFilter> held;
    ComPtr<IGraphBuilder> other = HoldTuner("Norvalix 7134 BDA DVBT Tuner", held);
    uit::ClearMessageBoxLog();
    CPhilipsDVB dvb(window.m_hWnd);
    ASSERT_EQ(Build(dvb, DVB_Terrestrial), 0);
    EXPECT_EQ(CBDAFilterGraph::GetTunerCount(), 1);
    EXPECT_EQ(CBDAFilterGraph::GetSelectedTunerName(), "Norvalix 7133 BDA DVBT Tuner");
    const auto boxes = uit::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Filter already in use...\nTrying next one...");
    EXPECT_EQ(boxes[0].caption, "Info...");
}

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

HRESULT RefuseToCreate(REFIID, void** object)
{
    *object = nullptr;
    return E_OUTOFMEMORY;
}

TEST(DvbBuild, AGraphManagerThatCannotBeMadeStopsTheBuildWithError20)
{
    PrepareProgram();
    UseProfile("demo");
    RegisterBuiltinClass(CLSID_FilterGraph, &RefuseToCreate, "refusing graph manager");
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

// ---- Platform probes -----------------------------------------------------------------------

struct DirectXCase {
    const char* version;
    const char* d3d8FileVersion;
    DWORD probe;
};

TEST(DvbPlatformProbes, TheDirectXProbeStopsAtTheFirstMissingPiece)
{
    const DirectXCase cases[] = {
        {"0x900", "5.03.2600.2180", 0x900}, {"0x801", "5.01.2600.0881", 0x801}, {"0x801", "4.08.0001.0881", 0x801},
        {"0x800", "5.03.0000.0900", 0x800}, {"0x700", "", 0x700},             {"0x601", "", 0x601},
        {"0x600", "", 0x600},               {"0x500", "", 0x500},             {"0x300", "", 0x300},
        {"0x200", "", 0x200},               {"0x100", "", 0x100},             {"0x0", "", 0x0},
    };
    for (const auto& c : cases) {
        UseProfile("demo", [&](Json& p) {
            p["platform"]["directX"] = {{"version", c.version}, {"d3d8FileVersion", c.d3d8FileVersion}};
        });
        EXPECT_EQ(CBDAFilterGraph::GetDirectXVersion(), c.probe) << c.version;
        EXPECT_EQ(CBDAFilterGraph::HasDirectX9(), c.probe >= 0x900) << c.version;
    }
}

TEST(DvbPlatformProbes, FileVersionTextsStayInsideTheirBuffer)
{
    UseProfile("demo");
    char buffer[32];
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString(nullptr, buffer, sizeof buffer), E_INVALIDARG);
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString("c:\\windows\\system32\\d3d8.dll", nullptr, 32), E_INVALIDARG);
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString("c:\\windows\\system32\\d3d8.dll", buffer, 14), E_INVALIDARG);
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString("c:\\windows\\system32\\d3d8.dll", buffer, 15), S_OK);
    EXPECT_STREQ(buffer, "5.03.2600.2180");
    EXPECT_EQ(CBDAFilterGraph::GetFileVersionString("c:\\windows\\system32\\unknown.dll", buffer, sizeof buffer), E_FAIL);

    // A version with wide fields needs more room than a short buffer has: nothing is
    // written past it.
    UseProfile("demo", [](Json& p) { p["platform"]["directX"]["d3d8FileVersion"] = "65535.65535.65535.65535"; });
    char guarded[24];
    std::memset(guarded, '#', sizeof guarded);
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
    bool xp, xpSp2, w2000, w98SeMe;
};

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
        UseProfile("demo", [&](Json& p) {
            p["platform"]["os"] = {{"platformId", c.platformId},
                                   {"major", c.major},
                                   {"minor", c.minor},
                                   {"build", c.build},
                                   {"servicePack", c.servicePack}};
        });
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.build));
        EXPECT_EQ(CBDAFilterGraph::IsWindowsXP(), c.xp);
        EXPECT_EQ(CBDAFilterGraph::IsWindowsXPSP2(), c.xpSp2);
        EXPECT_EQ(CBDAFilterGraph::IsWindows2000(), c.w2000);
        EXPECT_EQ(CBDAFilterGraph::IsWindows98SEOrMe(), c.w98SeMe);
    }
}

}  // namespace
