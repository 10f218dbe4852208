// The worker thread of a scan dialog and its hand-over to the UI thread, as the DVB, the analog
// TV and the FM scan dialogs run their scans (and the FM dialog its seeks): one worker at a
// time, with COM of its own.
//
// The worker never touches a window: every change of the dialog's controls and of what they
// show runs on the UI thread through a message sent to the dialog (RunOnDialog) while the
// worker waits. A dialog that is closing is abandoned: it takes nothing more from the worker,
// whose waits and loops look at Abandoned(). The worker tells its end with a message posted to
// the dialog, whose handler takes it (TakeEnd: waits for the thread) and then finishes whatever
// waited for the end (an OK or Cancel put off until then). The dialog maps the two messages
// below to OnRunOnDialog and to its end handler.
#pragma once

#include "platform/core/Sync.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <atomic>
#include <functional>

class DialogWorker {
public:
    // Messages of the dialog to itself.
    static constexpr UINT kRunOnDialogMessage = WM_APP + 0x61;
    static constexpr UINT kWorkerEndedMessage = WM_APP + 0x62;

    DialogWorker() = default;
    // Abandons the worker and waits for it.
    ~DialogWorker();
    DialogWorker(const DialogWorker&) = delete;
    DialogWorker& operator=(const DialogWorker&) = delete;

    // The dialog's window, which the hand-over and the end message go to; set by the dialog's
    // OnInitDialog. The worker is no longer abandoned.
    void SetWindow(HWND dialog);
    HWND Window() const { return m_hDialogWnd; }

    // Starts `body` on a new thread (named `name`) with COM initialised for it. False while
    // the last worker still runs, or when no thread can be started. UI thread.
    bool Start(std::function<void()> body, const char* name);
    // The end handler's first step, with the end message's wParam: true for the end of the
    // worker started last, whose thread it has then waited for; false for the end of an earlier
    // worker whose message came only after the next one started (that one still runs and is
    // not to be waited for here, nor its end taken for this one's). UI thread.
    bool TakeEnd(WPARAM endedWorker);
    bool IsRunning() const { return m_Thread.Started() && m_Thread.IsRunning(); }

    // Runs `work` on the UI thread: at once when called there; from the worker through a sent
    // message, returning when it has run; not at all once the dialog is abandoned.
    void RunOnDialog(const std::function<void()>& work);
    // The handler of kRunOnDialogMessage.
    static LRESULT OnRunOnDialog(WPARAM, LPARAM work);

    // The dialog is closing: the worker's hand-overs are dropped from now on.
    void Abandon() { m_bAbandon = true; }
    bool Abandoned() const { return m_bAbandon; }
    // Waits for the worker's thread to end, if there is one. Called once the worker has been
    // asked to stop: by the end handler, or after the dialog's window is gone (its sent
    // messages then return at once).
    void Wait();

private:
    platform::Thread m_Thread;
    HWND m_hDialogWnd = nullptr;
    // Counts the workers started; a worker's end message names its own. UI thread.
    WPARAM m_nStarted = 0;
    std::atomic<bool> m_bAbandon{false};
};
