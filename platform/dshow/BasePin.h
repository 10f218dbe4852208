// Pins: CBasePin (connection and type negotiation), CBaseOutputPin (allocator choice and
// delivery downstream) and CBaseInputPin (IMemInputPin, receiving and stream control).
//
// Negotiation: the output pin's connect tries a complete type as given; otherwise the
// output pin's own types in order, then the input pin's, each filtered by the pattern
// the caller gave; the first type both accept wins. A pin's reference count is its
// filter's: holding a pin keeps the filter alive.
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Flow.h"
#include "platform/dshow/Sample.h"

#include <string>

class CBasePin : public CUnknown, public IPin {
public:
    // `lock` is the filter lock. `name` (UTF-8) is the pin's name and id.
    CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char* name,
             PIN_DIRECTION direction);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IPin
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryId(LPOLESTR* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override = 0;
    HRESULT EndFlush() override = 0;
    // Remembers the segment (CurrentStartTime and friends).
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // ---- For derived pins ----
    // S_OK when the pin takes the type; any failure refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // Called with the agreed type just before the connection completes.
    virtual HRESULT SetMediaType(const CMediaType* type);
    // May this pin connect to `pin` at all (direction, transport, device in use)?
    virtual HRESULT CheckConnect(IPin* pin);
    // Undoes what CheckConnect and CompleteConnect set up.
    virtual HRESULT BreakConnect();
    // Called once the peer accepted; a failure undoes the connection.
    virtual HRESULT CompleteConnect(IPin* receivePin);
    // The pin's preferred types: S_OK with a type, VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    // Changes when the list of preferred types changes.
    virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
    void IncrementTypeVersion() { ++m_TypeVersion; }

    // State changes of the owning filter, for connected pins, under the filter lock.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME start) { return S_OK; }

    bool IsConnected() const { return m_Connected != nullptr; }
    // The peer, without a reference.
    IPin* GetConnected() const { return m_Connected.Get(); }
    bool IsStopped() const { return m_pFilter->IsStopped(); }
    const CMediaType& CurrentMediaType() const { return m_mt; }
    const std::u16string& Name() const { return m_pName; }
    PIN_DIRECTION Direction() const { return m_dir; }
    CBaseFilter* Filter() const { return m_pFilter; }

    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

protected:
    HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* pattern);
    // Tries the types of `types` that fit `pattern`; VFW_E_NO_ACCEPTABLE_TYPES when none did.
    HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* pattern, IEnumMediaTypes* types);
    HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);

    CBaseFilter* m_pFilter;
    CCritSec* m_pLock;
    std::u16string m_pName;
    PIN_DIRECTION m_dir;
    ComPtr<IPin> m_Connected;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0;
    double m_dRate = 1.0;
    LONG m_TypeVersion = 1;
    std::string m_objectName;
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char* name);

    // The peer must offer IMemInputPin.
    HRESULT CheckConnect(IPin* pin) override;
    // Chooses the allocator (DecideAllocator).
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    // Commits / decommits the allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Stream control arrives at input pins only.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    // How big and how many buffers: set them on `allocator` with SetProperties, starting
    // from `request` (the peer's requirements, may be all zero), and check what was granted.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // The peer's allocator when it offers one and DecideBufferSize succeeds on it, else our
    // own (InitAllocator); the peer is told with NotifyAllocator.
    virtual HRESULT DecideAllocator(IMemInputPin* peer, IMemAllocator** allocator);
    // Makes this pin's own allocator (a CMemAllocator by default).
    virtual HRESULT InitAllocator(IMemAllocator** allocator);

    // Streaming thread helpers. GetDeliveryBuffer waits for a free sample.
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
    virtual HRESULT Deliver(IMediaSample* sample);
    // The same delivery, sorted into a flow result for the streaming loop.
    dshow::FlowResult PushSample(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // The allocator in use and the peer's IMemInputPin (no references).
    IMemAllocator* Allocator() const { return m_pAllocator.Get(); }
    IMemInputPin* InputPin() const { return m_pInputPin.Get(); }

protected:
    ComPtr<IMemAllocator> m_pAllocator;
    ComPtr<IMemInputPin> m_pInputPin;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, const char* name);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IMemInputPin
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    // Checks that the pin may stream and applies a type change the sample carries; derived
    // pins call this first and process the sample when it returns S_OK.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    HRESULT ReceiveCanBlock() override;

    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // S_OK when a sample may be processed now: connected, filter active, not flushing and
    // no earlier run-time error (S_FALSE while flushing).
    HRESULT CheckStreaming();
    bool IsFlushing() const { return m_bFlushing; }
    bool IsReadOnly() const { return m_bReadOnly; }
    // The allocator agreed for this connection (no reference).
    IMemAllocator* PeekAllocator() const { return m_pAllocator.Get(); }

protected:
    ComPtr<IMemAllocator> m_pAllocator;
    bool m_bReadOnly = false;
    std::atomic<bool> m_bFlushing{false};
    std::atomic<bool> m_bRunTimeError{false};
};
