// The Infinite Pin Tee (CLSID_InfTee): one input, any number of outputs that all receive
// every sample.
//
// There is always exactly one unconnected output pin: when the last free output connects
// a new one ("Output2", "Output3", ...) appears, and an output that disconnects while
// another one is free goes away. An output that connects again after it went (the graph's
// Reconnect breaks and makes a connection on the same two pins) is an output again, in
// its place among the others. Outputs connect only once the input is connected, with
// the input's type. Every connected output gets the same sample, delivered read-only on
// the input's allocator; a downstream pin that insists on its own allocator gets a copy.
// One blocked branch holds up the others (a renderer waiting for its time holds back a
// recording branch): that is the tee's nature.
//
// Locks: the filter lock guards pins and state; the streaming thread takes only the pin
// list lock (to copy the list of outputs) and never the filter lock.
#pragma once

#include "platform/dshow/BasePin.h"

#include <memory>
#include <mutex>
#include <vector>

class CInfTee;

class CInfTeeInputPin final : public CBaseInputPin {
public:
    CInfTeeInputPin(CInfTee* filter, CCritSec* lock, HRESULT* result);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    CInfTee* tee_;
};

class CInfTeeOutputPin final : public CBaseOutputPin {
public:
    CInfTeeOutputPin(CInfTee* filter, CCritSec* lock, HRESULT* result, const char* name);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // The input's allocator, read-only, when the peer takes it; otherwise one of our own.
    HRESULT DecideAllocator(IMemInputPin* peer, IMemAllocator** allocator) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Streaming thread: passes `sample` on (or a copy of it); the peer's answer.
    HRESULT DeliverSample(IMediaSample* sample);

private:
    CInfTee* tee_;
    bool sharesInputAllocator_ = false;
};

class CInfTee final : public CBaseFilter {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);

    CInfTee();
    ~CInfTee() override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

private:
    friend class CInfTeeInputPin;
    friend class CInfTeeOutputPin;

    void AddOutputPin();
    void OnOutputConnected(CInfTeeOutputPin* pin);
    void OnOutputDisconnected(CInfTeeOutputPin* pin);
    // Copies the connected outputs into `out` (no allocation once it has grown).
    void ConnectedOutputs(std::vector<CInfTeeOutputPin*>& out);

    CCritSec filterLock_;
    std::mutex pinListLock_;
    std::unique_ptr<CInfTeeInputPin> input_;
    std::vector<std::unique_ptr<CInfTeeOutputPin>> outputs_;
    std::vector<std::unique_ptr<CInfTeeOutputPin>> retired_;  // a caller may still hold one
    std::vector<CInfTeeOutputPin*> deliveryList_;  // streaming thread only
    int nextOutputNumber_ = 1;
};
