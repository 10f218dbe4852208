// Time-shifted viewing from the main window on the demo board with the capture server's real
// PlayBack object, driven by the keys a user presses: Ctrl+T writes the buffer and plays it, the
// picture pauses and goes on from the buffer, seeks move the playback, mute and volume reach it,
// the on-screen text is mixed over its picture, a relayout refits it, Ctrl+S gives live TV back,
// and every key works after each step; the strip's total is the buffer's length; quick commands
// in a row, a playback that cannot open, a buffer that never grows, a disk that fills midway, and
// the restart at the buffer's size limit while a message box is open.
#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/ClockTexts.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/RecordingFiles.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Com.h"
#include "platform/com/ComServer.h"
#include "platform/core/Paths.h"
#include "platform/dshow/filters/VmrInterfaces.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/VideoOutput.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/app/ui/RecordingTestKit.h"

#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindowtest;
namespace fs = std::filesystem;
namespace script = platform::ui::testing;

namespace {

const std::string kKey(platform::paths::kProgramKey);
constexpr LONGLONG kSecond = 10'000'000;
// Long enough for the buffer to play: the start timer's first look plus the 512 KB it waits for.
constexpr int kPlaybackStartMs = 40000;
// Room left on the disk when it fills under the time-shift buffer.
constexpr std::uintmax_t kRoomLeftBytes = 256 * 1024;

std::uint64_t FramesPresented()
{
    const auto output = platform::ui::VideoOutputForWindow(g_hVideoWnd);
    return output ? output->GetStatistics().presented : 0;
}

bool FramesFlow(std::uint64_t more = 10)
{
    const auto before = FramesPresented();
    return WaitFor([&] { return FramesPresented() > before + more; });
}

int CaptureState()
{
    return CPhilipsDVB::m_pFilterGraph ? CPhilipsDVB::m_pFilterGraph->GetCaptureState() : -1;
}

LONGLONG WritePosition()
{
    LONGLONG position = 0;
    if (CPhilipsDVB::m_pFilterGraph)
        CPhilipsDVB::m_pFilterGraph->GetCurrentPosition(&position);
    return position;
}

// The playback's graph: the one in the running object table with the time-shift splitter.
ComPtr<IGraphBuilder> PlaybackGraph()
{
    auto& table = com::RunningObjectTable::Instance();
    for (const auto& name : table.Names()) {
        ComPtr<IUnknown> object;
        if (FAILED(table.GetObject(name, &object)) || !object)
            continue;
        auto graph = object.As<IGraphBuilder>();
        ComPtr<IBaseFilter> splitter;
        if (graph && SUCCEEDED(graph->FindFilterByName(u"Mpeg TimeShift Filter", &splitter)))
            return graph;
    }
    return nullptr;
}

OAFilterState PlaybackState()
{
    OAFilterState state = -1;
    if (auto graph = PlaybackGraph())
        graph.As<IMediaControl>()->GetState(5000, &state);
    return state;
}

LONGLONG PlaybackPosition(CTVApplicationDlg& dialog)
{
    LONGLONG position = -1;
    if (dialog.m_pPlayBack)
        dialog.m_pPlayBack->GetPositions(&position, nullptr);
    return position;
}

LONG PlaybackVolume(CTVApplicationDlg& dialog)
{
    LONG volume = 1;
    if (dialog.m_pPlayBack)
        dialog.m_pPlayBack->GetVolume(&volume);
    return volume;
}

// The flags of the bitmap the playback's renderer mixes over the picture (-1 without one).
long PlaybackOsdFlags()
{
    ComPtr<IBaseFilter> vmr;
    auto graph = PlaybackGraph();
    if (!graph || FAILED(graph->FindFilterByName(u"Video Mixing Renderer 7", &vmr)))
        return -1;
    VMRALPHABITMAP bitmap;
    auto mixer = vmr.As<IVMRMixerBitmap>();
    if (!mixer || FAILED(mixer->GetAlphaBitmapParameters(&bitmap)))
        return -1;
    return long(bitmap.dwFlags);
}

// A key pressed in the main window, as the keyboard sends it.
void Key(CTVApplicationDlg& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(dialog.GetWidget(), key, modifiers);
}

std::vector<std::string> ShownTexts()
{
    std::vector<std::string> texts;
    for (const auto& box : script::ShownMessageBoxes())
        texts.push_back(box.text);
    return texts;
}

// Ctrl+T, then the wait for the buffer: true once the playback plays it.
bool StartTimeShift(CTVApplicationDlg& dialog)
{
    Key(dialog, Qt::Key_T, Qt::ControlModifier);
    if (!g_bTimeShift)
        return false;
    EXPECT_TRUE(dialog.m_bUiBusy) << "busy until the buffer plays";
    EXPECT_TRUE(dialog.IsTimerArmed(TIMER_TIMESHIFT_START));
    if (dialog.m_bDvbOn) {
        EXPECT_EQ(CaptureState(), CAPTURE_TIMESHIFT);
    }
    return WaitFor([&] { return dialog.m_bTimeShiftPlaying; }, kPlaybackStartMs);
}

// Live TV in the video window, nothing of the time shift left, and the keys of live TV work:
// a channel step, Ctrl+R and Ctrl+S.
void ExpectLiveTvAndItsKeys(CTVApplicationDlg& dialog, const char* step)
{
    SCOPED_TRACE(step);
    EXPECT_FALSE(g_bTimeShift);
    EXPECT_FALSE(dialog.m_bUiBusy);
    EXPECT_FALSE(dialog.m_bTimeShiftPlaying);
    EXPECT_EQ(dialog.m_pPlayBack, nullptr);
    EXPECT_FALSE(PlaybackGraph()) << "the playback's graph is gone";
    for (UINT timer : {TIMER_TIMESHIFT_START, TIMER_TIMESHIFT_POSITION, TIMER_DISK_SPACE})
        EXPECT_FALSE(dialog.IsTimerArmed(timer)) << timer;
    EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
    EXPECT_TRUE(FramesFlow()) << "live TV runs";

    const std::string before = dialog.m_strCurrentName;
    Key(dialog, Qt::Key_Down);
    EXPECT_TRUE(WaitFor([&] { return !dialog.m_strCurrentName.empty() && dialog.m_strCurrentName != before; }))
        << "a channel step plays the next service";
    EXPECT_TRUE(ShowsMovingPicture(dialog.m_strCurrentName));
    Key(dialog, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(g_bRecording) << "Ctrl+R records";
    Key(dialog, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(g_bRecording) << "Ctrl+S stops it";
}

// The length of the media in `file` as ffprobe reads it, in seconds (-1 when it cannot).
double ProbedSeconds(const fs::path& file)
{
    const auto r = pravix::testing::RunTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                        "default=noprint_wrappers=1:nokey=1", file.string()});
    try {
        return r.exitCode == 0 ? std::stod(r.out) : -1.0;
    } catch (const std::exception&) {
        return -1.0;
    }
}

// The total of the time strip ("00:21 / 00:25" gives "00:25").
std::string StripTotal(const std::string& strip)
{
    const auto slash = strip.find(" / ");
    return slash == std::string::npos ? std::string() : strip.substr(slash + 3);
}

class TimeShift : public ::testing::Test, protected RecordingSetUp {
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

class TimeShiftOfEachSet : public TimeShift, public ::testing::WithParamInterface<DWORD> {};

TEST_P(TimeShiftOfEachSet, PausesGoesOnFromTheBufferSeeksBackAndStopsToLiveTvWithEveryKeyWorking)
{
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Codec", GetParam());
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv)) << pravix::testing::DebugLogText();
        ASSERT_TRUE(FramesFlow());
        script::ClearMessageBoxLog();

        ASSERT_TRUE(StartTimeShift(dialog)) << pravix::testing::DebugLogText();
        EXPECT_TRUE(script::ShownMessageBoxes().empty());
        EXPECT_FALSE(dialog.m_bUiBusy) << "the keys work again once the buffer plays";
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_TIMESHIFT_POSITION));
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_DISK_SPACE));
        EXPECT_EQ(dialog.m_strOsdText, "* TimeShift");
        EXPECT_EQ(PlaybackOsdFlags(), long(VMRBITMAP_HDC | VMRBITMAP_SRCCOLORKEY)) << "mixed over the playback's picture";
        EXPECT_EQ(dialog.m_nPlayState, kPlayPlaying);
        EXPECT_EQ(PlaybackState(), State_Running);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << "the buffer's picture in the video window";
        // The position timer shows where the playback is against what was written.
        const auto text = dialog.m_strTimeText;
        ASSERT_TRUE(WaitFor([&] { return !dialog.m_strTimeText.empty() && dialog.m_strTimeText != text; }));
        EXPECT_GT(dialog.m_llDuration, 0);

        // Space: the picture stops while the buffer goes on growing.
        Key(dialog, Qt::Key_Space);
        EXPECT_EQ(dialog.m_nPlayState, kPlayPaused);
        EXPECT_EQ(PlaybackState(), State_Paused);
        const LONGLONG paused = PlaybackPosition(dialog);
        const auto pictures = FramesPresented();
        const LONGLONG written = WritePosition();
        ASSERT_TRUE(WaitFor([&] { return WritePosition() > written + 2 * kSecond; }));
        EXPECT_EQ(PlaybackPosition(dialog), paused) << "paused";
        EXPECT_LE(FramesPresented(), pictures + 1);

        // Space again: it goes on from where it paused, not from the live edge.
        Key(dialog, Qt::Key_Space);
        EXPECT_EQ(dialog.m_nPlayState, kPlayPlaying);
        EXPECT_EQ(PlaybackState(), State_Running);
        // (The commands' own settling sleeps pass meanwhile.)
        const double resumedAfter = double(PlaybackPosition(dialog) - paused) / kSecond;
        EXPECT_GE(resumedAfter, 0.0);
        EXPECT_LT(resumedAfter, 1.5);
        EXPECT_TRUE(FramesFlow());

        // W twice: ten seconds back.
        ASSERT_TRUE(WaitFor([&] { return PlaybackPosition(dialog) > 12 * kSecond; }, 30000));
        const LONGLONG before = PlaybackPosition(dialog);
        Key(dialog, Qt::Key_W);
        Key(dialog, Qt::Key_W);
        const double back = double(PlaybackPosition(dialog) - before) / kSecond;
        EXPECT_GT(back, -11.0);
        EXPECT_LT(back, -8.5);
        EXPECT_EQ(dialog.m_strOsdText, "Rewind");
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
        // E: five seconds on.
        const LONGLONG rewound = PlaybackPosition(dialog);
        Key(dialog, Qt::Key_E);
        EXPECT_NEAR(double(PlaybackPosition(dialog) - rewound) / kSecond, 5.0, 1.0);

        // Mute and volume reach the playback.
        Key(dialog, Qt::Key_M);
        EXPECT_TRUE(dialog.m_bMute);
        EXPECT_EQ(PlaybackVolume(dialog), kVolumeSilent);
        Key(dialog, Qt::Key_M);
        EXPECT_EQ(PlaybackVolume(dialog), dialog.m_nVolume);
        Key(dialog, Qt::Key_Left);
        EXPECT_EQ(PlaybackVolume(dialog), dialog.m_nVolume);
        EXPECT_LT(dialog.m_nVolume, 0);

        // A relayout fits the playback's picture to the video window again.
        auto window = PlaybackGraph().As<IVideoWindow>();
        ASSERT_TRUE(window);
        window->SetWindowPosition(0, 0, 50, 40);
        dialog.SendMessage(WM_TV_VIDEO_RELAYOUT, 0, 0);
        CRect client;
        dialog.m_pVideoWindow->GetClientRect(&client);
        LONG left = -1, top = -1, width = -1, height = -1;
        EXPECT_EQ(window->GetWindowPosition(&left, &top, &width, &height), S_OK);
        EXPECT_EQ(std::vector<LONG>({left, top, width, height}), std::vector<LONG>({0, 0, client.Width(), client.Height()}));
        window = nullptr;

        // Ctrl+S: live TV again, and every key works.
        Key(dialog, Qt::Key_S, Qt::ControlModifier);
        ExpectLiveTvAndItsKeys(dialog, "after Ctrl+S");
        EXPECT_TRUE(script::ShownMessageBoxes().empty());

        // And a second time shift on the other service.
        ASSERT_TRUE(StartTimeShift(dialog));
        EXPECT_TRUE(ShowsMovingPicture(dialog.m_strCurrentName));
        Key(dialog, Qt::Key_S, Qt::ControlModifier);
        ExpectLiveTvAndItsKeys(dialog, "after the second time shift");
    });
}

INSTANTIATE_TEST_SUITE_P(CodecSets, TimeShiftOfEachSet, ::testing::Values(0u, 1u),
                         [](const auto& info) { return info.param == 0 ? std::string("HtSet") : std::string("CyberLinkSet"); });

TEST_F(TimeShift, QuickCommandsInARowLeaveAPlaybackThatStillAnswersAndCloseEndsIt)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        // While the start waits for the buffer every key is dropped, Stop included.
        Key(dialog, Qt::Key_T, Qt::ControlModifier);
        ASSERT_TRUE(g_bTimeShift);
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_W, Qt::Key_E, Qt::Key_M})
            Key(dialog, key);
        Key(dialog, Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(g_bTimeShift);
        EXPECT_FALSE(dialog.m_bMute);
        ASSERT_TRUE(WaitFor([&] { return dialog.m_bTimeShiftPlaying; }, kPlaybackStartMs));

        // Then a burst of commands, each one answered.
        const Qt::Key burst[] = {Qt::Key_W, Qt::Key_E,     Qt::Key_Space, Qt::Key_Q, Qt::Key_Space, Qt::Key_R,
                                 Qt::Key_W, Qt::Key_Space, Qt::Key_Space, Qt::Key_M, Qt::Key_M,     Qt::Key_Right};
        for (Qt::Key key : burst)
            Key(dialog, key);
        EXPECT_EQ(dialog.m_nPlayState, kPlayPlaying);
        EXPECT_EQ(PlaybackState(), State_Running);
        EXPECT_FALSE(dialog.m_bMute);
        const LONGLONG position = PlaybackPosition(dialog);
        EXPECT_GE(position, 0);
        EXPECT_LE(position, WritePosition());
        EXPECT_TRUE(FramesFlow());
        // Q goes to the start of the buffer.
        Key(dialog, Qt::Key_Q);
        EXPECT_LT(PlaybackPosition(dialog), 2 * kSecond);
        EXPECT_EQ(dialog.m_nSeekPos, 0);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));

        // F: full screen; the playback's picture fills the larger video window, and back.
        auto fits = [&] {
            auto window = PlaybackGraph().As<IVideoWindow>();
            CRect client;
            dialog.m_pVideoWindow->GetClientRect(&client);
            LONG left = -1, top = -1, width = -1, height = -1;
            return window && SUCCEEDED(window->GetWindowPosition(&left, &top, &width, &height)) && left == 0 && top == 0 &&
                   width == client.Width() && height == client.Height();
        };
        CRect windowed;
        dialog.m_pVideoWindow->GetClientRect(&windowed);
        Key(dialog, Qt::Key_F);
        ASSERT_TRUE(g_bFullScreen);
        CRect full;
        dialog.m_pVideoWindow->GetClientRect(&full);
        EXPECT_GT(full.Width(), windowed.Width());
        EXPECT_TRUE(fits());
        Key(dialog, Qt::Key_F);
        EXPECT_FALSE(g_bFullScreen);
        EXPECT_TRUE(fits());
        EXPECT_TRUE(FramesFlow());

        // Closing the window ends the time shift first.
        dialog.SendMessage(WM_CLOSE, 0, 0);
    });
    EXPECT_FALSE(g_bTimeShift);
    EXPECT_EQ(dialog.m_pPlayBack, nullptr);
    EXPECT_FALSE(PlaybackGraph());
}

TEST_F(TimeShift, APlaybackThatCannotOpenItsBufferGivesLiveTvAndEveryKeyBack)
{
    // A codec set the playback has no filters for: the buffer is written but cannot be played.
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Codec", 7);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        ASSERT_TRUE(g_bChannelListShown);
        script::ClearMessageBoxLog();
        script::QueueMessageBoxAnswer(IDOK);
        Key(dialog, Qt::Key_T, Qt::ControlModifier);
        ASSERT_TRUE(g_bTimeShift);
        ASSERT_TRUE(WaitFor([] { return !script::ShownMessageBoxes().empty(); }, kPlaybackStartMs));
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"TimeShift: Can not play the time-shift file!"});
        ASSERT_TRUE(WaitFor([] { return !g_bTimeShift; }));
        EXPECT_TRUE(g_bChannelListShown) << "the list comes back";
        ExpectLiveTvAndItsKeys(dialog, "after the failed open");
    });
}

TEST_F(TimeShift, ADiskThatFillsMidwayStopsTheWriterShowsTheNoticeAndGivesLiveTvBack)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        ASSERT_TRUE(StartTimeShift(dialog));
        ASSERT_TRUE(ShowsMovingPicture(kFirstTv));
        auto events = ComPtr<IGraphBuilder>(CPhilipsDVB::m_pFilterGraph->GetGraphBuilder()).As<IMediaEvent>();
        ASSERT_TRUE(events);

        // The disk fills: the buffer's writer fails and says so to its graph.
        const fs::path buffer = work_ / recording::kTimeShiftFileName;
        auto full = std::make_unique<pravix::testing::ScopedFileSizeLimit>(fs::file_size(buffer) + kRoomLeftBytes);
        ASSERT_TRUE(full->ok());
        LONG_PTR error = 0;
        const bool aborted = WaitFor([&] {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
                events->FreeEventParams(code, p1, p2);
                if (code == EC_ERRORABORT) {
                    error = p1;
                    return true;
                }
            }
            return false;
        });
        volume_.freeBytes = 0;
        full.reset();
        EXPECT_TRUE(aborted);
        EXPECT_EQ(static_cast<HRESULT>(error), HRESULT_FROM_WIN32(ERROR_DISK_FULL));

        // The disk watch sees it: its notice, and live TV instead of the buffer.
        script::ClearMessageBoxLog();
        script::QueueMessageBoxAnswer(IDOK);
        dialog.SendMessage(WM_TIMER, TIMER_DISK_SPACE, 0);
        ASSERT_TRUE(WaitFor([] { return !script::ShownMessageBoxes().empty(); }));
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Need more free harddisk space!!!"});
        volume_.freeBytes = 1ull << 40;
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << "live TV again";
        ExpectLiveTvAndItsKeys(dialog, "after the full disk");
    });
}

// The strip's total is what the buffer holds, on DVB and on analog TV, however long the writer's
// graph ran before the time shift started (a program that has run for ten minutes and shifts 25
// seconds reads "00:25", not "10:25").
TEST_F(TimeShift, TheStripsTotalIsTheBuffersLengthNotHowLongTheGraphRanBefore)
{
    constexpr LONGLONG kRanBefore = 20 * kSecond;
    constexpr double kToleranceSeconds = 3.0;
    analogui::UseGermanAntennaChannels();
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        struct Case {
            const char* what;
            int source;
        };
        for (const Case& c : {Case{"DVB", SOURCE_DVB}, Case{"analog TV", SOURCE_ANALOG_TV}}) {
            SCOPED_TRACE(c.what);
            if (c.source != SOURCE_DVB)
                analogui::SwitchTo(dialog, c.source);
            ASSERT_TRUE(WaitFor([&] { return dialog.LiveWritePosition() > kRanBefore; }, 60000))
                << "the graph runs a while before the time shift";
            ASSERT_TRUE(StartTimeShift(dialog)) << pravix::testing::DebugLogText();
            const std::string first = dialog.m_strTimeText;
            ASSERT_TRUE(WaitFor([&] { return !dialog.m_strTimeText.empty() && dialog.m_strTimeText != first; }));
            const std::string strip = dialog.m_strTimeText;
            const LONGLONG total = dialog.m_llDuration;
            // The buffer ends here: what it holds is what the strip said a moment ago.
            Key(dialog, Qt::Key_S, Qt::ControlModifier);
            ASSERT_FALSE(g_bTimeShift);
            const double buffer = ProbedSeconds(work_ / recording::kTimeShiftFileName);
            ASSERT_GT(buffer, 0.0);
            EXPECT_LT(total, kRanBefore) << strip;
            EXPECT_NEAR(double(total) / kSecond, buffer, kToleranceSeconds) << strip;
            EXPECT_EQ(StripTotal(strip), StripTotal(FormatPlaybackTime(0, total)));
        }
        analogui::SwitchTo(dialog, SOURCE_DVB);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
    });
}

// A buffer that never passes 512 KB (no signal on the tuned frequency): the start timer looks
// eleven times, then says the signal is too weak and gives live TV back.
TEST_F(TimeShift, ABufferThatNeverGrowsGivesTheSignalNoticeAtTheEleventhLookAndLiveTvBack)
{
    constexpr int kChecksBeforeTheNotice = 10;
    auto channels = DemoChannels();
    DVBChannelRecord silent = channels.front();
    silent.SetServiceName("Nothing Here");
    silent.frequencyKHz = 690000;  // no transponder of the demo board
    channels.push_back(silent);
    WriteDefaultList(channels);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        ASSERT_TRUE(g_bChannelListShown);
        int row = 0;
        while (row < dialog.m_ChannelList.GetItemCount() && dialog.m_ChannelList.GetItemText(row, 0) != "Nothing Here")
            ++row;
        ASSERT_LT(row, dialog.m_ChannelList.GetItemCount());
        ClickRow(dialog, row);
        ASSERT_TRUE(WaitFor([&] { return dialog.m_strCurrentName == "Nothing Here"; }));
        Key(dialog, Qt::Key_T, Qt::ControlModifier);
        ASSERT_TRUE(g_bTimeShift);
        // The timer's looks, one after the other, as its ticks come.
        dialog.StopTimer(TIMER_TIMESHIFT_START);
        script::ClearMessageBoxLog();
        script::QueueMessageBoxAnswer(IDOK);
        for (int look = 1; look <= kChecksBeforeTheNotice; ++look) {
            dialog.SendMessage(WM_TIMER, TIMER_TIMESHIFT_START, 0);
            ASSERT_TRUE(g_bTimeShift) << "look " << look;
            ASSERT_TRUE(dialog.IsTimerArmed(TIMER_TIMESHIFT_START)) << "look " << look;
            dialog.StopTimer(TIMER_TIMESHIFT_START);
        }
        EXPECT_TRUE(script::ShownMessageBoxes().empty());
        dialog.SendMessage(WM_TIMER, TIMER_TIMESHIFT_START, 0);
        EXPECT_FALSE(g_bTimeShift) << "the eleventh look ends it";
        ASSERT_TRUE(WaitFor([] { return !script::ShownMessageBoxes().empty(); }));
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Need higher signal quality!!!"});
        EXPECT_LT(fs::file_size(work_ / recording::kTimeShiftFileName), 512u * 1024u);
        EXPECT_TRUE(g_bChannelListShown) << "the list comes back";
        EXPECT_FALSE(dialog.m_bUiBusy);
        EXPECT_EQ(CaptureState(), CAPTURE_LIVE);
        ClickRow(dialog, 0);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << "live TV";
    });
}

// The buffer reaches its size while a message box is open: the restart is the program's own, not
// a command the box holds back, so time shift goes on with a new buffer and the window as it was.
TEST_F(TimeShift, TheRestartAtTheSizeLimitIsNotLostBehindAMessageBox)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        ASSERT_TRUE(StartTimeShift(dialog));
        ASSERT_FALSE(g_bChannelListShown) << "time shift hides the list";
        CRect video;
        dialog.m_pVideoWindow->GetWindowRect(&video);
        script::ClearMessageBoxLog();
        bool restartedBehindTheBox = false;
        script::QueueMessageBoxAnswer(IDOK, [&](QWidget*) {
            dialog.SendMessage(WM_TV_TIMESHIFT_SIZE, 0, 0);
            restartedBehindTheBox = g_bTimeShift;
        });
        dialog.PostMessage(WM_TV_NOTICE, 0, NOTICE_SIGNAL_UNLOCKED);
        ASSERT_TRUE(WaitFor([] { return !script::ShownMessageBoxes().empty() && script::OpenMessageBoxCount() == 0; }));
        EXPECT_TRUE(restartedBehindTheBox);
        ASSERT_TRUE(g_bTimeShift);
        EXPECT_TRUE(WaitFor([&] { return dialog.m_bTimeShiftPlaying; }, kPlaybackStartMs)) << "the new buffer plays";
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
        EXPECT_FALSE(g_bChannelListShown);
        CRect now;
        dialog.m_pVideoWindow->GetWindowRect(&now);
        EXPECT_EQ(now, video) << "the picture keeps its place";
        Key(dialog, Qt::Key_S, Qt::ControlModifier);
        ExpectLiveTvAndItsKeys(dialog, "after the restarted time shift");
    });
}
