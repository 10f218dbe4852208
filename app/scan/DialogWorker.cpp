/*
 * Runs one job at a time on a thread of its own and passes its dialog work to the UI thread by a
 * blocking message. The abandon flag and the running number of the worker tie the two sides
 * together.
 */
#include "app/scan/DialogWorker.h"

#include "platform/com/Com.h"
#include "platform/core/Debug.h"

DialogWorker::~DialogWorker()
{
    m_bAbandon = true;
    Wait();
}

void DialogWorker::SetWindow(HWND dialog)
{
    m_hDialogWnd = dialog;
    m_bAbandon = false;
}

bool DialogWorker::Start(std::function<void()> body, const char* name)
{
    if (IsRunning())
        return false;  // the last worker is still finishing its step
    // A worker that has ended can still be held here until its end message is handled.
    if (m_Thread.Started())
        m_Thread = platform::Thread();
    m_bAbandon = false;
    const HWND dialog = m_hDialogWnd;
    const WPARAM worker = ++m_nStarted;
    return m_Thread.Start(
        [body = std::move(body), dialog, worker, label = std::string(name ? name : "")] {
            // The workers call engines directly, which create COM objects on this thread.
            const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
            if (!com)
                platform::DebugPrintf("DialogWorker(%s): Cannot initialize COM library\n", label.c_str());
            body();
            if (com)
                CoUninitialize();
            platform::ui::PostMessage(dialog, kWorkerEndedMessage, worker, 0);
            return DWORD(0);
        },
        name);
}

bool DialogWorker::TakeEnd(WPARAM endedWorker)
{
    // If worker 2 starts before the message of worker 1 arrives, 1 differs from 2 and the thread
    // of worker 2 is left alone.
    if (endedWorker != m_nStarted)
        return false;
    Wait();
    return true;
}

void DialogWorker::RunOnDialog(const std::function<void()>& work)
{
    if (platform::ui::IsUiThread()) {
        work();
        return;
    }
    if (m_bAbandon)
        return;
    // Only the address of `work` travels, which holds because the call returns after the handler
    // has run.
    platform::ui::SendMessage(m_hDialogWnd, kRunOnDialogMessage, 0, reinterpret_cast<LPARAM>(&work));
}

LRESULT DialogWorker::OnRunOnDialog(WPARAM, LPARAM work)
{
    if (const auto* run = reinterpret_cast<const std::function<void()>*>(work))
        (*run)();
    return 0;
}

void DialogWorker::Wait()
{
    if (m_Thread.Started())
        m_Thread.Wait();
}
