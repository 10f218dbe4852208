// The base class of every filter written on this layer.
//
// A filter derives from CBaseFilter, owns its pins (CBasePin family) and answers
// GetPinCount and GetPin. The filter lock (`m_pLock`, given by the derived class) guards
// state and connections; pins take the same lock. State transitions:
//   stopped -> paused: every connected pin becomes Active (output pins commit their
//     allocators, source pins start their streaming threads);
//   paused -> running: pins get Run(start);
//   running/paused -> stopped: pins become Inactive (allocators decommitted, streaming
//     threads ended, negotiated buffers forgotten).
#pragma once

#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/Unknown.h"

#include <string>

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    // `lock` is the filter lock, owned by the derived class and shared with its pins.
    CBaseFilter(const char* objectName, CCritSec* lock, REFCLSID clsid);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    // IUnknown, IPersist, IMediaFilter, IBaseFilter.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IPersist
    HRESULT GetClassID(CLSID* classId) override;

    // IMediaFilter. Each takes the filter lock.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // S_OK with the state; VFW_S_CANT_CUE when paused and IsLive().
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;

    // IBaseFilter
    HRESULT EnumPins(IEnumPins** pins) override;
    // By the pin's id, which is its name.
    HRESULT FindPin(LPCOLESTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCOLESTR name) override;
    HRESULT QueryVendorInfo(LPOLESTR* vendorInfo) override;

    // The pins, in a fixed order (inputs first by convention). The pointers stay the
    // filter's; a caller that keeps one takes a reference (which counts on the filter).
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int index) = 0;

    // Bumped whenever pins are added or removed, so open pin enumerators notice.
    int GetPinVersion() const { return m_PinVersion; }
    void IncrementPinVersion() { ++m_PinVersion; }

    FILTER_STATE State() const { return m_State; }
    bool IsStopped() const { return m_State == State_Stopped; }
    bool IsActive() const { return m_State != State_Stopped; }
    // A live source cannot preroll: paused, GetState answers VFW_S_CANT_CUE.
    virtual bool IsLive() const { return false; }

    // The graph this filter is in (no reference), and its name there.
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }
    const std::u16string& Name() const { return m_pName; }
    CCritSec* pStateLock() const { return m_pLock; }
    // Stream time now: clock time minus the run's start. VFW_E_NO_CLOCK without a clock.
    HRESULT StreamTime(REFERENCE_TIME& streamTime);
    // Reports an event to the graph; E_NOTIMPL when the filter is in no graph.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

    // Device filters: the key of the device this filter was bound for (the device
    // enumerator sets it). While another filter of the same device is in another graph,
    // QueryFilterInfo names that graph and connecting this filter's pins fails.
    void SetDeviceKey(std::string key);
    const std::string& DeviceKey() const { return m_deviceKey; }
    bool DeviceHeldElsewhere() const;

protected:
    CCritSec* m_pLock;
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    ComPtr<IReferenceClock> m_pClock;
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    IFilterGraph* m_pGraph = nullptr;   // no reference: the graph holds the filter
    IMediaEventSink* m_pSink = nullptr; // the graph's sink, no reference
    std::u16string m_pName;
    std::string m_objectName;

private:
    int m_PinVersion = 1;
    std::string m_deviceKey;
};

namespace dshow {
// Copies a name into a fixed UTF-16 field, cut to fit and terminated.
void CopyName(OLECHAR* field, std::size_t fieldChars, std::u16string_view name);
std::u16string Utf16(std::string_view utf8);
std::u16string Utf16(LPCOLESTR text);  // null-safe
std::string Utf8(std::u16string_view text);
}  // namespace dshow
