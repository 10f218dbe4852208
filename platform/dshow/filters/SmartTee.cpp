/*
 * Splits one input into a capture branch that gets every accepted sample and a preview branch that
 * loses pictures when it falls behind. Receive serves capture first and reports only its result
 * upstream. Capture shares the input's allocator if its peer agrees, otherwise it copies; preview
 * copies into a small pool of its own, without time stamps. The choice made in DecideAllocator is
 * kept in sharesInputAllocator_ and steers Active, Inactive and DeliverSample until the connection
 * breaks.
 */
#include "platform/dshow/filters/SmartTee.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kInputName[] = "Input";
constexpr char kCaptureName[] = "Capture";
constexpr char kPreviewName[] = "Preview";
// The preview's own pool: a picture in the renderer and one on its way.
constexpr LONG kPreviewBuffers = 2;

// Copies data and flags of `from` into `to`; times too unless `withTimes` is false.
void CopySample(IMediaSample* from, IMediaSample* to, bool withTimes)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    from->GetPointer(&src);
    to->GetPointer(&dst);
    // Limits the length to between 0 and the target's buffer size, so oversized data is cut and a
    // negative length counts as empty.
    const LONG length = std::clamp<LONG>(from->GetActualDataLength(), 0, to->GetSize());
    if (length > 0)
        std::memcpy(dst, src, static_cast<std::size_t>(length));
    to->SetActualDataLength(length);
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    // Preroll and media times are left out along with the stream times. A renderer shows a sample
    // without a time stamp when it arrives instead of waiting for its moment.
    if (!withTimes)
        return;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT hr = from->GetTime(&start, &stop);
    // The stop time is passed only if the source has one; with no time set at all, the copy gets
    // none either.
    if (hr == S_OK)
        to->SetTime(&start, &stop);
    else if (hr == VFW_S_NO_STOP_TIME)
        to->SetTime(&start, nullptr);
    to->SetPreroll(from->IsPreroll() == S_OK);
    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    if (from->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        to->SetMediaTime(&mediaStart, &mediaEnd);
}

}  // namespace

// ---- Input --------------------------------------------------------------------------------

CSmartTeeInputPin::CSmartTeeInputPin(CSmartTee* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("smart tee input", filter, lock, result, kInputName), tee_(filter)
{
}

HRESULT CSmartTeeInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type || !type->IsValid())
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A new type on the input must suit both connected branches, the preview included, and any
    // answer but S_OK rejects it.
    for (CSmartTeeOutputPin* out : {tee_->capture_.get(), tee_->preview_.get()})
        if (out->IsConnected() && out->GetConnected()->QueryAccept(type) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CSmartTeeInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    // Upstream hears only of the capture branch; the preview is best effort.
    HRESULT result = S_OK;
    // Capture comes first so that work for the preview does not delay it. A capture failure does
    // not skip the preview, and with capture unconnected the result is S_OK whatever the preview
    // does.
    if (tee_->capture_->IsConnected())
        result = tee_->capture_->DeliverSample(sample);
    if (tee_->preview_->IsConnected())
        tee_->preview_->DeliverSample(sample);
    return result;
}

HRESULT CSmartTeeInputPin::EndOfStream()
{
    for (CSmartTeeOutputPin* out : {tee_->capture_.get(), tee_->preview_.get()})
        if (out->IsConnected())
            out->DeliverEndOfStream();
    return S_OK;
}

HRESULT CSmartTeeInputPin::BeginFlush()
{
    // The input enters the flush before the branches do and, in EndFlush, leaves it after them.
    CBaseInputPin::BeginFlush();
    for (CSmartTeeOutputPin* out : {tee_->capture_.get(), tee_->preview_.get()})
        if (out->IsConnected())
            out->DeliverBeginFlush();
    return S_OK;
}

HRESULT CSmartTeeInputPin::EndFlush()
{
    for (CSmartTeeOutputPin* out : {tee_->capture_.get(), tee_->preview_.get()})
        if (out->IsConnected())
            out->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

HRESULT CSmartTeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    for (CSmartTeeOutputPin* out : {tee_->capture_.get(), tee_->preview_.get()})
        if (out->IsConnected())
            out->DeliverNewSegment(start, stop, rate);
    return S_OK;
}

// ---- Outputs ------------------------------------------------------------------------------

CSmartTeeOutputPin::CSmartTeeOutputPin(CSmartTee* filter, CCritSec* lock, HRESULT* result, const char* name, bool preview)
    : CBaseOutputPin("smart tee output", filter, lock, result, name), tee_(filter), preview_(preview)
{
}

HRESULT CSmartTeeOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (!tee_->input_->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // Major type and subtype must match the input's; the format block is not compared.
    const CMediaType& in = tee_->input_->CurrentMediaType();
    if (type->majortype != in.majortype)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (type->subtype != in.subtype)
        return VFW_E_INVALIDSUBTYPE;
    return S_OK;
}

HRESULT CSmartTeeOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (!tee_->input_->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // One type is offered, the input's current one, and only while the input is connected.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = tee_->input_->CurrentMediaType();
    return S_OK;
}

HRESULT CSmartTeeOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    ALLOCATOR_PROPERTIES want = *request;
    if (IMemAllocator* in = tee_->input_->PeekAllocator()) {
        ALLOCATOR_PROPERTIES inProps{};
        if (SUCCEEDED(in->GetProperties(&inProps))) {
            // Both branches need buffers as large as the input's, but only capture takes over its
            // count. With 10 input buffers and a request for 1, capture asks for 10 and preview
            // for 2.
            want.cbBuffer = std::max(want.cbBuffer, inProps.cbBuffer);
            if (!preview_)
                want.cBuffers = std::max(want.cBuffers, inProps.cBuffers);
        }
    }
    // Used when neither the request nor the input's allocator gave a size: the media type's sample
    // size stands in, with 1 byte as the lowest value.
    if (want.cbBuffer < 1)
        want.cbBuffer = static_cast<LONG>(std::max<ULONG>(tee_->input_->CurrentMediaType().GetSampleSize(), 1));
    want.cBuffers = std::max<LONG>(want.cBuffers, preview_ ? kPreviewBuffers : 1);
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&want, &actual);
}

HRESULT CSmartTeeOutputPin::DecideAllocator(IMemInputPin* peer, IMemAllocator** allocator)
{
    if (!peer || !allocator)
        return E_POINTER;
    IMemAllocator* shared = tee_->input_->PeekAllocator();
    // The preview never shares: a renderer holding on to a picture would keep an upstream buffer
    // busy and could starve capture. TRUE marks the shared buffers as read-only for the peer.
    if (!preview_ && shared && SUCCEEDED(peer->NotifyAllocator(shared, TRUE))) {
        sharesInputAllocator_ = true;
        *allocator = shared;
        // Adds the reference that the caller receives with the pointer.
        shared->AddRef();
        return S_OK;
    }
    sharesInputAllocator_ = false;
    return CBaseOutputPin::DecideAllocator(peer, allocator);
}

HRESULT CSmartTeeOutputPin::BreakConnect()
{
    // Forgets the choice, so that the next connection negotiates afresh.
    sharesInputAllocator_ = false;
    return CBaseOutputPin::BreakConnect();
}

HRESULT CSmartTeeOutputPin::Active()
{
    // A shared allocator is committed by its owner upstream, so this pin must neither commit it
    // here nor decommit it in Inactive.
    return sharesInputAllocator_ ? S_OK : CBaseOutputPin::Active();
}

HRESULT CSmartTeeOutputPin::Inactive()
{
    return sharesInputAllocator_ ? S_OK : CBaseOutputPin::Inactive();
}

HRESULT CSmartTeeOutputPin::DeliverSample(IMediaSample* sample)
{
    if (sharesInputAllocator_)
        return Deliver(sample);
    ComPtr<IMediaSample> copy;
    // With AM_GBF_NOWAIT a full pool returns VFW_E_TIMEOUT at once. If the renderer still holds
    // both preview buffers, the third picture is dropped and S_OK returned. A capture copy passes
    // 0 and waits for a buffer, so nothing is skipped.
    HRESULT hr = GetDeliveryBuffer(&copy, nullptr, nullptr, preview_ ? AM_GBF_NOWAIT : 0);
    if (preview_ && hr == VFW_E_TIMEOUT)
        return S_OK;  // the preview is behind: this picture is not shown
    if (FAILED(hr) || !copy)
        return hr;
    // Capture keeps its times; the preview copy goes without them.
    CopySample(sample, copy, !preview_);
    return Deliver(copy);
}

// ---- Filter -------------------------------------------------------------------------------

HRESULT CSmartTee::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<CSmartTee>(iid, object);
}

CSmartTee::CSmartTee() : CBaseFilter("Smart Tee", &filterLock_, CLSID_SmartTee)
{
    // All three pins are made here and stay for the filter's lifetime, so the pin methods use
    // input_, capture_ and preview_ without null checks.
    HRESULT hr = S_OK;
    input_ = std::make_unique<CSmartTeeInputPin>(this, &filterLock_, &hr);
    capture_ = std::make_unique<CSmartTeeOutputPin>(this, &filterLock_, &hr, kCaptureName, false);
    preview_ = std::make_unique<CSmartTeeOutputPin>(this, &filterLock_, &hr, kPreviewName, true);
}

CSmartTee::~CSmartTee() = default;

CBasePin* CSmartTee::GetPin(int index)
{
    // The order is fixed: input, capture, preview. Any other index, negative ones included, gives
    // null.
    switch (index) {
    case 0:
        return input_.get();
    case 1:
        return capture_.get();
    case 2:
        return preview_.get();
    default:
        return nullptr;
    }
}
