// Message boxes from the UI thread and from workers, their captions, icons, buttons and the
// loops that run while they are open.
#include "platform/core/Sync.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>

#include <atomic>

using namespace platform::ui;
namespace script = platform::ui::testing;
using uitest::RecordingWindow;

namespace {

// Raises message boxes and answers them by script, so nobody has to click. Apart from the beep
// check, the tests clear the scripts, usually queue an answer with an optional callback, and then
// raise the box; the callback runs while the box is open and is the place to inspect it. Results
// come back through the return value, through locals that the callback fills and through the log
// of shown boxes. The two worker tests differ in what the UI thread does meanwhile: run its loop,
// or block on a mutex.
TEST(MessageBoxes, UiThreadBoxRunsANestedLoopAndBelongsToItsOwner)
{
    script::ResetScripts();
    std::vector<std::string> journal;
    RecordingWindow main(&journal, "main");
    ASSERT_TRUE(main.CreateTopLevel("Pravix"));
    main.ShowWindow(SW_SHOW);
    int ticks = 0;
    main.MapMessage(WM_TIMER, [&](WPARAM, LPARAM) -> LRESULT {
        ++ticks;
        return 0;
    });
    main.SetTimer(13, 10);
    bool ownerSawPopup = false;
    QString title;
    // The answer must be queued before the box is raised, because MessageBox does not return until
    // the box has been answered.
    script::QueueMessageBoxAnswer(IDOK, [&](QWidget* box) {
        // The owner's timer keeps firing while the box waits for its answer.
        EXPECT_TRUE(uitest::Pump([&] { return ticks >= 2; }));
        // A window without an open popup reports itself here, so a different pointer means the box
        // is registered as the owner's popup.
        ownerSawPopup = main.GetLastActivePopup() != &main;
        title = box->windowTitle();
    });
    EXPECT_EQ(main.MessageBox("Need more free harddisk space!!!", "Warnning...", MB_OK | MB_ICONEXCLAMATION), IDOK);
    main.KillTimer(13);
    EXPECT_TRUE(ownerSawPopup);
    EXPECT_EQ(title, "Warnning...");
    EXPECT_EQ(main.GetLastActivePopup(), &main) << "the box is gone";
    const auto log = script::ShownMessageBoxes();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].raisedOnUiThread);
    EXPECT_EQ(log[0].owner, main.m_hWnd);
    EXPECT_EQ(log[0].icon, MB_ICONEXCLAMATION);
}

TEST(MessageBoxes, ABoxStaysAboveItsOwnerWhenTheOwnerAppearsLater)
{
    // The main window raises a notice during its start-up, before it is first shown. Also run on
    // an X display, where the stacking is the display's.
    script::ResetScripts();
    script::SetMode(script::Mode::Scripted);
    std::vector<std::string> journal;
    RecordingWindow main(&journal, "main");
    ASSERT_TRUE(main.CreateTopLevel("Pravix", RECT{100, 100, 740, 580}));
    QWidget* mainWidget = main.GetWidget()->window();
    bool boxOnTop = false;
    bool mainShown = false;
    script::QueueMessageBoxAnswer(IDOK, [&](QWidget* box) {
        // The owner is first shown here, with its box already up; this order is what could put the
        // box behind it.
        main.ShowWindow(SW_SHOW);
        // Visible is already true after the show call, while exposed waits for the window system.
        // Testing visibility first also keeps windowHandle() from being used before the native
        // window exists.
        mainShown = uitest::Pump([&] { return mainWidget->isVisible() && mainWidget->windowHandle()->isExposed(); });
        const QPoint centre = box->frameGeometry().center();
        // Asking which window is on top proves something only at a point both windows cover. A
        // failed ASSERT leaves just the callback, so boxOnTop stays false and the check after the
        // box fails too.
        ASSERT_TRUE(mainWidget->frameGeometry().contains(centre)) << "the box lies over its owner";
        boxOnTop = uitest::Pump([&] { return QApplication::topLevelAt(centre) == box->window(); });
    });
    EXPECT_EQ(main.MessageBox("No TV card found!!!", "Error", MB_OK | MB_ICONEXCLAMATION), IDOK);
    EXPECT_TRUE(mainShown);
    EXPECT_TRUE(boxOnTop) << "the box was left behind the window that owns it";
    main.DestroyWindow();
}

TEST(MessageBoxes, CaptionsIconsButtonsAndDefaultAnswers)
{
    script::ResetScripts();
    SetApplicationName("Pravix");
    // The shown caption is kept apart from the one passed in because a null caption comes out as
    // "Error".
    struct Case {
        const char* caption;  // null: the box's default caption
        UINT type;
        int answer;
        const char* shownCaption;
        QMessageBox::Icon icon;
    };
    // The answers belong to the buttons of their type. IDNO, IDCANCEL and IDIGNORE are not the
    // first button, so those rows would fail if the default were returned in place of the queued
    // answer.
    const std::vector<Case> cases = {
        {nullptr, MB_OK, IDOK, "Error", QMessageBox::NoIcon},
        {"Info", MB_OK | MB_ICONEXCLAMATION, IDOK, "Info", QMessageBox::Warning},
        {"Error", MB_OK | MB_ICONSTOP, IDOK, "Error", QMessageBox::Critical},
        {"Multi-Board Environment ...", MB_YESNO | MB_ICONQUESTION, IDNO, "Multi-Board Environment ...", QMessageBox::Question},
        {"Question", MB_YESNOCANCEL, IDCANCEL, "Question", QMessageBox::NoIcon},
        {"Retry", MB_RETRYCANCEL | MB_ICONASTERISK, IDRETRY, "Retry", QMessageBox::Information},
        {"Abort", MB_ABORTRETRYIGNORE, IDIGNORE, "Abort", QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        script::QueueMessageBoxAnswer(c.answer, [&](QWidget* w) {
            // The icon can be read only from a real QMessageBox. If the cast fails, title stays
            // empty and the caption check below fails as well.
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            icon = box->icon();
        });
        EXPECT_EQ(MessageBox(nullptr, "text", c.caption, c.type), c.answer) << c.shownCaption;
        EXPECT_EQ(title.toStdString(), c.shownCaption);
        EXPECT_EQ(icon, c.icon) << c.shownCaption;
    }
    // Drops the seven boxes logged by the loop, so that the three raised below have the indices 0
    // to 2.
    script::ResetScripts();
    EXPECT_EQ(MessageBox(nullptr, "text", "Question", MB_YESNO), IDYES) << "default button when nothing is queued";
    EXPECT_EQ(MessageBox(nullptr, "text", "Question", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(AfxMessageBox("Error open file for reading..."), IDOK);
    const auto log = script::ShownMessageBoxes();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].caption, "Pravix") << "AfxMessageBox takes the application name";
    EXPECT_EQ(log[1].answer, IDNO);
}

TEST(MessageBoxes, WorkerBoxIsShownByTheUiThreadRunningItsLoop)
{
    script::ResetScripts();
    script::QueueMessageBoxAnswer(IDOK);
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        answer = MessageBox(nullptr, "Filter already in use...\nTrying next one...", "Info...", MB_OK);
        // Set after the answer is stored, so once the UI thread sees done it can read the answer.
        done = true;
        return DWORD(0);
    }));
    // Pumping keeps the UI thread in its loop, which is why the log must not report the box as
    // shown during a wait.
    ASSERT_TRUE(uitest::Pump([&] { return done.load(); }));
    EXPECT_EQ(answer, IDOK);
    const auto log = script::ShownMessageBoxes();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].raisedOnUiThread);
    EXPECT_FALSE(log[0].shownWhileUiThreadWaited);
    EXPECT_EQ(log[0].raisingThreadId, worker.Id());
    EXPECT_EQ(log[0].text, "Filter already in use...\nTrying next one...");
    EXPECT_EQ(worker.Wait(INFINITE), WAIT_OBJECT_0);
}

TEST(MessageBoxes, UiThreadWaitingForTheWorkersMutexStillShowsTheWorkersBox)
{
    script::ResetScripts();
    script::QueueMessageBoxAnswer(IDOK);
    platform::Mutex buildLock;
    platform::Event holding(platform::EventReset::Manual);
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        platform::WaitForSingleObject(buildLock, INFINITE);
        // Signalled only after the mutex is taken. Otherwise the UI thread could get the mutex
        // first and never have to wait while the box is up.
        holding.Set();
        MessageBox(nullptr, "Could not find video decoder!", "Info", MB_OK | MB_ICONEXCLAMATION);
        buildLock.Release();
        return DWORD(0);
    }));
    ASSERT_EQ(platform::WaitForSingleObject(holding, INFINITE), WAIT_OBJECT_0);
    // The UI thread blocks on the mutex the worker holds while its box is up.
    ASSERT_EQ(platform::WaitForSingleObject(buildLock, INFINITE), WAIT_OBJECT_0);
    // The successful wait made the UI thread the owner. It also means the worker's MessageBox call
    // has returned, so the log below is complete.
    EXPECT_TRUE(buildLock.Release());
    const auto log = script::ShownMessageBoxes();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].shownWhileUiThreadWaited);
    EXPECT_EQ(log[0].answer, IDOK);
    EXPECT_EQ(script::OpenMessageBoxCount(), 0);
    EXPECT_EQ(worker.Wait(INFINITE), WAIT_OBJECT_0);
}

TEST(MessageBoxes, BeepsAreCounted)
{
    // Compared with the earlier count, since this test does not reset anything and beeps may have
    // been counted before.
    const int before = script::BeepCount();
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_EQ(script::BeepCount(), before + 1);
}

}  // namespace
