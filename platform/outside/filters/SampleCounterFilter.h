// The sample counter filter (SampleCounterApi.h): one input "In" that takes any stream, one
// output "Out" of the same type; every sample is copied through (with its times when asked
// to) and counted once the downstream filter took it. The input pin also answers IStream
// with the stream of the filter downstream (a File Writer's), so that a filter in front of
// the counter can rewrite a file header as if the writer were its neighbour.
//
// Threads: samples on the upstream streaming thread; the counts may be read from any thread.
#pragma once

#include "platform/dshow/Transform.h"
#include "platform/outside/SampleCounterApi.h"

#include <atomic>

namespace platform::outside {

class SampleCounterFilter;

class SampleCounterInputPin final : public CTransformInputPin {
public:
    SampleCounterInputPin(SampleCounterFilter* filter, HRESULT* result);
    // IStream: the downstream pin's, E_NOINTERFACE while there is none.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

private:
    SampleCounterFilter* counter_;
};

class SampleCounterFilter final : public CTransformFilter, public ISampleCounter {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);
    SampleCounterFilter();
    ~SampleCounterFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT Receive(IMediaSample* sample) override;
    CTransformInputPin* CreateInputPin(HRESULT* result) override;

    // ISampleCounter
    HRESULT GetByteCount(LONGLONG* bytes) override;
    HRESULT Reset() override;
    HRESULT GetSampleCount(LONGLONG* samples) override;
    HRESULT GetLastStopTime(REFERENCE_TIME* time) override;
    HRESULT SetPassTimes(LONG pass) override;

private:
    std::atomic<LONGLONG> bytes_{0};
    std::atomic<LONGLONG> samples_{0};
    std::atomic<REFERENCE_TIME> lastStop_{0};
    std::atomic<bool> haveStop_{false};
    std::atomic<bool> passTimes_{false};
};

}  // namespace platform::outside
