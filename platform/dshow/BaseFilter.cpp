/*
 * Provides the common part of a filter: state changes, clock, graph membership and pin lookup, all
 * working on the pins that a derived class lists through GetPinCount and GetPin. Stop, Pause and
 * Run pass a change to connected pins before recording the new state, and Run goes through Pause
 * when the filter is stopped. m_pLock belongs to the derived class and is taken again in nested
 * calls, so it must be recursive. Graph changes and device key changes are also passed to the
 * device usage records, which QueryFilterInfo and DeviceHeldElsewhere consult.
 */
#include "platform/dshow/BaseFilter.h"

#include "platform/dshow/BasePin.h"
#include "platform/dshow/DeviceUsage_p.h"

#include "platform/com/Enumerator.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A filter's pins as GetPin lists them now; out of sync once the filter's pin version
// moved on. Holds a reference on the filter and its lock through each call.
class PinSource {
public:
    using Item = IPin*;

    explicit PinSource(CBaseFilter* filter) : filter_(filter), version_(filter->GetPinVersion()) {}

    // The version is compared, not the pins themselves, so a filter that changes its pin list has
    // to call IncrementPinVersion for enumerators to notice.
    HRESULT Check() const { return version_ == filter_->GetPinVersion() ? S_OK : VFW_E_ENUM_OUT_OF_SYNC; }
    void Resync() { version_ = filter_->GetPinVersion(); }
    CAutoLock Lock() const { return CAutoLock(filter_->pStateLock()); }
    bool Fetch(std::size_t& position, IPin** out) const
    {
        // Indexes where GetPin gives null are skipped, and position ends one past the pin
        // returned. With null at 0 and a pin at 1, a fetch from 0 returns that pin and leaves
        // position at 2.
        while (position < PinCount()) {
            CBasePin* pin = filter_->GetPin(static_cast<int>(position++));
            if (pin) {
                *out = pin;
                pin->AddRef();
                return true;
            }
        }
        return false;
    }
    bool Step(std::size_t& position) const
    {
        if (position >= PinCount())
            return false;
        ++position;
        return true;
    }

private:
    // A negative count is taken as 0, since the cast to an unsigned type would turn it into a huge
    // one.
    std::size_t PinCount() const { return static_cast<std::size_t>(std::max(filter_->GetPinCount(), 0)); }

    ComPtr<CBaseFilter> filter_;
    int version_;
};

}  // namespace

namespace dshow {

void CopyName(OLECHAR* field, std::size_t fieldChars, std::u16string_view name)
{
    if (fieldChars == 0)
        return;
    // One unit is kept for the terminator: a field of 4 takes 3 units of a longer name. If the
    // third is a high surrogate, only 2 are copied.
    std::size_t n = name.size() < fieldChars - 1 ? name.size() : fieldChars - 1;
    // Do not leave half of a surrogate pair at the end.
    if (n > 0 && n < name.size() && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF)
        --n;
    std::memcpy(field, name.data(), n * sizeof(OLECHAR));
    field[n] = 0;
}

std::u16string Utf16(std::string_view utf8)
{
    return platform::text::Utf8ToUtf16(utf8);
}

std::u16string Utf16(LPCOLESTR text)
{
    return text ? std::u16string(text) : std::u16string();
}

std::string Utf8(std::u16string_view text)
{
    return platform::text::Utf16ToUtf8(text);
}

}  // namespace dshow

// ---- CBaseFilter ---------------------------------------------------------------------------

CBaseFilter::CBaseFilter(const char* objectName, CCritSec* lock, REFCLSID clsid)
    : m_pLock(lock), m_clsid(clsid), m_objectName(objectName ? objectName : "")
{
}

CBaseFilter::~CBaseFilter()
{
    // Uses the key and pointer under which the filter was noted, so that its address is not left
    // on record after it is gone.
    dshow::detail::ForgetDeviceFilter(m_deviceKey, this);
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // These four interfaces form one inheritance chain, so the IBaseFilter pointer serves for each
    // of them.
    if (iid == IUnknown::kIid || iid == IPersist::kIid || iid == IMediaFilter::kIid || iid == IBaseFilter::kIid)
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = m_clsid;
    return S_OK;
}

HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                // A failing pin does not keep the others from being stopped. The first failure is
                // returned, yet the filter still ends up in State_Stopped.
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    // Pins are activated only when coming from the stopped state; going from running to paused
    // changes just m_State.
    if (m_State == State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock lock(m_pLock);
    // Set before any pin is told to run, so a pin that asks for StreamTime during its Run already
    // gets times relative to the new start.
    m_tStart = start;
    if (m_State == State_Stopped) {
        // Activates the pins first, so they go from stopped through paused to running. The lock is
        // already held here and Pause takes it again.
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    // Running an already running filter only replaces the start time; its pins are not called.
    if (m_State != State_Running) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(start);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    // A live source delivers no data while paused, so this success code tells the graph not to
    // wait for a first sample. The timeout is ignored, as state changes finish within their own
    // calls.
    if (m_State == State_Paused && IsLive())
        return VFW_S_CANT_CUE;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock)
{
    CAutoLock lock(m_pLock);
    m_pClock = clock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    return m_pClock.CopyTo(clock);
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    return com::NewEnumerator<IEnumPins>(PinSource(this), pins);
}

HRESULT CBaseFilter::FindPin(LPCOLESTR id, IPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    if (!id)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    const std::u16string wanted(id);
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
        CBasePin* p = GetPin(i);
        // A pin's id is its name, compared exactly. GetInterface takes the reference that the
        // caller must release.
        if (p && p->Name() == wanted)
            return GetInterface(static_cast<IPin*>(p), reinterpret_cast<void**>(pin));
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    dshow::CopyName(info->achName, MAX_FILTER_NAME, m_pName);
    // A graph holding the same device through another filter is reported ahead of this filter's
    // own, so pGraph can be set even when this filter has joined no graph.
    if (IFilterGraph* holder = dshow::detail::DeviceHeldByOtherGraph(m_deviceKey, this)) {
        info->pGraph = holder;  // reference taken for the caller
        return S_OK;
    }
    info->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCOLESTR name)
{
    CAutoLock lock(m_pLock);
    // A null graph means leaving: graph and sink pointers are dropped and the name is cleared. The
    // graph owns its filters, so a counted reference back to it would form a cycle that never
    // frees.
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph) {
        // Kept without a reference: the graph outlives its filters' membership.
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IMediaEventSink::kIid, reinterpret_cast<void**>(&sink))) && sink) {
            m_pSink = sink;
            sink->Release();
        }
        m_pName = dshow::Utf16(name);
    } else {
        m_pName.clear();
    }
    // Reported for leaving as well as joining, so the device record follows the current graph,
    // null included.
    dshow::detail::NoteDeviceFilterGraph(m_deviceKey, this, graph);
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPOLESTR* vendorInfo)
{
    if (vendorInfo)
        *vendorInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& streamTime)
{
    CAutoLock lock(m_pLock);
    if (!m_pClock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    // With a start of 50000000 and a clock at 80000000 the result is 30000000, or 3 seconds in 100
    // ns units. It is negative while the clock has not yet reached the start.
    streamTime = now - m_tStart;
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    IMediaEventSink* sink = m_pSink;
    // There is no sink outside a graph, or in a graph that does not offer IMediaEventSink. The
    // caller then keeps ownership of whatever the event parameters carry.
    if (!sink)
        return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

void CBaseFilter::SetDeviceKey(std::string key)
{
    CAutoLock lock(m_pLock);
    // Must come before the key is replaced, because the old entry can only be named by the old
    // key. The filter is then noted under the new key with the graph it is in now, which may be
    // null.
    dshow::detail::ForgetDeviceFilter(m_deviceKey, this);
    m_deviceKey = std::move(key);
    dshow::detail::NoteDeviceFilterGraph(m_deviceKey, this, m_pGraph);
}

bool CBaseFilter::DeviceHeldElsewhere() const
{
    IFilterGraph* holder = dshow::detail::DeviceHeldByOtherGraph(m_deviceKey, this);
    if (!holder)
        return false;
    // The lookup returns a counted reference, and only its existence matters here, so it is given
    // back at once.
    holder->Release();
    return true;
}

