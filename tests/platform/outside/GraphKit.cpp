/*
 * Feeds bytes into filters under test and records what comes out at the other end, inside a real
 * filter graph without a reference clock. Push cuts the bytes into samples and delivers them on
 * the caller's thread, and the sink pin's Receive notes each sample's times, flags and size. The
 * sink's records and counters are shared by the delivering and the testing threads under
 * samplesLock_, and each change wakes the waiting calls. Tests add the filters, connect their pins
 * and run the graph before they push.
 */
#include "GraphKit.h"

#include "platform/dshow/Errors.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

extern "C" HRESULT DllRegisterServer();

namespace outside_test {

// The assertion leaves only this function, so after a failed registration the test is marked as
// failed but its body goes on.
void RegisterOutsideServer()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(DllRegisterServer(), S_OK);
}

// ---- PushSource ----------------------------------------------------------------------------

PushSourcePin::PushSourcePin(PushSource* filter, CCritSec* lock, HRESULT* result, const CMediaType& type, LONG bufferBytes)
    : CBaseOutputPin("Push source", filter, lock, result, "Output"), type_(type), bufferBytes_(bufferBytes)
{
}

// The whole type must match the one given at creation, so a connection cannot settle on anything
// else.
HRESULT PushSourcePin::CheckMediaType(const CMediaType* type)
{
    return type && *type == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PushSourcePin::GetMediaType(int position, CMediaType* type)
{
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

HRESULT PushSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // Downstream wishes are raised to the minimum and never lowered: a request for 0 buffers
    // becomes 4, one for 8 stays 8.
    request->cBuffers = std::max<LONG>(request->cBuffers, 4);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, bufferBytes_);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
}

// The pointer stored in `self` holds no reference. It may be used only while the returned pointer
// or a graph keeps the filter alive.
ComPtr<IBaseFilter> PushSource::Create(const CMediaType& type, PushSource** self, LONG bufferBytes)
{
    auto* f = new PushSource(type, bufferBytes);
    if (self)
        *self = f;
    return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(f));
}

PushSource::PushSource(const CMediaType& type, LONG bufferBytes)
    : CBaseFilter("Push source", &lock_, GUID_NULL), bufferBytes_(bufferBytes)
{
    HRESULT hr = S_OK;
    pin_ = std::make_unique<PushSourcePin>(this, &lock_, &hr, type, bufferBytes);
}

// Copies the input buffer by buffer: 1000 bytes with 400-byte buffers leave as 400, 400 and 200.
// Empty input still sends one sample of length 0, because the first pass always runs. Any result
// other than S_OK ends the call at once, with the remaining bytes unsent.
HRESULT PushSource::Push(std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start, bool discontinuity)
{
    std::size_t done = 0;
    bool first = true;
    while (first || done < bytes.size()) {
        IMediaSample* sample = nullptr;
        HRESULT hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const std::size_t n = std::min<std::size_t>(bytes.size() - done, static_cast<std::size_t>(sample->GetSize()));
        std::memcpy(data, bytes.data() + done, n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        // The stop lies a single unit after the start, whatever the data's real length, so only
        // the start means anything to a test.
        if (first && start) {
            REFERENCE_TIME s = *start, e = *start + 1;
            sample->SetTime(&s, &e);
        }
        sample->SetDiscontinuity(first && discontinuity ? TRUE : FALSE);
        hr = pin_->Deliver(sample);
        // Released before the result is looked at, so a refused delivery also gives its buffer
        // back.
        sample->Release();
        if (hr != S_OK)
            return hr;
        done += n;
        first = false;
    }
    return S_OK;
}

HRESULT PushSource::EndOfStream()
{
    return pin_->DeliverEndOfStream();
}

// ---- CollectSink ----------------------------------------------------------------------------

CollectSinkPin::CollectSinkPin(CollectSink* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("Collect sink", filter, lock, result, "Input"), sink_(filter)
{
}

HRESULT CollectSinkPin::CheckMediaType(const CMediaType* type)
{
    return type && sink_->pattern_.MatchesPartial(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CollectSinkPin::Receive(IMediaSample* sample)
{
    // The base class decides first whether the pin may take data. During a flush, for example, its
    // result is passed upstream and nothing is recorded.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    Received r;
    REFERENCE_TIME s = 0, e = 0;
    // A sample may have both times, only a start, or none. Whatever is missing keeps the kNoTime
    // default.
    const HRESULT timed = sample->GetTime(&s, &e);
    if (timed == S_OK || timed == VFW_S_NO_STOP_TIME)
        r.start = s;
    if (timed == S_OK)
        r.stop = e;
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.preroll = sample->IsPreroll() == S_OK;
    r.syncPoint = sample->IsSyncPoint() == S_OK;
    r.size = sample->GetActualDataLength();
    if (sink_->keepBytes_) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        r.bytes.assign(data, data + r.size);
    }
    // The segment number is read under the same lock that adds the record, so a sample cannot be
    // filed under a segment that begins in between.
    std::scoped_lock lock(sink_->samplesLock_);
    r.segment = sink_->segments_;
    sink_->samples_.push_back(std::move(r));
    sink_->changed_.notify_all();
    return S_OK;
}

HRESULT CollectSinkPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBaseInputPin::NewSegment(start, stop, rate);
    std::scoped_lock lock(sink_->samplesLock_);
    ++sink_->segments_;
    sink_->changed_.notify_all();
    return S_OK;
}

// The end is only counted here and no completion event goes to the graph, so tests wait for it
// with WaitEndOfStream.
HRESULT CollectSinkPin::EndOfStream()
{
    std::scoped_lock lock(sink_->samplesLock_);
    ++sink_->endOfStreams_;
    sink_->changed_.notify_all();
    return S_OK;
}

ComPtr<IBaseFilter> CollectSink::Create(const CMediaType& pattern, CollectSink** self, bool keepBytes)
{
    auto* f = new CollectSink(pattern, keepBytes);
    if (self)
        *self = f;
    return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(f));
}

CollectSink::CollectSink(const CMediaType& pattern, bool keepBytes)
    : CBaseFilter("Collect sink", &lock_, GUID_NULL), pattern_(pattern), keepBytes_(keepBytes)
{
    HRESULT hr = S_OK;
    pin_ = std::make_unique<CollectSinkPin>(this, &lock_, &hr);
}

// Returns a copy, so the caller can read it while more samples arrive.
std::vector<Received> CollectSink::Samples()
{
    std::scoped_lock lock(samplesLock_);
    return samples_;
}

CMediaType CollectSink::ConnectedType()
{
    return pin_->CurrentMediaType();
}

// The counter is never set back, so the call returns true at once if an end of stream came before
// it.
bool CollectSink::WaitEndOfStream(int timeoutMs)
{
    std::unique_lock lock(samplesLock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return endOfStreams_ > 0; });
}

// Samples of earlier segments do not count. With samples from segments 0, 0 and 1, a wait for one
// sample of segment 1 is met, while a wait for two goes on until the timeout and returns false.
bool CollectSink::WaitSamples(std::size_t count, int segment, int timeoutMs)
{
    std::unique_lock lock(samplesLock_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<std::size_t>(std::count_if(samples_.begin(), samples_.end(),
                                                      [&](const Received& r) { return r.segment >= segment; })) >= count;
    });
}

int CollectSink::Segments()
{
    std::scoped_lock lock(samplesLock_);
    return segments_;
}

int CollectSink::EndOfStreams()
{
    std::scoped_lock lock(samplesLock_);
    return endOfStreams_;
}

// ---- TestGraph --------------------------------------------------------------------------------

TestGraph::TestGraph()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(graph_.CoCreateInstance(CLSID_FilterGraph), S_OK);
}

// Filters have to be stopped before they are released. The pointer is null if the graph could not
// be created.
TestGraph::~TestGraph()
{
    if (graph_)
        Stop();
}

HRESULT TestGraph::Add(IBaseFilter* filter, const char* name)
{
    return graph_->AddFilter(filter, dshow::Utf16(name).c_str());
}

// ConnectDirect puts no other filter between the two pins, and the null type leaves the choice of
// format to them.
HRESULT TestGraph::Connect(IPin* out, IPin* in)
{
    return graph_->ConnectDirect(out, in, nullptr);
}

HRESULT TestGraph::Run()
{
    // The clock is taken away before the start, as the graph would otherwise choose one itself and
    // renderers would hold samples until their time.
    auto filter = graph_.As<IMediaFilter>();
    if (filter)
        filter->SetSyncSource(nullptr);
    return graph_.As<IMediaControl>()->Run();
}

HRESULT TestGraph::Stop()
{
    return graph_.As<IMediaControl>()->Stop();
}

// Events that do not match are taken off the queue and lost, so two codes must be awaited in the
// order they occur. Each read waits up to 100 ms, so the call can run past `waitMs` by about that
// much.
bool TestGraph::WaitForEvent(LONG code, LONG_PTR* param1, int waitMs)
{
    auto events = graph_.As<IMediaEvent>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        LONG c = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&c, &p1, &p2, 100) == S_OK) {
            events->FreeEventParams(c, p1, p2);
            if (c == code) {
                if (param1)
                    *param1 = p1;
                return true;
            }
        }
    }
    return false;
}

// FindPin looks for the pin's identifier, which need not be the name it displays.
ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::string& name)
{
    ComPtr<IPin> pin;
    filter->FindPin(dshow::Utf16(name).c_str(), &pin);
    return pin;
}

// Counts only pins of the wanted direction, from 0: among In, Out, Out, asking for output 1 gives
// the third pin. Returns null when there are not enough.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, int n)
{
    ComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    ComPtr<IPin> pin;
    while (pins && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction && n-- == 0)
            return pin;
    }
    return nullptr;
}

}  // namespace outside_test
