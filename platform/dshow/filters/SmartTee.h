// The Smart Tee (CLSID_SmartTee): puts a preview beside a capture stream. One input, two
// outputs: "Capture" (first) gets every sample as it came, "Preview" (second) a copy
// without time stamps, so that a renderer shows it at once, and only when one of its
// own buffers is free: a slow preview drops pictures, it never holds up the capture.
//
// Outputs connect once the input is connected, with the input's type. The capture output
// delivers on the input's allocator when its peer takes it, else a copy.
//
// Locks: the filter lock guards pins and state; the streaming thread takes none.
#pragma once

#include "platform/dshow/BasePin.h"

#include <memory>

class CSmartTee;

class CSmartTeeInputPin final : public CBaseInputPin {
public:
    CSmartTeeInputPin(CSmartTee* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    CSmartTee* tee_;
};

class CSmartTeeOutputPin final : public CBaseOutputPin {
public:
    CSmartTeeOutputPin(CSmartTee* filter, CCritSec* lock, HRESULT* result, const char* name, bool preview);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT DecideAllocator(IMemInputPin* peer, IMemAllocator** allocator) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Streaming thread: the capture output passes the sample on (or a copy, waiting for a
    // buffer); the preview output copies it without times when a buffer is free, else
    // drops it (S_OK).
    HRESULT DeliverSample(IMediaSample* sample);

private:
    CSmartTee* tee_;
    bool preview_;
    bool sharesInputAllocator_ = false;
};

class CSmartTee final : public CBaseFilter {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);
    CSmartTee();
    ~CSmartTee() override;
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int index) override;

private:
    friend class CSmartTeeInputPin;
    friend class CSmartTeeOutputPin;
    CCritSec filterLock_;
    std::unique_ptr<CSmartTeeInputPin> input_;
    std::unique_ptr<CSmartTeeOutputPin> capture_;
    std::unique_ptr<CSmartTeeOutputPin> preview_;
};
