/*
 * Blocks the streaming thread inside Receive until a sample may be shown, then hands it to
 * DoRenderSample. The input pin passes stream calls and connection steps on to the filter. State
 * changes run under m_InterfaceLock and then take renderLock_, in that order; the streaming code
 * here takes only renderLock_, so a blocked sample does not hold up Stop or Run. Both sides share
 * renderState_, the flush, step and end-of-stream fields, and changed_, which is notified when one
 * of them changes so that waiting code looks again. Hooks and event notifications run with
 * renderLock_ released.
 */
#include "platform/dshow/Renderer.h"

#include "platform/dshow/Sample.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace {
// A renderer waiting for a sample's time looks at the clock at least this often, so a
// clock that does not run with the system clock (audio) is followed closely enough.
constexpr REFERENCE_TIME kLongestClockWait = 10 * dshow::kUnitsPerMillisecond;
}  // namespace

// ---- CRendererInputPin ---------------------------------------------------------------------

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, const char* name)
    : CBaseInputPin("Renderer input pin", renderer, renderer->pStateLock(), result, name), m_pRenderer(renderer)
{
}

HRESULT CRendererInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Success codes other than S_OK, such as S_FALSE, also end the call here, so the renderer sees
    // only samples the base pin accepted.
    if (hr != S_OK)
        return hr;
    return m_pRenderer->Receive(sample);
}

HRESULT CRendererInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pRenderer->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush()
{
    // The base pin enters the flush before the renderer wakes a blocked Receive; EndFlush leaves
    // it in the opposite order.
    CBaseInputPin::BeginFlush();
    return m_pRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush()
{
    m_pRenderer->EndFlush();
    return CBaseInputPin::EndFlush();
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* type)
{
    return m_pRenderer->CheckMediaType(type);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* type)
{
    // The renderer goes first so that it can refuse the type before the base pin takes it over.
    // CompleteConnect follows the same order.
    HRESULT hr = m_pRenderer->SetMediaType(type);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::SetMediaType(type);
}

HRESULT CRendererInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = m_pRenderer->CompleteConnect(receivePin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CRendererInputPin::BreakConnect()
{
    m_pRenderer->BreakConnect();
    return CBaseInputPin::BreakConnect();
}

// ---- CBaseRenderer -------------------------------------------------------------------------------

CBaseRenderer::CBaseRenderer(REFCLSID clsid, const char* objectName, HRESULT* result, const char* pinName)
    : CBaseFilter(objectName, &m_InterfaceLock, clsid), lastStop_(dshow::kNoTime)
{
    // A failed allocation is reported only through result, so the creator has to check it before
    // using the filter: other methods use the pin without a null check.
    m_pInputPin.reset(new (std::nothrow) CRendererInputPin(this, result, pinName));
    if (!m_pInputPin && result)
        *result = E_OUTOFMEMORY;
}

CBaseRenderer::~CBaseRenderer() = default;

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IAMFilterMiscFlags::kIid)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
    if (iid == IVideoFrameStep::kIid) {
        if (!SupportsFrameStep()) {
            if (object)
                *object = nullptr;
            return E_NOINTERFACE;
        }
        return GetInterface(static_cast<IVideoFrameStep*>(this), object);
    }
    if (iid == IMediaSeeking::kIid) {
        CAutoLock lock(&m_InterfaceLock);
        // The seeking object is made on the first request and kept for the filter's lifetime. The
        // lock stops two simultaneous first requests from creating two.
        if (!m_pPosition) {
            m_pPosition.reset(new (std::nothrow) CPosPassThru(static_cast<IBaseFilter*>(this), m_pInputPin.get()));
            if (!m_pPosition)
                return E_OUTOFMEMORY;
        }
        return GetInterface(static_cast<IMediaSeeking*>(m_pPosition.get()), object);
    }
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* CBaseRenderer::GetPin(int index)
{
    return index == 0 ? m_pInputPin.get() : nullptr;
}

bool CBaseRenderer::IsReadyLocked() const
{
    // The caller holds renderLock_. End of stream and a missing connection count as ready because
    // no sample will come, and leaving the paused state ends the wait in GetState as well.
    return ready_ || endOfStream_ || renderState_ != State_Paused || !m_pInputPin->IsConnected();
}

HRESULT CBaseRenderer::Stop()
{
    CAutoLock lock(&m_InterfaceLock);
    {
        std::scoped_lock render(renderLock_);
        // The streaming state changes before the base class stops, so that a Receive blocked on
        // changed_ can return while the pins are being shut down.
        renderState_ = State_Stopped;
        ready_ = false;
        endOfStream_ = false;
        completeSent_ = false;
        stepsLeft_ = 0;
        lastStop_ = dshow::kNoTime;
        // The clock of the last run is held only while running: a renderer that is its own
        // clock (the audio renderer) would otherwise keep itself alive.
        runClock_ = nullptr;
        changed_.notify_all();
    }
    // This is read before the base Stop changes the state. Stopping an already stopped filter thus
    // does not call OnStopStreaming again.
    const bool wasActive = IsActive();
    HRESULT hr = CBaseFilter::Stop();
    if (wasActive)
        OnStopStreaming();
    return hr;
}

HRESULT CBaseRenderer::Pause()
{
    CAutoLock lock(&m_InterfaceLock);
    const FILTER_STATE previous = m_State;
    if (previous == State_Stopped) {
        // The hook runs before the base class pauses, so a renderer that cannot start keeps the
        // filter stopped.
        HRESULT hr = OnStartStreaming();
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    std::scoped_lock render(renderLock_);
    if (previous == State_Stopped) {
        // Only a start from stopped resets these fields. Coming from running, a sample already
        // rendered keeps the pause complete at once, and completeSent_ keeps a later Run from
        // reporting the same end of stream twice.
        ready_ = !m_pInputPin->IsConnected();
        endOfStream_ = false;
        completeSent_ = false;
        lastStop_ = dshow::kNoTime;
    }
    renderState_ = State_Paused;
    changed_.notify_all();
    return IsReadyLocked() ? S_OK : S_FALSE;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start)
{
    CAutoLock lock(&m_InterfaceLock);
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr))
        return hr;
    std::unique_lock render(renderLock_);
    renderState_ = State_Running;
    runStart_ = start;
    // The clock is copied under renderLock_ so that the streaming thread can use it without the
    // filter lock.
    runClock_ = m_pClock;
    changed_.notify_all();
    // An end of stream that came while paused is reported now.
    if (endOfStream_ && !completeSent_) {
        // Marked before unlocking, so the streaming thread in DeliverCompleteIfDue cannot report
        // the same end of stream a second time.
        completeSent_ = true;
        render.unlock();
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    }
    return S_OK;
}

HRESULT CBaseRenderer::GetState(DWORD timeoutMs, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    if (*state != State_Paused)
        return S_OK;
    std::unique_lock render(renderLock_);
    // The filter lock is not held here, so a long wait does not keep Run or Stop out. INFINITE
    // gets its own branch because it is a marker, not a number of milliseconds; a timeout of 0
    // simply tests the condition.
    const bool ready = timeoutMs == INFINITE
                           ? (changed_.wait(render, [this] { return IsReadyLocked(); }), true)
                           : changed_.wait_for(render, std::chrono::milliseconds(timeoutMs), [this] { return IsReadyLocked(); });
    return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

CBaseRenderer::Wait CBaseRenderer::WaitForStreamTime(std::unique_lock<std::mutex>& lock, REFERENCE_TIME time)
{
    for (;;) {
        if (flushing_ || renderState_ != State_Running)
            return Wait::Aborted;
        // The local reference keeps the clock alive while the lock is released, even if Stop
        // clears runClock_ in the meantime.
        ComPtr<IReferenceClock> clock = runClock_;
        if (!clock || time == dshow::kNoTime)
            return Wait::Due;
        const REFERENCE_TIME due = runStart_ + time;
        lock.unlock();
        REFERENCE_TIME now = 0;
        const HRESULT hr = clock->GetTime(&now);
        lock.lock();
        // A clock that fails counts as due, so the sample is rendered instead of holding the
        // stream forever.
        if (FAILED(hr) || now >= due)
            return Wait::Due;
        // With a run start of 5,000,000 and a sample time of 400,000, the due time is 5,400,000.
        // At 5,150,000 there are 250,000 units left, which is cut to 100,000, so the thread waits
        // 10,001 microseconds and reads the clock again.
        const REFERENCE_TIME wait = std::min(due - now, kLongestClockWait);
        changed_.wait_for(lock, std::chrono::microseconds(wait / 10 + 1));
    }
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample)
{
    if (sample->IsPreroll() == S_OK)
        return S_OK;  // decoded only to reach a later sample; never shown
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT timeResult = sample->GetTime(&start, &stop);
    const bool timed = timeResult == S_OK || timeResult == VFW_S_NO_STOP_TIME;

    std::unique_lock render(renderLock_);
    bool shownAsStill = false;
    // Each pass decides afresh from the current state, because a sample may live through several:
    // shown as a still while paused, held, then timed and rendered after Run.
    for (;;) {
        if (flushing_)
            return S_FALSE;
        if (renderState_ == State_Stopped)
            return VFW_E_WRONG_STATE;
        if (renderState_ == State_Paused) {
            if (stepsLeft_ > 0) {
                // With A on screen as the still, Step(2) releases A without rendering it again. B
                // and C are rendered, taking stepsLeft_ from 2 to 0, and D is held.
                if (shownAsStill) {
                    // The still picture is on screen already: let the next sample come.
                    return S_OK;
                }
                break;
            }
            if (!ready_ && !shownAsStill) {
                // The still picture is up before the pause counts as complete.
                const unsigned generation = flushGeneration_;
                shownAsStill = true;
                render.unlock();
                OnReceiveFirstSample(sample);
                render.lock();
                // The lock was released during the hook. If a flush began meanwhile, the
                // generation differs and this sample, from before the flush, must not complete the
                // pause.
                if (generation == flushGeneration_ && renderState_ == State_Paused && !ready_) {
                    ready_ = true;
                    changed_.notify_all();
                }
                continue;
            }
            changed_.wait(render);
            continue;
        }
        // Aborted means a flush or a state change, which the next pass sorts out. A sample without
        // a time passes kNoTime and is due at once.
        if (WaitForStreamTime(render, timed ? start : dshow::kNoTime) == Wait::Due)
            break;
    }

    // Noted before unlocking, since the state may change during rendering and only a sample let
    // through by a step may use one up.
    const bool stepping = renderState_ == State_Paused && stepsLeft_ > 0;
    ready_ = true;
    render.unlock();
    HRESULT hr = DoRenderSample(sample);
    render.lock();
    lastStop_ = timed ? stop : dshow::kNoTime;
    // CancelStep or Stop may have cleared the count during rendering. Testing it again keeps the
    // unsigned value from wrapping below zero and suppresses the event for a cancelled step.
    if (stepping && stepsLeft_ > 0 && --stepsLeft_ == 0) {
        render.unlock();
        NotifyEvent(EC_STEP_COMPLETE, FALSE, 0);
    }
    // Other success codes from the hook become S_OK, because S_FALSE from Receive would tell the
    // upstream filter to stop sending.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CBaseRenderer::EndOfStream()
{
    std::unique_lock render(renderLock_);
    if (flushing_ || renderState_ == State_Stopped)
        return S_OK;
    // While paused this completes a pause that was still waiting for a sample, and the event is
    // left to Run. While running, the streaming thread stays in this call until the last sample
    // has had its time.
    endOfStream_ = true;
    changed_.notify_all();
    if (renderState_ == State_Running)
        DeliverCompleteIfDue(render);
    return S_OK;
}

void CBaseRenderer::DeliverCompleteIfDue(std::unique_lock<std::mutex>& lock)
{
    // The stream is complete when its last sample's time has passed.
    if (lastStop_ != dshow::kNoTime && WaitForStreamTime(lock, lastStop_) == Wait::Aborted)
        return;  // paused or stopped: Run reports it later
    // The wait releases the lock, so a flush may have withdrawn the end of stream, or Run may have
    // reported it. For a last stop time of 10,000,000, the event goes out once the clock reaches
    // runStart_ plus that value.
    if (!endOfStream_ || completeSent_ || renderState_ != State_Running)
        return;
    completeSent_ = true;
    lock.unlock();
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    // The caller's lock is handed back held, as it was received.
    lock.lock();
}

HRESULT CBaseRenderer::BeginFlush()
{
    std::scoped_lock render(renderLock_);
    flushing_ = true;
    ++flushGeneration_;
    // An end of stream received before the flush belongs to the discarded data; the new position
    // has to deliver its own.
    endOfStream_ = false;
    completeSent_ = false;
    changed_.notify_all();
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush()
{
    std::scoped_lock render(renderLock_);
    flushing_ = false;
    // A stop time from the old position could otherwise delay the completion event of a new stream
    // that ends without samples.
    lastStop_ = dshow::kNoTime;
    // Paused, the pause is complete again only with a sample from the new position.
    if (renderState_ == State_Paused)
        ready_ = false;
    changed_.notify_all();
    return S_OK;
}

bool CBaseRenderer::IsEndOfStream()
{
    std::scoped_lock render(renderLock_);
    return endOfStream_;
}

HRESULT CBaseRenderer::Step(DWORD frames, IUnknown*)
{
    if (!SupportsFrameStep())
        return VFW_E_FRAME_STEP_UNSUPPORTED;
    std::scoped_lock render(renderLock_);
    if (renderState_ != State_Paused)
        return VFW_E_NOT_PAUSED;
    // Zero frames count as one. A new request replaces the steps still left and does not add to
    // them.
    stepsLeft_ = frames == 0 ? 1 : frames;
    changed_.notify_all();
    return S_OK;
}

HRESULT CBaseRenderer::CanStep(LONG multiple, IUnknown*)
{
    return SupportsFrameStep() && multiple >= 0 ? S_OK : S_FALSE;
}

HRESULT CBaseRenderer::CancelStep()
{
    std::scoped_lock render(renderLock_);
    // Samples are held again from here on, and no EC_STEP_COMPLETE is sent for the cancelled
    // steps.
    stepsLeft_ = 0;
    changed_.notify_all();
    return S_OK;
}
