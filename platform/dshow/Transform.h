// Transform filters: one input pin, one output pin, a new output sample for every input
// sample. A derived filter says which input it takes (CheckInputType), which output it
// gives for an input (CheckTransform, GetMediaType), how big the output buffers are
// (DecideBufferSize) and does the work (Transform). StartStreaming and StopStreaming
// bracket a run: stopped -> paused calls StartStreaming, -> stopped calls StopStreaming.
//
// Threads: Receive, EndOfStream and the flush calls come on the upstream filter's
// streaming thread and hold the receive lock; state changes come on the graph's thread
// and hold the filter lock (Stop takes the receive lock too, so no sample is being
// transformed when StopStreaming runs).
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/PosPassThru.h"

#include <atomic>
#include <memory>

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* result, const char* name);

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    // CheckInputType, and CheckTransform against the output's type when it is connected.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

protected:
    CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
public:
    CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* result, const char* name);

    // IMediaSeeking is passed upstream through the input pin.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    // E_UNEXPECTED while the input is not connected; otherwise CheckTransform.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

protected:
    CTransformFilter* m_pTransformFilter;
    std::unique_ptr<CPosPassThru> m_pPosition;
};

class CTransformFilter : public CBaseFilter {
public:
    CTransformFilter(const char* objectName, REFCLSID clsid);
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    // Pin 0 is the input, pin 1 the output; both are made on first use (MakePins).
    CBasePin* GetPin(int index) override;

    HRESULT Stop() override;
    HRESULT Pause() override;

    // ---- What a transform provides ----
    // Fills `out` from `in`. S_FALSE skips the sample (nothing is delivered).
    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);
    virtual HRESULT CheckInputType(const CMediaType* in) = 0;
    virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // The output types offered for the connected input, VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;

    // ---- Optional hooks ----
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin) { return S_OK; }
    virtual HRESULT BreakConnect(PIN_DIRECTION direction) { return S_OK; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) { return S_OK; }
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) { return S_OK; }
    // Transform, then deliver; the result of the delivery (S_OK for a skipped sample).
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // Pins made by MakePins; a filter with its own pin classes overrides these.
    virtual CTransformInputPin* CreateInputPin(HRESULT* result);
    virtual CTransformOutputPin* CreateOutputPin(HRESULT* result);

    CTransformInputPin* InputPin() { MakePins(); return m_pInput; }
    CTransformOutputPin* OutputPin() { MakePins(); return m_pOutput; }
    CCritSec* ReceiveLock() { return &m_csReceive; }

protected:
    // A delivery buffer with the input's time stamps, media times and sync-point, preroll
    // and discontinuity flags (discontinuous also after a skipped sample).
    HRESULT InitializeOutputSample(IMediaSample* in, IMediaSample** out);
    void MakePins();

    CCritSec m_csFilter;
    CCritSec m_csReceive;
    CTransformInputPin* m_pInput = nullptr;    // owned
    CTransformOutputPin* m_pOutput = nullptr;  // owned
    bool m_bEOSDelivered = false;
    // Set by Receive on the streaming thread, cleared by Pause on the application thread.
    std::atomic<bool> m_bSampleSkipped{false};
};
