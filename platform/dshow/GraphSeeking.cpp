// Seeking the graph. The graph asks the filters that seek: from each renderer it walks
// upstream and takes the most upstream output pin (or filter) that offers IMediaSeeking,
// one per filter, so a splitter that feeds two renderers is asked once. The current
// position is the graph's own: the position of the last seek plus the stream time run
// since, at the current rate.
#include "platform/dshow/FilterGraph_p.h"

#include "platform/dshow/GraphUtil_p.h"

#include "platform/core/Debug.h"

#include <algorithm>
#include <functional>
#include <set>

namespace dshow::detail {

namespace {
constexpr DWORD kPositionCapabilities = AM_SEEKING_CanGetCurrentPos;
}  // namespace

// Collects one seeker per owning filter, in the order of filters_. Several callers let
// seekers.front() answer for the whole graph, so that order decides which filter speaks. The
// caller holds lock_.
std::vector<FilterGraph::Seeker> FilterGraph::SeekersLocked()
{
    std::vector<Seeker> seekers;
    std::set<const void*> owners;
    std::set<const void*> walked;
    // The most upstream seeking pin above `filter`, or none.
    std::function<bool(IBaseFilter*, Seeker&)> upstream = [&](IBaseFilter* filter, Seeker& found) {
        if (!walked.insert(filter).second)
            return false;
        for (const auto& in : PinsOf(filter, PINDIR_INPUT)) {
            ComPtr<IPin> peer = PeerOf(in);
            if (!peer)
                continue;
            ComPtr<IBaseFilter> above = OwnerOf(peer);
            // Recursing before asking this level makes the most upstream seeker win: in source,
            // splitter, decoder, renderer, the source is tried before the splitter and the
            // splitter before the decoder. The walked set keeps a loop from recursing forever.
            if (above && upstream(above, found))
                return true;
            ComPtr<IMediaSeeking> seeking;
            if (SUCCEEDED(peer->QueryInterface(IMediaSeeking::kIid, reinterpret_cast<void**>(&seeking))) && seeking) {
                found.seeking = seeking;
                found.owner = above.Get();
                return true;
            }
            if (above && SUCCEEDED(above->QueryInterface(IMediaSeeking::kIid, reinterpret_cast<void**>(&seeking))) &&
                seeking) {
                found.seeking = seeking;
                found.owner = above.Get();
                return true;
            }
        }
        return false;
    };
    // A filter with no output pins counts as the end of a stream even when it doesn't flag itself
    // as a renderer.
    for (const auto& e : filters_) {
        if (!IsRenderer(e.filter) && HasOutputPins(e.filter))
            continue;
        // Cleared for each renderer, because a second walk must pass through filters the first one
        // visited. Otherwise it would stop at the shared filter and could settle for a seeker
        // further down; owners removes the real duplicates.
        walked.clear();
        Seeker found{nullptr, nullptr};
        if (!upstream(e.filter, found))
            continue;
        if (owners.insert(found.owner).second)
            seekers.push_back(found);
    }
    return seekers;
}

// Works in 100 ns units. With segmentStart_ 50,000,000 (5 s), stream time 20,000,000 (2 s) and
// rate 1.5 the position is 50,000,000 + 30,000,000 = 80,000,000 (8 s).
REFERENCE_TIME FilterGraph::CurrentPositionLocked()
{
    REFERENCE_TIME position = segmentStart_ + static_cast<REFERENCE_TIME>(static_cast<double>(StreamTimeLocked()) * rate_);
    const auto seekers = SeekersLocked();
    if (!seekers.empty()) {
        LONGLONG stop = 0;
        // Stream time can run on past the stop, so the first seeker's stop position caps the
        // result. A stop of 0 or a failed call means no cap.
        if (SUCCEEDED(seekers.front().seeking->GetStopPosition(&stop)) && stop > 0 && position > stop)
            position = stop;
    }
    return std::max<REFERENCE_TIME>(0, position);
}

HRESULT FilterGraph::GetCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    const auto seekers = SeekersLocked();
    // Starts with all bits set so that the AND leaves just what every seeker offers; one that
    // fails counts as offering nothing. With no seekers only the position bit remains.
    DWORD caps = seekers.empty() ? 0 : ~DWORD(0);
    for (const auto& s : seekers) {
        DWORD c = 0;
        if (FAILED(s.seeking->GetCapabilities(&c)))
            c = 0;
        caps &= c;
    }
    *capabilities = caps | kPositionCapabilities;
    return S_OK;
}

HRESULT FilterGraph::CheckCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    DWORD have = 0;
    GetCapabilities(&have);
    const DWORD asked = *capabilities;
    *capabilities &= have;
    // If two capabilities are asked and one is there, the caller gets S_FALSE with that one bit
    // left; with neither, E_FAIL and 0. Asking for nothing gives S_OK.
    if (*capabilities == asked)
        return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format)
{
    if (!format)
        return E_POINTER;
    if (*format == TIME_FORMAT_MEDIA_TIME)
        return S_OK;
    std::scoped_lock lock(lock_);
    const auto seekers = SeekersLocked();
    if (seekers.empty())
        return S_FALSE;
    // Compared with S_OK because S_FALSE, the answer for an unsupported format, is a success code.
    // One refusal decides for the graph.
    for (const auto& s : seekers)
        if (s.seeking->IsFormatSupported(format) != S_OK)
            return S_FALSE;
    return S_OK;
}

HRESULT FilterGraph::QueryPreferredFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    *format = timeFormat_;
    return S_OK;
}

HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    return *format == timeFormat_ ? S_OK : S_FALSE;
}

HRESULT FilterGraph::SetTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    const GUID wanted = *format == TIME_FORMAT_NONE ? TIME_FORMAT_MEDIA_TIME : *format;
    std::scoped_lock lock(lock_);
    // Checked before the state, so naming the format already in use succeeds while the graph runs.
    if (wanted == timeFormat_)
        return S_OK;
    if (wanted != TIME_FORMAT_MEDIA_TIME) {
        // Other formats only where every seeking filter has them; positions then come
        // from the filters, not from the graph's clock.
        if (state_ != State_Stopped)
            return VFW_E_WRONG_STATE;
        const auto seekers = SeekersLocked();
        if (seekers.empty())
            return VFW_E_NO_TIME_FORMAT;
        for (const auto& s : seekers)
            if (FAILED(s.seeking->SetTimeFormat(&wanted)))
                return VFW_E_NO_TIME_FORMAT;
    } else {
        // Results are ignored: current positions in media time come from the graph itself, so a
        // filter that refuses doesn't stop the change.
        for (const auto& s : SeekersLocked())
            s.seeking->SetTimeFormat(&wanted);
    }
    timeFormat_ = wanted;
    return S_OK;
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    const auto seekers = SeekersLocked();
    if (seekers.empty())
        return E_NOTIMPL;
    HRESULT result = E_NOTIMPL;
    LONGLONG longest = 0;
    // One seeker that knows its duration is enough for S_OK. With 60 s and 90 s the graph reports
    // 90 s; if none answers, *duration is left alone.
    for (const auto& s : seekers) {
        LONGLONG d = 0;
        if (SUCCEEDED(s.seeking->GetDuration(&d))) {
            longest = std::max(longest, d);
            result = S_OK;
        }
    }
    if (SUCCEEDED(result))
        *duration = longest;
    return result;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    const auto seekers = SeekersLocked();
    if (seekers.empty())
        return E_NOTIMPL;
    return seekers.front().seeking->GetStopPosition(stop);
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current)
{
    if (!current)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    // The graph's stream time is in 100 ns units, so a position in another format has to come from
    // a filter.
    if (timeFormat_ != TIME_FORMAT_MEDIA_TIME) {
        const auto seekers = SeekersLocked();
        return seekers.empty() ? E_NOTIMPL : seekers.front().seeking->GetCurrentPosition(current);
    }
    *current = CurrentPositionLocked();
    return S_OK;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                       const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    // Null or TIME_FORMAT_NONE stands for the format in use. Both sides are settled before the
    // comparison, so a null target with the current format as source is a plain copy that needs no
    // seekers.
    const GUID to = targetFormat && *targetFormat != TIME_FORMAT_NONE ? *targetFormat : timeFormat_;
    const GUID from = sourceFormat && *sourceFormat != TIME_FORMAT_NONE ? *sourceFormat : timeFormat_;
    if (to == from) {
        *target = source;
        return S_OK;
    }
    const auto seekers = SeekersLocked();
    if (seekers.empty())
        return VFW_E_NO_TIME_FORMAT;
    return seekers.front().seeking->ConvertTimeFormat(target, &to, source, &from);
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    // A null pointer counts as no positioning whatever its flags say, so *current and *stop are
    // read below only when they exist.
    const DWORD currentHow = current ? (currentFlags & AM_SEEKING_PositioningBitsMask) : AM_SEEKING_NoPositioning;
    const DWORD stopHow = stop ? (stopFlags & AM_SEEKING_PositioningBitsMask) : AM_SEEKING_NoPositioning;
    std::scoped_lock lock(lock_);
    const auto seekers = SeekersLocked();
    if (seekers.empty())
        return E_NOTIMPL;
    if (currentHow == AM_SEEKING_NoPositioning && stopHow == AM_SEEKING_NoPositioning)
        return S_OK;

    // The filters get absolute positions: relative ones are taken from the graph's.
    LONGLONG newCurrent = 0;
    if (currentHow == AM_SEEKING_AbsolutePositioning)
        newCurrent = *current;
    else if (currentHow != AM_SEEKING_NoPositioning)
        newCurrent = CurrentPositionLocked() + *current;
    // A relative stop moves the old stop, an incremental one counts from the current position.
    // With current going to 100,000,000, old stop 300,000,000 and *stop 50,000,000, relative gives
    // 350,000,000 and incremental 150,000,000.
    LONGLONG newStop = 0;
    if (stopHow == AM_SEEKING_AbsolutePositioning) {
        newStop = *stop;
    } else if (stopHow == AM_SEEKING_RelativePositioning) {
        LONGLONG oldStop = 0;
        seekers.front().seeking->GetStopPosition(&oldStop);
        newStop = oldStop + *stop;
    } else if (stopHow == AM_SEEKING_IncrementalPositioning) {
        newStop = (currentHow != AM_SEEKING_NoPositioning ? newCurrent : CurrentPositionLocked()) + *stop;
    }
    if (newCurrent < 0)
        newCurrent = 0;

    // A running graph is paused just for a move of the current position; a change of stop alone
    // goes through while it runs.
    const FILTER_STATE before = state_;
    if (before == State_Running && currentHow != AM_SEEKING_NoPositioning)
        PauseLocked();
    // AM_SEEKING_ReturnTime is left out of the flags passed on, because the graph writes the
    // results back itself at the end.
    const DWORD modifiers = AM_SEEKING_SeekToKeyFrame | AM_SEEKING_NoFlush | AM_SEEKING_Segment;
    HRESULT result = S_OK;
    // Each filter gets fresh copies, so one that writes through the pointers can't alter what the
    // next receives. A failure doesn't end the loop; the first failing code is kept and the
    // remaining filters are still asked.
    for (const auto& s : seekers) {
        LONGLONG at = newCurrent;
        LONGLONG until = newStop;
        HRESULT hr = s.seeking->SetPositions(
            currentHow != AM_SEEKING_NoPositioning ? &at : nullptr,
            currentHow != AM_SEEKING_NoPositioning ? (AM_SEEKING_AbsolutePositioning | (currentFlags & modifiers)) : 0,
            stopHow != AM_SEEKING_NoPositioning ? &until : nullptr,
            stopHow != AM_SEEKING_NoPositioning ? (AM_SEEKING_AbsolutePositioning | (stopFlags & modifiers)) : 0);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    if (SUCCEEDED(result) && currentHow != AM_SEEKING_NoPositioning) {
        // A new segment: the stream starts again at stream time 0, and its end is awaited anew.
        segmentStart_ = newCurrent;
        pausedStreamTime_ = 0;
        ResetCompletionLocked();
    }
    // Comes before the failure return, so a failed seek still resumes a graph that was running,
    // and after the segment reset, so the run begins with the new values.
    if (before == State_Running && state_ == State_Paused)
        RunLocked();
    if (FAILED(result)) {
        platform::OutputDebugString("Graph seek failed: " + HresultName(result));
        return result;
    }
    if (current && (currentFlags & AM_SEEKING_ReturnTime))
        *current = newCurrent;
    if (stop && (stopFlags & AM_SEEKING_ReturnTime))
        *stop = newStop;
    return S_OK;
}

HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    std::scoped_lock lock(lock_);
    if (current)
        *current = CurrentPositionLocked();
    // The current position needs no seeker, but asking for the stop does.
    if (stop) {
        const auto seekers = SeekersLocked();
        if (seekers.empty())
            return E_NOTIMPL;
        return seekers.front().seeking->GetStopPosition(stop);
    }
    return S_OK;
}

HRESULT FilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    std::scoped_lock lock(lock_);
    const auto seekers = SeekersLocked();
    if (seekers.empty())
        return E_NOTIMPL;
    return seekers.front().seeking->GetAvailable(earliest, latest);
}

HRESULT FilterGraph::SetRate(double rate)
{
    if (rate == 0.0)
        return E_INVALIDARG;
    std::scoped_lock lock(lock_);
    const auto seekers = SeekersLocked();
    if (seekers.empty())
        return E_NOTIMPL;
    for (const auto& s : seekers) {
        HRESULT hr = s.seeking->SetRate(rate);
        if (FAILED(hr))
            return hr;
    }
    // Positions from here on run at the new rate.
    segmentStart_ = CurrentPositionLocked();
    // Stream time restarts from 0 with the new base, which was worked out at the old rate_ and so
    // must come before rate_ changes. After 40,000,000 at rate 1, a switch to 2 and 10,000,000
    // more gives 40,000,000 + 20,000,000 = 60,000,000; without the new base it would be 50,000,000
    // * 2 = 100,000,000.
    if (state_ == State_Running)
        runStart_ = NowLocked();
    else
        pausedStreamTime_ = 0;
    rate_ = rate;
    return S_OK;
}

HRESULT FilterGraph::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    *rate = rate_;
    return S_OK;
}

HRESULT FilterGraph::GetPreroll(LONGLONG* preroll)
{
    if (!preroll)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    const auto seekers = SeekersLocked();
    // No seekers means no preroll, so this succeeds where GetStopPosition and GetDuration give
    // E_NOTIMPL.
    if (seekers.empty()) {
        *preroll = 0;
        return S_OK;
    }
    return seekers.front().seeking->GetPreroll(preroll);
}

}  // namespace dshow::detail
