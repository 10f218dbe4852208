// The graph's events: what filters report (IMediaEventSink), the queue the application
// reads (IMediaEvent), the window message that announces it (IMediaEventEx), and the
// completion of a run (EC_COMPLETE once every renderer has reached the end).
#include "platform/dshow/FilterGraph_p.h"

#include "platform/dshow/GraphUtil_p.h"
#include "platform/dshow/WindowBridge.h"

#include "platform/core/Debug.h"

#include <chrono>

namespace dshow::detail {

namespace {
// Events nobody reads (a graph without a notify window) must not pile up for ever.
constexpr std::size_t kMaxQueuedEvents = 256;

// The codes that end a run. QueueEvent records the first of them for WaitForCompletion.
bool EndsRun(LONG code)
{
    return code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT;
}
}  // namespace

// Prepares the bookkeeping for a new run. Only renderers with a connected input are waited for;
// one without would get no data to finish, and EC_COMPLETE would never be sent.
void FilterGraph::ResetCompletionLocked()
{
    std::set<const void*> renderers;
    for (const auto& e : filters_)
        if (IsRenderer(e.filter) && HasConnectedInput(e.filter))
            renderers.insert(static_cast<const void*>(e.filter.Get()));
    // Taken only after the filters have been asked, so eventLock_ is not held during calls into
    // them; a filter that reports an event at that moment can still get through Notify.
    std::scoped_lock events(eventLock_);
    renderersToComplete_ = std::move(renderers);
    completeSent_ = false;
    completed_ = false;
    completionCode_ = 0;
}

void FilterGraph::QueueEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    std::scoped_lock events(eventLock_);
    // The oldest event makes room: with 256 waiting, the next one pushes out the first. A dropped
    // EC_COMPLETE still counts for WaitForCompletion, which reads the recorded code and not the
    // queue.
    if (events_.size() >= kMaxQueuedEvents) {
        platform::DebugPrintf("Graph event queue full: event %d dropped unread", static_cast<int>(events_.front().code));
        events_.pop_front();
    }
    events_.push_back({code, param1, param2});
    // The first ending event wins until the next reset: EC_ERRORABORT followed by EC_COMPLETE
    // leaves EC_ERRORABORT as the result.
    if (EndsRun(code) && !completed_) {
        completed_ = true;
        completionCode_ = code;
    }
    if (!(notifyFlags_ & AM_MEDIAEVENT_NONOTIFY)) {
        eventHandle_.Set();
        // Posted before anyone can see the event, so a message always announces it.
        if (notifyWindow_)
            PostToWindow(notifyWindow_, notifyMessage_, 0, notifyData_);
    }
    // GetEvent and WaitForCompletion wait on the same condition for different things, so all
    // waiters must wake; a single wake-up could go to one that has nothing to do.
    eventsChanged_.notify_all();
}

// Merges the renderers' EC_COMPLETE events into one. With two renderers the first report only
// shortens the set; the second empties it and queues EC_COMPLETE with that renderer's param1.
// Other codes are queued as they come.
HRESULT FilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    if (code == EC_COMPLETE) {
        bool pass = false;
        bool allDone = false;
        {
            std::scoped_lock events(eventLock_);
            // With the default handling cancelled, the application gets each renderer's own
            // EC_COMPLETE, param2 included.
            if (cancelledDefaults_.count(EC_COMPLETE)) {
                pass = true;
            } else {
                // param2 names the renderer that finished.
                renderersToComplete_.erase(reinterpret_cast<const void*>(param2));
                allDone = renderersToComplete_.empty() && !completeSent_;
                if (allDone)
                    completeSent_ = true;
            }
        }
        // QueueEvent takes eventLock_ itself, so the decision is made inside the block above and
        // acted on after the lock is released.
        if (pass)
            QueueEvent(code, param1, param2);
        else if (allDone)
            QueueEvent(EC_COMPLETE, param1, 0);
        return S_OK;
    }
    QueueEvent(code, param1, param2);
    return S_OK;
}

HRESULT FilterGraph::GetEventHandle(OAEVENT* event)
{
    if (!event)
        return E_POINTER;
    *event = reinterpret_cast<OAEVENT>(&eventHandle_);
    return S_OK;
}

// A negative time-out waits without limit and 0 just polls. On E_ABORT the output values are left
// untouched.
HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock events(eventLock_);
    const auto ready = [this] { return !events_.empty(); };
    if (timeoutMs < 0)
        eventsChanged_.wait(events, ready);
    else if (!eventsChanged_.wait_for(events, std::chrono::milliseconds(timeoutMs), ready))
        return E_ABORT;
    const QueuedEvent e = events_.front();
    events_.pop_front();
    // The handle stays signalled until the last event is taken, so a reader woken by it should go
    // on reading until the queue is empty.
    if (events_.empty())
        eventHandle_.Reset();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

// Takes nothing from the queue: the ending event can still be read with GetEvent. `*code` is 0
// unless the run has ended.
HRESULT FilterGraph::WaitForCompletion(LONG timeoutMs, LONG* code)
{
    if (!code)
        return E_POINTER;
    *code = 0;
    std::unique_lock events(eventLock_);
    if (state_ == State_Stopped)
        return VFW_E_WRONG_STATE;
    const auto done = [this] { return completed_ || state_ == State_Stopped; };
    if (timeoutMs < 0)
        eventsChanged_.wait(events, done);
    else if (!eventsChanged_.wait_for(events, std::chrono::milliseconds(timeoutMs), done))
        return E_ABORT;
    // Tested before the stopped state, so a run that completed and was then stopped during the
    // wait still reports its code.
    if (completed_) {
        *code = completionCode_;
        return S_OK;
    }
    return VFW_E_WRONG_STATE;
}

HRESULT FilterGraph::CancelDefaultHandling(LONG code)
{
    if (code != EC_COMPLETE)
        return E_INVALIDARG;
    std::scoped_lock events(eventLock_);
    cancelledDefaults_.insert(code);
    return S_OK;
}

HRESULT FilterGraph::RestoreDefaultHandling(LONG code)
{
    if (code != EC_COMPLETE)
        return E_INVALIDARG;
    std::scoped_lock events(eventLock_);
    cancelledDefaults_.erase(code);
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR)
{
    return S_OK;  // no event of this layer carries memory
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData)
{
    bool pending = false;
    {
        std::scoped_lock events(eventLock_);
        notifyWindow_ = reinterpret_cast<HWND>(window);
        notifyMessage_ = static_cast<UINT>(message);
        notifyData_ = instanceData;
        // Three waiting events give one message here, so a message handler should call GetEvent
        // until it returns E_ABORT and not count on one message for each event.
        pending = notifyWindow_ && !events_.empty() && !(notifyFlags_ & AM_MEDIAEVENT_NONOTIFY);
    }
    // Events that came before the window was set are announced once.
    if (pending)
        PostToWindow(reinterpret_cast<HWND>(window), static_cast<UINT>(message), 0, instanceData);
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags)
{
    if (flags & ~AM_MEDIAEVENT_NONOTIFY)
        return E_INVALIDARG;
    std::scoped_lock events(eventLock_);
    notifyFlags_ = flags;
    // Brings the handle in line with the new setting: silent at once, or signalled if events
    // gathered in the meantime. No window message is posted for those.
    if (flags & AM_MEDIAEVENT_NONOTIFY)
        eventHandle_.Reset();
    else if (!events_.empty())
        eventHandle_.Set();
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags)
{
    if (!flags)
        return E_POINTER;
    std::scoped_lock events(eventLock_);
    *flags = notifyFlags_;
    return S_OK;
}

}  // namespace dshow::detail
