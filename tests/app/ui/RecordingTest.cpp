// Recording and time shift from the main window on the demo board, offscreen, through the
// command message as the keyboard and the panel send it: recordings checked with ffprobe, the
// radio service without picture, the scheduled names, the size limits and the free-space floor,
// and time shifts that write their buffer and fail cleanly wherever they fail (no playback class,
// the playback's open or play, the disk), giving live TV and every command back.
#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/RecordingFiles.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Com.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/VideoOutput.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/app/ui/PlayBackStandIn.h"
#include "tests/app/ui/RecordingTestKit.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindowtest;
namespace fs = std::filesystem;
namespace script = platform::ui::testing;
using Json = nlohmann::json;

namespace {

const std::string kKey(platform::paths::kProgramKey);
constexpr int kRadioEntry = 2;
constexpr int kDataEntry = 3;
constexpr int kDemoVideoPid = 513;
constexpr int kDemoAudioPid = 640;
// A recording that holds a couple of seconds of the demo service, and some of its sound alone.
constexpr std::uintmax_t kSomeSecondsBytes = 512 * 1024;
constexpr std::uintmax_t kSomeSoundBytes = 32 * 1024;

// Frames the renderer has handed to the video window so far.
std::uint64_t FramesPresented()
{
    const auto output = platform::ui::VideoOutputForWindow(g_hVideoWnd);
    return output ? output->GetStatistics().presented : 0;
}

// Live TV runs: new frames reach the video window and it shows a picture.
bool LiveTvRuns()
{
    const auto before = FramesPresented();
    return WaitFor([&] { return FramesPresented() > before + 10; }, 20000) && HasPicture(VideoPicture());
}

// An installation without the capture server's playback class.
void RemovePlayBackClass()
{
    ASSERT_EQ(platform::RegDeleteTree(platform::RegRoot::ClassesRoot, "CLSID\\" + GuidToString(CLSID_PlayBack)), ERROR_SUCCESS);
}

int CaptureState()
{
    return CPhilipsDVB::m_pFilterGraph ? CPhilipsDVB::m_pFilterGraph->GetCaptureState() : -1;
}

std::vector<std::string> ShownTexts()
{
    std::vector<std::string> texts;
    for (const auto& box : script::ShownMessageBoxes())
        texts.push_back(box.text);
    return texts;
}


// After a failed time shift the window is back to live TV: list and combo shown, the picture at
// its live place, Scan and Setting offered, nothing of the time shift left, and Ctrl+R records.
void ExpectLiveWindowBack(CTVApplicationDlg& dialog, const std::string& failure)
{
    SCOPED_TRACE(failure);
    EXPECT_FALSE(g_bTimeShift);
    EXPECT_FALSE(dialog.m_bUiBusy);
    EXPECT_FALSE(dialog.m_bTimeShiftPlaying);
    EXPECT_EQ(dialog.m_pPlayBack, nullptr);
    EXPECT_EQ(PlayBackStandIn::alive, 0);
    for (UINT timer : {TIMER_TIMESHIFT_START, TIMER_TIMESHIFT_POSITION, TIMER_DISK_SPACE})
        EXPECT_FALSE(dialog.IsTimerArmed(timer)) << timer;
    EXPECT_TRUE(g_bChannelListShown);
    EXPECT_TRUE(dialog.m_ChannelList.IsWindowVisible());
    EXPECT_TRUE(dialog.m_CategoryCombo.IsWindowVisible());
    CRect live;
    dialog.GetVideoRect(&live);
    CRect video;
    dialog.m_pVideoWindow->GetWindowRect(&video);
    dialog.ScreenToClient(&video);
    EXPECT_EQ(video, live) << "the picture is back at its place beside the list";
    CMenu* menu = dialog.GetMenu();
    ASSERT_NE(menu, nullptr);
    CMenu* tool = menu->GetSubMenu(1);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->GetMenuState(0, MF_BYPOSITION) & MF_GRAYED, 0u) << "Scan";
    EXPECT_EQ(tool->GetMenuState(1, MF_BYPOSITION) & MF_GRAYED, 0u) << "Setting";
    EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
    EXPECT_TRUE(LiveTvRuns());

    dialog.m_ChannelList.SetFocus();
    QTest::keyClick(dialog.m_ChannelList.GetWidget(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(g_bRecording) << "Ctrl+R records";
    Command(dialog, TVCMD_STOP);
    EXPECT_FALSE(g_bRecording);
    // The recording hid the list; the panel's list button brings it back.
    dialog.ShowChannelList(true);
    dialog.PlaceVideoWindowAtVideoRect();
}

class Recording : public ::testing::Test, protected RecordingSetUp {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
        UseWorkFolder();
    }
};

}  // namespace

TEST_F(Recording, ARecordingFromTheMainWindowHoldsBothStreams)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv)) << pravix::testing::DebugLogText();
        ASSERT_TRUE(LiveTvRuns());
        Command(dialog, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording) << pravix::testing::DebugLogText();
        EXPECT_EQ(dialog.m_nRecordSource, SOURCE_DVB);
        EXPECT_EQ(dialog.m_strRecordFile, work_ / "01.mpg");
        EXPECT_EQ(dialog.m_strOsdText, "* REC");
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_DISK_SPACE));
        EXPECT_FALSE(g_bChannelListShown) << "the list makes room for the picture";
        EXPECT_EQ(CaptureState(), CAPTURE_RECORDING);
        EXPECT_EQ(dialog.m_nVideoPid, kDemoVideoPid);
        EXPECT_TRUE(LiveTvRuns()) << "the recording keeps the live picture";

        // Ctrl+R while recording does nothing; the record command itself starts nothing new.
        Command(dialog, TVCMD_RECORD);
        EXPECT_EQ(dialog.m_strRecordFile, work_ / "01.mpg");
        ASSERT_TRUE(pravix::testing::WaitForFileSize(work_ / "01.mpg", kSomeSecondsBytes));
        Command(dialog, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
        EXPECT_TRUE(dialog.m_strRecordFile.empty());
        EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
        EXPECT_TRUE(LiveTvRuns()) << "live TV goes on after the recording";

        const Json probe = ProbeMedia(work_ / "01.mpg");
        EXPECT_EQ(CodecsOf(probe, "video"), std::vector<std::string>{"mpeg2video"});
        EXPECT_EQ(CodecsOf(probe, "audio").size(), 1u);
        // The file's own clock agrees with the pictures it holds.
        const double pictures = pravix::testing::VideoSecondsByFrames(work_ / "01.mpg");
        EXPECT_GT(pictures, 0.0);
        EXPECT_NEAR(DurationOf(probe), pictures, 0.5);

        // The next recording takes the next number.
        Command(dialog, TVCMD_RECORD);
        EXPECT_EQ(dialog.m_strRecordFile, work_ / "02.mpg");
        Command(dialog, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
        EXPECT_EQ(CodecsOf(ProbeMedia(work_ / "02.mpg"), "video"), std::vector<std::string>{"mpeg2video"});
    });
}

TEST_F(Recording, ARadioServiceRecordsSoundOnly)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        dialog.m_CategoryCombo.SetCurSel(kRadioEntry);
        dialog.OnSelchangeCategory();
        ClickRow(dialog, 0);
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix Radio", 20000));
        ASSERT_EQ(dialog.m_nVideoPid, 0);
        Command(dialog, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording);
        EXPECT_TRUE(dialog.m_bRecordAudioOnly);
        ASSERT_TRUE(pravix::testing::WaitForFileSize(work_ / "01.mpg", kSomeSoundBytes));
        Command(dialog, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
        EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
        const Json probe = ProbeMedia(work_ / "01.mpg");
        EXPECT_TRUE(CodecsOf(probe, "video").empty());
        EXPECT_EQ(CodecsOf(probe, "audio").size(), 1u);
        EXPECT_GT(DurationOf(probe), 0.0);
    });
}

TEST_F(Recording, RefusedStatesStartNothing)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        struct Case {
            const char* what;
            bool* flag;
        };
        const Case cases[] = {
            {"file mode", &dialog.m_bFileMode},
            {"PIP", &g_bPipOn},
            {"teletext", &g_bTeleCCOn},
            {"time shift", &g_bTimeShift},
        };
        script::ClearMessageBoxLog();
        for (const Case& c : cases) {
            *c.flag = true;
            dialog.StartRecording();
            *c.flag = false;
            EXPECT_FALSE(g_bRecording) << c.what;
            EXPECT_FALSE(dialog.IsTimerArmed(TIMER_DISK_SPACE)) << c.what;
            EXPECT_TRUE(g_bChannelListShown) << c.what << ": nothing was touched";
        }
        dialog.m_CategoryCombo.SetCurSel(kDataEntry);
        dialog.OnSelchangeCategory();
        Command(dialog, TVCMD_RECORD);
        EXPECT_FALSE(g_bRecording) << "data category";
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_DISK_SPACE));
        EXPECT_TRUE(fs::is_empty(work_));
        EXPECT_TRUE(script::ShownMessageBoxes().empty()) << "refusals are silent";
        EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
    });
}

// A board whose list holds no service yet (a satellite card before its first scan): Ctrl+R
// leaves no empty file behind and shows no "* REC" for a recording of nothing.
TEST_F(Recording, WithNoServiceInTheListNothingIsRecorded)
{
    WriteDefaultList({});
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitFor([&] { return !dialog.m_bUiBusy && g_nSource == SOURCE_DVB; }));
        ASSERT_EQ(dialog.m_ChannelList.GetItemCount(), 0);
        script::ClearMessageBoxLog();
        Command(dialog, TVCMD_RECORD);
        EXPECT_FALSE(g_bRecording);
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_DISK_SPACE));
        EXPECT_TRUE(fs::is_empty(work_)) << "no empty recording file";
        EXPECT_TRUE(g_bChannelListShown) << "the list stays for the scan";
        EXPECT_NE(CaptureState(), CAPTURE_RECORDING);
    });
}

TEST_F(Recording, TheFreeSpaceFloorAndTheDiskWatch)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        // One byte short of the floor: nothing starts and the user is told.
        volume_.freeBytes = recording::kFreeSpaceFloorBytes - 1;
        script::ClearMessageBoxLog();
        Command(dialog, TVCMD_RECORD);
        EXPECT_FALSE(g_bRecording);
        EXPECT_TRUE(WaitFor([] { return !ShownTexts().empty(); }));
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Need more free harddisk space!!!"});
        EXPECT_TRUE(fs::is_empty(work_));
        EXPECT_EQ(CaptureState(), CAPTURE_LIVE);

        // At the floor it records.
        volume_.freeBytes = recording::kFreeSpaceFloorBytes;
        Command(dialog, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording);
        ASSERT_TRUE(pravix::testing::WaitForFileSize(work_ / "01.mpg", kSomeSecondsBytes));
        // The disk fills up: the watch stops the recording and what was written stays whole.
        volume_.freeBytes = recording::kFreeSpaceFloorBytes - 1;
        script::ClearMessageBoxLog();
        dialog.SendMessage(WM_TIMER, TIMER_DISK_SPACE, 0);
        EXPECT_FALSE(g_bRecording);
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_DISK_SPACE));
        EXPECT_TRUE(WaitFor([] { return !ShownTexts().empty(); }));
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Need more free harddisk space!!!"});
        EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
        const Json probe = ProbeMedia(work_ / "01.mpg");
        EXPECT_EQ(CodecsOf(probe, "video"), std::vector<std::string>{"mpeg2video"});
        EXPECT_EQ(CodecsOf(probe, "audio").size(), 1u);
    });
}

TEST_F(Recording, SizeLimitsReachTheEngineAndTheFatCapReplacesTheSetting)
{
    constexpr DWORD kLargeSplitKB = 5'000'000;
    constexpr DWORD kSmallSplitKB = 512;
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        // Split on with more than a FAT volume takes: the setting is capped and stays so.
        volume_.fileSystem = "FAT32";
        dialog.m_bFileSplit = true;
        dialog.m_dwFileSplitSizeKB = kLargeSplitKB;
        Command(dialog, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording);
        EXPECT_EQ(dialog.m_dwFileSplitSizeKB, recording::kFatSplitCapKB);
        Command(dialog, TVCMD_STOP);
        EXPECT_EQ(dialog.m_dwFileSplitSizeKB, recording::kFatSplitCapKB);

        // A small split size: the engine goes on in the next part when the file reaches it.
        volume_.fileSystem = "NTFS";
        dialog.m_dwFileSplitSizeKB = kSmallSplitKB;
        Command(dialog, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording);
        EXPECT_EQ(dialog.m_strRecordFile, work_ / "02.mpg");
        EXPECT_TRUE(WaitFor([&] { return fs::exists(work_ / "02_1.mpg"); }, 30000));
        Command(dialog, TVCMD_STOP);
        EXPECT_LE(SizeOf(work_ / "02.mpg"), std::uintmax_t(kSmallSplitKB) * 1024);
        EXPECT_EQ(CodecsOf(ProbeMedia(work_ / "02.mpg"), "video"), std::vector<std::string>{"mpeg2video"});
    });
    EXPECT_EQ(pravix::testing::RegDword(platform::RegRoot::LocalMachine, kKey, "FileSpiltSize"), DWORD(kSmallSplitKB));
}

TEST_F(Recording, ScheduledRecordingsTakeTheEntrysNameAndStayInTheWorkingFolder)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        auto startScheduled = [&](const std::string& name, int weekdayMask, std::chrono::system_clock::time_point start) {
            ScheduleRecord entry;
            entry.SetFileName(name);
            entry.weekdayMask = weekdayMask;
            entry.dvbChannel.videoPid = kDemoVideoPid;
            entry.dvbChannel.audioPids[0] = kDemoAudioPid;
            dialog.m_CurrentSchedule = entry;
            dialog.m_nScheduleIndex = -1;
            dialog.m_tNextStart = std::chrono::system_clock::to_time_t(start);
            dialog.m_tNextEnd = dialog.m_tNextStart + 3600;
            dialog.m_tRunEnd = dialog.m_tNextEnd;
            dialog.m_bSchedulePending = true;
            dialog.m_bScheduledRecording = true;
            Command(dialog, TVCMD_RECORD);
        };

        // A weekly entry named News starting on 7 March 2024 at 08:05.
        platform::SYSTEMTIME t;
        t.wYear = 2024;
        t.wMonth = 3;
        t.wDay = 7;
        t.wHour = 8;
        t.wMinute = 5;
        startScheduled("News", 0x10, platform::FromSystemTime(t, true));
        ASSERT_TRUE(g_bRecording);
        EXPECT_EQ(dialog.m_strRecordFile, work_ / "News202403070805.mpg");
        EXPECT_EQ(dialog.m_strOsdText, "Schedule REC");
        ASSERT_TRUE(pravix::testing::WaitForFileSize(work_ / "News202403070805.mpg", kSomeSecondsBytes));
        Command(dialog, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
        EXPECT_FALSE(dialog.m_bScheduledRecording);
        EXPECT_EQ(CodecsOf(ProbeMedia(work_ / "News202403070805.mpg"), "video"), std::vector<std::string>{"mpeg2video"});
        EXPECT_TRUE(WaitUntilPlaying(dialog, kFirstTv, 20000)) << "the stop plays the selected row again";

        // A one-time entry named from the programme guide, "../x", with "_x.mpg" already there:
        // neither the folder above nor the existing file is touched.
        {
            std::ofstream(work_ / "_x.mpg") << "keep me";
        }
        // It starts early (a minute ahead, so that a slow start under load is still early) and
        // still records to its planned end.
        const auto start = platform::CurrentClock().Now() + std::chrono::seconds(60);
        startScheduled("../x", 0, start);
        ASSERT_TRUE(g_bRecording);
        EXPECT_EQ(dialog.m_strRecordFile, work_ / "_x (2).mpg");
        EXPECT_EQ(dialog.m_tRunEnd, dialog.m_tNextEnd);
        Command(dialog, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
        std::ifstream kept(work_ / "_x.mpg");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
        EXPECT_FALSE(fs::exists(work_.parent_path() / "x.mpg"));
        EXPECT_FALSE(fs::exists(work_.parent_path() / "x"));
        EXPECT_TRUE(fs::exists(work_ / "_x (2).mpg"));
    });
}

TEST_F(Recording, TimeShiftWritesItsBufferThenFailsCleanlyWithoutThePlayback)
{
    RemovePlayBackClass();
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        ASSERT_TRUE(LiveTvRuns());
        const fs::path buffer = work_ / recording::kTimeShiftFileName;
        std::ofstream(buffer) << "an old buffer";

        // While the box is up the buffer is being written.
        bool bufferGrew = false;
        bool busyMeanwhile = false;
        script::ClearMessageBoxLog();
        script::QueueMessageBoxAnswer(IDOK, [&](QWidget*) {
            busyMeanwhile = dialog.m_bUiBusy && g_bTimeShift && CaptureState() == CAPTURE_TIMESHIFT;
            bufferGrew = WaitFor([&] { return SizeOf(buffer) > kPlayableBufferBytes; }, 20000);
        });
        Command(dialog, TVCMD_TIMESHIFT);
        EXPECT_TRUE(busyMeanwhile);
        EXPECT_TRUE(bufferGrew);
        const auto shown = script::ShownMessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "InitTimeShiftPlay: Instantiating class IPlayBack failed!");
        EXPECT_EQ(shown[0].caption, "Error...");
        EXPECT_EQ(shown[0].owner, dialog.m_hWnd);

        // Undone: no playback, no time shift, live TV in the video window again.
        EXPECT_EQ(dialog.m_pPlayBack, nullptr);
        EXPECT_FALSE(g_bTimeShift);
        EXPECT_FALSE(dialog.m_bUiBusy);
        EXPECT_EQ(dialog.m_nPlayState, kPlayStopped);
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_TIMESHIFT_START));
        EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
        EXPECT_TRUE(LiveTvRuns());
        EXPECT_EQ(CodecsOf(ProbeMedia(buffer), "video"), std::vector<std::string>{"mpeg2video"})
            << "the old buffer was replaced";

        // Commands work again once it is undone.
        Command(dialog, TVCMD_MUTE);
        EXPECT_TRUE(dialog.m_bMute);
        Command(dialog, TVCMD_MUTE);
    });
}

TEST_F(Recording, TenTimeShiftStartsAndStopsLeaveNothingBehind)
{
    RemovePlayBackClass();
    constexpr int kRounds = 10;
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        script::ClearMessageBoxLog();
        for (int round = 0; round < kRounds; ++round) {
            Command(dialog, TVCMD_TIMESHIFT);
            Command(dialog, TVCMD_STOP);
            EXPECT_EQ(dialog.m_pPlayBack, nullptr) << round;
            EXPECT_FALSE(g_bTimeShift) << round;
            EXPECT_FALSE(dialog.m_bUiBusy) << round;
        }
        EXPECT_EQ(ShownTexts(),
                  std::vector<std::string>(kRounds, "InitTimeShiftPlay: Instantiating class IPlayBack failed!"));
        EXPECT_FALSE(g_bRecording);
        EXPECT_FALSE(dialog.m_bTimeShiftPlaying);
        EXPECT_EQ(dialog.m_nPlayState, kPlayStopped);
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_TIMESHIFT_START));
        EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
        EXPECT_TRUE(LiveTvRuns());
        // And recording still works afterwards.
        Command(dialog, TVCMD_RECORD);
        EXPECT_TRUE(g_bRecording);
        Command(dialog, TVCMD_STOP);
        EXPECT_FALSE(g_bRecording);
    });
}

TEST_F(Recording, ATimeShiftThatFailsAnywhereGivesLiveTvAndEveryCommandBack)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        ASSERT_TRUE(g_bChannelListShown);
        const fs::path buffer = work_ / recording::kTimeShiftFileName;

        // Without the capture server's playback class the start fails at once.
        RemovePlayBackClass();
        script::ClearMessageBoxLog();
        script::QueueMessageBoxAnswer(IDOK);
        Command(dialog, TVCMD_TIMESHIFT);
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"InitTimeShiftPlay: Instantiating class IPlayBack failed!"});
        ExpectLiveWindowBack(dialog, "no playback class");

        // With it, the failures come once the buffer has grown: the open, then the play. The
        // start timer's tick is driven here once the buffer is long enough.
        const auto playBackClass = PlayBackStandIn::UseAsPlayBackClass();
        struct LaterFailure {
            const char* name;
            HRESULT openResult;
            HRESULT playResult;
        };
        for (const LaterFailure& c : {LaterFailure{"the open fails", E_FAIL, S_OK}, LaterFailure{"play fails", S_OK, E_FAIL}}) {
            PlayBackStandIn::Reset();
            PlayBackStandIn::openResult = c.openResult;
            PlayBackStandIn::playResult = c.playResult;
            script::ClearMessageBoxLog();
            Command(dialog, TVCMD_TIMESHIFT);
            ASSERT_TRUE(g_bTimeShift) << c.name;
            EXPECT_FALSE(g_bChannelListShown) << c.name;
            ASSERT_TRUE(dialog.IsTimerArmed(TIMER_TIMESHIFT_START)) << c.name;
            ASSERT_TRUE(WaitFor([&] { return SizeOf(buffer) > kPlayableBufferBytes; })) << c.name;
            script::QueueMessageBoxAnswer(IDOK);
            dialog.SendMessage(WM_TIMER, TIMER_TIMESHIFT_START, 0);
            EXPECT_EQ(PlayBackStandIn::opened, 1) << c.name;
            EXPECT_EQ(ShownTexts(), std::vector<std::string>{"TimeShift: Can not play the time-shift file!"}) << c.name;
            ExpectLiveWindowBack(dialog, c.name);
        }

        // A time shift that plays, then runs out of disk space.
        PlayBackStandIn::Reset();
        script::ClearMessageBoxLog();
        Command(dialog, TVCMD_TIMESHIFT);
        ASSERT_TRUE(WaitFor([&] { return SizeOf(buffer) > kPlayableBufferBytes; }));
        dialog.SendMessage(WM_TIMER, TIMER_TIMESHIFT_START, 0);
        ASSERT_TRUE(dialog.m_bTimeShiftPlaying);
        EXPECT_FALSE(dialog.m_bUiBusy);
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_TIMESHIFT_POSITION));
        volume_.freeBytes = 0;
        script::QueueMessageBoxAnswer(IDOK);
        dialog.SendMessage(WM_TIMER, TIMER_DISK_SPACE, 0);
        EXPECT_TRUE(WaitFor([] { return !script::ShownMessageBoxes().empty(); }));
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Need more free harddisk space!!!"});
        volume_.freeBytes = 1ull << 40;
        ExpectLiveWindowBack(dialog, "the disk is full");
    });
}

TEST_F(Recording, WithAPlaybackObjectEachTimeShiftHoldsOneAndEachStopReleasesIt)
{
    constexpr int kRestarts = 10;
    const auto playBackClass = PlayBackStandIn::UseAsPlayBackClass();
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        script::ClearMessageBoxLog();
        Command(dialog, TVCMD_TIMESHIFT);
        ASSERT_TRUE(g_bTimeShift) << pravix::testing::DebugLogText();
        EXPECT_NE(dialog.m_pPlayBack, nullptr);
        EXPECT_EQ(PlayBackStandIn::alive, 1);
        EXPECT_TRUE(dialog.m_bUiBusy) << "busy until the buffer plays";
        EXPECT_EQ(dialog.m_nPlayState, kPlayPlaying);
        EXPECT_EQ(dialog.m_nRecordSource, SOURCE_DVB);
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_TIMESHIFT_START));
        EXPECT_EQ(CaptureState(), CAPTURE_TIMESHIFT);
        EXPECT_TRUE(script::ShownMessageBoxes().empty());

        // The buffer reaching its limit restarts time shift: the old object goes, a new one comes.
        for (int round = 0; round < kRestarts; ++round) {
            dialog.SendMessage(WM_TV_TIMESHIFT_SIZE, 0, 0);
            EXPECT_TRUE(g_bTimeShift) << round;
            EXPECT_EQ(PlayBackStandIn::alive, 1) << round;
        }
        EXPECT_EQ(PlayBackStandIn::created, kRestarts + 1);

        // The disk watch's stop while the start still waits for the buffer: the object is released
        // and the start timer cannot play into it later.
        g_bTimeShift = false;
        dialog.TimeShift(0);
        EXPECT_EQ(dialog.m_pPlayBack, nullptr);
        EXPECT_EQ(PlayBackStandIn::alive, 0);
        EXPECT_FALSE(dialog.IsTimerArmed(TIMER_TIMESHIFT_START));
        EXPECT_FALSE(dialog.m_bUiBusy);
        EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
        EXPECT_TRUE(LiveTvRuns());

        // Closing while time shifting ends it before the window goes.
        Command(dialog, TVCMD_TIMESHIFT);
        ASSERT_TRUE(g_bTimeShift);
        EXPECT_EQ(PlayBackStandIn::alive, 1);
        dialog.SendMessage(WM_CLOSE, 0, 0);
    });
    EXPECT_FALSE(g_bTimeShift);
    EXPECT_EQ(dialog.m_pPlayBack, nullptr);
    EXPECT_EQ(PlayBackStandIn::alive, 0);
}

TEST_F(Recording, TheFileListOffersNoDeleteForTheFileBeingRecorded)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        std::ofstream(work_ / "old.mpg") << "an earlier recording";
        Command(dialog, TVCMD_RECORD);
        ASSERT_TRUE(g_bRecording);
        ASSERT_TRUE(WaitFor([&] { return SizeOf(work_ / "01.mpg") > 0; }));

        dialog.m_bFileMode = true;
        dialog.FillChannelList();
        auto rowOf = [&](const std::string& name) {
            for (int row = 1; row < dialog.m_ChannelList.GetItemCount(); ++row)
                if (dialog.m_ChannelList.GetItemText(row, 0) == name)
                    return row;
            return -1;
        };
        // A right click on the row's label, answering the menu with Delete.
        auto rightClickDelete = [&](const std::string& name) {
            const int row = rowOf(name);
            EXPECT_GT(row, 0) << name;
            dialog.SelectListRow(row);
            CRect label;
            dialog.m_ChannelList.GetItemRect(row, &label, LVIR_LABEL);
            dialog.m_ChannelList.ClientToScreen(&label);
            platform::ui::SetCursorPos(label.CenterPoint().x, label.CenterPoint().y);
            script::QueueMenuAnswer(ID_DELETE_FILE);
            LRESULT result = 1;
            dialog.OnRclickChannelList(nullptr, &result);
            // The chosen command arrives as a posted WM_COMMAND.
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents();
            const auto menus = script::ShownMenus();
            EXPECT_FALSE(menus.empty());
            bool enabled = false;
            if (!menus.empty())
                for (const auto& item : menus.back().items)
                    if (item.id == ID_DELETE_FILE)
                        enabled = item.enabled;
            return enabled;
        };

        EXPECT_FALSE(rightClickDelete("01.mpg")) << "the recording's file is in use";
        EXPECT_TRUE(fs::exists(work_ / "01.mpg"));
        EXPECT_GT(rowOf("01.mpg"), 0);
        // The command itself (as a keyboard accelerator would send it) refuses it as well.
        dialog.SelectListRow(rowOf("01.mpg"));
        dialog.OnDeleteFile();
        EXPECT_TRUE(fs::exists(work_ / "01.mpg"));
        EXPECT_GT(rowOf("01.mpg"), 0);
        EXPECT_TRUE(g_bRecording);

        EXPECT_TRUE(rightClickDelete("old.mpg"));
        EXPECT_FALSE(fs::exists(work_ / "old.mpg"));
        EXPECT_EQ(rowOf("old.mpg"), -1);

        // Once the recording has stopped its file can go.
        Command(dialog, TVCMD_STOP);
        ASSERT_FALSE(g_bRecording);
        EXPECT_TRUE(rightClickDelete("01.mpg"));
        EXPECT_FALSE(fs::exists(work_ / "01.mpg"));
        dialog.m_bFileMode = false;
    });
}

namespace {

// The reason the user can act on, as the window adds it to an engine's failure.
std::string FolderProblem(const fs::path& folder, const std::string& reason)
{
    return "The working folder " + folder.string() + " takes no new files: " + reason +
           ". Choose another working folder in the settings, or let this one be written.";
}

}  // namespace

TEST_F(Recording, AFolderThatCannotBeWrittenSaysWhyAndLeavesLiveTv)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        // Gone (a removed USB disk), or a file where the folder was: the engine cannot open the
        // file, and the boxes say why.
        struct Case {
            const char* what;
            bool file;
            const char* reason;
        };
        const Case cases[] = {{"a missing folder", false, "No such file or directory"},
                              {"a file in the folder's place", true, "Not a directory"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove_all(work_);
            if (c.file)
                std::ofstream(work_) << "not a folder";
            const std::string problem = FolderProblem(work_, c.reason);
            script::ClearMessageBoxLog();
            Command(dialog, TVCMD_RECORD);
            EXPECT_FALSE(g_bRecording) << "a recording that writes nothing is no recording";
            EXPECT_NE(dialog.m_strOsdText, "* REC");
            EXPECT_EQ(ShownTexts(), std::vector<std::string>{"StartRecording: Start capture failed!\n\n" + problem});
            EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
            EXPECT_TRUE(LiveTvRuns());

            // Time shift: the engine's box, then the reason, and everything undone at once,
            // without waiting for a buffer that is never written.
            script::ClearMessageBoxLog();
            Command(dialog, TVCMD_TIMESHIFT);
            EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"Run Grpah Error", problem}));
            EXPECT_FALSE(g_bTimeShift);
            EXPECT_FALSE(dialog.m_bUiBusy);
            EXPECT_FALSE(dialog.IsTimerArmed(TIMER_TIMESHIFT_START));
            EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
            EXPECT_TRUE(LiveTvRuns());

            // A snapshot stores nothing and says why.
            script::ClearMessageBoxLog();
            dialog.Snapshot();
            EXPECT_EQ(ShownTexts(), std::vector<std::string>{problem});
            EXPECT_NE(dialog.m_strOsdText, "Snapshot");
        }

        // Back again, recording works and nothing more is said.
        fs::remove_all(work_);
        fs::create_directories(work_);
        script::ClearMessageBoxLog();
        Command(dialog, TVCMD_RECORD);
        EXPECT_TRUE(g_bRecording);
        Command(dialog, TVCMD_STOP);
        EXPECT_TRUE(fs::exists(work_ / "01.mpg"));
        EXPECT_TRUE(ShownTexts().empty());
    });
}
