// The analog sources in the main window on the simulated boards: switching between DVB, analog
// TV, composite and S-Video and back shows each source's own picture (each analog channel its
// test pattern), the list tunes the analog channels, the shared tuner of a hybrid board gives
// the DVB engine up and gets a new one on the way back, a capture device that cannot be opened
// leaves the user in DVB with a clear box, commands in quick succession end in a consistent
// state, and the settings sheet's brightness changes the analog picture.
#include "app/analog/AnalogCapture.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelGeometry.h"
#include "app/ui/SettingSheets.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/machine/Machine.h"
#include "platform/ui/UiTesting.h"
#include "propsheet/VideoPropertySheet.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <nlohmann/json.hpp>

#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

using namespace mainwindowtest;
using namespace analogui;
namespace script = platform::ui::testing;

namespace {

// Germany's antenna channels of the demo boards' analog stations.
constexpr int kBarsChannel = 5;
constexpr int kRampChannel = 25;
constexpr int kGridChannel = 39;

// The texts of the main window's list.
std::vector<std::string> Column(CTVApplicationDlg& main)
{
    // Reads the rows as the list holds them, in its order. A disabled channel stays in
    // m_AnalogChannels but has no row here, so the two counts can differ.
    std::vector<std::string> rows;
    for (int row = 0; row < main.m_ChannelList.GetItemCount(); ++row)
        rows.push_back(main.m_ChannelList.GetItemText(row, 0));
    return rows;
}

// The flags of the source the window shows.
std::string Mode(const CTVApplicationDlg& main)
{
    // Joins a word for each flag that is set, so comparing the whole string also proves that the
    // other flags are off: DVB left on beside analog TV would read "DVB TV source 4".
    std::string mode;
    mode += main.m_bDvbOn ? "DVB " : "";
    mode += g_bAnalogTvOn ? "TV " : "";
    mode += main.m_bCompositeOn ? "AV " : "";
    mode += main.m_bSVideoOn ? "SV " : "";
    return mode + "source " + std::to_string(g_nSource);
}

}  // namespace

TEST(AnalogSources, OnTheDemoBoardEachSourceShowsItsOwnPictureAndDvbComesBack)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        // Kept to compare addresses later: this board must hold on to the same engine object
        // through all the switches, not destroy it and make an equal one.
        CPhilipsDVB* const facade = main.m_pPhilipsDVB;

        SwitchTo(main, SOURCE_ANALOG_TV);
        EXPECT_EQ(Mode(main), "TV source 4");
        ASSERT_NE(main.m_pAnalogCapture, nullptr);
        EXPECT_EQ(main.m_pAnalogCapture->m_nPreviewState, kPreviewRunning);
        EXPECT_TRUE(main.m_bAnalogTvPrepared);
        EXPECT_EQ(main.m_pPhilipsDVB, facade) << "a board with its own analog tuner keeps the DVB engine";
        // No TV.dat yet: the default table of Germany's antenna range, channels 2 to 70.
        ASSERT_EQ(main.m_AnalogChannels.size(), 69u);
        // Channels 2 to 70 make 70 - 2 + 1 = 69 rows, and the list shows as many, so no default
        // row is disabled. The selected row is CH_5 because StartOn stored 5 as the channel to
        // start on.
        EXPECT_EQ(main.m_AnalogChannels.front().ChannelName(), "CH_2");
        EXPECT_EQ(main.m_ChannelList.GetItemCount(), 69);
        EXPECT_EQ(main.m_ChannelList.GetItemText(SelectedRow(main), 0), "CH_5");
        EXPECT_EQ(main.m_CategoryCombo.GetLBText(0), "Analog TV");
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());

        // The list tunes the analog channels.
        ASSERT_TRUE(ClickChannel(main, kRampChannel));
        EXPECT_TRUE(WaitFor([] { return g_nTvChannel == kRampChannel; }));
        EXPECT_TRUE(ShowsMovingScene(Scene::Ramp)) << SceneName(SceneShown());
        ASSERT_TRUE(ClickChannel(main, kGridChannel));
        EXPECT_TRUE(ShowsMovingScene(Scene::Grid)) << SceneName(SceneShown());
        // Channel 30 is in the default table but carries no station, so the tuner shows noise
        // there. It also takes the earlier pattern off the screen, so the bars seen after the
        // typed number can only come from the new tuning.
        ASSERT_TRUE(ClickChannel(main, 30));
        EXPECT_TRUE(ShowsMovingScene(Scene::Noise)) << "an empty channel: " << SceneName(SceneShown());
        // Typed numbers tune too.
        for (const int code : {TVCMD_DIGIT_5, TVCMD_ENTER})
            Command(main, code);
        // Enter completes the typed number at once, so the channel is read without a wait, unlike
        // after a click in the list.
        EXPECT_EQ(g_nTvChannel, kBarsChannel);
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());

        SwitchTo(main, SOURCE_COMPOSITE);
        EXPECT_EQ(Mode(main), "AV source 1");
        EXPECT_TRUE(ShowsMovingScene(Scene::Composite)) << SceneName(SceneShown());
        EXPECT_FALSE(g_bChannelListShown);

        SwitchTo(main, SOURCE_SVIDEO);
        EXPECT_EQ(Mode(main), "SV source 2");
        EXPECT_TRUE(ShowsMovingScene(Scene::SVideo)) << SceneName(SceneShown());

        // Channel 5 was the last one tuned before the two inputs were shown, so its bars must come
        // back without a new channel command.
        SwitchTo(main, SOURCE_ANALOG_TV);
        EXPECT_EQ(Mode(main), "TV source 4");
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());

        SwitchTo(main, SOURCE_DVB);
        EXPECT_EQ(Mode(main), "DVB source 0");
        EXPECT_EQ(main.m_pPhilipsDVB, facade);
        // On this board the capture object outlives the switch to DVB and only its preview stops.
        // The hybrid board's case expects a null pointer at the same point.
        ASSERT_NE(main.m_pAnalogCapture, nullptr);
        EXPECT_EQ(main.m_pAnalogCapture->m_nPreviewState, kPreviewStopped) << "the analog preview stops";
        EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << DemoServiceShown(VideoPicture());

        // And back to analog TV on the channel the user left.
        SwitchTo(main, SOURCE_ANALOG_TV);
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
    });
    // The channel table and the source are kept for the next start.
    EXPECT_EQ(pravix::testing::RegDword(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey), "Source"),
              DWORD(SOURCE_ANALOG_TV));
    // The case began without this file. The run has ended here but `main` still exists, so the
    // table must have been written during the run or at its end, not by the window's destructor.
    EXPECT_TRUE(std::filesystem::exists(pravix::testing::Home() / "TV.dat"));
}

// The volume bar clicked, a digit typed: the text shows over each analog picture as it does over
// the DVB one (mixed by the capture server's renderer), and goes again after its three seconds.
TEST(AnalogSources, OnScreenTextShowsOverEachAnalogPictureAndGoesAgain)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        // Pixels of the text's green where the text goes: the lower left for a text with its bar,
        // the upper left for a text alone. The pictures have no such pure green.
        auto textPixels = [&](bool withBar) {
            const QImage shown = Grab(*main.m_pVideoWindow);
            // The bands are shares of the picture's height, so they fit any window size. For a
            // grab 480 pixels high the lower band covers rows 374 to 464 and the upper one rows 0
            // to 80.
            const int top = withBar ? shown.height() * 78 / 100 : 0;
            const int bottom = withBar ? shown.height() * 97 / 100 : shown.height() * 17 / 100;
            int count = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < shown.width() / 2; ++x) {
                    const QRgb p = shown.pixel(x, y);
                    // Each comparison adds 0 or 1. The limit of 235 keeps the green colour bar out
                    // of the count, as its green is only 191 (0xBF).
                    count += qRed(p) < 20 && qGreen(p) > 235 && qBlue(p) < 20;
                }
            return count;
        };
        // The least number of green pixels that counts as text with its bar. A few stray pixels do
        // not reach it.
        constexpr int kShown = 100;
        CRect client;
        main.GetClientRect(&client);
        // In client coordinates of the main window, because the click is sent to that window's
        // widget. The x is a place inside the volume bar, counted from the panel's own constants,
        // and the y is 20 pixels above the lower edge.
        const QPoint volumeBar(panel::kWindowBarShift + panel::kVolumeOrigin + 51, client.bottom - 20);
        struct Case {
            int source;
            Scene scene;
        };
        for (const Case& c : {Case{SOURCE_ANALOG_TV, Scene::Bars}, Case{SOURCE_COMPOSITE, Scene::Composite},
                              Case{SOURCE_SVIDEO, Scene::SVideo}}) {
            SCOPED_TRACE(SceneName(c.scene));
            SwitchTo(main, c.source);
            ASSERT_TRUE(ShowsMovingScene(c.scene)) << SceneName(SceneShown());
            // Text left over from the switch must be gone first, or the count after the click
            // could pass without the volume text ever being drawn.
            ASSERT_TRUE(WaitFor([&] { return textPixels(true) == 0; }));
            QTest::mouseClick(main.GetWidget(), Qt::LeftButton, Qt::NoModifier, volumeBar);
            EXPECT_EQ(main.m_strOsdText, "Volume");
            EXPECT_TRUE(WaitFor([&] { return textPixels(true) > kShown; })) << "the volume and its bar";
            // The wait for zero comes after the text was seen, so it proves that the text was
            // taken away and not that it never came.
            EXPECT_TRUE(WaitFor([&] { return textPixels(true) == 0; })) << "gone after its time";
            EXPECT_TRUE(ShowsMovingScene(c.scene));
        }
        // A typed channel number over analog TV.
        SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_TRUE(ShowsMovingScene(Scene::Bars));
        ASSERT_TRUE(WaitFor([&] { return textPixels(false) == 0; }));
        Command(main, TVCMD_DIGIT_5);
        EXPECT_EQ(main.m_strOsdText, "5");
        // A single digit covers far fewer pixels than a word with its bar, so a quarter of the
        // limit, 25 pixels, is enough here.
        EXPECT_TRUE(WaitFor([&] { return textPixels(false) > kShown / 4; })) << "the typed digit";
        EXPECT_TRUE(WaitFor([&] { return textPixels(false) == 0; }));
        // Channel 5 was already tuned, so the digit typed without Enter must leave the channel
        // where it was.
        EXPECT_EQ(g_nTvChannel, kBarsChannel);
        SwitchTo(main, SOURCE_DVB);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
    });
}

TEST(AnalogSources, AHybridBoardGivesItsDvbEngineUpAndMakesANewOneOnTheWayBack)
{
    StartOn("hybrid");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        // The checks below hold only where DVB and analog TV share one tuner, so the case stops
        // here if the board was not recognised as such.
        ASSERT_TRUE(g_bHybridTuner);
        SwitchTo(main, SOURCE_ANALOG_TV);
        EXPECT_EQ(main.m_pPhilipsDVB, nullptr) << "the shared tuner is the analog one's now";
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
        ASSERT_TRUE(ClickChannel(main, kRampChannel));
        EXPECT_TRUE(ShowsMovingScene(Scene::Ramp)) << SceneName(SceneShown());

        SwitchTo(main, SOURCE_COMPOSITE);
        EXPECT_TRUE(ShowsMovingScene(Scene::Composite)) << SceneName(SceneShown());

        SwitchTo(main, SOURCE_DVB);
        EXPECT_EQ(main.m_pAnalogCapture, nullptr) << "the analog capture goes with the shared tuner";
        ASSERT_NE(main.m_pPhilipsDVB, nullptr);
        EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << DemoServiceShown(VideoPicture());
        // Another row than the first is chosen on purpose: after the next round trip it tells "the
        // row the user left" apart from "the first service again".
        ClickRow(main, 2);
        EXPECT_TRUE(WaitUntilPlaying(main, "Pravix Sport"));

        SwitchTo(main, SOURCE_ANALOG_TV);
        EXPECT_EQ(main.m_pPhilipsDVB, nullptr);
        // The capture object was destroyed on the way to DVB, so the channel has to survive
        // outside it. Channel 25 also differs from the starting channel 5, which rules out a plain
        // restart from the settings.
        EXPECT_EQ(g_nTvChannel, kRampChannel);
        EXPECT_TRUE(ShowsMovingScene(Scene::Ramp)) << SceneName(SceneShown());
        SwitchTo(main, SOURCE_DVB);
        EXPECT_TRUE(WaitUntilPlaying(main, "Pravix Sport")) << "the new engine plays the row the user left";
        EXPECT_TRUE(ShowsMovingPicture("Pravix Sport"));
    });
}

TEST(AnalogSources, OnTheUsbBoxTheBoxesOwnDevicesShowEachSource)
{
    StartOn("usbbox");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        ASSERT_TRUE(g_bUsbTvBox);
        SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_NE(main.m_pAnalogCapture, nullptr);
        // As on the hybrid board, the DVB engine is gone while an analog source is shown, so
        // nothing may use the pointer until the switch back has made a new one.
        EXPECT_EQ(main.m_pPhilipsDVB, nullptr);
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
        ASSERT_TRUE(ClickChannel(main, kGridChannel));
        EXPECT_TRUE(ShowsMovingScene(Scene::Grid)) << SceneName(SceneShown());
        SwitchTo(main, SOURCE_SVIDEO);
        EXPECT_TRUE(ShowsMovingScene(Scene::SVideo)) << SceneName(SceneShown());
        SwitchTo(main, SOURCE_DVB);
        // The way back to DVB is given the same time limit as a program start, not the shorter
        // form of the call used on the other boards.
        EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
    });
}

TEST(AnalogSources, ACaptureDeviceThatCannotBeOpenedLeavesTheUserInDvbWithABox)
{
    StartOn(DemoProfileWithFailingCapture());
    script::ResetScripts();
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        for (const int source : {SOURCE_ANALOG_TV, SOURCE_COMPOSITE, SOURCE_SVIDEO}) {
            // The log of boxes grows through the whole case, so each attempt is measured against
            // the count just before it. Exactly one more is wanted: none would leave the user
            // without a reason, two would be a repeat.
            const auto boxesBefore = script::ShownMessageBoxes().size();
            SwitchTo(main, source);
            const auto boxes = script::ShownMessageBoxes();
            ASSERT_EQ(boxes.size(), boxesBefore + 1) << source;
            EXPECT_EQ(boxes.back().text, "SwitchSource: Analog capture not available!");
            // SwitchTo has already put the wanted source into g_nSource, so "source 0" shows that
            // the failed switch set the number back as well as the flags.
            EXPECT_EQ(Mode(main), "DVB source 0") << source;
            EXPECT_EQ(main.m_pAnalogCapture, nullptr);
            EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv));
            EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << "DVB plays again after " << source;
        }
        // A scheduled analog entry gets the same box once and records nothing: not DVB under
        // the entry's name, and no new attempt (and box) at every tick of the schedule clock.
        ScheduleRecord entry;
        // The entry starts now and lasts two minutes, so it is due for the whole check. The run
        // end set below, 120 seconds after the start, matches those two minutes.
        entry.startTime = static_cast<std::int32_t>(std::time(nullptr));
        entry.durationMinutes = 2;
        // The type number of an analog entry depends on the board: 1 normally, 2 when
        // g_bDualDvbBoard is set.
        entry.sourceType = 1 + (g_bDualDvbBoard ? 1 : 0);
        entry.SetFileName("scheduled");
        entry.analogChannel.channelNumber = kRampChannel;
        g_ScheduleList.RemoveAll();
        g_ScheduleList.Add(entry);
        const auto boxesBefore = script::ShownMessageBoxes().size();
        main.m_bScheduledRecording = true;
        main.m_tRunEnd = entry.startTime + 120;
        // The flag and the end time are set by hand before this call, so the schedule state is
        // that of a run in progress. Index 0 is the only entry, since the list was emptied first.
        main.StartSchedule(0);
        EXPECT_EQ(script::ShownMessageBoxes().size(), boxesBefore + 1);
        EXPECT_FALSE(g_bRecording) << "recording source " << main.m_nRecordSource;
        EXPECT_EQ(Mode(main), "DVB source 0");
        // One tick of the schedule clock, sent directly. SendMessage returns only after the
        // handler has run, so the box count can be read on the next line without waiting for a
        // real tick.
        main.SendMessage(WM_TIMER, TIMER_SCHEDULE, 0);
        EXPECT_EQ(script::ShownMessageBoxes().size(), boxesBefore + 1);
        EXPECT_FALSE(g_bRecording);
        main.m_bScheduledRecording = false;
        // The schedule list is global, so the entry is removed and the flag cleared before the
        // window goes on. Otherwise the entry could still be acted on in the steps that follow.
        g_ScheduleList.RemoveAll();

        // The window still takes its commands.
        ClickRow(main, 1);
        EXPECT_TRUE(WaitUntilPlaying(main, "Pravix Two"));
    });
}

TEST(AnalogSources, SwitchesAndChannelChangesInQuickSuccessionEndWhereTheLastOneLeads)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        // No picture is waited for between the switches, so each may arrive while the one before
        // is still settling. The order includes analog TV twice in a row, a switch to the source
        // already shown, and it ends on analog TV.
        const int sources[] = {SOURCE_ANALOG_TV, SOURCE_SVIDEO,    SOURCE_DVB, SOURCE_COMPOSITE, SOURCE_ANALOG_TV,
                               SOURCE_ANALOG_TV, SOURCE_COMPOSITE, SOURCE_SVIDEO, SOURCE_DVB, SOURCE_ANALOG_TV};
        for (const int source : sources) {
            SwitchTo(main, source);
            if (source == SOURCE_ANALOG_TV)
                for (const int code : {TVCMD_NEXT_CHANNEL, TVCMD_PREV_CHANNEL, TVCMD_NEXT_CHANNEL})
                    Command(main, code);
        }
        // Only the last switch counts. A flag left behind by one of the nine before it would add
        // its word to the string.
        EXPECT_EQ(Mode(main), "TV source 4");
        // The stepped channel is played by the timer the steps arm.
        EXPECT_TRUE(WaitFor([&] { return main.m_ChannelList.GetItemText(SelectedRow(main), 0) ==
                                         "CH_" + std::to_string(g_nTvChannel); }));
        // The three steps of a visit add up to one channel up, but the final number is not fixed
        // in this test; only list and tuner must agree. The click then leads to a known channel
        // whose picture can be checked.
        ASSERT_TRUE(ClickChannel(main, kGridChannel));
        EXPECT_TRUE(ShowsMovingScene(Scene::Grid)) << SceneName(SceneShown());
        SwitchTo(main, SOURCE_DVB);
        EXPECT_TRUE(WaitUntilPlaying(main, kFirstTv));
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
    });
}

TEST(AnalogSources, TheSettingsSheetsBrightnessBrightensTheAnalogPicture)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        SwitchTo(main, SOURCE_ANALOG_TV);
        // The grid is mostly dark: SceneOf names it only when more than 70% of the samples are
        // dark. That leaves room for the mean grey to rise, where a bright picture could soon
        // reach white.
        ASSERT_TRUE(ClickChannel(main, kGridChannel));
        ASSERT_TRUE(ShowsMovingScene(Scene::Grid)) << SceneName(SceneShown());
        const double before = MeanGrey(VideoPicture());

        // The settings sheet of the Setting menu item.
        bool ran = false;
        // Declared outside the timer's lambda because the initial value and the flags are used
        // again after the sheet has closed.
        LONG min = 0, max = 0, step = 0, initial = 0, flags = 0;
        QTimer poll;
        poll.setInterval(10);
        // The command sent below does not return until the sheet is closed, so the sheet has to be
        // worked from a timer that fires while it is open.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* sheet = dynamic_cast<CSetProSheet*>(main.m_pSettingSheet);
            // The sheet object can exist before its window is visible, so early ticks just return.
            // `ran` is set before any work because the wait further down can let the timer fire
            // again inside this handler.
            if (ran || !sheet || !sheet->m_hWnd || !sheet->IsWindowVisible())
                return;
            ran = true;
            CDisplayPage& page = sheet->m_DisplayPage;
            constexpr int kBrightnessSlider = 4032;
            auto* slider = static_cast<CSliderCtrl*>(page.GetDlgItem(kBrightnessSlider));
            ASSERT_NE(slider, nullptr);
            ASSERT_TRUE(slider->IsWindowEnabled()) << "the capture has a brightness";
            ASSERT_EQ(main.m_pAnalogCapture->GetColorRange(kColorBrightness, &min, &max, &step, &initial, &flags), S_OK);
            // A third of the range above the initial value, capped at the maximum. With a range of
            // 0 to 255 and an initial value of 128 this gives 128 + 85 = 213; from 200 it would be
            // 285 and is cut to 255.
            const int brighter = std::min(int(max), int(initial) + (int(max) - int(min)) / 3);
            slider->SetPos(brighter);
            // SetPos moves the slider without telling its parent. The page learns of a change from
            // WM_HSCROLL, with the position in the high word and the slider's handle in lParam, so
            // the message is sent as a user's drag would send it.
            page.SendMessage(WM_HSCROLL, MAKEWPARAM(WORD(SB_THUMBPOSITION), WORD(brighter)),
                             reinterpret_cast<LPARAM>(slider->m_hWnd));
            // The picture must brighten while the sheet is still open. OK is pressed only
            // afterwards, and the checks after the sheet has closed show that the value is kept.
            EXPECT_TRUE(WaitFor([&] { return MeanGrey(VideoPicture()) > before + 20; }))
                << before << " -> " << MeanGrey(VideoPicture());
            sheet->PressButton(PSBTN_OK);
        });
        poll.start();
        main.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(ID_SETTING), 0), 0);
        poll.stop();
        // Without this, a sheet that never appeared would skip every check inside the timer
        // unnoticed.
        EXPECT_TRUE(ran);
        LONG value = 0;
        ASSERT_EQ(main.m_pAnalogCapture->GetColor(kColorBrightness, &value, &flags), S_OK);
        EXPECT_GT(value, initial);
        EXPECT_GT(MeanGrey(VideoPicture()), before + 20);
    });
}

TEST(AnalogSources, ADamagedTvDatIsReadAsFarAsItIsSoundKeptAsACopyAndWrittenWhole)
{
    StartOn("demo");
    // Nine rows counted, three whole ones present, then part of a fourth.
    std::vector<AnalogChannelRecord> rows(3);
    // Channel 5 comes first and has the bars station, so the picture can be checked after the
    // damaged table is read.
    const std::pair<int, const char*> channels[] = {{5, "Eins"}, {25, "Zwei"}, {39, "Drei"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].channelNumber = channels[i].first;
        rows[i].SetChannelName(channels[i].second);
        // The third row is disabled: it must be missing from the list yet still be kept in the
        // table and in the file written later.
        rows[i].enabled = i != 2;
    }
    AnalogChannelTableHeader header;
    header.rowCount = 9;
    auto bytes = AnalogChannelTableBytes(header, rows);
    // Puts the count of 9 into the bytes at offset 4, whatever count AnalogChannelTableBytes wrote
    // for the three rows it was given.
    std::memcpy(bytes.data() + 4, &header.rowCount, 4);
    bytes.insert(bytes.end(), 50, 0x41);
    const auto file = pravix::testing::Home() / "TV.dat";
    // Written after StartOn has prepared the program and before the window runs, so the first
    // switch to analog TV finds the damaged file in place of none.
    ASSERT_TRUE(platform::files::WriteAtomically(file, std::span<const std::uint8_t>(bytes)));

    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        // Boxes from the start are dropped, so the single box expected below belongs to the
        // switch.
        script::ClearMessageBoxLog();
        SwitchTo(main, SOURCE_ANALOG_TV);
        const auto boxes = script::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes.front().text.find("TV.dat is damaged"), std::string::npos) << boxes.front().text;
        // The whole damaged content is compared, false count and cut-off row included. A missing
        // copy fails here too.
        EXPECT_EQ(platform::files::ReadAll(pravix::testing::Home() / "TV.dat.damaged"), bytes) << "the file as it was";
        ASSERT_EQ(main.m_AnalogChannels.size(), 3u);
        EXPECT_EQ(Column(main), (std::vector<std::string>{"Eins", "Zwei"}));
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
    });
    const auto written = platform::files::ReadAll(file);
    ASSERT_TRUE(written);
    EXPECT_TRUE(IsAnalogChannelTableIntact(*written));
    const auto table = ReadAnalogChannelTable(*written);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rows.size(), 3u);
    // A byte comparison covers every field, so numbers, names and the disabled flag of the third
    // row must all have come through reading and writing unchanged.
    EXPECT_EQ(std::memcmp(table->rows.data(), rows.data(), 3 * sizeof(AnalogChannelRecord)), 0);
}

TEST(AnalogSources, AFirstStartTakesTheUsersCountryForTheStandardAndTheDefaultTable)
{
    // No TV.dat and no TV Standard yet: the tuner's own country (its first row) is not the
    // user's; the standard and the table are Germany's.
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        // The start in DVB must leave the standard unset at 0; the switch to analog TV is what
        // fills it in.
        ASSERT_EQ(g_nTvStandard, 0);
        SwitchTo(main, SOURCE_ANALOG_TV);
        EXPECT_EQ(g_nTvStandard, TVSTD_B);
        ASSERT_FALSE(main.m_AnalogChannels.empty());
        EXPECT_EQ(main.m_AnalogChannels.front().channelNumber, 2);
        EXPECT_EQ(main.m_AnalogChannels.back().channelNumber, 70);
        // The upper limit for channel numbers has to follow the table that was made, so it equals
        // the last row's number.
        EXPECT_EQ(main.m_nTvChannelMax, 70);
        EXPECT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
    });
}

TEST(AnalogSources, TheTvAudioPageAppliesItsModeToTheTunerAndTheChannelsRow)
{
    StartOn("demo");
    CTVApplicationDlg main;
    RunFromTheFirstTv(main, [&] {
        SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_TRUE(ShowsMovingScene(Scene::Bars));
        ASSERT_NE(main.m_pAnalogCapture, nullptr);
        // A plain copy of the capture's pointer with no reference of its own, so it is usable only
        // while that capture object lives.
        IKSDeviceTuner* tuner = main.m_pAnalogCapture->m_pTuner;
        ASSERT_NE(tuner, nullptr);
        // Looks the row up anew at each call, so it reads what the table holds now. It needs
        // channel 5 to be in the table, as it is in the default one.
        auto row = [&] { return main.FindAnalogRow(kBarsChannel)->audioMode; };
        auto tunerFormat = [&] {
            LONG format = 0;
            tuner->GetTVAudioFormat(&format);
            return format;
        };

        g_nTvAudioMode = FORMAT_STEREO;
        // The message carries no mode; the handler takes it from g_nTvAudioMode, which must
        // therefore be set first.
        main.SendMessage(WM_TV_AUDIO_APPLY, 0, 0);
        EXPECT_EQ(tunerFormat(), FORMAT_STEREO);
        EXPECT_EQ(row(), FORMAT_STEREO);
        // Reads the simulated hardware itself, so the mode is shown to have reached the sound and
        // not just the tuner's stored format.
        EXPECT_EQ(machine::Machine::Instance().Analog()->Reading().soundPlaying, machine::AnalogSound::Stereo);

        // Set by hand: the row keeps the choice, the tuner is left as it is.
        g_bTvAudioAuto = 0;
        g_nTvAudioMode = FORMAT_MONO;
        main.SendMessage(WM_TV_AUDIO_APPLY, 0, 0);
        EXPECT_EQ(tunerFormat(), FORMAT_STEREO);
        EXPECT_EQ(row(), FORMAT_MONO);
        // And every tuning then starts in mono.
        ASSERT_TRUE(ClickChannel(main, kRampChannel));
        // The format is read only after the channel has changed; earlier it would still be the
        // stereo of channel 5.
        EXPECT_TRUE(WaitFor([&] { return g_nTvChannel == kRampChannel; }));
        // Mono was applied while channel 5 was tuned, so finding it on channel 25 shows that the
        // choice made by hand acts on later tunings too.
        EXPECT_EQ(tunerFormat(), FORMAT_MONO);
        g_bTvAudioAuto = 1;
    });
}
