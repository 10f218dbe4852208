/*
 * Copies a stream through unchanged while keeping running totals of what got past it. Type
 * negotiation allows just one output type, the input's own, and DecideBufferSize asks for buffers
 * no smaller than the upstream ones, so that Transform can copy a sample whole. Receive wraps the
 * base class's delivery and adds to the totals only after that returned S_OK. The totals are
 * atomics, written on the streaming thread and read or reset through ISampleCounter without a
 * lock.
 */
#include "platform/outside/filters/SampleCounterFilter.h"

#include "platform/outside/filters/FilterSupport.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform::outside {

namespace {
constexpr LONG kMinimumBuffers = 2;
}

SampleCounterInputPin::SampleCounterInputPin(SampleCounterFilter* filter, HRESULT* result)
    : CTransformInputPin("Sample counter input", filter, result, "In"), counter_(filter)
{
}

HRESULT SampleCounterInputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IStream::kIid) {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // The reference handed out belongs to the downstream pin, not to this one. The answer
        // depends on the connection at the time of the call, so a caller that asks before the
        // output is connected gets E_NOINTERFACE and has to ask again later.
        IPin* downstream = counter_->OutputPin() ? counter_->OutputPin()->GetConnected() : nullptr;
        return downstream ? downstream->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    return CTransformInputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT SampleCounterFilter::CreateInstance(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* filter = new (std::nothrow) SampleCounterFilter();
    if (!filter)
        return E_OUTOFMEMORY;
    // This temporary reference keeps the filter alive while its pins and the interface are asked
    // for. If either fails, the release below drops the last reference and destroys the filter;
    // otherwise the caller's reference remains.
    filter->NonDelegatingAddRef();
    HRESULT hr = filter->InputPin() && filter->OutputPin() ? filter->NonDelegatingQueryInterface(iid, object) : E_OUTOFMEMORY;
    filter->NonDelegatingRelease();
    return hr;
}

SampleCounterFilter::SampleCounterFilter() : CTransformFilter(kNameSampleCounter, kClsidSampleCounter) {}

SampleCounterFilter::~SampleCounterFilter() = default;

HRESULT SampleCounterFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == ISampleCounter::kIid)
        return GetInterface(static_cast<ISampleCounter*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

CTransformInputPin* SampleCounterFilter::CreateInputPin(HRESULT* result)
{
    return new (std::nothrow) SampleCounterInputPin(this, result);
}

HRESULT SampleCounterFilter::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    return in->majortype != GUID_NULL ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SampleCounterFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SampleCounterFilter::GetMediaType(int position, CMediaType* type)
{
    if (const HRESULT hr = CheckTypePosition(type, position, 1); hr != S_OK)
        return hr;
    *type = InputPin()->CurrentMediaType();
    return S_OK;
}

HRESULT SampleCounterFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    IMemAllocator* input = InputPin()->PeekAllocator();
    ALLOCATOR_PROPERTIES upstream{};
    if (!input || FAILED(input->GetProperties(&upstream)))
        return E_UNEXPECTED;
    // The largest of the three wins: a request for 1 buffer with 4 upstream gives 4, and 1 with 1
    // gives the minimum of 2.
    request->cBuffers = std::max({request->cBuffers, upstream.cBuffers, kMinimumBuffers});
    request->cbBuffer = std::max(request->cbBuffer, upstream.cbBuffer);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than was asked. Buffers smaller than the upstream ones are
    // refused here, because a full sample would later fail the length check in Transform.
    return actual.cbBuffer >= upstream.cbBuffer ? S_OK : E_FAIL;
}

HRESULT SampleCounterFilter::Transform(IMediaSample* in, IMediaSample* out)
{
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    if (FAILED(in->GetPointer(&source)) || FAILED(out->GetPointer(&target)))
        return E_POINTER;
    const LONG length = in->GetActualDataLength();
    if (length < 0 || length > out->GetSize())
        return E_FAIL;
    std::memcpy(target, source, static_cast<std::size_t>(length));
    out->SetActualDataLength(length);
    // Without times a File Writer downstream appends each sample at the end of its file; with them
    // it writes at the offset the start time carries.
    if (!passTimes_)
        out->SetTime(nullptr, nullptr);
    return S_OK;
}

HRESULT SampleCounterFilter::Receive(IMediaSample* sample)
{
    const HRESULT hr = CTransformFilter::Receive(sample);
    // S_FALSE is not counted either, since it means that downstream wants no more data.
    if (hr != S_OK)
        return hr;
    bytes_ += std::max<LONG>(sample->GetActualDataLength(), 0);
    ++samples_;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // A sample with a start but no stop time answers with another success code, so the last known
    // stop time stays.
    if (sample->GetTime(&start, &stop) == S_OK) {
        lastStop_ = stop;
        haveStop_ = true;
    }
    return hr;
}

HRESULT SampleCounterFilter::GetByteCount(LONGLONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = bytes_;
    return S_OK;
}

HRESULT SampleCounterFilter::Reset()
{
    // Only the counts and the last stop time are cleared; the SetPassTimes choice survives.
    bytes_ = 0;
    samples_ = 0;
    lastStop_ = 0;
    haveStop_ = false;
    return S_OK;
}

HRESULT SampleCounterFilter::GetSampleCount(LONGLONG* samples)
{
    if (!samples)
        return E_POINTER;
    *samples = samples_;
    return S_OK;
}

HRESULT SampleCounterFilter::GetLastStopTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    *time = haveStop_ ? lastStop_.load() : 0;
    return haveStop_ ? S_OK : S_FALSE;
}

HRESULT SampleCounterFilter::SetPassTimes(LONG pass)
{
    passTimes_ = pass != 0;
    return S_OK;
}

}  // namespace platform::outside
