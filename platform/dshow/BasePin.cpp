/*
 * Connects pins, negotiates their media type and moves samples from one filter to the next.
 * Connect on either pin drives the handshake: it checks the peer, walks the candidate types and,
 * for each, stores peer and type, calls the peer's ReceiveConnection and then CompleteConnect,
 * where an output pin settles the allocator. Samples then go from GetDeliveryBuffer and Deliver
 * into the peer's Receive, while flush, segment and end-of-stream calls travel over the connected
 * IPin. Connections are made and broken under the filter lock and only while the filter is
 * stopped, and an output pin's Active must commit the allocator before buffers can be had.
 */
#include "platform/dshow/BasePin.h"

#include "platform/com/Enumerator.h"
#include "platform/core/Debug.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

// A type with any of these GUIDs unset is only a pattern. A video major type with a null subtype
// gives false, so AgreeMediaType searches both pins' lists instead of making a single attempt.
bool IsCompleteType(const CMediaType& mt)
{
    return mt.majortype != GUID_NULL && mt.subtype != GUID_NULL && mt.formattype != GUID_NULL;
}

LPOLESTR TaskMemCopy(const std::u16string& text)
{
    // One extra character holds the terminator: a 6-character name takes 7 * sizeof(OLECHAR)
    // bytes. The memory must come from CoTaskMemAlloc because the caller of QueryId frees it with
    // CoTaskMemFree.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size() * sizeof(OLECHAR));
    out[text.size()] = 0;
    return out;
}

// The types a pin's GetMediaType offers now; out of sync once the pin's type version moved
// on. Holds a reference on the pin. Each type handed out is the caller's to delete.
class MediaTypeSource {
public:
    using Item = AM_MEDIA_TYPE*;

    explicit MediaTypeSource(CBasePin* pin) : pin_(pin), version_(pin->GetMediaTypeVersion()) {}

    // Only the version number is compared, so a pin whose list changes must move its version or
    // open enumerators will not notice.
    HRESULT Check() const { return version_ == pin_->GetMediaTypeVersion() ? S_OK : VFW_E_ENUM_OUT_OF_SYNC; }
    void Resync() { version_ = pin_->GetMediaTypeVersion(); }
    com::NoLock Lock() const { return {}; }
    bool Fetch(std::size_t& position, AM_MEDIA_TYPE** out) const
    {
        CMediaType mt;
        if (!Step(position, &mt))
            return false;
        *out = CreateMediaType(&mt);
        return *out != nullptr;
    }
    // Skipping still asks the pin for the type, because a GetMediaType result other than S_OK is
    // the only sign that the list has ended.
    bool Step(std::size_t& position) const
    {
        CMediaType mt;
        return Step(position, &mt);
    }

private:
    bool Step(std::size_t& position, CMediaType* mt) const
    {
        // GetMediaType takes an int, so a position above INT_MAX is treated as the end rather than
        // cast. At the end the position stays where it was.
        if (position > static_cast<std::size_t>(INT_MAX) || pin_->GetMediaType(static_cast<int>(position), mt) != S_OK)
            return false;
        ++position;
        return true;
    }

    ComPtr<CBasePin> pin_;
    LONG version_;
};

}  // namespace

// ---- CBasePin ---------------------------------------------------------------------------------

CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT*, const char* name,
                   PIN_DIRECTION direction)
    : CUnknown(static_cast<IBaseFilter*>(filter)),
      m_pFilter(filter),
      m_pLock(lock),
      m_pName(dshow::Utf16(name ? name : "")),
      m_dir(direction),
      m_objectName(objectName ? objectName : "")
{
}

CBasePin::~CBasePin() = default;

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown is answered here with the IPin pointer instead of being left to CUnknown, so the
    // client gets a pointer to this pin.
    if (iid == IUnknown::kIid || iid == IPin::kIid)
        return GetInterface(static_cast<IPin*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    if (!receivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // These two early exits must not call BreakConnect: it would release the allocator of a
    // connection that is still in use.
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        // CheckConnect may already have stored something (an output pin keeps the peer's
        // IMemInputPin), so even a refusal has to be undone.
        BreakConnect();
        return hr;
    }
    // Without a type the pattern is empty, which is never complete and therefore leads to
    // enumeration.
    const CMediaType pattern = type ? CMediaType(*type) : CMediaType();
    hr = AgreeMediaType(receivePin, &pattern);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    return S_OK;
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* pattern)
{
    if (IsCompleteType(*pattern))
        return AttemptConnection(receivePin, pattern);
    // The output side proposes first, then the input side.
    IPin* sides[2] = {this, receivePin};
    // Connect may be called on an input pin; the swap keeps the output pin's list first in that
    // case too.
    if (m_dir == PINDIR_INPUT)
        std::swap(sides[0], sides[1]);
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    for (IPin* side : sides) {
        ComPtr<IEnumMediaTypes> types;
        if (FAILED(side->EnumMediaTypes(&types)) || !types)
            continue;
        HRESULT hr = TryMediaTypes(receivePin, pattern, types);
        if (SUCCEEDED(hr))
            return hr;
        // A specific refusal outlives a general one: if the output's types end in
        // VFW_E_DEVICE_IN_USE and the input's types yield nothing, the caller still sees
        // VFW_E_DEVICE_IN_USE.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES)
            result = hr;
    }
    return result;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* pattern, IEnumMediaTypes* types)
{
    types->Reset();
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &mt, &fetched) != S_OK || fetched != 1 || !mt)
            break;
        // The candidate is copied and the enumerator's block freed at once, so no way out of this
        // loop body has to release it.
        const CMediaType candidate(*mt);
        DeleteMediaType(mt);
        if (!pattern->MatchesPartial(&candidate))
            continue;
        HRESULT hr = AttemptConnection(receivePin, &candidate);
        if (SUCCEEDED(hr))
            return hr;
        // A refusal that is not about the type (a peer in use, no transport) says more.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED && hr != VFW_E_INVALIDMEDIATYPE && hr != VFW_E_NO_ACCEPTABLE_TYPES &&
            hr != E_FAIL && hr != S_FALSE)
            result = hr;
    }
    return result;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type)
{
    HRESULT hr = CheckMediaType(type);
    // S_FALSE is a success code but means refusal here. It is turned into a failure, or callers
    // testing SUCCEEDED would take the pins for connected.
    if (hr != S_OK)
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    // Peer and type are in place before ReceiveConnection, so a peer that queries this pin during
    // the call sees the proposed connection.
    m_Connected = receivePin;
    hr = SetMediaType(type);
    if (SUCCEEDED(hr))
        hr = receivePin->ReceiveConnection(this, type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receivePin);
        // The peer has already recorded the connection by now, so it must be told to drop its
        // half.
        if (FAILED(hr))
            receivePin->Disconnect();
    }
    if (FAILED(hr)) {
        // Only the peer and type are reset. BreakConnect is left to Connect, because the next
        // candidate type still needs what CheckConnect stored, such as the output pin's
        // m_pInputPin.
        m_Connected = nullptr;
        m_mt = CMediaType();
        return hr;
    }
    return S_OK;
}

// The passive half of the handshake, called from the other pin's AttemptConnection. It repeats the
// checks for this side and clears up after itself on failure, so the connector can go on to offer
// another type.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType mt(*type);
    hr = CheckMediaType(&mt);
    // Whatever CheckMediaType answered, the connector gets the one code that TryMediaTypes treats
    // as an ordinary type refusal.
    if (hr != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = connector;
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        m_Connected = nullptr;
        m_mt = CMediaType();
        BreakConnect();
        return hr;
    }
    return S_OK;
}

// Clears this pin's half only; the peer keeps its own m_Connected until its Disconnect is called
// as well. An unconnected pin answers S_FALSE, which is not a failure.
HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_Connected)
        return S_FALSE;
    // BreakConnect runs while m_Connected is still set, so an override can still reach the peer.
    BreakConnect();
    m_Connected = nullptr;
    m_mt = CMediaType();
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pin = nullptr;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected.CopyTo(pin);
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        *type = AM_MEDIA_TYPE();
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    // The caller receives a counted filter pointer and has to release it.
    info->pFilter = m_pFilter;
    m_pFilter->AddRef();
    info->dir = m_dir;
    dshow::CopyName(info->achName, MAX_PIN_NAME, m_pName);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction)
        return E_POINTER;
    *direction = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryId(LPOLESTR* id)
{
    if (!id)
        return E_POINTER;
    *id = TaskMemCopy(m_pName);
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const CMediaType mt(*type);
    // Every refusal, failure codes included, becomes S_FALSE, so a caller must compare with S_OK
    // and not use SUCCEEDED.
    return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (!types)
        return E_POINTER;
    return com::NewEnumerator<IEnumMediaTypes>(MediaTypeSource(this), types);
}

HRESULT CBasePin::QueryInternalConnections(IPin** pins, ULONG* count)
{
    // By DirectShow convention E_NOTIMPL means that each input pin of the filter is connected
    // internally to each output pin.
    return E_NOTIMPL;
}

HRESULT CBasePin::EndOfStream()
{
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type)
{
    m_mt = *type;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION direction = PINDIR_INPUT;
    HRESULT hr = pin->QueryDirection(&direction);
    if (FAILED(hr))
        return hr;
    if (direction == m_dir)
        return VFW_E_INVALID_DIRECTION;
    // The device is tested when pins connect, so a filter whose device is busy can sit in a graph
    // but cannot be wired up.
    if (m_pFilter->DeviceHeldElsewhere()) {
        platform::OutputDebugString("Pin connection refused: the device is in use by another graph");
        return VFW_E_DEVICE_IN_USE;
    }
    return S_OK;
}

HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*)
{
    return S_OK;
}

// A pin that does not override this offers an empty list, so negotiation then depends on the
// peer's types or on a complete type from the caller.
HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    return E_UNEXPECTED;
}


// ---- CBaseOutputPin ---------------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                               const char* name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_OUTPUT)
{
}

// Besides checking, this keeps the peer's IMemInputPin for the life of the connection:
// CompleteConnect negotiates the allocator through it and Deliver sends samples to it.
HRESULT CBaseOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    m_pInputPin = nullptr;
    hr = pin->QueryInterface(IMemInputPin::kIid, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr) || !m_pInputPin)
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    m_pAllocator = nullptr;
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        // The peer may hold a reference to the same allocator, so releasing ours would not be
        // enough to decommit it.
        m_pAllocator->Decommit();
        m_pAllocator = nullptr;
    }
    m_pInputPin = nullptr;
    return S_OK;
}

HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    // Decommitting also ends a wait for a free buffer in GetDeliveryBuffer. A derived pin that
    // joins its streaming thread needs this to happen first, or the join may never return.
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* peer, IMemAllocator** allocator)
{
    if (!peer || !allocator)
        return E_POINTER;
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES requirements{};
    // The result is ignored because the call is optional: CBaseInputPin answers E_NOTIMPL and
    // leaves the zeros. An alignment of 0 is unusable, so it is raised to 1.
    peer->GetAllocatorRequirements(&requirements);
    if (requirements.cbAlign == 0)
        requirements.cbAlign = 1;

    ComPtr<IMemAllocator> candidate;
    if (SUCCEEDED(peer->GetAllocator(&candidate)) && candidate) {
        // Each allocator starts from a fresh copy, since DecideBufferSize may have altered the
        // request during the first try.
        ALLOCATOR_PROPERTIES request = requirements;
        if (SUCCEEDED(DecideBufferSize(candidate, &request)) && SUCCEEDED(peer->NotifyAllocator(candidate, FALSE))) {
            *allocator = candidate.Detach();
            return S_OK;
        }
    }
    candidate = nullptr;
    // The peer's allocator was missing or refused. Our own is the last choice, so from here errors
    // are returned instead of skipped.
    HRESULT hr = InitAllocator(&candidate);
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES request = requirements;
    hr = DecideBufferSize(candidate, &request);
    if (FAILED(hr))
        return hr;
    hr = peer->NotifyAllocator(candidate, FALSE);
    if (FAILED(hr))
        return hr;
    *allocator = candidate.Detach();
    return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator)
{
    return CMemAllocator::Create(allocator);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags)
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    IMemInputPin* peer = m_pInputPin.Get();
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    // The peer's answer is passed on unchanged. A flushing input pin returns S_FALSE, so callers
    // must test for S_OK to know that the sample was taken.
    return peer->Receive(sample);
}

dshow::FlowResult CBaseOutputPin::PushSample(IMediaSample* sample)
{
    return dshow::FlowFromHresult(Deliver(sample));
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    IPin* peer = m_Connected.Get();
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    return peer->EndOfStream();
}

// A flush has to overtake samples, so it is sent while the streaming thread may still be blocked
// in Deliver. End of stream and new segments, by contrast, belong in order with the samples.
HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    IPin* peer = m_Connected.Get();
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    return peer->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    IPin* peer = m_Connected.Get();
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    return peer->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    IPin* peer = m_Connected.Get();
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    return peer->NewSegment(start, stop, rate);
}

// ---- CBaseInputPin ------------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                             const char* name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_INPUT)
{
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IMemInputPin::kIid)
        return GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

// The allocator is made on the first request and kept, so repeated calls get the same one. It is
// only an offer: NotifyAllocator replaces it with the output pin's choice.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = CMemAllocator::Create(&m_pAllocator);
        if (FAILED(hr))
            return hr;
    }
    return m_pAllocator.CopyTo(allocator);
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    m_pAllocator = allocator;
    m_bReadOnly = readOnly != FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

HRESULT CBaseInputPin::CheckStreaming()
{
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    // Flushing is tested before the error flag, so a pin in both states answers S_FALSE.
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample)
{
    if (!sample)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    AM_MEDIA_TYPE* changed = nullptr;
    // S_OK means that the sample carries a new type, returned as a copy that must be freed;
    // samples without a change answer S_FALSE.
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        const CMediaType mt(*changed);
        DeleteMediaType(changed);
        if (CheckMediaType(&mt) != S_OK) {
            // The stream cannot go on in a type this pin does not take.
            m_bRunTimeError = true;
            // With the flag set, CheckStreaming refuses later samples until EndFlush or Inactive
            // clears it.
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
        hr = SetMediaType(&mt);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Stops at the first sample that is not accepted and counts only those before it: if the third of
// five answers S_FALSE, the result is S_FALSE with *processed at 2.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed)
{
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK)
            break;
        ++*processed;
    }
    return hr;
}

// S_OK means that Receive may block, the cautious answer for a pin that does not know what its
// derived class does.
HRESULT CBaseInputPin::ReceiveCanBlock()
{
    return S_OK;
}

// Only this pin's flag changes, which makes Receive answer S_FALSE; passing the flush downstream
// is up to the derived pin.
HRESULT CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = false;
    // A flush also lifts an earlier run-time error, so the stream can resume with new data.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    // Both flags are reset so that the next start is not blocked by an error or an unfinished
    // flush from this run.
    m_bRunTimeError = false;
    m_bFlushing = false;
    if (m_pAllocator)
        m_pAllocator->Decommit();
    return S_OK;
}
