// The main window on the demo board, offscreen: start-up with a saved channel list, the picture,
// channel changes by click and by command, the command gate and the notices, typed numbers and
// the channel history, closing, the end of a session, and settings across a restart.
#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ChannelListFile.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/PanelLayout.h"
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Com.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Sync.h"
#include "platform/core/MediaTimer.h"
#include "platform/core/Power.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindowtest;
namespace script = platform::ui::testing;
namespace fs = std::filesystem;

namespace {

const std::string kKey(platform::paths::kProgramKey);
// A recording that holds a few seconds of a demo service.
constexpr std::uintmax_t kSomeSecondsBytes = 512 * 1024;
constexpr double kDurationToleranceSeconds = 0.5;

// Whether a program stream ends with its end code (00 00 01 B9), as a finished one does.
bool EndsWithProgramEndCode(const std::filesystem::path& file)
{
    constexpr std::uint8_t kEndCode[] = {0x00, 0x00, 0x01, 0xB9};
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() < std::streamoff(sizeof kEndCode))
        return false;
    in.seekg(-std::streamoff(sizeof kEndCode), std::ios::end);
    std::uint8_t last[sizeof kEndCode] = {};
    in.read(reinterpret_cast<char*>(last), sizeof last);
    return std::equal(std::begin(last), std::end(last), std::begin(kEndCode));
}

// The free-TV rows of the demo list, in list order.
const char* const kFreeTv[] = {"Pravix One", "Pravix Two", "Pravix Sport", "Pravix News", "Pravix Kids"};

// The ids of this process's threads that carry `name`, lowest first. A thread inherits the
// name of the thread that started it, so the first of a family is the one that was named.
std::vector<int> ThreadIdsNamed(const std::string& name)
{
    std::vector<int> ids;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ids.push_back(std::stoi(task.path().filename().string()));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The free-TV services of `records`, in list order (the rows of the first category).
std::vector<std::string> FreeTvNames(const std::vector<DVBChannelRecord>& records)
{
    std::vector<std::string> names;
    for (const auto& r : records)
        if (r.checked && r.videoPid != 0 && r.freeCaMode == 0)
            names.push_back(r.ServiceName());
    return names;
}

std::vector<std::string> ListRows(CTVApplicationDlg& dialog)
{
    std::vector<std::string> rows;
    for (int i = 0; i < dialog.m_ChannelList.GetItemCount(); ++i)
        rows.push_back(dialog.m_ChannelList.GetItemText(i, 0));
    return rows;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
    }
};

}  // namespace

TEST_F(MainWindow, StartsPlaysTheListAndChangesChannels)
{
    CTVApplicationDlg dialog;
    bool bodyRan = false;
    RunMainWindow(dialog, [&] {
        bodyRan = true;
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0])) << pravix::testing::DebugLogText();
        EXPECT_EQ(dialog.GetWindowText(), "Pravix (DVB-Terrestrial)");
        EXPECT_EQ(pravix::testing::RegString(platform::RegRoot::LocalMachine, kKey, "AppTitle"), "Pravix (DVB-Terrestrial)");
        EXPECT_EQ(dialog.m_ChannelList.GetItemCount(), 5);
        EXPECT_EQ(dialog.m_CategoryCombo.GetCount(), 4);
        EXPECT_EQ(dialog.m_nCurFrequency, 474000);
        EXPECT_EQ(dialog.m_nVideoPid, 513);
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_SIGNAL_MONITOR));
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_STARTUP)) << "the sequencer ends after playing";
        EXPECT_TRUE(WaitFor([] { return HasPicture(VideoPicture()); })) << "the video window shows the picture";

        // A click on a row of another transponder retunes.
        ClickRow(dialog, 2);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[2], 20000));
        EXPECT_EQ(dialog.m_nCurFrequency, 522000);
        EXPECT_EQ(dialog.m_TuningParams.frequencyKHz, 522000);
        EXPECT_EQ(dialog.m_TuningParams.positionOrBandwidth, 8);
        // The next service of the same transponder only remaps the PIDs.
        dialog.m_TuningParams.frequencyKHz = -1;  // marks the last retune
        ClickRow(dialog, 3);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[3], 20000));
        EXPECT_EQ(dialog.m_TuningParams.frequencyKHz, -1) << "no retune on the same frequency";
        EXPECT_EQ(dialog.m_nVideoPid, 514);
        EXPECT_TRUE(WaitFor([] { return HasPicture(VideoPicture()); }));

        // Next goes up and wraps from the first row to the last; previous wraps back.
        ClickRow(dialog, 0);
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0], 20000));
        Command(dialog, TVCMD_NEXT_CHANNEL);
        EXPECT_EQ(SelectedRow(dialog), 4);
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_PLAY_DELAYED));
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[4], 20000));
        Command(dialog, TVCMD_PREV_CHANNEL);
        EXPECT_EQ(SelectedRow(dialog), 0);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0], 20000));
        Command(dialog, TVCMD_PREV_CHANNEL);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[1], 20000));

        // Volume down by the keyboard's command, then close with the exit command.
        Command(dialog, TVCMD_VOLUME_DOWN);
        EXPECT_EQ(dialog.m_nVolume, VolumeFromSliderPos(kVolumeSliderMax - kVolumeKeyStep));
        EXPECT_EQ(dialog.m_strOsdText, "Volume");
        Command(dialog, TVCMD_EXIT);
    });
    ASSERT_TRUE(bodyRan);
    EXPECT_EQ(dialog.m_pPhilipsDVB, nullptr) << "the teardown deleted the facade";
    EXPECT_EQ(pravix::testing::RegString(platform::RegRoot::LocalMachine, kKey, "CurrentProgram"), kFreeTv[1]);
    EXPECT_EQ(pravix::testing::RegDword(platform::RegRoot::LocalMachine, kKey, "Volume"),
              DWORD(VolumeFromSliderPos(kVolumeSliderMax - kVolumeKeyStep)));
}

// One main window after another in the same process, the first on a USB TV box without analog TV
// and gone while it recorded, time shifted in full screen with a second picture, analog TV and
// teletext on, and closing: the second, on the demo card, starts at rest with the card's own
// flags and plays DVB as any first start does.
TEST_F(MainWindow, AWindowAfterAnotherStartsAtRest)
{
    for (bool* left : {&g_bRecording, &g_bTimeShift, &g_bClosing, &g_bFullScreen, &g_bPipOn, &g_bPopOn,
                       &g_bPipFloating, &g_bAnalogTvOn, &g_bTeleCCOn, &g_bUsbTvBox, &g_bHybridTuner, &g_bNoAnalogTv})
        *left = true;
    g_bPipAvailable = false;
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0])) << pravix::testing::DebugLogText();
        EXPECT_FALSE(g_bRecording || g_bTimeShift || g_bClosing || g_bFullScreen || g_bPipOn || g_bPopOn ||
                     g_bPipFloating || g_bAnalogTvOn || g_bTeleCCOn);
        EXPECT_FALSE(g_bUsbTvBox || g_bHybridTuner || g_bNoAnalogTv) << "the demo card's flags";
        EXPECT_TRUE(g_bPipAvailable);
        EXPECT_EQ(ListRows(dialog), FreeTvNames(DemoChannels())) << "the DVB list, no analog rows";
        EXPECT_TRUE(WaitFor([] { return HasPicture(VideoPicture()); }));
    });
}

TEST_F(MainWindow, StartUpSetsTheIconAndCreatesTheBusyAnimationHidden)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0]));
        // The window icon: the program's own picture.
        ASSERT_NE(dialog.m_hIcon, nullptr);
        const QIcon shown = dialog.GetWidget()->window()->windowIcon();
        ASSERT_FALSE(shown.isNull());
        const QImage expected(QString::fromStdString((platform::paths::DataDir() / "icons" / "128.png").string()));
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(shown.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                  expected.convertToFormat(QImage::Format_ARGB32));

        // The busy animation: child 122 of the main window, hidden once the window is ready, no
        // timer running.
        CBusyAnimWnd& busy = dialog.m_BusyAnim;
        ASSERT_NE(busy.m_hWnd, nullptr);
        EXPECT_EQ(busy.GetDlgCtrlID(), int(kBusyAnimationId));
        EXPECT_EQ(busy.GetParent(), &dialog);
        EXPECT_FALSE(busy.IsWindowVisible());
        EXPECT_FALSE(busy.IsAnimating());
        EXPECT_EQ(platform::TimerPeriodRequests(kBusyAnimResolutionMs), 0);
        CRect placed;
        busy.GetWindowRect(&placed);
        dialog.ScreenToClient(&placed);
        EXPECT_FALSE(placed.IsRectEmpty()) << "over the video rectangle";

        // Its frames and timer on their own: VideoWindowsTest; when the window shows it: PanelWindowTest.
    });
    EXPECT_EQ(platform::TimerPeriodRequests(kBusyAnimResolutionMs), 0);
}

TEST_F(MainWindow, SettingsSurviveARestart)
{
    {
        CTVApplicationDlg first;
        RunMainWindow(first, [&] {
            ASSERT_TRUE(WaitUntilPlaying(first, kFreeTv[0]));
            ClickRow(first, 3);
            ASSERT_TRUE(WaitUntilPlaying(first, kFreeTv[3], 20000));
            Command(first, TVCMD_VOLUME_DOWN);
            Command(first, TVCMD_MUTE);
            EXPECT_TRUE(first.m_bMute);
        });
    }
    // The first run's teardown ended COM on this thread, as the program's end does.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    CTVApplicationDlg second;
    RunMainWindow(second, [&] {
        // The saved channel is selected and played at start, muted as it was left.
        ASSERT_TRUE(WaitUntilPlaying(second, kFreeTv[3])) << pravix::testing::DebugLogText();
        EXPECT_EQ(SelectedRow(second), 3);
        EXPECT_TRUE(second.m_bMute);
        EXPECT_EQ(second.m_nVolume, VolumeFromSliderPos(kVolumeSliderMax - kVolumeKeyStep));
    });
}

// What a main window that ran before in the same process left set (analog TV on, a
// recording, the PIP, its close, the flags of another board, its schedule list) does not
// carry over: this home has no recsche.dat, so the window starts with an empty one.
TEST_F(MainWindow, AWindowStartedAfterAnotherInTheSameProcessStartsAfresh)
{
    g_bAnalogTvOn = g_bRecording = g_bPipOn = g_bClosing = true;
    g_bUsbTvBox = g_bHybridTuner = g_bNoFm = true;
    g_bPipAvailable = false;
    ScheduleRecord earlier;
    earlier.SetFileName("Earlier");
    g_ScheduleList.Add(earlier);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0])) << pravix::testing::DebugLogText();
        EXPECT_FALSE(g_bAnalogTvOn || g_bRecording || g_bPipOn || g_bClosing);
        EXPECT_FALSE(g_bUsbTvBox || g_bHybridTuner || g_bNoFm);
        EXPECT_TRUE(g_bPipAvailable);
        EXPECT_EQ(dialog.GetWindowText(), "Pravix (DVB-Terrestrial)");
        EXPECT_TRUE(WaitFor([] { return HasPicture(VideoPicture()); }));
        EXPECT_TRUE(g_ScheduleList.IsEmpty());
        CScheduleList onDisk;
        ASSERT_EQ(onDisk.Load(g_ScheduleList.Path()), S_OK);
        EXPECT_TRUE(onDisk.IsEmpty());
    });
}

TEST_F(MainWindow, GateRefusesCommandsWhileRecordingAndNoticesShowTheirBoxes)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0]));

        g_bRecording = true;
        dialog.m_nRecordSource = SOURCE_DVB;
        Command(dialog, TVCMD_NEXT_CHANNEL);
        EXPECT_EQ(SelectedRow(dialog), 0) << "refused";
        EXPECT_EQ(dialog.m_strOsdText, "Please stop recording first!!!");
        const bool muted = dialog.m_bMute;
        Command(dialog, TVCMD_MUTE);
        EXPECT_NE(dialog.m_bMute, muted) << "mute still works while recording";
        Command(dialog, TVCMD_MUTE);
        Command(dialog, TVCMD_RECALL);
        EXPECT_EQ(dialog.m_strOsdText, "Please stop recording first!!!");
        // Ctrl+S stops the recording.
        Command(dialog, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);

        // While time shifting the window keeps the channel and says why; mute still works.
        g_bTimeShift = true;
        Command(dialog, TVCMD_NEXT_CHANNEL);
        EXPECT_EQ(SelectedRow(dialog), 0) << "refused";
        EXPECT_EQ(dialog.m_strOsdText, "Please stop time shifting first!!!");
        Command(dialog, TVCMD_MUTE);
        EXPECT_NE(dialog.m_bMute, muted);
        Command(dialog, TVCMD_MUTE);
        g_bTimeShift = false;

        // A time shift that cannot start leaves the flag clear: here no playback object can be
        // made for the buffer.
        const pravix::testing::ScopedBuiltinClass noPlayBack(
            CLSID_PlayBack,
            [](REFIID, void** object) {
                *object = nullptr;
                return REGDB_E_CLASSNOTREG;
            },
            "no playback");
        script::ClearMessageBoxLog();
        script::QueueMessageBoxAnswer(IDOK);
        Command(dialog, TVCMD_TIMESHIFT);
        EXPECT_FALSE(g_bTimeShift);
        ASSERT_EQ(script::ShownMessageBoxes().size(), 1u);
        EXPECT_EQ(script::ShownMessageBoxes()[0].text, "InitTimeShiftPlay: Instantiating class IPlayBack failed!");

        // Notices: the box, its caption and icon, and whether the settings are kept.
        struct Case {
            int index;
            const char* caption;
            UINT icon;
            bool keepsSettings;
        };
        const Case boxes[] = {
            {NOTICE_DISK_SPACE, "Warnning...", MB_ICONEXCLAMATION, true},
            {NOTICE_SIGNAL_UNLOCKED, "Warnning...", MB_ICONEXCLAMATION, true},
            {NOTICE_LIST_VERSION, "Warnning...", MB_ICONEXCLAMATION, true},
            {NOTICE_DIRECTX, "Error", MB_ICONSTOP, false},
        };
        for (const Case& c : boxes) {
            script::ClearMessageBoxLog();
            dialog.m_bSaveSettingsOnExit = true;
            script::QueueMessageBoxAnswer(IDOK);
            dialog.SendMessage(WM_TV_NOTICE, 0, c.index);
            const auto shown = script::ShownMessageBoxes();
            ASSERT_EQ(shown.size(), 1u) << c.index;
            EXPECT_EQ(shown[0].caption, c.caption) << c.index;
            EXPECT_EQ(shown[0].icon, c.icon) << c.index;
            EXPECT_EQ(shown[0].owner, dialog.m_hWnd);
            EXPECT_EQ(dialog.m_bSaveSettingsOnExit, c.keepsSettings) << c.index;
        }
        script::ClearMessageBoxLog();
        dialog.SendMessage(WM_TV_NOTICE, 0, NOTICE_STOP_TIMESHIFT);
        EXPECT_TRUE(script::ShownMessageBoxes().empty());
        EXPECT_EQ(dialog.m_strOsdText, "Please stop time shifting first!!!");
        dialog.SendMessage(WM_TV_NOTICE, 0, 42);
        EXPECT_TRUE(script::ShownMessageBoxes().empty());

        // The suspend query is refused and the user told why.
        EXPECT_EQ(dialog.SendMessage(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), BROADCAST_QUERY_DENY);
        script::QueueMessageBoxAnswer(IDOK);
        EXPECT_TRUE(WaitFor([] {
            const auto shown = script::ShownMessageBoxes();
            return !shown.empty() && shown.back().text == "Please close application and click suspend mode again!!!";
        }));

        // The companion's restart request asks first; a "no" restarts nothing, a "yes" asks the
        // session (which the tests never let go through).
        auto reboots = [] {
            const auto requests = platform::power::RecordedRequests();
            return std::count(requests.begin(), requests.end(), std::string("shutdown reboot"));
        };
        script::QueueMessageBoxAnswer(IDNO);
        dialog.SendMessage(WM_TV_RESTART_SYSTEM, 0, 0);
        EXPECT_EQ(reboots(), 0);
        script::QueueMessageBoxAnswer(IDYES);
        dialog.SendMessage(WM_TV_RESTART_SYSTEM, 0, 0);
        EXPECT_EQ(reboots(), 1);

        // Notice 7 closes the program after its box, without saving the settings.
        script::QueueMessageBoxAnswer(IDOK);
        dialog.m_nVolume = -4000;
        dialog.PostMessage(WM_TV_NOTICE, 0, NOTICE_NO_CARD_CLOSE);
        EXPECT_TRUE(WaitFor([&] { return dialog.m_bClosing; }));
    });
    EXPECT_TRUE(dialog.m_bClosing);
    EXPECT_EQ(pravix::testing::RegDword(platform::RegRoot::LocalMachine, kKey, "Volume"), std::nullopt);
}

TEST_F(MainWindow, TypedNumbersAndTheChannelHistory)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0]));
        // The keyboard: Down plays the row below; Esc and Enter never close the window.
        dialog.m_ChannelList.SetFocus();
        QTest::keyClick(dialog.m_ChannelList.GetWidget(), Qt::Key_Down);
        EXPECT_EQ(SelectedRow(dialog), 1);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[1], 20000));
        QTest::keyClick(dialog.m_ChannelList.GetWidget(), Qt::Key_Escape);
        QTest::keyClick(dialog.m_ChannelList.GetWidget(), Qt::Key_Return);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(dialog.m_bClosing);
        EXPECT_TRUE(dialog.IsWindowVisible());

        ClickRow(dialog, 2);
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[2], 20000));
        Command(dialog, TVCMD_RECALL);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[1], 20000));
        Command(dialog, TVCMD_RECALL);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[2], 20000));
        ClickRow(dialog, 0);
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0], 20000));
        ClickRow(dialog, 2);
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[2], 20000));
        Command(dialog, TVCMD_RECALL);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0], 20000));
        Command(dialog, TVCMD_RECALL);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[2], 20000));
        g_bRecording = true;
        dialog.m_nRecordSource = SOURCE_DVB;
        dialog.RecallChannel();
        EXPECT_EQ(dialog.m_strCurrentName, kFreeTv[2]) << "no recall while recording";
        g_bRecording = false;

        // Digits do nothing on DVB.
        Command(dialog, TVCMD_DIGIT_2);
        EXPECT_FALSE(dialog.m_bNumberPending);

        // The analog channel list: channels 1 to 30, all in use.
        dialog.m_AnalogChannels.clear();
        for (int n = 1; n <= 30; ++n) {
            AnalogChannelRecord row;
            row.channelNumber = n;
            std::snprintf(row.channelName, sizeof row.channelName, "CH_%d", n);
            row.enabled = 1;
            dialog.m_AnalogChannels.push_back(row);
        }
        dialog.m_bAnalogTableLoaded = true;
        dialog.m_bDvbOn = false;
        g_bAnalogTvOn = true;
        g_nTvChannel = 3;
        dialog.FillChannelList();
        ASSERT_EQ(dialog.m_ChannelList.GetItemCount(), 30);

        // 2 then 5: twenty-five at once.
        Command(dialog, TVCMD_DIGIT_2);
        EXPECT_TRUE(dialog.m_bNumberPending);
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_CHANNEL_NUMBER));
        Command(dialog, TVCMD_DIGIT_5);
        EXPECT_FALSE(dialog.m_bNumberPending);
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_CHANNEL_NUMBER));
        EXPECT_EQ(SelectedRow(dialog), 24);
        EXPECT_EQ(dialog.m_strOsdText, "CH_25");
        EXPECT_EQ(g_nTvChannel, 25) << "a typed number becomes the current channel";

        // 1 waits; the timer's tick commits it (the tick is driven here, not waited for).
        Command(dialog, TVCMD_DIGIT_1);
        EXPECT_EQ(dialog.m_strOsdText, "1");
        EXPECT_TRUE(dialog.m_bNumberPending);
        dialog.SendMessage(WM_TIMER, TIMER_CHANNEL_NUMBER, 0);
        EXPECT_FALSE(dialog.m_bNumberPending);
        EXPECT_EQ(SelectedRow(dialog), 0);
        EXPECT_EQ(g_nTvChannel, 1);

        // 1, 2 and Enter: twelve.
        Command(dialog, TVCMD_DIGIT_1);
        Command(dialog, TVCMD_DIGIT_2);
        EXPECT_TRUE(dialog.m_bNumberPending);
        Command(dialog, TVCMD_ENTER);
        EXPECT_FALSE(dialog.m_bNumberPending);
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_CHANNEL_NUMBER));
        EXPECT_EQ(SelectedRow(dialog), 11);
        EXPECT_EQ(g_nTvChannel, 12);

        // 3 tunes channel 3; typing the current channel's number again only shows the number.
        Command(dialog, TVCMD_DIGIT_3);
        dialog.SendMessage(WM_TIMER, TIMER_CHANNEL_NUMBER, 0);
        EXPECT_EQ(dialog.m_strOsdText, "CH_3");
        EXPECT_EQ(g_nTvChannel, 3);
        Command(dialog, TVCMD_DIGIT_3);
        dialog.SendMessage(WM_TIMER, TIMER_CHANNEL_NUMBER, 0);
        EXPECT_EQ(dialog.m_strOsdText, "3");

        // A click on a row tunes that row's channel, with the row's audio mode.
        dialog.m_AnalogChannels[6].audioMode = 2;
        g_bTvAudioAuto = 1;
        ClickRow(dialog, 6);
        EXPECT_EQ(dialog.m_strOsdText, "CH_7");
        EXPECT_EQ(g_nTvChannel, 7);
        EXPECT_EQ(g_nTvAudioMode, 2);
        g_bAnalogTvOn = false;
        dialog.m_bDvbOn = true;
    });
}

TEST_F(MainWindow, CancelledLogOffKeepsRunningAndARealOneFinishesEverythingOnce)
{
    // COM of a caller that outlives the window: the teardown gives back only the program's own.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const fs::path work = pravix::testing::TempDir("work");
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, kKey, "WorkDir", work.string());
    long volumeAtLogOff = 0;
    fs::path recording;
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0]));
        dialog.SendMessage(WM_ENDSESSION, FALSE, 0);
        EXPECT_FALSE(dialog.m_bClosing);
        EXPECT_NE(dialog.m_pPhilipsDVB, nullptr);
        EXPECT_TRUE(dialog.IsWindowVisible());

        ClickRow(dialog, 2);
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[2], 20000));
        Command(dialog, TVCMD_VOLUME_DOWN);
        volumeAtLogOff = dialog.m_nVolume;
        // The session ends while the service records.
        Command(dialog, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording) << pravix::testing::DebugLogText();
        recording = dialog.m_strRecordFile;
        ASSERT_EQ(recording, work / "01.mpg");
        ASSERT_TRUE(pravix::testing::WaitForFileSize(recording, kSomeSecondsBytes)) << "the recording grows";
        dialog.SendMessage(WM_ENDSESSION, TRUE, 0);
        EXPECT_TRUE(dialog.m_bClosing);
        EXPECT_FALSE(g_bRecording) << "the recording was finished";
        EXPECT_TRUE(dialog.m_strRecordFile.empty()) << "by stopping it, before the engines went";
        EXPECT_EQ(dialog.m_pPhilipsDVB, nullptr);
        EXPECT_TRUE(dialog.m_bTornDown);
        // A second end of the session finds everything done and saves nothing again.
        dialog.m_nVolume = volumeAtLogOff - 1000;
        dialog.m_strCurrentName = "changed after the log-off";
        dialog.SendMessage(WM_ENDSESSION, TRUE, 0);
    });
    EXPECT_EQ(pravix::testing::RegString(platform::RegRoot::LocalMachine, kKey, "CurrentProgram"), kFreeTv[2]);
    EXPECT_EQ(pravix::testing::RegDword(platform::RegRoot::LocalMachine, kKey, "Volume"), DWORD(volumeAtLogOff));
    // The recording is whole: both streams, its clock agreeing with its pictures, the program
    // stream's end code last.
    const nlohmann::json probe = ProbeMedia(recording);
    EXPECT_EQ(CodecsOf(probe, "video"), std::vector<std::string>{"mpeg2video"});
    EXPECT_EQ(CodecsOf(probe, "audio").size(), 1u);
    const double pictures = pravix::testing::VideoSecondsByFrames(recording);
    EXPECT_GT(pictures, 0.0);
    EXPECT_NEAR(DurationOf(probe), pictures, kDurationToleranceSeconds);
    EXPECT_TRUE(EndsWithProgramEndCode(recording));
    // The end of the session and the window's destruction uninitialised COM once between them.
    EXPECT_TRUE(CoIsInitialized());
    CoUninitialize();
}

TEST_F(MainWindow, SortingRewritesTheListAndOneRecordIsNotSorted)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0]));
        dialog.SendMessage(WM_COMMAND, ID_SORT_BY_NAME, 0);
        EXPECT_EQ(dialog.m_ChannelList.GetItemText(0, 0), "Pravix Kids");
        dialog.SendMessage(WM_COMMAND, ID_SORT_BY_FREQUENCY, 0);
        EXPECT_EQ(dialog.m_DVBChannelArray.front().frequencyKHz, 474000);
        EXPECT_EQ(dialog.m_DVBChannelArray.back().frequencyKHz, 618000);
        // By transport stream id, not by name: the three transponders in id order.
        std::swap(dialog.m_DVBChannelArray.front(), dialog.m_DVBChannelArray.back());
        dialog.SendMessage(WM_COMMAND, ID_SORT_BY_TSID, 0);
        for (std::size_t i = 1; i < dialog.m_DVBChannelArray.size(); ++i)
            EXPECT_LE(dialog.m_DVBChannelArray[i - 1].transportStreamId, dialog.m_DVBChannelArray[i].transportStreamId);
        // By provider, whatever the case of the names.
        const std::vector<std::string> providers = {"delta", "Alpha", "charlie", "Bravo"};
        for (std::size_t i = 0; i < dialog.m_DVBChannelArray.size(); ++i)
            dialog.m_DVBChannelArray[i].SetProviderName(providers[i % providers.size()] + std::to_string(i / providers.size()));
        dialog.SendMessage(WM_COMMAND, ID_SORT_BY_PROVIDER, 0);
        auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            return text;
        };
        for (std::size_t i = 1; i < dialog.m_DVBChannelArray.size(); ++i)
            EXPECT_LT(lower(dialog.m_DVBChannelArray[i - 1].ProviderName()), lower(dialog.m_DVBChannelArray[i].ProviderName()));
        EXPECT_EQ(dialog.m_DVBChannelArray.front().ProviderName().substr(0, 5), "Alpha");
        // The list file was rewritten in the new order.
        CTVApplicationDlg reader;
        reader.LoadChannelList(dialog.m_strDefaultList);
        ASSERT_EQ(reader.m_DVBChannelArray.size(), dialog.m_DVBChannelArray.size());
        for (std::size_t i = 0; i < reader.m_DVBChannelArray.size(); ++i)
            EXPECT_EQ(reader.m_DVBChannelArray[i].ServiceName(), dialog.m_DVBChannelArray[i].ServiceName());

        // A single record is neither sorted nor written.
        const auto before = std::filesystem::last_write_time(dialog.m_strDefaultList);
        dialog.m_DVBChannelArray.resize(1);
        dialog.SendMessage(WM_COMMAND, ID_SORT_BY_NAME, 0);
        EXPECT_EQ(std::filesystem::last_write_time(dialog.m_strDefaultList), before);

        // Frequencies of any value a list file can hold sort in their order, however far apart.
        const std::vector<std::int32_t> frequencies = {INT_MAX, INT_MIN, 0, -1, 1, 2000000000, -2000000000};
        dialog.m_DVBChannelArray.assign(frequencies.size(), dialog.m_DVBChannelArray.front());
        for (std::size_t i = 0; i < frequencies.size(); ++i)
            dialog.m_DVBChannelArray[i].frequencyKHz = frequencies[i];
        dialog.SendMessage(WM_COMMAND, ID_SORT_BY_FREQUENCY, 0);
        std::vector<std::int32_t> sorted;
        for (const auto& r : dialog.m_DVBChannelArray)
            sorted.push_back(r.frequencyKHz);
        EXPECT_EQ(sorted, (std::vector<std::int32_t>{INT_MIN, -2000000000, -1, 0, 1, 2000000000, INT_MAX}));
    });
}

TEST_F(MainWindow, OpeningAListFileListsItsServicesAndPlaysThem)
{
    std::vector<DVBChannelRecord> other;
    for (const auto& r : DemoChannels())
        if (r.frequencyKHz != 474000)
            other.push_back(r);
    const auto path = pravix::testing::TempDir("lists") / "other.lst";
    ASSERT_TRUE(WriteChannelListFile(path, DVB_Terrestrial, other));
    const auto otherRows = FreeTvNames(other);
    ASSERT_GE(otherRows.size(), 2u);
    ASSERT_NE(otherRows, FreeTvNames(DemoChannels()));

    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0]));
        script::QueueFileDialogAnswer(path.string());
        dialog.SendMessage(WM_COMMAND, ID_OPEN_CHANNEL_LIST, 0);
        EXPECT_EQ(ListRows(dialog), otherRows);
        EXPECT_EQ(pravix::testing::RegString(platform::RegRoot::LocalMachine, kKey, "FileName_T"), path.string());
        // Each row plays the service it shows.
        ClickRow(dialog, 1);
        EXPECT_TRUE(WaitUntilPlaying(dialog, otherRows[1], 20000));
        const auto played = std::find_if(other.begin(), other.end(),
                                         [&](const DVBChannelRecord& r) { return r.ServiceName() == otherRows[1]; });
        ASSERT_NE(played, other.end());
        EXPECT_EQ(dialog.m_nCurFrequency, played->frequencyKHz);
        EXPECT_EQ(dialog.m_nVideoPid, played->videoPid);
    });
}

TEST_F(MainWindow, ThePipMoveRequestPutsThePipInTheLowerRightThirdOfTheVideo)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0]));
        dialog.SendMessage(WM_TV_PIP_MOVE, 0, 0);
        CRect video;
        dialog.GetVideoRect(&video);
        ASSERT_GT(video.left + video.top, 0) << "a video rectangle away from the corner tells the places apart";
        // The PIP window is a child of the video window: its place counts from the video's corner.
        CRect pip;
        dialog.m_pPipWindow->GetWindowRect(&pip);
        dialog.m_pVideoWindow->ScreenToClient(&pip);
        const int w = video.Width();
        const int h = video.Height();
        // The lower-right third, then made 4:3 by the PIP window's own rule.
        const CRect third(CPoint(2 * w / 3, 2 * (h - h / 16) / 3), CSize(w / 3, h / 3));
        EXPECT_EQ(pip, CRect(layout::FourByThree(third)));
        EXPECT_TRUE(dialog.m_pPipWindow->IsWindowVisible());
        CRect videoClient;
        dialog.m_pVideoWindow->GetClientRect(&videoClient);
        CRect inside;
        inside.IntersectRect(pip, videoClient);
        EXPECT_EQ(inside, pip) << "the PIP lies within the video";
    });
}

TEST_F(MainWindow, TheStartUpGivesUpOnAGraphThatNeverComes)
{
    constexpr int kPlayStep = 7;  // the sequencer's step that waits for the graph and plays
    constexpr int kGraphWaitTicks = 120;
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0]));
        // A facade whose graph is gone: the play step waits for it, once a second.
        dialog.m_pPhilipsDVB->Close();
        ASSERT_FALSE(dialog.m_pPhilipsDVB->IsGraphBuilt());
        dialog.m_nTimerTicks = kPlayStep;
        dialog.m_nGraphWaitTicks = 0;
        platform::ClearDebugLines();
        for (int tick = 0; tick < kGraphWaitTicks; ++tick)
            dialog.SendMessage(WM_TIMER, TIMER_STARTUP, 0);
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_STARTUP)) << "still waiting";
        EXPECT_FALSE(dialog.m_bClosing);
        // The next tick gives up: the start-up failed, the program closes without saving.
        script::ClearMessageBoxLog();
        script::QueueMessageBoxAnswer(IDOK);
        dialog.SendMessage(WM_TIMER, TIMER_STARTUP, 0);
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_STARTUP));
        EXPECT_TRUE(pravix::testing::DebugLogged("the DVB graph was not built in time"));
        ASSERT_TRUE(WaitFor([&] { return dialog.m_bClosing; }));
        const auto shown = script::ShownMessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, PanelText("IDC_INIT_ERRORMSG",
                                           "Failed to initialise Application.\nProgram execution will be stopped now!!!"));
        EXPECT_FALSE(dialog.m_bSaveSettingsOnExit);
    });
}

struct ScreenSaverCase {
    bool activeAtStart;
    bool endOfSession;
};

TEST_F(MainWindow, TheScreenSaverIsHeldOffWhileTheProgramRunsAndGivenBackAfterwards)
{
    const ScreenSaverCase cases[] = {{true, false}, {true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.activeAtStart ? "active" : "off") + (c.endOfSession ? ", end of session" : ", close"));
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        platform::power::SetScreenSaverActive(c.activeAtStart);
        platform::power::ClearRecordedRequests();
        CTVApplicationDlg dialog;
        RunMainWindow(dialog, [&] {
            EXPECT_FALSE(platform::power::IsScreenSaverActive());
            if (c.endOfSession)
                dialog.SendMessage(WM_ENDSESSION, TRUE, 0);
        });
        EXPECT_EQ(platform::power::IsScreenSaverActive(), c.activeAtStart);
        const auto requests = platform::power::RecordedRequests();
        auto count = [&](const char* what) { return std::count(requests.begin(), requests.end(), std::string(what)); };
        EXPECT_EQ(count("screensaver off"), c.activeAtStart ? 1 : 0);
        EXPECT_EQ(count("screensaver on"), c.activeAtStart ? 1 : 0);
        // The system and the display are kept awake for the whole run.
        EXPECT_EQ(count("execution-state 80000003"), 1);
    }
}

TEST(MainWindowOnFirstStart, PlaysTheDemoListThatCameWithTheProgram)
{
    PrepareProgram();
    UseMachine("demo");
    // The list the first start copies beside the program holds the demo services.
    const auto installed = ReadChannelListFile(platform::paths::ExeDir() / "default.lst", DVB_Terrestrial);
    ASSERT_EQ(installed.status, ChannelListStatus::Ok);
    const auto expected = DemoChannels();
    ASSERT_EQ(installed.records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(installed.records[i].ServiceName(), expected[i].ServiceName());
        EXPECT_EQ(installed.records[i].frequencyKHz, expected[i].frequencyKHz);
        EXPECT_EQ(installed.records[i].videoPid, expected[i].videoPid);
        EXPECT_EQ(installed.records[i].audioPids[0], expected[i].audioPids[0]);
        EXPECT_EQ(installed.records[i].freeCaMode, expected[i].freeCaMode);
        EXPECT_EQ(installed.records[i].positionOrBandwidth, 8);
    }
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0]));
        EXPECT_TRUE(WaitFor([] { return HasPicture(VideoPicture()); }));
    });
}

TEST_F(MainWindow, DvbAccessSemaphoreGuardsTheFacadeAndTheTuning)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFreeTv[0]));
        CPhilipsDVB* facade = dialog.m_pPhilipsDVB;

        // Held elsewhere (a message loop inside a channel change): InitDVB gives up after its
        // wait, says so and leaves the running facade alone.
        ASSERT_EQ(platform::WaitForSingleObject(*dialog.m_hDvbSemaphore, 0), WAIT_OBJECT_0);
        script::ClearMessageBoxLog();
        script::QueueMessageBoxAnswer(IDOK);
        EXPECT_FALSE(dialog.InitDVB(DVB_Terrestrial));
        auto shown = script::ShownMessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "InitDVB: Wait for Semaphore failed!");
        EXPECT_EQ(shown[0].caption, "Error...");
        EXPECT_EQ(dialog.m_pPhilipsDVB, facade);

        // A channel change skips the tuning silently but still moves the current channel on.
        platform::ClearDebugLines();
        ClickRow(dialog, 2);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[2], 20000));
        EXPECT_EQ(dialog.m_nCurFrequency, 522000);
        EXPECT_FALSE(pravix::testing::DebugLogged("tuned to 522000 kHz")) << "the tuner was not touched";
        EXPECT_EQ(script::ShownMessageBoxes().size(), 1u) << "no box for the skipped tuning";
        dialog.m_hDvbSemaphore->Release();

        // A wrong system type fails after the wait and gives the semaphore back.
        script::QueueMessageBoxAnswer(IDOK);
        EXPECT_FALSE(dialog.InitDVB(static_cast<DVBSystemType>(5)));
        EXPECT_EQ(script::ShownMessageBoxes().back().text, "InitDVB: Wrong DVB System Type!");
        EXPECT_EQ(dialog.m_hDvbSemaphore->Count(), 1);
        dialog.m_nCurFrequency = 0;
        ClickRow(dialog, 3);
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[3], 20000));
        EXPECT_TRUE(WaitFor([] { return pravix::testing::DebugLogged("tuned to 522000 kHz"); }));

        // The USB box's restart of the DVB engine goes through InitDVB: held elsewhere, the
        // semaphore keeps the running facade...
        ASSERT_EQ(platform::WaitForSingleObject(*dialog.m_hDvbSemaphore, 0), WAIT_OBJECT_0);
        script::ClearMessageBoxLog();
        script::QueueMessageBoxAnswer(IDOK);
        dialog.SendMessage(WM_TV_DVB_START, 0, 0);
        shown = script::ShownMessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "InitDVB: Wait for Semaphore failed!");
        EXPECT_EQ(dialog.m_pPhilipsDVB, facade);
        dialog.m_hDvbSemaphore->Release();
        // ...and free, it replaces the facade by a new one that fills the list and plays.
        const auto workers = ThreadIdsNamed("DVB graph");
        ASSERT_FALSE(workers.empty());
        const int oldWorker = workers.front();
        dialog.m_bDvbListReady = false;
        dialog.SendMessage(WM_TV_DVB_START, 0, 0);
        EXPECT_NE(dialog.m_pPhilipsDVB, nullptr);
        EXPECT_TRUE(dialog.m_bDvbListReady);
        EXPECT_TRUE(WaitFor([&] {
            const auto now = ThreadIdsNamed("DVB graph");
            return std::find(now.begin(), now.end(), oldWorker) == now.end();
        })) << "the old facade and its worker are gone";
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFreeTv[3], 30000));
        EXPECT_TRUE(WaitFor([] { return HasPicture(VideoPicture()); }, 30000));
    });
}
