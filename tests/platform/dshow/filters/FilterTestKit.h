// Small filters for testing filters without a graph: a source that pushes what the test
// hands it (on the test's thread), a sink that keeps every sample it receives, and an
// event recorder that stands in for the graph's event sink.
#pragma once

#include "platform/com/ComServer.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/Sample.h"

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pravix::testing::dsf {

using Bytes = std::vector<std::uint8_t>;

class TestSource;

class TestSourcePin final : public CBaseOutputPin {
public:
    TestSourcePin(TestSource* filter, CCritSec* lock, HRESULT* result, const CMediaType& type, LONG bufferBytes);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    CMediaType type_;
    LONG bufferBytes_;
};

class TestSource final : public CBaseFilter {
public:
    // A new source with one reference.
    static ComPtr<IBaseFilter> Create(const CMediaType& type, LONG bufferBytes = 256 * 1024, TestSource** self = nullptr);
    TestSource(const CMediaType& type, LONG bufferBytes);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin_.get() : nullptr; }
    IPin* Output() { return pin_.get(); }

    // Delivers one sample with these bytes (at most the buffer size) and times.
    HRESULT Push(std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start = std::nullopt,
                 std::optional<REFERENCE_TIME> stop = std::nullopt, bool discontinuity = false, bool syncPoint = false);
    HRESULT EndOfStream();

private:
    CCritSec lock_;
    std::unique_ptr<TestSourcePin> pin_;
};

struct ReceivedSample {
    Bytes bytes;
    REFERENCE_TIME start = dshow::kNoTime;
    REFERENCE_TIME stop = dshow::kNoTime;
    bool discontinuity = false;
    bool syncPoint = false;
    bool corrupt = false;
};

class TestSink;

class TestSinkPin final : public CBaseInputPin {
public:
    TestSinkPin(TestSink* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    TestSink* sink_;
};

class TestSink final : public CBaseFilter {
public:
    // Accepts types that match `pattern` (GUID_NULL parts match anything).
    static ComPtr<IBaseFilter> Create(const CMediaType& pattern = CMediaType(), TestSink** self = nullptr);
    explicit TestSink(const CMediaType& pattern);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin_.get() : nullptr; }
    IPin* Input() { return pin_.get(); }

    std::vector<ReceivedSample> Samples();
    Bytes Joined();
    int EndOfStreams();
    // Answers Receive with `hr` from now on.
    void FailWith(HRESULT hr);

private:
    friend class TestSinkPin;
    CCritSec lock_;
    std::unique_ptr<TestSinkPin> pin_;
    CMediaType pattern_;
    std::mutex samplesLock_;
    std::vector<ReceivedSample> samples_;
    int endOfStreams_ = 0;
    HRESULT answer_ = S_OK;
};

// Stands in for the graph so that filters can report events: pass it to
// IBaseFilter::JoinFilterGraph.
class EventRecorder final : public com::ComObject<EventRecorder, IFilterGraph, IMediaEventSink> {
public:
    HRESULT AddFilter(IBaseFilter*, LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(LPCOLESTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    std::vector<Event> Events();

private:
    std::mutex lock_;
    std::vector<Event> events_;
};

// The pin of `filter` whose name is `name`, or null.
ComPtr<IPin> PinNamed(IBaseFilter* filter, const std::string& name);
// The filter's pins of one direction, in order.
std::vector<ComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION direction);
std::string PinName(IPin* pin);
// The last media type a pin offers (as the digital-TV graph reads it), or an invalid type.
CMediaType LastOfferedType(IPin* pin);

}  // namespace pravix::testing::dsf
