// Sent and posted messages, timers, waits of the UI thread, destroyed windows and the
// pre-translation of keys.
#include "platform/core/Clock.h"
#include "platform/core/Sync.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QLineEdit>
#include <QTest>

#include <atomic>

using namespace platform::ui;
namespace script = platform::ui::testing;
using uitest::RecordingWindow;

namespace {

// Pins down when a window's handlers run: at once for a send on the UI thread, from the loop for
// posts, timers, input, painting and sends from a worker. Handlers write lines into a shared
// journal, and the tests compare its content before and after running the loop through Pump or
// Drain. Where a worker is involved, an event or a thread wait fixes the order, so the UI thread
// is known to be blocked, or a send known to be queued, when the check is made.
constexpr UINT kProbe = WM_USER + 1;

// Compares whole lines, including the window name that Note puts in front: "w:posted" is found,
// "posted" is not.
bool Contains(const std::vector<std::string>& journal, const std::string& line)
{
    return std::find(journal.begin(), journal.end(), line) != journal.end();
}

TEST(MessageQueue, SentMessagesRunAtOnceAndPostedOnesLaterInOrder)
{
    std::vector<std::string> journal;
    RecordingWindow w(&journal);
    ASSERT_TRUE(w.CreateTopLevel());
    w.MapMessage(kProbe, [&](WPARAM wp, LPARAM) -> LRESULT {
        w.Note("probe " + std::to_string(wp));
        if (wp == 1) {
            // Posted before probe 3 is sent, yet it must be handled after it; the journal shows 2
            // only once the loop runs.
            w.PostMessage(kProbe, 2, 0);
            // A send from inside a handler runs before the handler goes on.
            EXPECT_EQ(w.SendMessage(kProbe, 3, 0), 30);
            w.Note("end 1");
        }
        return LRESULT(wp * 10);
    });

    EXPECT_EQ(w.SendMessage(kProbe, 1, 0), 10);
    EXPECT_EQ(journal, (std::vector<std::string>{"w:probe 1", "w:probe 3", "w:end 1"}));

    // These line up behind probe 2, which is still queued from the handler above, so the loop must
    // deliver 2, 4, 5, 6.
    for (WPARAM n : {4u, 5u, 6u})
        ASSERT_TRUE(PostMessage(w.m_hWnd, kProbe, n, 0));
    EXPECT_EQ(journal.size(), 3u) << "posted messages wait for the loop";
    // Three lines from the sends plus four posted probes make seven.
    ASSERT_TRUE(uitest::Pump([&] { return journal.size() == 7; }));
    EXPECT_EQ(std::vector<std::string>(journal.begin() + 3, journal.end()),
              (std::vector<std::string>{"w:probe 2", "w:probe 4", "w:probe 5", "w:probe 6"}));
}

TEST(MessageQueue, WorkerSendCompletesOnlyOnceTheUiThreadIsBackInItsLoop)
{
    std::vector<std::string> journal;
    RecordingWindow w(&journal);
    ASSERT_TRUE(w.CreateTopLevel());
    w.MapMessage(kProbe, [&](WPARAM wp, LPARAM) -> LRESULT {
        w.Note("handled");
        return LRESULT(wp + 1);
    });
    // The worker's own wait for the reply runs its service hook: from then on its message is
    // in the UI thread's queue.
    platform::Event sent(platform::EventReset::Manual);
    std::atomic<bool> workerDone{false};
    std::atomic<LRESULT> workerResult{0};
    const HWND hwnd = w.m_hWnd;
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        // Must be in place before the send, whose wait triggers it. It is cleared afterwards
        // because it refers to a local event of the test.
        platform::SetWaitServiceHook([&] { sent.Set(); });
        workerResult = SendMessage(hwnd, kProbe, 41, 0);
        platform::SetWaitServiceHook(nullptr);
        workerDone = true;
        return DWORD(0);
    }));
    // The UI thread waits for that moment; a waiting UI thread handles no sent message.
    ASSERT_EQ(platform::WaitForSingleObject(sent, 10000), WAIT_OBJECT_0);
    platform::Sleep(20);  // nor does a sleeping one
    EXPECT_FALSE(Contains(journal, "w:handled")) << "a waiting or sleeping UI thread handles nothing";
    EXPECT_FALSE(workerDone);

    // Running the loop is what handles the queued send: the handler turns 41 into 42 and the
    // worker's call returns.
    ASSERT_TRUE(uitest::Pump([&] { return workerDone.load(); }));
    EXPECT_TRUE(Contains(journal, "w:handled"));
    EXPECT_EQ(workerResult, 42);
    EXPECT_EQ(worker.Wait(5000), WAIT_OBJECT_0);
}

TEST(MessageQueue, UiThreadWaitShowsWorkerBoxButHoldsBackItsOwnMessagesAndTimers)
{
    script::ResetScripts();
    std::vector<std::string> journal;
    RecordingWindow w(&journal);
    ASSERT_TRUE(w.CreateTopLevel());
    w.MapMessage(kProbe, [&](WPARAM, LPARAM) -> LRESULT {
        w.Note("posted");
        return 0;
    });
    ASSERT_TRUE(w.PostMessage(kProbe));
    // With a period of 0 the timer is due right away, so a wait that served timers would leave a
    // line in the journal.
    ASSERT_EQ(w.SetTimer(9, 0), 9u);
    script::QueueMessageBoxAnswer(IDNO);

    std::atomic<int> answer{0};
    std::atomic<DWORD> workerId{0};
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        workerId = platform::GetCurrentThreadId();
        answer = MessageBox(nullptr, "Select the Tuner to be used.", "Multi-Board Environment ...", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
        return DWORD(0);
    }));
    // The UI thread blocks on the worker; only the worker's box may be served meanwhile.
    ASSERT_EQ(platform::WaitForSingleObject(worker.Handle(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(answer, IDNO);
    EXPECT_TRUE(journal.empty()) << "posted message or timer ran inside the wait";

    const auto boxes = script::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Multi-Board Environment ...");
    EXPECT_EQ(boxes[0].text, "Select the Tuner to be used.");
    EXPECT_EQ(boxes[0].icon, MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].raisingThreadId, workerId.load());
    EXPECT_FALSE(boxes[0].raisedOnUiThread);
    EXPECT_TRUE(boxes[0].shownWhileUiThreadWaited);
    EXPECT_EQ(boxes[0].answer, IDNO);

    // Both lines must turn up now: the wait may delay the posted message and the timer, but not
    // lose them.
    ASSERT_TRUE(uitest::Pump([&] { return Contains(journal, "w:posted") && Contains(journal, "w:timer 9"); }));
    w.KillTimer(9);
}

// A window that counts its paints and notes the keys it is given.
class InputWindow : public RecordingWindow {
public:
    using RecordingWindow::RecordingWindow;
    int paints = 0;
    // Letter keys have their upper-case ASCII code as virtual key, so pressing M notes "key M".
    // Returning FALSE lets the key go on to its normal handling.
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_KEYDOWN)
            Note("key " + std::string(1, char(msg->wParam)));
        return FALSE;
    }

protected:
    void OnPaint() override
    {
        ++paints;
        CPaintDC dc(this);
    }
};

TEST(MessageQueue, InputAndPaintingWaitUntilTheUiThreadIsBackInItsLoop)
{
    script::ResetScripts();
    std::vector<std::string> journal;
    InputWindow w(&journal);
    ASSERT_TRUE(w.CreateTopLevel("Input"));
    w.ShowWindow(SW_SHOW);
    // Lets the first paint happen before the count is taken, so that it cannot be mistaken for a
    // paint inside the wait.
    ASSERT_TRUE(uitest::Pump([&] { return w.paints > 0; }));
    const int paintsBefore = w.paints;
    w.Invalidate(FALSE);
    // Neither 99 nor -1 can pass the checks below, so the test also fails if the callback never
    // runs.
    size_t journalInside = 99;
    int paintsInside = -1;
    // While the box is up inside the wait, the user types into the main window and Qt repaints it.
    script::QueueMessageBoxAnswer(IDOK, [&](QWidget*) {
        QTest::keyClick(w.GetWidget(), Qt::Key_M);
        w.GetWidget()->repaint();
        // Gives anything the key and the repaint have queued a chance to run before the two values
        // are sampled.
        QCoreApplication::processEvents();
        journalInside = journal.size();
        paintsInside = w.paints;
    });
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([] {
        MessageBox(nullptr, "Unable to reset the event! ", "Error...", MB_OK);
        return DWORD(0);
    }));
    ASSERT_EQ(platform::WaitForSingleObject(worker.Handle(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(journalInside, 0u) << "the key was handled inside the wait";
    EXPECT_EQ(paintsInside, paintsBefore) << "the window painted inside the wait";
    // The key and the painting were held back, not dropped: both must show up once the loop runs
    // again.
    ASSERT_TRUE(uitest::Pump([&] { return Contains(journal, "w:key M") && w.paints > paintsBefore; }));
}

TEST(MessageQueue, TimersRepeatGetReplacedByRearmingAndStopWhenKilled)
{
    std::vector<std::string> journal;
    int ticks = 0;
    RecordingWindow w(&journal);
    ASSERT_TRUE(w.CreateTopLevel());
    w.MapMessage(WM_TIMER, [&](WPARAM id, LPARAM) -> LRESULT {
        // Only ticks of timer 5 are counted, and the third one kills the timer from inside its own
        // handler.
        if (id == 5 && ++ticks == 3)
            w.KillTimer(5);
        if (id == 7)
            w.Note("seven");
        return 0;
    });
    ASSERT_EQ(w.SetTimer(5, 10), 5u);
    ASSERT_TRUE(uitest::Pump([&] { return ticks == 3; }));
    // Re-arming id 7 replaces its long period with an immediate one.
    ASSERT_EQ(w.SetTimer(7, 100000), 7u);
    ASSERT_EQ(w.SetTimer(7, 0), 7u);
    ASSERT_TRUE(uitest::Pump([&] { return Contains(journal, "w:seven"); }));
    EXPECT_TRUE(w.KillTimer(7));
    EXPECT_FALSE(w.KillTimer(7)) << "killing twice reports the missing timer";
    // Runs the loop a little longer, so that a timer still alive would push ticks past 3.
    uitest::Drain();
    EXPECT_EQ(ticks, 3) << "a killed timer does not fire again";
}

TEST(MessageQueue, MessagesToDestroyedWindowsAreDroppedFromEveryThread)
{
    std::vector<std::string> journal;
    RecordingWindow w(&journal);
    ASSERT_TRUE(w.CreateTopLevel());
    w.MapMessage(kProbe, [&](WPARAM, LPARAM) -> LRESULT {
        w.Note("probe");
        return 1;
    });
    // Kept in a local because the window's own m_hWnd is null after the destruction.
    const HWND hwnd = w.m_hWnd;
    // A posted message and a due timer are both pending when the window goes; the journal must
    // show "destroy" and neither of them.
    ASSERT_TRUE(PostMessage(hwnd, kProbe, 0, 0));
    ASSERT_TRUE(w.SetTimer(3, 0));
    ASSERT_TRUE(w.DestroyWindow());
    uitest::Drain();
    EXPECT_EQ(journal, (std::vector<std::string>{"w:destroy"}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_FALSE(PostMessage(hwnd, kProbe, 0, 0));
    EXPECT_EQ(SendMessage(hwnd, kProbe, 0, 0), 0);
    EXPECT_EQ(CWnd::FromHandle(hwnd), nullptr);

    // The starting values differ from the expected 0 and FALSE, so a worker that stored nothing
    // would be noticed.
    std::atomic<LRESULT> fromWorker{-1};
    std::atomic<BOOL> alive{TRUE};
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        alive = IsWindow(hwnd);
        fromWorker = SendMessage(hwnd, kProbe, 0, 0);
        return DWORD(0);
    }));
    // A send to a window that is gone does not wait for the UI thread.
    EXPECT_EQ(worker.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(fromWorker, 0);
    EXPECT_FALSE(alive);
}

// A worker's send that is already waiting in the UI thread's queue when the window goes is
// answered by the destruction: a UI thread that then waits for the worker (a dialog ending its
// scan) does not wait for ever.
TEST(MessageQueue, ASendWaitingWhenTheWindowIsDestroyedReturnsAtOnce)
{
    std::vector<std::string> journal;
    RecordingWindow w(&journal);
    ASSERT_TRUE(w.CreateTopLevel());
    w.MapMessage(kProbe, [&](WPARAM, LPARAM) -> LRESULT {
        w.Note("probe");
        return 1;
    });
    const HWND hwnd = w.m_hWnd;
    platform::Event sent(platform::EventReset::Manual);
    // Tells three outcomes apart: -1 means the send has not returned, 1 that the handler ran, 0
    // that the destruction answered it.
    std::atomic<LRESULT> fromWorker{-1};
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        platform::SetWaitServiceHook([&] { sent.Set(); });
        fromWorker = SendMessage(hwnd, kProbe, 0, 0);
        platform::SetWaitServiceHook(nullptr);
        return DWORD(0);
    }));
    // The window may be destroyed only after the send is queued. Destroyed earlier, this would
    // merely repeat the case of a send to a window already gone.
    ASSERT_EQ(platform::WaitForSingleObject(sent, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(w.DestroyWindow());
    // An EXPECT, so that a time-out still reaches the drain below. The worker refers to locals of
    // this test and must end before they do.
    EXPECT_EQ(worker.Wait(10000), WAIT_OBJECT_0) << "the worker still waits for a window that is gone";
    uitest::Drain();  // lets a worker that still waits finish
    ASSERT_EQ(worker.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(fromWorker, 0);
    EXPECT_FALSE(Contains(journal, "w:probe"));
}

TEST(MessageQueue, CloseRunsOnCloseThenTheDestroySequence)
{
    std::vector<std::string> journal;
    RecordingWindow parent(&journal, "parent");
    RecordingWindow child(&journal, "child");
    ASSERT_TRUE(parent.CreateTopLevel("Closing"));
    ASSERT_TRUE(child.CreateChild(&parent, 1025));
    const HWND hwnd = parent.m_hWnd;
    // A send on the UI thread is handled before it returns, so the journal can be checked without
    // pumping.
    parent.SendMessage(WM_CLOSE);
    // The close message goes to the parent alone; the child has just a destroy line, after its
    // parent's.
    EXPECT_EQ(journal, (std::vector<std::string>{"parent:close", "parent:destroy", "child:destroy"}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(child.m_hWnd, nullptr);
}

// A top-level window that takes F keys in PreTranslateMessage and notes what it saw.
class KeyWindow : public CWnd {
public:
    std::vector<std::string> seen;

    // Notes a key before deciding on it, so a consumed key is still recorded. The result is TRUE
    // for F and FALSE for other keys, which then travel on to the focused control.
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)
            return FALSE;
        if (msg->wParam == VK_CONTROL || msg->wParam == VK_MENU || msg->wParam == VK_SHIFT)
            return FALSE;  // the modifier keys arrive as keys of their own
        std::string line = msg->message == WM_KEYDOWN ? "down " : "sysdown ";
        line += char(msg->wParam);
        // The high bit of GetKeyState tells that the key is down; the low bit is its toggle state
        // and is masked out.
        if (GetKeyState(VK_CONTROL) & 0x8000)
            line += " ctrl";
        if (GetKeyState(VK_MENU) & 0x8000)
            line += " alt";
        seen.push_back(line);
        return msg->wParam == 'F';
    }
};

TEST(MessageQueue, PreTranslateSeesVirtualKeysWithCtrlAndAltAndMayConsumeThem)
{
    KeyWindow top;
    ASSERT_TRUE(top.CreateEx(0, nullptr, "Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    CEdit edit;
    // The edit is a child of the key window: keys typed into it must pass the parent's
    // PreTranslateMessage first.
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 10, 200, 34}, &top, 1138));
    edit.SetFocus();
    auto* line = qobject_cast<QLineEdit*>(edit.GetWidget());
    ASSERT_NE(line, nullptr);

    QTest::keyClick(line, Qt::Key_F);
    QTest::keyClick(line, Qt::Key_A);
    QTest::keyClick(line, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(line, Qt::Key_X, Qt::AltModifier);
    // Ctrl+Alt+T comes as a plain key-down with both modifiers held, while Alt+X without Ctrl
    // comes as a system key. The modifier presses add no lines of their own.
    EXPECT_EQ(top.seen, (std::vector<std::string>{"down F", "down A", "down T ctrl alt", "sysdown X alt"}));
    EXPECT_EQ(edit.GetWindowText().find_first_of("fF"), std::string::npos) << "the consumed F never reached the edit";
    // Only the first character is compared, so the check does not depend on what Ctrl+Alt+T leaves
    // in the edit.
    EXPECT_EQ(edit.GetWindowText().substr(0, 1), "a");
    EXPECT_EQ(edit.GetWindowText().find('x'), std::string::npos) << "Alt+X is a mnemonic, not a character";
}

}  // namespace
