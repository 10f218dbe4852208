/*
 * Carries test data into a filter and collects what comes out of it. TestSource::Push() fills a
 * buffer from its pin's allocator and delivers it to the connected pin, and TestSinkPin::Receive()
 * copies each accepted sample into the list held by TestSink. The source has to be connected and
 * started before anything is pushed. The sink's samples, end-of-stream count and answer share one
 * mutex, and the event recorder guards its list with its own, so a test can read them while
 * filters run on other threads. Readers get copies, not references.
 */
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include <cstring>

namespace pravix::testing::dsf {

namespace {
// The least number of buffers, so that a filter can hold up to three samples while Push() fetches
// another. With all of them held, Push() would wait on the test's own thread.
constexpr LONG kSourceBuffers = 4;
}

// ---- Source ---------------------------------------------------------------------------------

TestSourcePin::TestSourcePin(TestSource* filter, CCritSec* lock, HRESULT* result, const CMediaType& type, LONG bufferBytes)
    : CBaseOutputPin("test source pin", filter, lock, result, "Out"), type_(type), bufferBytes_(bufferBytes)
{
}

// Compares the major type and subtype only; a different format block is still accepted.
HRESULT TestSourcePin::CheckMediaType(const CMediaType* type)
{
    return type->majortype == type_.majortype && type->subtype == type_.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers a single type, at position 0; the answer for other positions ends the enumeration.
HRESULT TestSourcePin::GetMediaType(int position, CMediaType* type)
{
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

// Takes the larger of the downstream request and the source's own needs. A request of all zeros
// with 4096-byte buffers becomes 4 buffers of 4096 bytes, aligned to 1.
HRESULT TestSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = std::max(want.cBuffers, kSourceBuffers);
    want.cbBuffer = std::max(want.cbBuffer, bufferBytes_);
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&want, &actual);
}

// The pointer stored in self holds no reference: it is valid only while the returned pointer or
// another reference keeps the filter alive.
ComPtr<IBaseFilter> TestSource::Create(const CMediaType& type, LONG bufferBytes, TestSource** self)
{
    auto* source = new TestSource(type, bufferBytes);
    if (self)
        *self = source;
    return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(source));
}

TestSource::TestSource(const CMediaType& type, LONG bufferBytes) : CBaseFilter("test source", &lock_, GUID_NULL)
{
    HRESULT hr = S_OK;
    pin_ = std::make_unique<TestSourcePin>(this, &lock_, &hr, type, bufferBytes);
}

// Returns what the downstream pin answered, so a test sees a filter's refusal directly. Bytes that
// do not fit the buffer give E_INVALIDARG and nothing is delivered.
HRESULT TestSource::Push(std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start,
                         std::optional<REFERENCE_TIME> stop, bool discontinuity, bool syncPoint)
{
    ComPtr<IMediaSample> sample;
    HRESULT hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    if (static_cast<LONG>(bytes.size()) > sample->GetSize())
        return E_INVALIDARG;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        std::memcpy(p, bytes.data(), bytes.size());
    sample->SetActualDataLength(static_cast<LONG>(bytes.size()));
    // A start without a stop is passed on as a start only; a stop without a start is ignored.
    if (start) {
        REFERENCE_TIME s = *start;
        REFERENCE_TIME e = stop.value_or(0);
        sample->SetTime(&s, stop ? &e : nullptr);
    }
    // Both flags are written for each sample, false included, because buffers are reused and could
    // keep the flags of an earlier one.
    sample->SetDiscontinuity(discontinuity);
    sample->SetSyncPoint(syncPoint);
    return pin_->Deliver(sample);
}

HRESULT TestSource::EndOfStream()
{
    return pin_->DeliverEndOfStream();
}

// ---- Sink -----------------------------------------------------------------------------------

TestSinkPin::TestSinkPin(TestSink* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("test sink pin", filter, lock, result, "In"), sink_(filter)
{
}

HRESULT TestSinkPin::CheckMediaType(const CMediaType* type)
{
    const CMediaType& p = sink_->pattern_;
    if (p.majortype != GUID_NULL && p.majortype != type->majortype)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (p.subtype != GUID_NULL && p.subtype != type->subtype)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT TestSinkPin::Receive(IMediaSample* sample)
{
    // The base class decides first whether the pin may take the sample. Any answer but S_OK,
    // S_FALSE included, goes back at once and the sample is not recorded.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    ReceivedSample r;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    r.bytes.assign(p, p + sample->GetActualDataLength());
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // With no stop time only the start is recorded, and with no times at all both fields keep
    // kNoTime.
    hr = sample->GetTime(&start, &stop);
    if (hr == S_OK || hr == VFW_S_NO_STOP_TIME)
        r.start = start;
    if (hr == S_OK)
        r.stop = stop;
    r.discontinuity = sample->IsDiscontinuity() == S_OK;
    r.syncPoint = sample->IsSyncPoint() == S_OK;
    if (auto ex = ComPtr<IMediaSample>(sample).As<IMediaSampleEx>())
        r.corrupt = (ex->GetFlags() & AM_SAMPLE_DATACORRUPT) != 0;
    std::scoped_lock lock(sink_->samplesLock_);
    sink_->samples_.push_back(std::move(r));
    // The sample is already stored at this point, so samples answered with an error set by
    // FailWith() are in the list too.
    return sink_->answer_;
}

HRESULT TestSinkPin::EndOfStream()
{
    std::scoped_lock lock(sink_->samplesLock_);
    ++sink_->endOfStreams_;
    return S_OK;
}

ComPtr<IBaseFilter> TestSink::Create(const CMediaType& pattern, TestSink** self)
{
    auto* sink = new TestSink(pattern);
    if (self)
        *self = sink;
    return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(sink));
}

TestSink::TestSink(const CMediaType& pattern) : CBaseFilter("test sink", &lock_, GUID_NULL), pattern_(pattern)
{
    HRESULT hr = S_OK;
    pin_ = std::make_unique<TestSinkPin>(this, &lock_, &hr);
}

std::vector<ReceivedSample> TestSink::Samples()
{
    std::scoped_lock lock(samplesLock_);
    return samples_;
}

// Must not hold samplesLock_ itself: Samples() takes it, and a std::mutex cannot be locked twice
// by one thread.
Bytes TestSink::Joined()
{
    Bytes out;
    for (const auto& s : Samples())
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

int TestSink::EndOfStreams()
{
    std::scoped_lock lock(samplesLock_);
    return endOfStreams_;
}

void TestSink::FailWith(HRESULT hr)
{
    std::scoped_lock lock(samplesLock_);
    answer_ = hr;
}

// ---- Events ---------------------------------------------------------------------------------

HRESULT EventRecorder::Notify(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    std::scoped_lock lock(lock_);
    events_.push_back({code, param1, param2});
    return S_OK;
}

std::vector<EventRecorder::Event> EventRecorder::Events()
{
    std::scoped_lock lock(lock_);
    return events_;
}

// ---- Pins -----------------------------------------------------------------------------------

std::string PinName(IPin* pin)
{
    PIN_INFO info;
    if (FAILED(pin->QueryPinInfo(&info)))
        return {};
    // QueryPinInfo() hands out a counted reference to the filter, which would leak if it were not
    // released here.
    if (info.pFilter)
        info.pFilter->Release();
    return dshow::Utf8(dshow::Utf16(info.achName));
}

std::vector<ComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION direction)
{
    std::vector<ComPtr<IPin>> out;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)))
        return out;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> held;
        // Takes over the reference that Next() returned, without adding another.
        held.Attach(pin);
        PIN_DIRECTION d;
        held->QueryDirection(&d);
        if (d == direction)
            out.push_back(held);
    }
    return out;
}

// Searches inputs before outputs and returns the first match, so an input wins over an output of
// the same name.
ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::string& name)
{
    for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT})
        for (auto& pin : Pins(filter, d))
            if (PinName(pin) == name)
                return pin;
    return nullptr;
}

CMediaType LastOfferedType(IPin* pin)
{
    CMediaType last;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)))
        return last;
    AM_MEDIA_TYPE* type = nullptr;
    while (types->Next(1, &type, nullptr) == S_OK) {
        // Each type replaces the one before, so the last remains. The copy has to be made before
        // DeleteMediaType() frees the type and its format block.
        last = *type;
        DeleteMediaType(type);
    }
    return last;
}

}  // namespace pravix::testing::dsf
