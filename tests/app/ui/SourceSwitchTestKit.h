// Helpers of the source-switch tests on the simulated boards: a board started with a saved
// source, the mode flags of the shown source, and what the user gets of each source.
#pragma once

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
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/machine/Machine.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/app/ui/RecordingTestKit.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sourceswitchtest {

using namespace mainwindowtest;
using namespace analogui;
namespace fs = std::filesystem;

inline const std::string kKey(platform::paths::kProgramKey);
// A station of the simulated boards' FM band.
inline constexpr DWORD kFmStationHz = 98'500'000;

inline machine::AnalogMode ReceptionMode()
{
    return machine::Machine::Instance().Analog()->Reading().mode;
}

inline std::int64_t Now()
{
    return std::chrono::system_clock::to_time_t(platform::CurrentClock().Now());
}

// The one flag of the shown source, and the source id.
inline std::string Mode(const CTVApplicationDlg& main)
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

inline std::string ModeOf(int source)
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

inline Scene SceneOfSource(int source)
{
    switch (source) {
    case SOURCE_COMPOSITE: return Scene::Composite;
    case SOURCE_SVIDEO: return Scene::SVideo;
    default: return Scene::Bars;  // analog TV on the bars channel
    }
}

inline bool IsAnalog(int source)
{
    return source == SOURCE_COMPOSITE || source == SOURCE_SVIDEO || source == SOURCE_ANALOG_TV;
}

// What the user gets of the shown source: the DVB picture, the analog test pattern of the
// source, or the FM radio on the card.
inline void ExpectTheSourcePlays(CTVApplicationDlg& main, int source, const std::string& step)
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
inline std::vector<int> EveryOrderedPair(const std::vector<int>& sources)
{
    const std::size_t n = sources.size();
    std::vector<int> walk{sources[0]};
    for (std::size_t d = 1; d < n; ++d)
        for (std::size_t i = 1; i <= n; ++i)
            walk.push_back(sources[(i * d) % n]);
    return walk;
}

// The case's board with the demo list and analog TV on channel 5, starting in `savedSource`
// with the FM station saved.
inline void StartWithSavedSource(const std::string& profile, int savedSource = SOURCE_DVB)
{
    StartOn(profile);
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Source", DWORD(savedSource));
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "FM", kFmStationHz);
}

}  // namespace sourceswitchtest
