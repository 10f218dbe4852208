/*
 * Passes each sample accepted on one input to the connected outputs, as the same sample where the
 * peer took the input's allocator and as a copy elsewhere. Connecting and disconnecting outputs
 * reshapes the pin list: OnOutputConnected adds or restores a pin, OnOutputDisconnected moves a
 * surplus one to retired_. After construction outputs_ changes only with both filterLock_ and
 * pinListLock_ held, in that order, so holding either is enough to read it. Streaming calls take a
 * snapshot through ConnectedOutputs and deliver without the list lock.
 */
#include "platform/dshow/filters/InfTee.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
constexpr char kInputPinName[] = "Input";
constexpr char kOutputPinPrefix[] = "Output";

// The number in an output's name ("Output3": 3), which orders the outputs.
int OutputNumber(const CBasePin& pin)
{
    // Letters are skipped and digits accumulate: for "Output12" the value goes 0, 1, 12.
    int number = 0;
    for (char16_t c : pin.Name())
        if (c >= u'0' && c <= u'9')
            number = number * 10 + (c - u'0');
    return number;
}
}  // namespace

// ---- Input ------------------------------------------------------------------------------

CInfTeeInputPin::CInfTeeInputPin(CInfTee* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("tee input", filter, lock, result, kInputPinName), tee_(filter)
{
}

HRESULT CInfTeeInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type || !type->IsValid())
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A new type on a reconnection must suit the branches already connected.
    for (auto& out : tee_->outputs_) {
        // Anything but S_OK is a refusal, S_FALSE included, and one refusing branch is enough to
        // reject the type.
        if (out->IsConnected() && out->GetConnected()->QueryAccept(type) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CInfTeeInputPin::BreakConnect()
{
    return CBaseInputPin::BreakConnect();
}

HRESULT CInfTeeInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    // The member list is reused from sample to sample to avoid allocating. The other streaming
    // calls use a local vector, because a flush can arrive on another thread while this loop is
    // still walking the list.
    tee_->ConnectedOutputs(tee_->deliveryList_);
    // A branch that fails does not stop the others; upstream hears of it only when every
    // branch failed.
    HRESULT firstFailure = S_OK;
    std::size_t failures = 0;
    for (CInfTeeOutputPin* out : tee_->deliveryList_) {
        const HRESULT branch = out->DeliverSample(sample);
        if (FAILED(branch)) {
            ++failures;
            if (firstFailure == S_OK)
                firstFailure = branch;
        }
    }
    // With three branches, two failures still give S_OK, and three give the first failure. The
    // test for more than zero covers the case of no connected output, where 0 == 0 would otherwise
    // look like total failure.
    return failures > 0 && failures == tee_->deliveryList_.size() ? firstFailure : S_OK;
}

HRESULT CInfTeeInputPin::EndOfStream()
{
    std::vector<CInfTeeOutputPin*> outputs;
    tee_->ConnectedOutputs(outputs);
    for (CInfTeeOutputPin* out : outputs)
        out->DeliverEndOfStream();
    return S_OK;
}

HRESULT CInfTeeInputPin::BeginFlush()
{
    // The input starts flushing before the branches are told, so that it is already in that state
    // when they drop their data. EndFlush runs the other way round: branches first, input last.
    CBaseInputPin::BeginFlush();
    std::vector<CInfTeeOutputPin*> outputs;
    tee_->ConnectedOutputs(outputs);
    for (CInfTeeOutputPin* out : outputs)
        out->DeliverBeginFlush();
    return S_OK;
}

HRESULT CInfTeeInputPin::EndFlush()
{
    std::vector<CInfTeeOutputPin*> outputs;
    tee_->ConnectedOutputs(outputs);
    for (CInfTeeOutputPin* out : outputs)
        out->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

HRESULT CInfTeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // The input records the segment itself first, then each connected branch gets the same values.
    CBasePin::NewSegment(start, stop, rate);
    std::vector<CInfTeeOutputPin*> outputs;
    tee_->ConnectedOutputs(outputs);
    for (CInfTeeOutputPin* out : outputs)
        out->DeliverNewSegment(start, stop, rate);
    return S_OK;
}

// ---- Outputs ------------------------------------------------------------------------------

CInfTeeOutputPin::CInfTeeOutputPin(CInfTee* filter, CCritSec* lock, HRESULT* result, const char* name)
    : CBaseOutputPin("tee output", filter, lock, result, name), tee_(filter)
{
}

// Only major type and subtype are compared with the input's type; a differing format block passes
// here. Without a connected input there is nothing to compare with, so outputs cannot connect
// first.
HRESULT CInfTeeOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (!tee_->input_->IsConnected())
        return VFW_E_NOT_CONNECTED;
    const CMediaType& in = tee_->input_->CurrentMediaType();
    if (type->majortype != in.majortype)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (type->subtype != in.subtype)
        return VFW_E_INVALIDSUBTYPE;
    return S_OK;
}

HRESULT CInfTeeOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (!tee_->input_->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The input's current type at position 0 is the only one offered.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = tee_->input_->CurrentMediaType();
    return S_OK;
}

HRESULT CInfTeeOutputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
    // The pin list is adjusted only after the base class succeeded; a failed attempt adds no pin.
    if (SUCCEEDED(hr))
        tee_->OnOutputConnected(this);
    return hr;
}

HRESULT CInfTeeOutputPin::BreakConnect()
{
    HRESULT hr = CBaseOutputPin::BreakConnect();
    // Cleared so that the next connection does not inherit the old choice; DecideAllocator sets it
    // anew.
    sharesInputAllocator_ = false;
    tee_->OnOutputDisconnected(this);
    return hr;
}

HRESULT CInfTeeOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // Our own allocator (for copies) is sized like the input's.
    ALLOCATOR_PROPERTIES want = *request;
    // Takes the larger of request and input for count and size, then raises each value to at least
    // 1. A request of 1 buffer of 0 bytes against an input with 4 of 65536 asks for 4 of 65536, so
    // a whole input sample fits into a copy.
    if (IMemAllocator* in = tee_->input_->PeekAllocator()) {
        ALLOCATOR_PROPERTIES inProps{};
        if (SUCCEEDED(in->GetProperties(&inProps))) {
            want.cBuffers = std::max(want.cBuffers, inProps.cBuffers);
            want.cbBuffer = std::max(want.cbBuffer, inProps.cbBuffer);
        }
    }
    want.cBuffers = std::max<LONG>(want.cBuffers, 1);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, 1);
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&want, &actual);
}

HRESULT CInfTeeOutputPin::DecideAllocator(IMemInputPin* peer, IMemAllocator** allocator)
{
    if (!peer || !allocator)
        return E_POINTER;
    IMemAllocator* shared = tee_->input_->PeekAllocator();
    // TRUE tells the peer that the buffers are read-only: other branches see the same memory. A
    // peer that refuses, or an input without an allocator yet, leads to the base class's
    // negotiation and to copying.
    if (shared && SUCCEEDED(peer->NotifyAllocator(shared, TRUE))) {
        sharesInputAllocator_ = true;
        *allocator = shared;
        // The caller receives a reference of its own, in addition to the one the input holds.
        shared->AddRef();
        return S_OK;
    }
    sharesInputAllocator_ = false;
    return CBaseOutputPin::DecideAllocator(peer, allocator);
}

HRESULT CInfTeeOutputPin::Active()
{
    // The input's allocator is committed and decommitted by its owner upstream.
    return sharesInputAllocator_ ? S_OK : CBaseOutputPin::Active();
}

HRESULT CInfTeeOutputPin::Inactive()
{
    // Must mirror Active: decommitting the shared allocator from here would cut off the upstream
    // filter and the other branches.
    return sharesInputAllocator_ ? S_OK : CBaseOutputPin::Inactive();
}

HRESULT CInfTeeOutputPin::DeliverSample(IMediaSample* sample)
{
    if (sharesInputAllocator_)
        return Deliver(sample);
    ComPtr<IMediaSample> copy;
    // Flags of 0 let this wait for a free buffer, so a slow branch delays the sample instead of
    // losing it.
    HRESULT hr = GetDeliveryBuffer(&copy, nullptr, nullptr, 0);
    if (FAILED(hr) || !copy)
        return hr;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    sample->GetPointer(&from);
    copy->GetPointer(&to);
    // The smaller size wins, so data longer than the copy's buffer is cut off rather than written
    // past its end.
    const LONG length = std::min(sample->GetActualDataLength(), copy->GetSize());
    if (length > 0)
        std::memcpy(to, from, static_cast<std::size_t>(length));
    copy->SetActualDataLength(std::max<LONG>(length, 0));
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Three outcomes: both times, a start only, or no time at all, in which case none is set on
    // the copy.
    hr = sample->GetTime(&start, &stop);
    if (hr == S_OK)
        copy->SetTime(&start, &stop);
    else if (hr == VFW_S_NO_STOP_TIME)
        copy->SetTime(&start, nullptr);
    copy->SetSyncPoint(sample->IsSyncPoint() == S_OK);
    copy->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    copy->SetPreroll(sample->IsPreroll() == S_OK);
    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    if (sample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        copy->SetMediaTime(&mediaStart, &mediaEnd);
    return Deliver(copy);
}

// ---- Filter ---------------------------------------------------------------------------------

HRESULT CInfTee::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<CInfTee>(iid, object);
}

CInfTee::CInfTee() : CBaseFilter("Infinite Pin Tee", &filterLock_, CLSID_InfTee)
{
    HRESULT hr = S_OK;
    // The input must exist before any output is used, since the outputs read its type and
    // allocator through the filter.
    input_ = std::make_unique<CInfTeeInputPin>(this, &filterLock_, &hr);
    AddOutputPin();
}

CInfTee::~CInfTee() = default;

int CInfTee::GetPinCount()
{
    CAutoLock lock(&filterLock_);
    return 1 + static_cast<int>(outputs_.size());
}

CBasePin* CInfTee::GetPin(int index)
{
    CAutoLock lock(&filterLock_);
    if (index == 0)
        return input_.get();
    if (index < 0 || index > static_cast<int>(outputs_.size()))
        return nullptr;
    // Index 0 is the input, so index 1 is outputs_[0]. Retired pins are not counted, and later
    // indexes shift down when one leaves.
    return outputs_[static_cast<std::size_t>(index - 1)].get();
}

// Takes pinListLock_ itself, which is not recursive, so callers must not hold it. Numbers are
// never reused, which keeps the names unique even against retired pins.
void CInfTee::AddOutputPin()
{
    HRESULT hr = S_OK;
    const std::string name = kOutputPinPrefix + std::to_string(nextOutputNumber_++);
    auto pin = std::make_unique<CInfTeeOutputPin>(this, &filterLock_, &hr, name.c_str());
    std::scoped_lock list(pinListLock_);
    outputs_.push_back(std::move(pin));
    IncrementPinVersion();
}

void CInfTee::OnOutputConnected(CInfTeeOutputPin* pin)
{
    CAutoLock lock(&filterLock_);
    // Finding the pin here means it was retired by an earlier disconnect. It goes back before the
    // first output with a higher number: Output2 returns between Output1 and Output3.
    auto retired = std::find_if(retired_.begin(), retired_.end(), [&](const auto& p) { return p.get() == pin; });
    if (retired != retired_.end()) {
        std::scoped_lock list(pinListLock_);
        const int number = OutputNumber(*pin);
        auto at = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& p) { return OutputNumber(*p) > number; });
        outputs_.insert(at, std::move(*retired));
        retired_.erase(retired);
        IncrementPinVersion();
    }
    // The inner block has ended and released pinListLock_, which AddOutputPin needs. If Output2
    // came back while Output3 is free, no new pin is added.
    const bool freeLeft = std::any_of(outputs_.begin(), outputs_.end(), [](const auto& p) { return !p->IsConnected(); });
    if (!freeLeft)
        AddOutputPin();
}

void CInfTee::OnOutputDisconnected(CInfTeeOutputPin* pin)
{
    CAutoLock lock(&filterLock_);
    // The pin still counts as connected while it breaks the connection.
    const auto freeOthers = std::count_if(outputs_.begin(), outputs_.end(),
                                          [&](const auto& p) { return p.get() != pin && !p->IsConnected(); });
    // With no other free output this pin stays and becomes the free one. If Output1 disconnects
    // while Output3 is free, Output1 is retired instead.
    if (freeOthers == 0)
        return;
    std::scoped_lock list(pinListLock_);
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& p) { return p.get() == pin; });
    if (it == outputs_.end())
        return;
    // Moved, not destroyed: this runs inside the pin's own BreakConnect, and a snapshot from
    // ConnectedOutputs may still point to it. Retired pins live as long as the filter unless they
    // are moved back.
    retired_.push_back(std::move(*it));
    outputs_.erase(it);
    IncrementPinVersion();
}

void CInfTee::ConnectedOutputs(std::vector<CInfTeeOutputPin*>& out)
{
    out.clear();
    std::scoped_lock list(pinListLock_);
    for (auto& pin : outputs_)
        if (pin->IsConnected())
            out.push_back(pin.get());
}
