// Scheduled recordings on the demo board, end to end: the guide opened from the main window,
// an event scheduled with "Rec." (then Cancel), the recording starting by itself at its lead
// time, running and ending, the entry finished in recsche.dat and the file read by ffprobe; and
// an entry left from an earlier run whose time has begun when the program starts, recorded from
// its own service with the AC-3 sound it chose.
//
// The wall clock is moved forward (the streams keep their real pace), so that no case waits for
// an event's real time.
#include "app/scan/EPGDlg.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/RecordingFiles.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <nlohmann/json.hpp>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace mainwindowtest;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

const std::string kKey(platform::paths::kProgramKey);
// A recording that holds a few seconds of a demo service.
constexpr std::uintmax_t kSomeSecondsBytes = 512 * 1024;

// The real clock with its wall time moved by an offset the case sets; steady time and sleeps
// stay real, so the streams play at their pace.
class OffsetClock final : public platform::Clock {
public:
    std::chrono::system_clock::time_point Now() override
    {
        return std::chrono::system_clock::now() + std::chrono::seconds(offsetSeconds.load());
    }
    std::chrono::steady_clock::time_point Steady() override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    // Moves the wall clock so that it reads `wall` now.
    void Set(std::int64_t wall)
    {
        const std::int64_t real = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        offsetSeconds = wall - real;
    }
    std::int64_t Wall() { return std::chrono::system_clock::to_time_t(Now()); }
    std::atomic<std::int64_t> offsetSeconds{0};
};

void Press(CWnd& dialog, int id)
{
    CWnd* button = dialog.GetDlgItem(id);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), WORD(BN_CLICKED)), reinterpret_cast<LPARAM>(button ? button->m_hWnd : nullptr));
}

// Runs `body` once the guide the main window opened is on screen.
void WhenGuideShown(CTVApplicationDlg& main, const std::function<void(CEPGDlg&)>& body)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &main, body] {
        auto* guide = dynamic_cast<CEPGDlg*>(main.GetLastActivePopup());
        if (!guide || !guide->IsWindowVisible())
            return;
        poll->stop();
        poll->deleteLater();
        body(*guide);
    });
    poll->start();
}

std::vector<int> StatusesOnDisk()
{
    CScheduleList read;
    EXPECT_EQ(read.Load(platform::paths::CurrentDirectory() / kScheduleFileName), S_OK);
    std::vector<int> statuses;
    for (const auto& r : read.Records())
        statuses.push_back(r.status);
    return statuses;
}

class ScheduledRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
        work_ = pravix::testing::TempDir("work");
        pravix::testing::SetRegString(platform::RegRoot::LocalMachine, kKey, "WorkDir", work_.string());
        platform::SetClock(&clock_);
    }
    void TearDown() override { platform::SetClock(nullptr); }

    OffsetClock clock_;
    fs::path work_;
};

}  // namespace

TEST_F(ScheduledRecording, AnEventScheduledFromTheGuideRecordsByItselfAndEnds)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One"));
        GuideEvent chosen;
        WhenGuideShown(dialog, [&](CEPGDlg& guide) {
            EXPECT_TRUE(dialog.m_bGuideOpen);
            EXPECT_EQ(guide.GetDlgItemText(IDC_EPG_SERVICE_NAME), "Pravix One");
            Press(guide, IDC_EPG_UPDATE);
            ASSERT_GT(guide.m_EventList.GetItemCount(), 2) << pravix::testing::DebugLogText();
            // The guide shows the events around now; the next one to begin is scheduled.
            const std::int64_t now = clock_.Wall();
            int row = -1;
            for (int i = 0; i < int(guide.m_EventArray.size()) && row < 0; ++i)
                if (guide.m_EventArray[std::size_t(i)].start > now + 60)
                    row = i;
            ASSERT_GE(row, 0);
            chosen = guide.m_EventArray[std::size_t(row)];
            EXPECT_EQ(guide.m_EventList.GetItemText(row, 3), EventName(chosen));
            guide.m_EventList.SetItemState(-1, 0, LVIS_SELECTED);
            guide.m_EventList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
            Press(guide, IDC_EPG_REC);
            // Closed with Cancel: the entry counts all the same.
            Press(guide, IDCANCEL);
        });
        dialog.OnEpg();
        EXPECT_FALSE(dialog.m_bGuideOpen);
        ASSERT_EQ(g_ScheduleList.GetSize(), 1);
        EXPECT_EQ(StatusesOnDisk(), std::vector<int>{kScheduleReady});
        ASSERT_TRUE(dialog.m_bSchedulePending) << "the clock found the new entry";
        EXPECT_TRUE(dialog.IsTimerArmed(TIMER_SCHEDULE));
        EXPECT_EQ(dialog.m_tNextStart, chosen.start);

        // Eight seconds before the event: it starts by itself five seconds early.
        clock_.Set(chosen.start - 8);
        ASSERT_TRUE(WaitFor([&] { return g_bRecording; }, 30000)) << pravix::testing::DebugLogText();
        EXPECT_GE(clock_.Wall(), chosen.start - 5);
        EXPECT_TRUE(dialog.m_bScheduledRecording);
        EXPECT_EQ(dialog.m_strOsdText, "Schedule REC");
        const fs::path file = dialog.m_strRecordFile;
        EXPECT_EQ(file.parent_path(), work_);
        EXPECT_EQ(file.extension(), ".mpg");
        EXPECT_EQ(file.stem().string().find(recording::SafeRecordingBaseName(EventName(chosen))), 0u) << file;
        ASSERT_TRUE(pravix::testing::WaitForFileSize(file, kSomeSecondsBytes)) << "the recording grows";

        // The event's end: the recording stops and the entry is finished.
        clock_.Set(dialog.m_tRunEnd);
        ASSERT_TRUE(WaitFor([&] { return !g_bRecording; }, 30000));
        EXPECT_FALSE(dialog.m_bScheduledRecording);
        EXPECT_EQ(StatusesOnDisk(), std::vector<int>{kScheduleFinish});
        const Json probe = ProbeMedia(file);
        EXPECT_EQ(CodecsOf(probe, "video"), std::vector<std::string>{"mpeg2video"});
        EXPECT_EQ(CodecsOf(probe, "audio").size(), 1u);
        EXPECT_TRUE(WaitUntilPlaying(dialog, "Pravix One")) << "live TV goes on";
    });
}

// An entry of an earlier run whose time has begun when the program starts: it starts at the
// next tick on its own service, with the AC-3 sound it chose, and records to its end.
TEST_F(ScheduledRecording, AnEntryOfAnEarlierRunRecordsItsServiceWithItsSound)
{
    ScheduleRecord entry;
    for (const DVBChannelRecord& r : DemoChannels())
        if (r.ServiceName() == "Pravix Sport")
            entry.dvbChannel = r;
    ASSERT_NE(entry.dvbChannel.ac3Pid, 0);
    entry.dvbChannel.ac3Selected = 1;
    entry.startTime = static_cast<std::int32_t>(clock_.Wall() - 30);
    entry.durationMinutes = 2;
    entry.SetFileName("Sport");
    CScheduleList list;
    list.Add(entry);
    ASSERT_EQ(list.Save(platform::paths::CurrentDirectory() / kScheduleFileName), S_OK);

    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitFor([&] { return g_bRecording; }, 60000)) << pravix::testing::DebugLogText();
        EXPECT_EQ(dialog.m_strCurrentName, "Pravix Sport");
        EXPECT_EQ(dialog.m_nCurFrequency, 522000);
        EXPECT_EQ(dialog.m_bAc3Active, 1);
        const fs::path file = dialog.m_strRecordFile;
        EXPECT_EQ(file, work_ / "Sport.mpg");
        ASSERT_TRUE(pravix::testing::WaitForFileSize(file, kSomeSecondsBytes)) << "the recording grows";
        clock_.Set(dialog.m_tRunEnd);
        ASSERT_TRUE(WaitFor([&] { return !g_bRecording; }, 30000));
        EXPECT_EQ(StatusesOnDisk(), std::vector<int>{kScheduleFinish});
        const Json probe = ProbeMedia(file);
        EXPECT_EQ(CodecsOf(probe, "video"), std::vector<std::string>{"mpeg2video"});
        EXPECT_EQ(CodecsOf(probe, "audio"), std::vector<std::string>{"ac3"});
    });
}
