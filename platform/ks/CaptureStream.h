// The capture filters of the simulated analog boards and their output streams, as live
// sources paced in real time.
//
// A capture filter (CCaptureFilterBase) is a live source: paused it delivers nothing and
// reports VFW_S_CANT_CUE; running, each output's streaming thread delivers one unit (a
// picture, a frame's VBI lines, a block of sound) per period of its format, stamped with
// the stream time of the slot it fills: unit n covers [n * period, (n + 1) * period) and
// is delivered at its end. The stream time is the graph clock's (the system clock when the
// filter has none). A thread that falls behind by more than a few periods skips to the
// present: those units are lost, as the hardware's would be.
//
//   stopped -> paused: the streaming threads start and wait;
//   paused -> running: they deliver, from the slot under way when the run began;
//   running -> paused: they stop delivering;
//   -> stopped: the threads end and the allocators are decommitted.
//
// Each output pin answers IKsPropertySet (its pin category), IAMStreamConfig (its
// capabilities and format, CCaptureStream's derived classes say which) and
// IAMBufferNegotiation (buffer counts and sizes suggested before it connects).
//
// Locks: the filter lock guards state and connections; a stream's format lives under the
// stream's own lock, which its streaming thread takes to read it.
#pragma once

#include "platform/dshow/Source.h"
#include "platform/ks/KsPins.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ks {

class CCaptureFilterBase : public CSource {
public:
    CCaptureFilterBase(const char* objectName, REFCLSID clsid);
    ~CCaptureFilterBase() override;

    // Inputs first, then the output streams.
    int GetPinCount() override;
    CBasePin* GetPin(int index) override;
    bool IsLive() const override { return true; }

    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    // Stream time now while running (graph clock, or the system's when there is none);
    // nullopt while not running. Any thread.
    std::optional<REFERENCE_TIME> RunningStreamTime();

protected:
    // Wire inputs, in pin order (the filter owns them).
    std::vector<std::unique_ptr<CBasePin>> inputs_;

private:
    std::mutex timingLock_;
    bool running_ = false;
    ComPtr<IReferenceClock> clock_;
    REFERENCE_TIME start_ = 0;
    std::chrono::steady_clock::time_point steadyStart_{};
};

class CCaptureStream : public CKsPin<CSourceStream>, public IAMStreamConfig, public IAMBufferNegotiation {
public:
    CCaptureStream(CCaptureFilterBase* filter, HRESULT* result, const char* name, const GUID& category);

    HRESULT QueryInterface(REFIID iid, void** object) override { return NonDelegatingQueryInterface(iid, object); }
    ULONG AddRef() override { return NonDelegatingAddRef(); }
    ULONG Release() override { return NonDelegatingRelease(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IAMBufferNegotiation: what is suggested before the connection is used for it (values
    // of 0 or less leave that property to the pin); afterwards the properties granted.
    HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) override;
    HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) override;

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT DoBufferProcessingLoop() override;
    // Units are made by FillUnit, from the paced loop.
    HRESULT FillBuffer(IMediaSample*) override { return E_UNEXPECTED; }

    // The base media type list: the set format (when one is set), then the capabilities.
    HRESULT GetMediaType(int position, CMediaType* type) override;

protected:
    // The connection's unit length (stream time), > 0.
    virtual REFERENCE_TIME Period() = 0;
    // The pin's own choice of buffers for its connection type.
    virtual ALLOCATOR_PROPERTIES DefaultBuffers() = 0;
    // Fills the sample with unit `unit` (data, length, flags); the base stamps it from
    // `start` (the unit's slot, which a unit that left the device later than it was taken
    // moves back). Streaming thread. S_OK: deliver; S_FALSE: nothing to deliver for this
    // slot; a failure ends the stream with EC_ERRORABORT.
    virtual HRESULT FillUnit(IMediaSample* sample, std::uint64_t unit, REFERENCE_TIME& start) = 0;
    // The format set with SetFormat (an invalid type when none), and the capability list.
    virtual std::optional<CMediaType> SetFormatType() = 0;
    virtual std::vector<CMediaType> Capabilities() = 0;

    // Helper for SetFormat: the type checked by the caller, stored; a connected pin is
    // connected again with it (VFW_E_NOT_STOPPED while the filter runs).
    HRESULT ApplyFormat(const std::function<void()>& store);

    CCaptureFilterBase* capture_;
    std::mutex suggestionLock_;
    ALLOCATOR_PROPERTIES suggested_{};
};

// Sleeps real time towards `wanted` (clamped to a few milliseconds, so that commands are
// answered quickly).
void WaitReal(std::chrono::nanoseconds wanted);

}  // namespace ks
