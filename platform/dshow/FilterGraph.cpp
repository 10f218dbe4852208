// The filter graph manager: its filters, state changes and reference clock.
#include "platform/dshow/FilterGraph_p.h"

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/GraphUtil_p.h"
#include "platform/dshow/RefClock.h"
#include "platform/dshow/Sample.h"

#include "platform/com/Enumerator.h"
#include "platform/core/Debug.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <set>

namespace dshow::detail {

namespace {

// Stream time 0 lies this far after the moment Run is called, so that every filter has
// started before the first sample is due.
constexpr REFERENCE_TIME kRunStartDelay = 10 * kUnitsPerMillisecond;
// StopWhenReady waits at most this long for the pause to complete.
constexpr DWORD kStopWhenReadyWaitMs = 2000;
// A frame step waits at most this long for the pause before it to complete.
constexpr DWORD kStepPauseWaitMs = 2000;
// The largest number that fits the four digits of the suffix.
constexpr int kMaxDuplicateSuffix = 9999;

const bool kRegistered = [] {
    RegisterBuiltinClass(CLSID_FilterGraph, &FilterGraph::CreateInstance, "Filter Graph");
    return true;
}();

REFERENCE_TIME SteadyNow()
{
    using namespace std::chrono;
    // REFERENCE_TIME counts units of 100 nanoseconds.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

}  // namespace

FilterGraph::FilterGraph() : timeFormat_(TIME_FORMAT_MEDIA_TIME) {}

FilterGraph::~FilterGraph()
{
    std::scoped_lock lock(lock_);
    StopLocked();
    // RemoveFilterLocked fails only for a filter that is not in the list, so each round shortens
    // it. Going through it also disconnects the pins and tells each filter that it has left the
    // graph.
    while (!filters_.empty())
        RemoveFilterLocked(filters_.back().filter);
}

HRESULT FilterGraph::CreateInstance(REFIID iid, void** object)
{
    return com::CreateComObject<FilterGraph>(iid, object);
}

// The graph offers these interfaces only while at least one of its filters does, so the answer can
// change as filters are added and removed.
HRESULT FilterGraph::QueryOther(REFIID iid, void** object)
{
    IUnknown* control = nullptr;
    if (iid == IBasicAudio::kIid)
        control = &basicAudio_;
    else if (iid == IBasicVideo::kIid)
        control = &basicVideo_;
    else if (iid == IVideoWindow::kIid)
        control = &videoWindow_;
    else if (iid == IVideoFrameStep::kIid)
        control = &frameStep_;
    if (!control || FiltersOffering(iid).empty())
        return E_NOINTERFACE;
    // The control belongs to the graph, so the caller's reference is counted on the graph itself.
    AddRef();
    *object = control;
    return S_OK;
}

// Filters with a connected input come first, and each group keeps the graph's order: with A
// unconnected and B and C connected, the result is B, C, A.
std::vector<ComPtr<IUnknown>> FilterGraph::FiltersOffering(REFIID iid)
{
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        // Only the copying is locked. The references keep the filters alive while they are
        // queried, even if one is removed meanwhile.
        std::scoped_lock lock(lock_);
        for (const auto& e : filters_)
            filters.push_back(e.filter);
    }
    std::vector<ComPtr<IUnknown>> first;
    std::vector<ComPtr<IUnknown>> rest;
    for (const auto& f : filters) {
        ComPtr<IUnknown> offered;
        if (FAILED(f->QueryInterface(iid, reinterpret_cast<void**>(&offered))) || !offered)
            continue;
        (HasConnectedInput(f) ? first : rest).push_back(offered);
    }
    for (const auto& r : rest)
        first.push_back(r);
    return first;
}

// ---- Filters -------------------------------------------------------------------------------------

bool FilterGraph::ContainsLocked(IBaseFilter* filter) const
{
    return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return SameObject(e.filter, filter); });
}

std::u16string FilterGraph::UniqueNameLocked(std::u16string wanted) const
{
    // MAX_FILTER_NAME counts the terminating null, so a name may have one character less.
    if (wanted.size() >= static_cast<std::size_t>(MAX_FILTER_NAME))
        wanted.resize(MAX_FILTER_NAME - 1);
    const auto taken = [&](const std::u16string& name) {
        return std::any_of(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.name == name; });
    };
    if (!taken(wanted))
        return wanted;
    // When "Tee" is taken this tries "Tee 0001", then "Tee 0002" and so on. If every number is
    // taken the result is empty, which AddFilter reports as VFW_E_DUPLICATE_NAME.
    for (int n = 1; n <= kMaxDuplicateSuffix; ++n) {
        const std::u16string suffix = Utf16(platform::text::Format(" %04d", n));
        std::u16string name = wanted;
        // Shortens the name rather than the suffix, so that the number which makes it unique
        // survives.
        if (name.size() + suffix.size() >= static_cast<std::size_t>(MAX_FILTER_NAME))
            name.resize(MAX_FILTER_NAME - 1 - suffix.size());
        name += suffix;
        if (!taken(name))
            return name;
    }
    return {};
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCOLESTR name)
{
    if (!filter)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    if (ContainsLocked(filter))
        return E_INVALIDARG;
    std::u16string wanted = Utf16(name);
    if (wanted.empty()) {
        CLSID clsid = GUID_NULL;
        filter->GetClassID(&clsid);
        const auto registered = FindRegisteredFilter(clsid);
        wanted = Utf16(registered && !registered->name.empty() ? registered->name : std::string("Filter"));
    }
    const std::u16string unique = UniqueNameLocked(wanted);
    if (unique.empty())
        return VFW_E_DUPLICATE_NAME;
    // The filter is listed only after it agreed to join, so a refusal leaves the graph's list as
    // it was.
    HRESULT hr = filter->JoinFilterGraph(static_cast<IFilterGraph*>(this), unique.c_str());
    if (FAILED(hr))
        return hr;
    filters_.push_back({filter, unique});
    // Once a clock has been chosen, a late filter needs it at once, as a graph that is already
    // active does not hand it out again by itself. Before the choice, PauseLocked does it.
    if (clockChosen_)
        filter->SetSyncSource(clock_);
    return unique == wanted ? S_OK : VFW_S_DUPLICATE_NAME;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter)
{
    if (!filter)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    return RemoveFilterLocked(filter);
}

HRESULT FilterGraph::RemoveFilterLocked(IBaseFilter* filter)
{
    auto it = std::find_if(filters_.begin(), filters_.end(), [&](const Entry& e) { return SameObject(e.filter, filter); });
    if (it == filters_.end())
        return VFW_E_NOT_FOUND;
    // Keeps the filter alive past the erase below, which may drop the graph's last reference.
    ComPtr<IBaseFilter> keep = it->filter;
    // Stops this filter alone, before its pins are disconnected; the graph's own state does not
    // change.
    if (state_ != State_Stopped)
        keep->Stop();
    for (const auto& pin : PinsOf(keep))
        DisconnectBoth(pin);
    keep->SetSyncSource(nullptr);
    keep->JoinFilterGraph(nullptr, nullptr);
    filters_.erase(it);
    // A stopped graph picks a new clock at its next pause, since clockChosen_ is now false. An
    // active one needs it right away.
    if (clockProvider_ && SameObject(clockProvider_, keep)) {
        // The graph's clock went with its filter.
        clock_ = nullptr;
        clockProvider_ = nullptr;
        clockChosen_ = false;
        if (state_ != State_Stopped) {
            ChooseDefaultClockLocked();
            DistributeClockLocked();
        }
    }
    {
        // eventLock_ is taken inside lock_, here and in StopLocked. Taking lock_ while holding
        // eventLock_ could therefore deadlock.
        std::scoped_lock events(eventLock_);
        renderersToComplete_.erase(static_cast<const void*>(keep.Get()));
    }
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** filters)
{
    if (!filters)
        return E_POINTER;
    // The enumerator works on a snapshot, so adding or removing filters later does not disturb it.
    std::vector<ComPtr<IBaseFilter>> snapshot;
    {
        std::scoped_lock lock(lock_);
        for (const auto& e : filters_)
            snapshot.push_back(e.filter);
    }
    return com::NewEnumerator<IEnumFilters>(com::ListSource(std::move(snapshot)), filters);
}

HRESULT FilterGraph::FindFilterByName(LPCOLESTR name, IBaseFilter** filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    if (!name)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    const std::u16string wanted(name);
    for (const auto& e : filters_)
        if (e.name == wanted)
            return e.filter.CopyTo(filter);
    return VFW_E_NOT_FOUND;
}

// ---- Order of state changes -----------------------------------------------------------------------

std::vector<ComPtr<IBaseFilter>> FilterGraph::DownstreamFirstLocked()
{
    // A depth-first walk that lists a filter after everything its outputs lead to: source,
    // decoder, renderer comes out as renderer, decoder, source. State changes use this order so
    // that a receiver has changed state before the filter that feeds it.
    std::vector<ComPtr<IBaseFilter>> order;
    std::set<const void*> visited;
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
        // Marked before its outputs are followed, so a filter reached by two paths is listed once
        // and a loop ends.
        if (!visited.insert(f).second)
            return;
        for (const auto& pin : PinsOf(f, PINDIR_OUTPUT)) {
            ComPtr<IPin> peer = PeerOf(pin);
            if (!peer)
                continue;
            ComPtr<IBaseFilter> next = OwnerOf(peer);
            if (!next)
                continue;
            // Only filters of this graph, by the entry's pointer so visited stays exact.
            for (const auto& e : filters_)
                if (SameObject(e.filter, next))
                    visit(e.filter);
        }
        order.push_back(f);
    };
    for (const auto& e : filters_)
        visit(e.filter);
    return order;
}

// ---- Clock ------------------------------------------------------------------------------------------

void FilterGraph::ChooseDefaultClockLocked()
{
    clock_ = nullptr;
    clockProvider_ = nullptr;
    // A renderer's clock (the audio renderer's) first, then any filter's.
    for (int pass = 0; pass < 2 && !clock_; ++pass) {
        for (const auto& e : filters_) {
            // The first pass looks at renderers only; the second, run when none of them had a
            // clock, takes the first filter that offers one.
            if (pass == 0 && !IsRenderer(e.filter))
                continue;
            ComPtr<IReferenceClock> clock;
            if (SUCCEEDED(e.filter->QueryInterface(IReferenceClock::kIid, reinterpret_cast<void**>(&clock))) && clock) {
                clock_ = clock;
                clockProvider_ = e.filter;
                break;
            }
        }
    }
    // If the system clock cannot be created either, clock_ stays null and NowLocked falls back on
    // the steady clock.
    if (!clock_) {
        ComPtr<IReferenceClock> system;
        if (SUCCEEDED(CSystemClock::CreateInstance(IReferenceClock::kIid, reinterpret_cast<void**>(&system))))
            clock_ = system;
    }
    clockChosen_ = true;
}

void FilterGraph::DistributeClockLocked()
{
    for (const auto& e : filters_)
        e.filter->SetSyncSource(clock_);
}

HRESULT FilterGraph::SetDefaultSyncSource()
{
    std::scoped_lock lock(lock_);
    // Only a running graph refuses. While paused, stream time is a stored value that does not
    // depend on the clock.
    if (state_ == State_Running)
        return VFW_E_NOT_STOPPED;
    ChooseDefaultClockLocked();
    DistributeClockLocked();
    return S_OK;
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock)
{
    std::scoped_lock lock(lock_);
    if (state_ == State_Running)
        return VFW_E_NOT_STOPPED;
    clock_ = clock;
    // A null `clock` is a choice too: clockChosen_ becomes true below, so PauseLocked will not put
    // a default clock in its place.
    clockProvider_ = nullptr;
    if (clock) {
        // Finds out whether the clock belongs to one of the graph's filters, so that removing that
        // filter also drops the clock.
        for (const auto& e : filters_) {
            ComPtr<IReferenceClock> offered;
            if (SUCCEEDED(e.filter->QueryInterface(IReferenceClock::kIid, reinterpret_cast<void**>(&offered))) &&
                offered.Get() == clock) {
                clockProvider_ = e.filter;
                break;
            }
        }
    }
    clockChosen_ = true;
    DistributeClockLocked();
    QueueEvent(EC_CLOCK_CHANGED, 0, 0);
    return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    return clock_.CopyTo(clock);
}

REFERENCE_TIME FilterGraph::NowLocked()
{
    // Without a working clock the steady clock keeps stream time moving.
    REFERENCE_TIME now = 0;
    if (clock_ && SUCCEEDED(clock_->GetTime(&now)))
        return now;
    return SteadyNow();
}

REFERENCE_TIME FilterGraph::StreamTimeLocked()
{
    switch (state_.load()) {
    case State_Running:
        // Just after Run the start still lies kRunStartDelay ahead, so the difference is about -10
        // ms and is reported as 0.
        return std::max<REFERENCE_TIME>(0, NowLocked() - runStart_);
    case State_Paused:
        return pausedStreamTime_;
    case State_Stopped:
        break;
    }
    return 0;
}

// ---- State ---------------------------------------------------------------------------------------------

HRESULT FilterGraph::PauseLocked()
{
    const FILTER_STATE previous = state_;
    if (previous == State_Paused)
        return S_OK;
    // From stopped, stream time begins again at 0, and the clock goes to the filters before any of
    // them pauses.
    if (previous == State_Stopped) {
        if (!clockChosen_)
            ChooseDefaultClockLocked();
        DistributeClockLocked();
        pausedStreamTime_ = 0;
        ResetCompletionLocked();
    } else {
        // Must be read while state_ still says running, as StreamTimeLocked goes by that state.
        pausedStreamTime_ = StreamTimeLocked();
    }
    HRESULT result = S_OK;
    for (const auto& f : DownstreamFirstLocked()) {
        HRESULT hr = f->Pause();
        if (FAILED(hr)) {
            platform::OutputDebugString("Graph pause failed: " + HresultName(hr));
            // Also stops the filters that had already paused, so a failed pause does not leave the
            // graph half active.
            StopLocked();
            return hr;
        }
        // S_FALSE means a filter is still completing its pause. It is remembered while the others
        // are paused, and GetState can wait for the end.
        if (hr == S_FALSE)
            result = S_FALSE;
    }
    state_ = State_Paused;
    return result;
}

HRESULT FilterGraph::RunLocked()
{
    if (state_ == State_Running)
        return S_OK;
    HRESULT result = S_OK;
    if (state_ == State_Stopped) {
        result = PauseLocked();
        if (FAILED(result))
            return result;
    }
    // Shifts the start back by the stream time already played. Paused at 2000 ms with the clock at
    // 10000 ms, the start is 8010 ms; when the clock reaches 10010 ms, stream time is 2000 ms
    // again.
    runStart_ = NowLocked() - pausedStreamTime_ + kRunStartDelay;
    for (const auto& f : DownstreamFirstLocked()) {
        HRESULT hr = f->Run(runStart_);
        if (FAILED(hr)) {
            platform::OutputDebugString("Graph run failed: " + HresultName(hr));
            StopLocked();
            return hr;
        }
    }
    state_ = State_Running;
    return result;
}

HRESULT FilterGraph::StopLocked()
{
    // The position has to be taken before the filters stop and state_ changes. A graph already
    // stopped keeps segmentStart_.
    const bool wasActive = state_ != State_Stopped;
    // Where the stream was is where the next run starts.
    const REFERENCE_TIME position = wasActive ? CurrentPositionLocked() : segmentStart_;
    HRESULT result = S_OK;
    // A failing filter does not keep the rest from being stopped. The first failure is returned,
    // yet the graph counts as stopped either way.
    for (const auto& f : DownstreamFirstLocked()) {
        HRESULT hr = f->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    state_ = State_Stopped;
    pausedStreamTime_ = 0;
    if (wasActive && position != segmentStart_) {
        segmentStart_ = position;
        for (auto& s : SeekersLocked()) {
            // SetPositions takes a pointer it could write through, so each seeker gets its own
            // copy.
            LONGLONG at = position;
            s.seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        }
    }
    {
        // Notifying after state_ is set lets a woken thread see the stopped graph. Holding the
        // lock keeps the wake-up from falling between a waiter's check and its wait.
        std::scoped_lock events(eventLock_);
        eventsChanged_.notify_all();
    }
    return result;
}

HRESULT FilterGraph::Run()
{
    std::scoped_lock lock(lock_);
    return RunLocked();
}

HRESULT FilterGraph::Pause()
{
    std::scoped_lock lock(lock_);
    return PauseLocked();
}

HRESULT FilterGraph::Stop()
{
    std::scoped_lock lock(lock_);
    return StopLocked();
}

// Uses the caller's start time as it is, without the delay or the paused time that RunLocked works
// in. A graph already running passes the new start to its filters again.
HRESULT FilterGraph::Run(REFERENCE_TIME start)
{
    std::scoped_lock lock(lock_);
    if (state_ == State_Stopped) {
        HRESULT hr = PauseLocked();
        if (FAILED(hr))
            return hr;
    }
    runStart_ = start;
    for (const auto& f : DownstreamFirstLocked()) {
        HRESULT hr = f->Run(start);
        if (FAILED(hr)) {
            StopLocked();
            return hr;
        }
    }
    state_ = State_Running;
    return S_OK;
}

HRESULT FilterGraph::GetState(DWORD timeoutMs, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        // The wait below runs without the lock, so other threads can still stop or change the
        // graph. The state reported is the graph's own at this moment, not one read from the
        // filters.
        std::scoped_lock lock(lock_);
        for (const auto& e : filters_)
            filters.push_back(e.filter);
        *state = state_;
    }
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutMs == INFINITE;
    // One deadline for all filters together: with 100 ms, if the first takes 70, the second gets
    // 30. Once it has passed, the remaining filters are still asked, with a time-out of 0.
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    HRESULT result = S_OK;
    for (const auto& f : filters) {
        DWORD remaining = INFINITE;
        if (!forever) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            remaining = left > 0 ? static_cast<DWORD>(left) : 0;
        }
        FILTER_STATE fs = State_Stopped;
        HRESULT hr = f->GetState(remaining, &fs);
        if (FAILED(hr))
            return hr;
        // An unfinished state change outranks a source that cannot cue, whichever filter reports
        // first.
        if (hr == VFW_S_STATE_INTERMEDIATE)
            result = VFW_S_STATE_INTERMEDIATE;
        else if (hr == VFW_S_CANT_CUE && result == S_OK)
            result = VFW_S_CANT_CUE;
    }
    return result;
}

HRESULT FilterGraph::GetState(LONG timeoutMs, OAFilterState* state)
{
    if (!state)
        return E_POINTER;
    FILTER_STATE fs = State_Stopped;
    // Any negative time-out waits without limit.
    HRESULT hr = GetState(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs), &fs);
    *state = fs;
    return hr;
}

HRESULT FilterGraph::StopWhenReady()
{
    {
        // Released before the wait, which can last kStopWhenReadyWaitMs, so other calls are not
        // held up; Stop takes the lock again.
        std::scoped_lock lock(lock_);
        HRESULT hr = PauseLocked();
        if (FAILED(hr))
            return hr;
    }
    FILTER_STATE fs = State_Stopped;
    if (GetState(kStopWhenReadyWaitMs, &fs) == VFW_S_STATE_INTERMEDIATE)
        platform::OutputDebugString("StopWhenReady: the pause did not complete in time; stopping anyway");
    return Stop();
}

HRESULT FilterGraph::PauseForStep()
{
    {
        std::scoped_lock lock(lock_);
        if (state_ != State_Paused) {
            HRESULT hr = PauseLocked();
            if (FAILED(hr))
                return hr;
        }
    }
    // Best effort: running out of time is only logged, and the step goes ahead with S_OK.
    FILTER_STATE fs = State_Stopped;
    if (GetState(kStepPauseWaitMs, &fs) == VFW_S_STATE_INTERMEDIATE)
        platform::OutputDebugString("Frame step: the pause is not complete; stepping anyway");
    return S_OK;
}

HRESULT FilterGraph::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = CLSID_FilterGraph;
    return S_OK;
}

}  // namespace dshow::detail
