// The schedule clock of the main window, driven tick by tick on a manual clock with a schedule
// list of its own: starting an entry at its lead time, moving on after a recording stopped by
// hand, finishing a one-time entry and powering off after the last one.
#include "app/ui/MainGlobals.h"
#include "app/ui/ScheduleSource.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Paths.h"
#include "platform/core/Power.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct Entry {
    std::int64_t start;
    std::int64_t end;
    int status = kScheduleReady;
    int sourceType = 0;
    int weekdayMask = 0;
};

// The rules of the committed list's FindNext for one-time entries.
class FakeSchedule final : public IScheduleSource {
public:
    std::vector<Entry> entries;
    std::vector<std::pair<int, int>> statusChanges;

    void LoadOrCreate() override {}
    int FindNext(std::int64_t now, std::int64_t* start, std::int64_t* end) override
    {
        int best = -1;
        for (int i = 0; i < int(entries.size()); ++i) {
            const Entry& e = entries[std::size_t(i)];
            const bool counts = e.status != kScheduleFinish && (e.start > now || (e.start <= now && e.end > now));
            if (counts && (best < 0 || e.start < entries[std::size_t(best)].start))
                best = i;
        }
        if (best >= 0) {
            *start = entries[std::size_t(best)].start;
            *end = entries[std::size_t(best)].end;
        }
        return best;
    }
    int Status(int i) const override { return entries[std::size_t(i)].status; }
    int SourceType(int i) const override { return entries[std::size_t(i)].sourceType; }
    int WeekdayMask(int i) const override { return entries[std::size_t(i)].weekdayMask; }
    bool SetStatus(int i, int status) override
    {
        entries[std::size_t(i)].status = status;
        statusChanges.emplace_back(i, status);
        return true;
    }
};

class ScheduleClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainwindowtest::PrepareProgram();
        // A PC without a tuner: the main window exists without any engine, and the test
        // drives its timer without letting the loop run.
        mainwindowtest::UseMachine("notuner");
        ASSERT_TRUE(dialog_.Create(kMainDialogTemplate, nullptr));
        dialog_.m_bEnginesStarted = true;
        dialog_.m_bUiBusy = false;
        dialog_.m_pScheduleSource = &schedule_;
        t0_ = std::chrono::system_clock::to_time_t(clock_.clock().Now());
    }
    void TearDown() override
    {
        dialog_.m_pScheduleSource = &EmptyScheduleSource();
        if (dialog_.m_hWnd)
            dialog_.DestroyWindow();
    }
    // Moves the clock to t0 + seconds and lets the schedule timer tick.
    void TickAt(std::int64_t seconds)
    {
        const auto now = std::chrono::system_clock::to_time_t(clock_.clock().Now());
        clock_.Advance(std::chrono::seconds(t0_ + seconds - now));
        dialog_.SendMessage(WM_TIMER, TIMER_SCHEDULE, 0);
    }

    pravix::testing::ScopedManualClock clock_;
    FakeSchedule schedule_;
    CTVApplicationDlg dialog_;
    std::int64_t t0_ = 0;
};

}  // namespace

TEST_F(ScheduleClock, StoppedByHandMovesOnOnceTheEntrysTimeIsOver)
{
    schedule_.entries = {{t0_ + 10, t0_ + 70}, {t0_ + 200, t0_ + 260}};
    ASSERT_TRUE(dialog_.FindNextSchedule());
    EXPECT_EQ(dialog_.m_nScheduleIndex, 0);

    TickAt(4);
    EXPECT_FALSE(dialog_.m_bScheduledRecording) << "6 s before the start is too early for a lead of 5";
    TickAt(5);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    EXPECT_TRUE(pravix::testing::DebugLogged("StartSchedule(): entry 0"));

    // The user stops the recording.
    g_bRecording = true;
    dialog_.m_nRecordSource = SOURCE_DVB;
    dialog_.SendMessage(WM_TV_COMMAND, 0, TVCMD_STOP);
    EXPECT_FALSE(g_bRecording);
    EXPECT_FALSE(dialog_.m_bScheduledRecording);
    EXPECT_EQ(schedule_.statusChanges, (std::vector<std::pair<int, int>>{{0, kScheduleCancel}}));

    // While the stopped entry's time runs the clock waits; no tick falls on its end second.
    for (std::int64_t t : {20, 45, 69}) {
        TickAt(t);
        EXPECT_FALSE(dialog_.m_bSchedulePending) << t;
        EXPECT_TRUE(dialog_.IsTimerArmed(TIMER_SCHEDULE)) << t;
    }
    TickAt(73);
    EXPECT_TRUE(dialog_.m_bSchedulePending) << "the next entry was found after the end had passed";
    EXPECT_EQ(dialog_.m_nScheduleIndex, 1);
    TickAt(196);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    EXPECT_TRUE(pravix::testing::DebugLogged("StartSchedule(): entry 1"));
}

TEST_F(ScheduleClock, FinishesOneTimeEntriesAndPowersOffAfterTheLast)
{
    g_bRemotePowerBoard = true;
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey), "SchedulePower", 0x2);
    schedule_.entries = {{t0_ + 3, t0_ + 63, kScheduleReady, 1}};
    ASSERT_TRUE(dialog_.FindNextSchedule());
    TickAt(1);
    EXPECT_FALSE(dialog_.m_bScheduledRecording) << "a lead of 1 s for source type 1";
    TickAt(2);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    TickAt(62);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    TickAt(63);
    EXPECT_FALSE(dialog_.m_bScheduledRecording);
    EXPECT_EQ(schedule_.statusChanges, (std::vector<std::pair<int, int>>{{0, kScheduleFinish}}));
    const auto requests = platform::power::RecordedRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("shutdown poweroff")), 1);
    EXPECT_FALSE(dialog_.IsTimerArmed(TIMER_SCHEDULE)) << "the clock stops after the last entry";
}

TEST_F(ScheduleClock, TheSameOccurrenceStartsOnceAndAnEntryLaterOnKeepsThePcOn)
{
    g_bRemotePowerBoard = true;
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, std::string(platform::paths::kProgramKey), "SchedulePower", 0x2);
    schedule_.entries = {{t0_ + 5, t0_ + 65}, {t0_ + 300, t0_ + 360}};
    ASSERT_TRUE(dialog_.FindNextSchedule());
    TickAt(0);
    EXPECT_TRUE(dialog_.m_bScheduledRecording);
    // Searching again while it runs finds the running entry, which is not started again.
    dialog_.m_bScheduledRecording = false;
    ASSERT_TRUE(dialog_.FindNextSchedule());
    TickAt(10);
    EXPECT_FALSE(dialog_.m_bScheduledRecording);
    dialog_.m_bScheduledRecording = true;
    dialog_.m_tRunEnd = t0_ + 65;
    TickAt(65);
    // The next entry starts 235 s later: within 630 s, so the PC stays on.
    EXPECT_TRUE(dialog_.m_bSchedulePending);
    const auto requests = platform::power::RecordedRequests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), std::string("shutdown poweroff")), 0);
}

TEST_F(ScheduleClock, TheScheduledStartClosesOnlyTheProgramsOwnSettingSheet)
{
    // Another program's window with the sheet's title.
    CWnd foreign;
    ASSERT_TRUE(foreign.CreateEx(0, nullptr, "Setting", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
    EXPECT_EQ(dialog_.CloseSettingSheet(), 0);
    EXPECT_TRUE(platform::ui::IsWindow(foreign.m_hWnd));

    // The program's own sheet (owned by the main window).
    CWnd sheet;
    ASSERT_TRUE(sheet.CreateEx(0, nullptr, "Setting", WS_POPUP | WS_CAPTION, RECT{0, 0, 200, 100}, &dialog_, 0));
    dialog_.m_pSettingSheet = &sheet;
    const HWND sheetHandle = sheet.m_hWnd;
    dialog_.CloseSettingSheet();
    EXPECT_FALSE(platform::ui::IsWindow(sheetHandle));
    EXPECT_TRUE(platform::ui::IsWindow(foreign.m_hWnd));
    dialog_.m_pSettingSheet = nullptr;
    foreign.DestroyWindow();
}
