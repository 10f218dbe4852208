/*
 * Argument checks, sample reading, buffer negotiation and single-sample delivery for the filters.
 * The functions keep no state: each works on the pin, allocator or sample it is handed. References
 * to output samples begin and end within the delivery, while a received sample stays the caller's.
 */
#include "platform/outside/filters/FilterSupport.h"

#include <algorithm>
#include <cstring>

namespace platform::outside {

HRESULT CheckTypePosition(const CMediaType* type, int position, int count, bool ready)
{
    if (!type)
        return E_POINTER;
    if (!ready)
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    return position >= count ? VFW_S_NO_MORE_ITEMS : S_OK;
}

std::optional<ReceivedSample> ReadSample(IMediaSample* sample)
{
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return std::nullopt;
    // The span views the sample's own buffer, so the result is usable only while the caller still
    // holds the sample.
    ReceivedSample r;
    // A negative length counts as empty; cast directly to size_t it would become an enormous span.
    r.bytes = std::span<const std::uint8_t>(data, static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0)));
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timed = sample->GetTime(&start, &stop);
    if (timed == S_OK || timed == VFW_S_NO_STOP_TIME)
        r.start = start;
    return r;
}

HRESULT RequestOutputBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, LONG buffers, LONG bytes, LONG neededBytes)
{
    if (!allocator || !request)
        return E_POINTER;
    request->cBuffers = std::max(request->cBuffers, buffers);
    request->cbBuffer = std::max(request->cbBuffer, bytes);
    if (request->cbAlign <= 0)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // With `neededBytes` 0 the bar is the raised request: a peer's 8192 against our 4096 makes
    // 8192 the minimum.
    return actual.cbBuffer >= (neededBytes > 0 ? neededBytes : request->cbBuffer) ? S_OK : E_FAIL;
}

HRESULT DeliverInOneSample(CBaseOutputPin* pin, std::span<const std::uint8_t> data, REFERENCE_TIME start,
                           REFERENCE_TIME stop, bool syncPoint, bool discontinuity)
{
    IMediaSample* out = nullptr;
    HRESULT hr = pin->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr) || !out)
        return FAILED(hr) ? hr : E_FAIL;
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    // The size is checked before any byte is copied, and the early return has to give back the
    // buffer it holds.
    if (!buffer || static_cast<std::size_t>(out->GetSize()) < data.size()) {
        out->Release();
        return VFW_E_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, data.data(), data.size());
    out->SetActualDataLength(static_cast<LONG>(data.size()));
    out->SetTime(&start, &stop);
    out->SetSyncPoint(syncPoint ? TRUE : FALSE);
    out->SetDiscontinuity(discontinuity ? TRUE : FALSE);
    hr = pin->Deliver(out);
    out->Release();
    return hr;
}

}  // namespace platform::outside
