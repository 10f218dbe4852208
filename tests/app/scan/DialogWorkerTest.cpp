// The worker of the scan dialogs (DVB, analog TV, FM): what it hands to the UI thread runs
// there, an abandoned dialog takes nothing more, and the end message of a worker that came
// only after the next worker started is not taken for that one's end.
#include "app/scan/DialogWorker.h"
#include "platform/core/Clock.h"
#include "platform/core/Sync.h"
#include "platform/ui/Window.h"
#include "tests/harness/Testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using pravix::testing::WaitUntil;

constexpr int kWaitMs = 20000;
// How long the second worker of the end-message case waits to be let go: only a dialog that
// waits for it on the first worker's end keeps it that long.
constexpr DWORD kReleaseWaitMs = 10000;

// A window with the two messages of a dialog that runs a DialogWorker.
class WorkerDialog : public CWnd {
public:
    WorkerDialog()
    {
        MapMessage(DialogWorker::kRunOnDialogMessage, DialogWorker::OnRunOnDialog);
        MapMessage(DialogWorker::kWorkerEndedMessage, [this](WPARAM worker, LPARAM) -> LRESULT {
            takenEnds.push_back(worker_.TakeEnd(worker));
            return 0;
        });
    }
    ~WorkerDialog() override
    {
        worker_.Abandon();
        worker_.Wait();
        if (m_hWnd)
            DestroyWindow();
    }
    bool Create()
    {
        if (!CreateEx(0, nullptr, "worker dialog", WS_OVERLAPPEDWINDOW, RECT{100, 100, 300, 200}, nullptr, 0))
            return false;
        worker_.SetWindow(m_hWnd);
        return true;
    }
    DialogWorker& Worker() { return worker_; }

    // What the end handler's TakeEnd said, one entry per end message.
    std::vector<bool> takenEnds;

private:
    DialogWorker worker_;
};

// Waits, without running the UI thread's loop, until the worker's thread has ended.
bool EndsWithoutTheLoop(const DialogWorker& worker)
{
    for (int waited = 0; worker.IsRunning(); ++waited) {
        if (waited >= kWaitMs)
            return false;
        platform::Sleep(1);
    }
    return true;
}

TEST(DialogWorker, HandsItsWorkToTheUiThreadAndTellsItsEnd)
{
    WorkerDialog dialog;
    ASSERT_TRUE(dialog.Create());
    const DWORD uiThread = platform::GetCurrentThreadId();
    std::atomic<DWORD> workerThread{0};
    std::atomic<DWORD> workThread{0};
    ASSERT_TRUE(dialog.Worker().Start(
        [&] {
            workerThread = platform::GetCurrentThreadId();
            dialog.Worker().RunOnDialog([&] { workThread = platform::GetCurrentThreadId(); });
        },
        "test worker"));
    EXPECT_FALSE(dialog.Worker().Start([] {}, "second worker")) << "one worker at a time";
    ASSERT_TRUE(WaitUntil([&] { return !dialog.takenEnds.empty(); }, kWaitMs));
    EXPECT_EQ(dialog.takenEnds, std::vector<bool>{true});
    EXPECT_NE(workerThread.load(), uiThread);
    EXPECT_EQ(workThread.load(), uiThread) << "the hand-over runs on the UI thread";
    EXPECT_FALSE(dialog.Worker().IsRunning());
}

TEST(DialogWorker, AbandonedDialogTakesNothingMoreButHearsTheEnd)
{
    WorkerDialog dialog;
    ASSERT_TRUE(dialog.Create());
    platform::Event go(platform::EventReset::Manual);
    std::atomic<bool> ran{false};
    std::atomic<bool> sawAbandon{false};
    ASSERT_TRUE(dialog.Worker().Start(
        [&] {
            platform::WaitForSingleObject(go, kReleaseWaitMs);
            sawAbandon = dialog.Worker().Abandoned();
            dialog.Worker().RunOnDialog([&] { ran = true; });
        },
        "test worker"));
    dialog.Worker().Abandon();
    go.Set();
    ASSERT_TRUE(WaitUntil([&] { return !dialog.takenEnds.empty(); }, kWaitMs));
    EXPECT_TRUE(sawAbandon);
    EXPECT_FALSE(ran);
    EXPECT_EQ(dialog.takenEnds, std::vector<bool>{true});
}

TEST(DialogWorker, LateEndOfAnEarlierWorkerIsNotTakenForTheNext)
{
    WorkerDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // The first worker ends; its end message waits in the queue while the next one starts.
    ASSERT_TRUE(dialog.Worker().Start([] {}, "first worker"));
    ASSERT_TRUE(EndsWithoutTheLoop(dialog.Worker()));
    platform::Event release(platform::EventReset::Manual);
    std::atomic<bool> released{false};
    std::atomic<bool> handedOver{false};
    ASSERT_TRUE(dialog.Worker().Start(
        [&] {
            // A dialog that waited for this worker on the first one's end would hold its loop
            // until this gives up; the hand-over below would then never run.
            released = platform::WaitForSingleObject(release, kReleaseWaitMs) == WAIT_OBJECT_0;
            if (released)
                dialog.Worker().RunOnDialog([&] { handedOver = true; });
        },
        "second worker"));

    ASSERT_TRUE(WaitUntil([&] { return !dialog.takenEnds.empty(); }, kWaitMs));
    EXPECT_EQ(dialog.takenEnds, std::vector<bool>{false}) << "the first worker's end is not the second's";
    EXPECT_TRUE(dialog.Worker().IsRunning());

    release.Set();
    ASSERT_TRUE(WaitUntil([&] { return dialog.takenEnds.size() == 2; }, kWaitMs));
    EXPECT_TRUE(released);
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(dialog.takenEnds, (std::vector<bool>{false, true}));
    EXPECT_FALSE(dialog.Worker().IsRunning());
}

}  // namespace
