// The SI object's threads without a graph: StopAll, the abort that every thread sees, the
// programs thread across restarts and destruction, and the boxes of a missing parser.
#include "tests/app/dvb/SiTestKit.h"

#include "platform/core/Debug.h"
#include "platform/ui/UiTesting.h"

#include <climits>

using namespace sitest;
namespace uitest = platform::ui::testing;

namespace {

constexpr const char* kProgramsThreadName = "SI programs";

// A programs thread that spends its time between its waits: it never finds the tables
// done, and its zero-length waits for the abort event end at once.
SiTimings BusyProgramsThread()
{
    SiTimings t;
    t.programsWaitMs = 0;
    t.programsWaits = INT_MAX;
    return t;
}

bool WaitForState(CPhilipsDVB_SI& si, int type, int state, int timeoutMs = 10000)
{
    return pravix::testing::WaitUntil([&] { return si.GetTableState(type) == state; }, timeoutMs);
}

}  // namespace

TEST(SiAcquisition, ANewObjectHasEveryStatePendingAndNoServices)
{
    CPhilipsDVB_SI si(nullptr);
    for (int type = 0; type < kSiStateWords; ++type)
        EXPECT_EQ(si.GetTableState(type), SI_STATE_PENDING) << type;
    EXPECT_EQ(si.GetTableState(-1), SI_STATE_PENDING);
    EXPECT_EQ(si.GetTableState(kSiStateWords), SI_STATE_PENDING);
    EXPECT_EQ(si.GetServiceCount(), 0);
    EXPECT_TRUE(si.GetServiceEntries().empty());
    SIServiceEntry entry{};
    EXPECT_FALSE(si.GetServiceEntry(0, &entry));
}

TEST(SiAcquisition, StopAllWhileIdleMakesOnePassWithItsTwoPauses)
{
    pravix::testing::ScopedManualClock clock;
    CPhilipsDVB_SI si(nullptr);
    const auto before = clock.clock().Steady();
    EXPECT_EQ(si.StopAll(), 0);
    // The manual clock moves only by the pauses: one pass (50 ms) and the final one (50 ms).
    EXPECT_EQ(clock.clock().Steady() - before, std::chrono::milliseconds(100));
}

TEST(SiAcquisition, RequestsThatNeedNothingEndAndGiveTheirSlotsBack)
{
    pravix::testing::ScopedManualClock clock;
    CPhilipsDVB_SI si(nullptr);
    for (int type : {2, 3, 5, 6, 7, 8, 10, 11, int{SI_REQ_PMT}, int{SI_REQ_PROGRAMS}, 14, 99})
        ASSERT_EQ(si.AquireTable(type, 1000), 0) << type;
    // StopAll waits for every slot to be free, then makes its final pause.
    si.StopAll();
    for (int type = 0; type < kSiStateWords; ++type)
        EXPECT_EQ(si.GetTableState(type), SI_STATE_PENDING) << type;
    const auto before = clock.clock().Steady();
    si.StopAll();
    EXPECT_EQ(clock.clock().Steady() - before, std::chrono::milliseconds(100));
    EXPECT_TRUE(platform::DebugLines().empty()) << pravix::testing::DebugLogText();
}

TEST(SiAcquisition, StopAllEndsAProgramsThreadThatIsBusyBetweenItsWaits)
{
    CPhilipsDVB_SI si(nullptr, BusyProgramsThread());
    ASSERT_EQ(si.GetPrograms(), 0);
    ASSERT_TRUE(WaitForState(si, SI_REQ_PROGRAMS, SI_STATE_RUNNING));
    // An abort that lasted only an instant would miss this thread; StopAll returns only
    // once it has ended.
    si.StopAll();
    EXPECT_EQ(si.GetTableState(SI_REQ_PROGRAMS), SI_STATE_PENDING);
    ASSERT_TRUE(pravix::testing::WaitUntil([] { return !ThreadAlive(kProgramsThreadName); }, 2000));
}

TEST(SiAcquisition, AnAbortIsNotLostAcrossBackToBackScans)
{
    uitest::ClearMessageBoxLog();
    CPhilipsDVB_SI si(nullptr, BusyProgramsThread());
    for (int scan = 0; scan < 5; ++scan) {
        SCOPED_TRACE(scan);
        // Each scan's programs thread must start: the previous one has seen the abort.
        si.StopAll();
        ASSERT_EQ(si.GetPrograms(), 0);
        ASSERT_TRUE(WaitForState(si, SI_REQ_PROGRAMS, SI_STATE_RUNNING));
    }
    EXPECT_FALSE(platform::DebugLogContains("Thread is still running")) << pravix::testing::DebugLogText();
    EXPECT_TRUE(uitest::ShownMessageBoxes().empty());
}

TEST(SiAcquisition, DestroyingTheObjectWhileItsProgramsThreadRunsWaitsForTheThread)
{
    for (const SiTimings& timings : {SiTimings{}, BusyProgramsThread()}) {
        auto si = std::make_unique<CPhilipsDVB_SI>(nullptr, timings);
        ASSERT_EQ(si->GetPrograms(), 0);
        ASSERT_TRUE(WaitForState(*si, SI_REQ_PROGRAMS, SI_STATE_RUNNING));
        ASSERT_TRUE(ThreadAlive(kProgramsThreadName));
        si.reset();
        // The thread's body has returned when the destructor does; the system reaps it at once.
        EXPECT_TRUE(pravix::testing::WaitUntil([] { return !ThreadAlive(kProgramsThreadName); }, 2000));
    }
}

TEST(SiAcquisition, ASecondProgramsThreadIsRefusedWhileTheFirstStillRuns)
{
    SiTimings timings;
    timings.programsRestartWaitMs = 200;
    CPhilipsDVB_SI si(nullptr, timings);
    ASSERT_EQ(si.GetPrograms(), 0);
    ASSERT_TRUE(WaitForState(si, SI_REQ_PROGRAMS, SI_STATE_RUNNING));
    uitest::ClearMessageBoxLog();
    // Called on the UI thread, so its box runs in a nested loop and is answered there.
    ASSERT_EQ(si.GetPrograms(), 0);
    const char* text = "CPhilipsDVB_SI::GetPrograms: Thread is still running (2nd check)!";
    EXPECT_TRUE(platform::DebugLogContains(text));
    const auto boxes = uitest::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, "Error...");
    EXPECT_EQ(boxes[0].icon, static_cast<UINT>(MB_ICONHAND));
    // Only the first thread runs.
    std::vector<std::string> names = ThreadNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), kProgramsThreadName), 1);
}

TEST(SiAcquisition, WithoutAPsiParserTheProgramsThreadFailsAfterItsWaits)
{
    SiTimings timings;
    timings.programsWaitMs = 10;
    timings.programsWaits = 5;
    CPhilipsDVB_SI si(nullptr, timings);
    ASSERT_EQ(si.GetPrograms(), 0);
    ASSERT_TRUE(WaitForState(si, SI_REQ_PROGRAMS, SI_STATE_FAILED));
    EXPECT_EQ(si.GetServiceCount(), 0);
}

struct MissingParserCase {
    int type;
    const char* box;
    const char* inProgressLine;
};

TEST(SiAcquisition, WithoutAPsiParserTheTableRequestsSayQueryInterfaceErrorAndStayRunning)
{
    // No facade, so no graph and no parser.
    const std::vector<MissingParserCase> cases = {
        {SI_REQ_PAT, "CPhilipsDVB_SI::AquirePATExt(): Query Interface Error!",
         "CPhilipsDVB_SI::AquirePATExt(): InProgress - Filter already running!"},
        {SI_REQ_SDT, "CPhilipsDVB_SI::AquireSDTExt(): Query Interface Error",
         "CPhilipsDVB_SI::AquireSDTExt(): InProgress - Filter already running!"},
    };
    for (const MissingParserCase& c : cases) {
        SCOPED_TRACE(c.box);
        uitest::ClearMessageBoxLog();
        platform::ClearDebugLines();
        CPhilipsDVB_SI si(nullptr);
        ASSERT_EQ(si.AquireTable(c.type, 10000), 0);
        // The box is raised by the request thread and shown by this (the UI) thread.
        ASSERT_TRUE(pravix::testing::WaitUntil([] {
            const auto boxes = uitest::ShownMessageBoxes();
            return !boxes.empty() && boxes[0].answer != 0;
        }));
        const auto boxes = uitest::ShownMessageBoxes();
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].caption, "Error");  // a box without caption
        EXPECT_FALSE(boxes[0].raisedOnUiThread);
        ASSERT_TRUE(WaitForState(si, c.type, SI_STATE_RUNNING));
        // The state word stays running, so the next request of the kind leaves at once.
        ASSERT_EQ(si.AquireTable(c.type, 10000), 0);
        ASSERT_TRUE(pravix::testing::WaitUntil([&] { return platform::DebugLogContains(c.inProgressLine); }));
        EXPECT_EQ(uitest::ShownMessageBoxes().size(), 1u);
        EXPECT_EQ(si.GetTableState(c.type), SI_STATE_RUNNING);
        // StopAll sets it pending again.
        si.StopAll();
        EXPECT_EQ(si.GetTableState(c.type), SI_STATE_PENDING);
    }
}

TEST(SiAcquisition, AScanWithoutAParserEndsWithEveryRequestFinished)
{
    SiTimings timings;
    timings.programsWaitMs = 20;
    timings.programsWaits = 10;
    CPhilipsDVB_SI si(nullptr, timings);
    ASSERT_EQ(si.StartScan(), 0);
    EXPECT_EQ(WaitForPrograms(si, 10000), SI_STATE_FAILED);
    // The PAT and SDT requests found no parser; the CAT and TOT wait on the placeholder.
    EXPECT_EQ(si.GetTableState(SI_REQ_PAT), SI_STATE_RUNNING);
    EXPECT_EQ(si.GetTableState(SI_REQ_SDT), SI_STATE_RUNNING);
    EXPECT_EQ(si.GetTableState(SI_REQ_CAT), SI_STATE_RUNNING);
    EXPECT_EQ(si.GetTableState(SI_REQ_TOT), SI_STATE_RUNNING);
    si.StopAll();
    for (int type = 0; type < kSiStateWords; ++type)
        EXPECT_EQ(si.GetTableState(type), SI_STATE_PENDING) << type;
    EXPECT_FALSE(platform::DebugLogContains("Filter Timeout"));
}
