// The second picture in the main window on the simulated boards: DVB with analog TV in the PIP
// window, swapped and back, moved to POP and off again; analog TV with DVB in the PIP window;
// the second-picture chip's I2C writes as the card's bus log holds them; PIP refused while
// recording; and the audio-language command on an analog channel (the channel's own row only).
#include "app/analog/AnalogCapture.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/machine/CaptureChip.h"
#include "platform/machine/Machine.h"
#include "platform/ui/VideoOutput.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include <gtest/gtest.h>

using namespace mainwindowtest;
using namespace analogui;

namespace {

constexpr int kBarsChannel = 5;

QImage PictureOf(CWnd* window)
{
    if (!window)
        return {};
    const auto output = platform::ui::VideoOutputForWindow(window->m_hWnd);
    return output ? output->CurrentFrame() : QImage();
}

// Whether `window` shows the analog scene (and it moves).
bool WindowShowsScene(CWnd* window, Scene scene)
{
    if (!WaitFor([&] { return SceneOf(PictureOf(window)) == scene; }))
        return false;
    const QImage first = PictureOf(window);
    return WaitFor([&] { return PictureOf(window) != first && SceneOf(PictureOf(window)) == scene; });
}

bool WindowShowsService(CWnd* window, const std::string& service)
{
    if (!WaitFor([&] { return DemoServiceShown(PictureOf(window)) == service; }))
        return false;
    const QImage first = PictureOf(window);
    return WaitFor([&] { return PictureOf(window) != first && DemoServiceShown(PictureOf(window)) == service; });
}

// The demo profile with the second-picture chip's two devices on the card's I2C bus (the
// transport streams named by their full paths, as the profile now lies elsewhere).
std::string DemoProfileWithPipChip()
{
    const auto machineDir = pravix::testing::DataDir() / "machine";
    std::ifstream in(machineDir / "demo.json");
    nlohmann::json profile = nlohmann::json::parse(in);
    profile["name"] = "demo-pipchip";
    for (auto& frontEnd : profile["frontEnds"])
        for (auto& transponder : frontEnd["transponders"])
            if (transponder.contains("ts"))
                transponder["ts"] = (machineDir / transponder["ts"].get<std::string>()).string();
    profile["chip"]["i2c"].push_back({{"address", "0x10"}, {"kind", "pip"}});
    profile["chip"]["i2c"].push_back({{"address", "0xC0"}, {"kind", "pip"}});
    const auto path = pravix::testing::Home() / "demo-pipchip.json";
    std::ofstream(path) << profile.dump(2);
    return path.string();
}

// The I2C writes to the second-picture chip's devices in the card's bus log: "address:sub=value".
std::vector<std::string> PipChipWritesInLog()
{
    std::vector<std::string> writes;
    const auto chip = machine::Machine::Instance().Chip();
    if (!chip)
        return writes;
    const auto log = chip->Log();
    for (const machine::I2cTransfer& t : machine::I2cTransfersOf(log)) {
        if (t.read || (t.address != 0x10 && t.address != 0xC0))
            continue;
        char text[32];
        if (t.bytes.size() == 2)
            std::snprintf(text, sizeof text, "%02X:%d=%d%s", t.address, t.bytes[0], t.bytes[1], t.complete ? "" : " (nak)");
        else
            std::snprintf(text, sizeof text, "%02X:%zu bytes", t.address, t.bytes.size());
        writes.emplace_back(text);
    }
    return writes;
}

}  // namespace

TEST(SecondPicture, DvbWithAnalogTvInPipSwapsMovesToPopAndGoesOff)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        CPhilipsDVB* const facade = main.m_pPhilipsDVB;

        // PIP: DVB stays the main picture, analog TV comes up small and muted.
        Command(main, TVCMD_PIP_POP);
        ASSERT_TRUE(g_bPipOn);
        EXPECT_FALSE(g_bPopOn);
        EXPECT_EQ(g_nSource, SOURCE_DVB);
        EXPECT_TRUE(main.m_bDvbOn && g_bAnalogTvOn);
        ASSERT_NE(main.m_pAnalogCapture, nullptr);
        EXPECT_EQ(main.m_pAnalogCapture->m_nPreviewState, kPreviewRunning);
        EXPECT_TRUE(main.m_pPipWindow->IsWindowVisible());
        CRect video;
        main.m_pVideoWindow->GetClientRect(&video);
        CRect pip;
        main.m_pPipWindow->GetWindowRect(&pip);
        EXPECT_NEAR(pip.Width(), video.Width() / 3, 2);
        EXPECT_TRUE(WindowShowsScene(main.m_pPipWindow, Scene::Bars)) << SceneName(SceneOf(PictureOf(main.m_pPipWindow)));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << DemoServiceShown(VideoPicture());

        // Swap: analog TV is the main picture, DVB the small one; and back.
        Command(main, TVCMD_SWAP);
        EXPECT_EQ(g_nSource, SOURCE_ANALOG_TV);
        EXPECT_TRUE(g_bPipOn);
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
        EXPECT_TRUE(WindowShowsService(main.m_pPipWindow, kFirstTv)) << DemoServiceShown(PictureOf(main.m_pPipWindow));
        EXPECT_EQ(main.m_CategoryCombo.GetCurSel(), 4) << "the list shows the analog channels";
        Command(main, TVCMD_SWAP);
        EXPECT_EQ(g_nSource, SOURCE_DVB);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << DemoServiceShown(VideoPicture());
        EXPECT_TRUE(WindowShowsScene(main.m_pPipWindow, Scene::Bars));

        // The command again: POP, the two pictures side by side.
        Command(main, TVCMD_PIP_POP);
        EXPECT_TRUE(g_bPipOn && g_bPopOn);
        EXPECT_FALSE(main.m_pPipWindow->IsWindowVisible());
        EXPECT_TRUE(main.m_pPopWindow->IsWindowVisible());
        CRect left;
        CRect right;
        main.GetPopRects(&left, &right);
        CRect pop;
        main.m_pPopWindow->GetWindowRect(&pop);
        main.ScreenToClient(&pop);
        EXPECT_EQ(pop, right);
        EXPECT_TRUE(WindowShowsScene(main.m_pPopWindow, Scene::Bars)) << SceneName(SceneOf(PictureOf(main.m_pPopWindow)));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
        // Swapped in POP too.
        Command(main, TVCMD_SWAP);
        EXPECT_EQ(g_nSource, SOURCE_ANALOG_TV);
        EXPECT_TRUE(WindowShowsService(main.m_pPopWindow, kFirstTv));
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars));
        Command(main, TVCMD_SWAP);
        // The PIP row takes POP back to PIP, the command to POP again.
        main.TogglePip();
        EXPECT_TRUE(g_bPipOn && !g_bPopOn);
        EXPECT_TRUE(main.m_pPipWindow->IsWindowVisible());
        EXPECT_FALSE(main.m_pPopWindow->IsWindowVisible());
        EXPECT_TRUE(WindowShowsScene(main.m_pPipWindow, Scene::Bars)) << SceneName(SceneOf(PictureOf(main.m_pPipWindow)));
        Command(main, TVCMD_PIP_POP);
        EXPECT_TRUE(g_bPipOn && g_bPopOn);
        EXPECT_TRUE(WindowShowsScene(main.m_pPopWindow, Scene::Bars));

        // And off: DVB alone, the analog preview stopped, the same DVB engine.
        Command(main, TVCMD_PIP_POP);
        EXPECT_FALSE(g_bPipOn || g_bPopOn);
        EXPECT_FALSE(main.m_pPopWindow->IsWindowVisible());
        EXPECT_FALSE(g_bAnalogTvOn || main.m_bCompositeOn || main.m_bSVideoOn);
        EXPECT_TRUE(main.m_bDvbOn);
        EXPECT_EQ(main.m_pAnalogCapture->m_nPreviewState, kPreviewStopped);
        EXPECT_EQ(main.m_pPhilipsDVB, facade);
        CRect whole;
        main.GetVideoRect(&whole);
        CRect now;
        main.m_pVideoWindow->GetWindowRect(&now);
        main.ScreenToClient(&now);
        EXPECT_EQ(now, whole) << "the video window has the whole video rectangle again";
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));

        // SWAP without a second picture does nothing.
        Command(main, TVCMD_SWAP);
        EXPECT_EQ(g_nSource, SOURCE_DVB);
        EXPECT_FALSE(g_bPipOn);
    });
}

TEST(SecondPicture, AnalogTvWithDvbInPipAndTheInputCommandStepsTheAnalogPicture)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_TRUE(ShowsMovingScene(Scene::Bars));

        Command(main, TVCMD_PIP_POP);
        ASSERT_TRUE(g_bPipOn);
        EXPECT_EQ(g_nSource, SOURCE_ANALOG_TV);
        EXPECT_TRUE(main.m_bDvbOn && g_bAnalogTvOn);
        EXPECT_TRUE(WindowShowsService(main.m_pPipWindow, kFirstTv)) << DemoServiceShown(PictureOf(main.m_pPipWindow));
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
        EXPECT_EQ(main.m_CategoryCombo.GetCurSel(), 4);

        // The input command steps the main (analog) picture: composite, S-Video, analog TV.
        Command(main, TVCMD_SWITCH_INPUT);
        EXPECT_EQ(g_nSource, SOURCE_COMPOSITE);
        EXPECT_TRUE(main.m_bCompositeOn && !g_bAnalogTvOn && main.m_bDvbOn);
        EXPECT_TRUE(ShowsMovingScene(Scene::Composite)) << SceneName(SceneShown());
        Command(main, TVCMD_SWITCH_INPUT);
        EXPECT_EQ(g_nSource, SOURCE_SVIDEO);
        EXPECT_TRUE(ShowsMovingScene(Scene::SVideo)) << SceneName(SceneShown());
        Command(main, TVCMD_SWITCH_INPUT);
        EXPECT_EQ(g_nSource, SOURCE_ANALOG_TV);
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
        EXPECT_TRUE(WindowShowsService(main.m_pPipWindow, kFirstTv)) << "the DVB picture runs on";

        // Off: the DVB picture goes, the engine stays (the card has its own analog tuner).
        CPhilipsDVB* const facade = main.m_pPhilipsDVB;
        main.TogglePip();  // the panel's PIP row
        EXPECT_FALSE(g_bPipOn);
        EXPECT_FALSE(main.m_bDvbOn);
        EXPECT_TRUE(g_bAnalogTvOn);
        EXPECT_EQ(main.m_pPhilipsDVB, facade);
        EXPECT_FALSE(main.m_pPipWindow->IsWindowVisible());
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars));
        SwitchTo(main, SOURCE_DVB);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
    });
}

TEST(SecondPicture, TheChipIsSwitchedOnAndOffOverI2cAndPipIsRefusedWhileRecording)
{
    StartOn(DemoProfileWithPipChip());
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_TRUE(ShowsMovingScene(Scene::Bars));
        // No board of the device table has the chip: the card of this profile is taken for one.
        g_bPipChip = true;
        const auto chip = machine::Machine::Instance().Chip();
        ASSERT_NE(chip, nullptr);

        chip->ClearLog();
        Command(main, TVCMD_PIP_POP);
        ASSERT_TRUE(g_bPipOn);
        EXPECT_EQ(PipChipWritesInLog(), (std::vector<std::string>{"10:7=2", "C0:48=92", "10:7=0"}));
        EXPECT_TRUE(main.m_bPipChipOn);
        EXPECT_TRUE(WindowShowsService(main.m_pPipWindow, kFirstTv));

        chip->ClearLog();
        Command(main, TVCMD_PIP_POP);  // PIP to POP: the chip stays as it is
        EXPECT_TRUE(g_bPopOn);
        EXPECT_TRUE(PipChipWritesInLog().empty());
        chip->ClearLog();
        Command(main, TVCMD_PIP_POP);  // POP off
        EXPECT_FALSE(g_bPipOn);
        EXPECT_EQ(PipChipWritesInLog(), (std::vector<std::string>{"10:7=2", "C0:48=220", "10:7=1"}));
        EXPECT_FALSE(main.m_bPipChipOn);
        g_bPipChip = false;

        // While a recording runs neither PIP nor POP comes up.
        Command(main, TVCMD_RECORD);
        ASSERT_TRUE(WaitFor([] { return g_bRecording; }));
        Command(main, TVCMD_PIP_POP);
        main.TogglePop();
        EXPECT_FALSE(g_bPipOn || g_bPopOn);
        Command(main, TVCMD_STOP);
        EXPECT_TRUE(WaitFor([] { return !g_bRecording; }));
    });
}

TEST(SecondPicture, TheAudioLanguageCommandStepsTheChannelsOwnRowOnly)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_TRUE(ShowsMovingScene(Scene::Bars));
        ASSERT_NE(main.m_pAnalogCapture, nullptr);
        AnalogChannelRecord* row = main.FindAnalogRow(kBarsChannel);
        ASSERT_NE(row, nullptr);
        // The modes the tuner takes on this channel, in the ring's order from mono.
        std::vector<int> ring;
        for (int mode : {1, 2, 0x10, 0x20, 0x40}) {
            LONG supported = 0;
            main.m_pAnalogCapture->IsSupportAudioFormat(static_cast<tagAFormatAudio>(mode), &supported);
            if (supported)
                ring.push_back(mode);
        }
        ASSERT_GE(ring.size(), 2u);
        row->audioMode = ring.front();
        std::vector<int> stepped;
        for (std::size_t press = 0; press < ring.size(); ++press) {
            Command(main, TVCMD_AUDIO_LANGUAGE);
            stepped.push_back(row->audioMode);
            EXPECT_EQ(g_nTvAudioMode, row->audioMode);
        }
        std::vector<int> expected(ring.begin() + 1, ring.end());
        expected.push_back(ring.front());
        EXPECT_EQ(stepped, expected);

        // A channel the table has no row for: no other row takes the mode.
        const int firstMode = main.m_AnalogChannels.front().audioMode;
        const int before = g_nTvAudioMode;
        g_nTvChannel = 1;  // the table starts at channel 2
        ASSERT_EQ(main.FindAnalogRow(1), nullptr);
        Command(main, TVCMD_AUDIO_LANGUAGE);
        EXPECT_EQ(main.m_AnalogChannels.front().audioMode, firstMode);
        EXPECT_EQ(g_nTvAudioMode, before);
        g_nTvChannel = kBarsChannel;

        // The automatic TV audio switch is as it was after the command.
        g_bTvAudioAuto = 0;
        Command(main, TVCMD_AUDIO_LANGUAGE);
        EXPECT_EQ(g_bTvAudioAuto, 0);
        g_bTvAudioAuto = 1;
    });
}

TEST(SecondPicture, OnASharedTunerPipBesideCompositeMakesANewDvbEngineInTheSmallWindow)
{
    StartOn("hybrid");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        ASSERT_TRUE(g_bHybridTuner);
        SwitchTo(main, SOURCE_COMPOSITE);
        ASSERT_TRUE(ShowsMovingScene(Scene::Composite)) << SceneName(SceneShown());
        ASSERT_EQ(main.m_pPhilipsDVB, nullptr) << "the shared tuner is the analog side's";

        Command(main, TVCMD_PIP_POP);
        ASSERT_TRUE(g_bPipOn);
        ASSERT_NE(main.m_pPhilipsDVB, nullptr);
        EXPECT_EQ(CPhilipsDVB::m_pVideoWnd, main.m_pPipWindow->m_hWnd);
        EXPECT_TRUE(WindowShowsService(main.m_pPipWindow, kFirstTv)) << DemoServiceShown(PictureOf(main.m_pPipWindow));
        EXPECT_TRUE(ShowsMovingScene(Scene::Composite)) << SceneName(SceneShown());

        // Off again: the shared tuner's DVB engine goes.
        main.TogglePip();
        EXPECT_FALSE(g_bPipOn);
        EXPECT_EQ(main.m_pPhilipsDVB, nullptr);
        EXPECT_TRUE(main.m_bCompositeOn);
        EXPECT_FALSE(main.m_bDvbOn);
        EXPECT_TRUE(ShowsMovingScene(Scene::Composite));
        SwitchTo(main, SOURCE_DVB);
        EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv));
    });
}
