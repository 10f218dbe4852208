// Test filters and a graph helper for the outside filters: a source that pushes what the
// test hands it, a sink that records what arrives, and the real filter graph around them
// running without a clock (samples flow as fast as they are pushed).
#pragma once

#include "platform/com/ComServer.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/Sample.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace outside_test {

// Initialises COM on this thread and registers libplatform_outside's classes and
// filters (its DllRegisterServer).
void RegisterOutsideServer();

class PushSource;

class PushSourcePin final : public CBaseOutputPin {
public:
    PushSourcePin(PushSource* filter, CCritSec* lock, HRESULT* result, const CMediaType& type, LONG bufferBytes);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    CMediaType type_;
    LONG bufferBytes_;
};

class PushSource final : public CBaseFilter {
public:
    static ComPtr<IBaseFilter> Create(const CMediaType& type, PushSource** self, LONG bufferBytes = 512 * 1024);
    PushSource(const CMediaType& type, LONG bufferBytes);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin_.get() : nullptr; }
    IPin* Output() { return pin_.get(); }

    // Delivers the bytes in as many samples as they need; the first carries the times.
    HRESULT Push(std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start = std::nullopt, bool discontinuity = false);
    HRESULT EndOfStream();

private:
    CCritSec lock_;
    std::unique_ptr<PushSourcePin> pin_;
    LONG bufferBytes_;
};

struct Received {
    REFERENCE_TIME start = dshow::kNoTime;
    REFERENCE_TIME stop = dshow::kNoTime;
    bool discontinuity = false;
    bool preroll = false;
    bool syncPoint = false;
    int segment = 0;  // how many new segments had arrived before it
    LONG size = 0;
    std::vector<std::uint8_t> bytes;  // kept when the sink keeps bytes
};

class CollectSink;

class CollectSinkPin final : public CBaseInputPin {
public:
    CollectSinkPin(CollectSink* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    CollectSink* sink_;
};

class CollectSink final : public CBaseFilter {
public:
    static ComPtr<IBaseFilter> Create(const CMediaType& pattern, CollectSink** self, bool keepBytes = false);
    CollectSink(const CMediaType& pattern, bool keepBytes);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin_.get() : nullptr; }
    IPin* Input() { return pin_.get(); }

    std::vector<Received> Samples();
    CMediaType ConnectedType();
    // Waits (at most `timeoutMs`) until end of stream arrived.
    bool WaitEndOfStream(int timeoutMs = 60000);
    // Waits (at most `timeoutMs`) until `count` samples of segment `segment` or later arrived.
    bool WaitSamples(std::size_t count, int segment = 0, int timeoutMs = 60000);
    int Segments();
    int EndOfStreams();

private:
    friend class CollectSinkPin;
    CCritSec lock_;
    std::unique_ptr<CollectSinkPin> pin_;
    CMediaType pattern_;
    bool keepBytes_;
    std::mutex samplesLock_;
    std::condition_variable changed_;
    std::vector<Received> samples_;
    int endOfStreams_ = 0;
    int segments_ = 0;
};

// The graph manager with the filters a test adds; runs without a reference clock.
class TestGraph {
public:
    TestGraph();
    ~TestGraph();
    IGraphBuilder* Builder() { return graph_.Get(); }
    HRESULT Add(IBaseFilter* filter, const char* name);
    HRESULT Connect(IPin* out, IPin* in);
    HRESULT Run();
    HRESULT Stop();
    // The events seen so far (and those arriving within `waitMs`) until `code` shows up.
    bool WaitForEvent(LONG code, LONG_PTR* param1 = nullptr, int waitMs = 30000);

private:
    ComPtr<IGraphBuilder> graph_;
};

ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::string& name);
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, int n = 0);

}  // namespace outside_test
