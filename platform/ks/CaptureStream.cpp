/*
 * Paces the capture streams against the filter's running time and handles their formats and
 * buffers. Run records the clock and start time under timingLock_; each stream's worker thread
 * then asks RunningStreamTime which unit is due, has FillUnit make it and pushes it downstream.
 * Pause and Stop clear the running flag, so the workers idle but still answer commands. Formats
 * change only while the filter is stopped, and a connected pin is then reconnected to negotiate
 * the new one.
 */
#include "platform/ks/CaptureStream.h"

#include "platform/core/Debug.h"
#include "platform/dshow/Sample.h"

#include <algorithm>
#include <thread>

namespace ks {

namespace {
// The lower bound keeps a nearly due unit from turning the wait into a busy loop.
constexpr auto kMinWait = std::chrono::milliseconds(1);
// The upper bound keeps a worker quick to notice a command, however long the period is.
constexpr auto kIdleWait = std::chrono::milliseconds(5);
// A stream this many periods behind gives up the units it missed.
constexpr REFERENCE_TIME kMaxLagPeriods = 4;
}  // namespace

void WaitReal(std::chrono::nanoseconds wanted)
{
    std::this_thread::sleep_for(std::clamp<std::chrono::nanoseconds>(wanted, kMinWait, kIdleWait));
}

// ---- Filter ----------------------------------------------------------------------------------

CCaptureFilterBase::CCaptureFilterBase(const char* objectName, REFCLSID clsid) : CSource(objectName, clsid) {}

CCaptureFilterBase::~CCaptureFilterBase() = default;

// Input pins come first and streams after them. With two inputs, index 3 is the base class's pin
// 1.
int CCaptureFilterBase::GetPinCount()
{
    return static_cast<int>(inputs_.size()) + CSource::GetPinCount();
}

CBasePin* CCaptureFilterBase::GetPin(int index)
{
    if (index < 0)
        return nullptr;
    if (index < static_cast<int>(inputs_.size()))
        return inputs_[static_cast<std::size_t>(index)].get();
    return CSource::GetPin(index - static_cast<int>(inputs_.size()));
}

// Timing is published only after the base class has started, so a failed start leaves the streams
// idle.
HRESULT CCaptureFilterBase::Run(REFERENCE_TIME start)
{
    HRESULT hr = CSource::Run(start);
    if (FAILED(hr))
        return hr;
    std::scoped_lock lock(timingLock_);
    clock_ = m_pClock;
    start_ = start;
    // Reference for the fallback in RunningStreamTime, used when the graph has no clock or the
    // clock fails.
    steadyStart_ = std::chrono::steady_clock::now();
    running_ = true;
    return hr;
}

HRESULT CCaptureFilterBase::Pause()
{
    {
        // The inner scope frees the lock before the base class is called. A worker asking for the
        // time can then finish even if the base call waits for it.
        std::scoped_lock lock(timingLock_);
        running_ = false;
    }
    return CSource::Pause();
}

HRESULT CCaptureFilterBase::Stop()
{
    {
        std::scoped_lock lock(timingLock_);
        running_ = false;
        clock_ = nullptr;
    }
    return CSource::Stop();
}

// Gives stream time in 100 ns units, or nothing unless running. It can be negative when Run was
// given a start time that still lies ahead.
std::optional<REFERENCE_TIME> CCaptureFilterBase::RunningStreamTime()
{
    std::scoped_lock lock(timingLock_);
    if (!running_)
        return std::nullopt;
    if (clock_) {
        REFERENCE_TIME now = 0;
        if (SUCCEEDED(clock_->GetTime(&now)))
            return now - start_;
    }
    const auto elapsed = std::chrono::steady_clock::now() - steadyStart_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
}

// ---- Stream ----------------------------------------------------------------------------------

CCaptureStream::CCaptureStream(CCaptureFilterBase* filter, HRESULT* result, const char* name, const GUID& category)
    : CKsPin(category, REGPINMEDIUM{}, "capture stream", result, filter, name), capture_(filter)
{
}

HRESULT CCaptureStream::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IAMStreamConfig::kIid)
        return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    if (iid == IAMBufferNegotiation::kIid)
        return GetInterface(static_cast<IAMBufferNegotiation*>(this), object);
    return CKsPin::NonDelegatingQueryInterface(iid, object);
}

// Stored unchecked, since DecideBufferSize skips fields that carry no wish. It must come before
// the connection, because buffers are settled while connecting.
HRESULT CCaptureStream::SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties)
{
    if (!properties)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    std::scoped_lock suggestion(suggestionLock_);
    suggested_ = *properties;
    return S_OK;
}

HRESULT CCaptureStream::GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties)
{
    if (!properties)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!Allocator())
        return VFW_E_NO_ALLOCATOR;
    return Allocator()->GetProperties(properties);
}

HRESULT CCaptureStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // Starts from the larger of the stream's needs and the peer's request. An application's
    // suggestion then replaces that, even downwards: with 4 by default and 8 requested, a
    // suggestion of 2 gives 2 buffers.
    ALLOCATOR_PROPERTIES want = DefaultBuffers();
    want.cBuffers = std::max(want.cBuffers, request->cBuffers);
    want.cbBuffer = std::max(want.cbBuffer, request->cbBuffer);
    want.cbAlign = std::max<LONG>(std::max(want.cbAlign, request->cbAlign), 1);
    want.cbPrefix = std::max(want.cbPrefix, request->cbPrefix);
    {
        std::scoped_lock suggestion(suggestionLock_);
        if (suggested_.cBuffers > 0)
            want.cBuffers = suggested_.cBuffers;
        if (suggested_.cbBuffer > 0)
            want.cbBuffer = suggested_.cbBuffer;
        if (suggested_.cbAlign > 0)
            want.cbAlign = suggested_.cbAlign;
        // Zero is a valid prefix, so it counts as a wish only when a buffer count was suggested as
        // well.
        if (suggested_.cbPrefix >= 0 && suggested_.cBuffers > 0)
            want.cbPrefix = suggested_.cbPrefix;
    }
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    // Fewer buffers than wanted are acceptable as long as there is one; smaller buffers are not.
    return actual.cbBuffer >= want.cbBuffer && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CCaptureStream::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (!type)
        return E_POINTER;
    std::vector<CMediaType> list;
    // The format set by the application goes first, so a connection tries it before the general
    // capabilities. It moves them up by one: position 1 is then the first capability.
    if (auto set = SetFormatType())
        list.push_back(*set);
    for (auto& c : Capabilities())
        list.push_back(std::move(c));
    if (position >= static_cast<int>(list.size()))
        return VFW_S_NO_MORE_ITEMS;
    *type = list[static_cast<std::size_t>(position)];
    return S_OK;
}

HRESULT CCaptureStream::ApplyFormat(const std::function<void()>& store)
{
    CAutoLock lock(m_pLock);
    if (!m_pFilter->IsStopped())
        return VFW_E_NOT_STOPPED;
    // Has to run before reconnecting, because the new connection reads its types through
    // GetMediaType.
    store();
    ComPtr<IPin> peer = GetConnected();
    if (!peer)
        return S_OK;
    if (IFilterGraph* graph = m_pFilter->GetFilterGraph())
        return graph->Reconnect(this);
    // Without a graph the pin reconnects itself. Both ends must be disconnected first, and the
    // null type leaves the choice to negotiation.
    peer->Disconnect();
    Disconnect();
    return Connect(peer, nullptr);
}

HRESULT CCaptureStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    std::optional<std::uint64_t> next;  // the next unit to deliver, once running
    Command command = Command::Run;
    do {
        while (!CheckRequest(&command)) {
            const auto now = capture_->RunningStreamTime();
            if (!now || *now < 0) {
                // Forgets the position, so the next run starts at its own stream time and not at
                // the old unit number.
                next.reset();
                WaitReal(std::chrono::milliseconds(5));
                continue;
            }
            const REFERENCE_TIME period = std::max<REFERENCE_TIME>(Period(), 1);
            if (!next)
                next = static_cast<std::uint64_t>(*now / period);
            // A unit is due when its period has ended, as a real device delivers a picture after
            // capturing it. With a period of 400000 and a time of 1000000, unit 2 is due at
            // 1200000; the remaining 20 ms are slept in steps of at most 5 ms.
            const REFERENCE_TIME due = static_cast<REFERENCE_TIME>(*next + 1) * period;
            if (*now < due) {
                WaitReal(std::chrono::nanoseconds((due - *now) * 100));
                continue;
            }
            // Jumps to the newest finished unit instead of delivering a long backlog. With a
            // period of 400000, unit 2 pending and a time of 3000000, the lag of 1800000 exceeds
            // 1600000, so the next unit is 6, which ended at 2800000.
            if (*now - due > kMaxLagPeriods * period)
                next = static_cast<std::uint64_t>(*now / period) - 1;
            IMediaSample* sample = nullptr;
            // The unit number stays as it is, so the same unit is tried again after the wait
            // unless the lag rule skips it.
            if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) {
                WaitReal(std::chrono::milliseconds(5));
                continue;
            }
            REFERENCE_TIME start = static_cast<REFERENCE_TIME>(*next) * period;
            HRESULT hr = FillUnit(sample, *next, start);
            // Computed after FillUnit, which may move `start`; the sample keeps a full period
            // either way.
            REFERENCE_TIME stop = start + period;
            if (FAILED(hr)) {
                sample->Release();
                platform::DebugPrintf("Capture: a unit could not be made (%s)", dshow::HresultName(hr).c_str());
                DeliverEndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
            // S_FALSE means this unit has nothing to deliver. The number still advances, or the
            // loop would ask for the same unit forever.
            if (hr == S_FALSE) {
                sample->Release();
                ++*next;
                continue;
            }
            sample->SetTime(&start, &stop);
            const dshow::FlowResult flow = PushSample(sample);
            // Drops this loop's own reference whatever the delivery result; without it the
            // allocator would run out of buffers.
            sample->Release();
            ++*next;
            if (flow.stops()) {
                if (flow.isError())
                    platform::DebugPrintf("Capture: delivery ended (%s)", std::string(flow.name()).c_str());
                return S_OK;
            }
        }
        // Run and Pause are acknowledged and the loop carries on, since the filter's running flag
        // decides whether units flow. Stop ends the loop without a reply from here.
        if (command == Command::Run || command == Command::Pause)
            Reply(S_OK);
        else if (command != Command::Stop)
            Reply(E_UNEXPECTED);
    } while (command != Command::Stop);
    return S_FALSE;
}

}  // namespace ks
