/*
 * Delivers a front end's live transport stream downstream without taking data from its input pin.
 * Connecting the input asks the upstream filter for its origin and stores that front end's id in
 * the filter. The streaming thread of the output pin looks the id up on each pass, reads the
 * packets that are due from the front end's player and pushes them on. The stored id is the state
 * that connecting and streaming share, so it has a mutex of its own.
 */
#include "platform/bda/ReceiverFilter.h"

#include "platform/bda/BdaUuids.h"
#include "platform/bda/TunerFilter.h"
#include "platform/core/Debug.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/FixedTypePin.h"
#include "platform/dshow/Source.h"
#include "platform/machine/Machine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace bda {

namespace {

using namespace std::chrono_literals;

constexpr LONG kReceiverBuffers = 16;
// With the standard 188-byte transport packet this is 348 * 188 = 65424 bytes.
constexpr LONG kSampleBytes = static_cast<LONG>(kReceiverPacketsPerSample * machine::kTsPacketSize);
// Waits of the streaming thread, in real time: while there is no lock or no data due, and
// after a sample that was not full, so that samples gather a few milliseconds of stream.
constexpr auto kIdleWait = 20ms;
constexpr auto kBatchWait = 10ms;
// Lower bound of a wait, so that a packet due in a few microseconds does not make the loop spin.
constexpr auto kMinWait = 1ms;
// The largest positive 64-bit time, used as the stop of a segment that has no known end.
constexpr REFERENCE_TIME kOpenEnd = 0x7FFFFFFFFFFFFFFFLL;

// The origin a pin's filter names for the stream that leaves it; false when it has none.
bool OriginOf(IPin* pin, std::string* frontEndId, std::string* deviceInstanceId)
{
    PIN_INFO info;
    if (!pin || FAILED(pin->QueryPinInfo(&info)) || !info.pFilter)
        return false;
    ComPtr<IBaseFilter> filter;
    // QueryPinInfo hands over a reference on the filter; Attach takes it without adding another,
    // so it is released on every way out of here.
    filter.Attach(info.pFilter);
    ComPtr<IBdaStreamOrigin> origin = filter.As<IBdaStreamOrigin>();
    return origin && SUCCEEDED(origin->GetStreamOrigin(frontEndId, deviceInstanceId));
}

// The same subtype as the tuner's output pin offers. It differs from the type this filter
// delivers, so the two links cannot be mistaken for each other.
constexpr dshow::FixedMediaType kTransport{MEDIATYPE_Stream, MEDIASUBTYPE_BdaTunerTransport};

class CBdaReceiverFilter;

// The connection matters here, not the samples: it tells the filter which front end to read.
class CReceiverInputPin final : public CBaseInputPin {
public:
    CReceiverInputPin(CBdaReceiverFilter* filter, CCritSec* lock, HRESULT* hr);

    HRESULT CheckMediaType(const CMediaType* type) override { return kTransport.Check(type); }
    HRESULT GetMediaType(int position, CMediaType* type) override { return kTransport.Get(position, type); }
    // A receiver is wired to its own tuner, as the board's pins are.
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    // Samples are accepted and dropped, because the output pin reads the stream from the front end
    // itself.
    HRESULT Receive(IMediaSample*) override { return S_OK; }

private:
    // Not counted: the filter owns this pin through input_ and so outlives it.
    CBdaReceiverFilter* receiver_;
};

// Replaces the whole processing loop of the base class, since a live stream may have nothing due
// or may change its player at any moment. FillBuffer therefore has no part in the delivery.
class CTransportStream final : public CSourceStream {
public:
    CTransportStream(HRESULT* hr, CBdaReceiverFilter* filter);

    HRESULT GetMediaType(CMediaType* type) override
    {
        *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, FORMAT_None);
        // A sample carries as many packets as were due, so its length varies.
        type->SetVariableSize();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        // A larger wish from downstream is kept and a smaller one raised: 4 buffers become 16,
        // while 32 stay 32.
        request->cBuffers = std::max(request->cBuffers, kReceiverBuffers);
        request->cbBuffer = std::max(request->cbBuffer, kSampleBytes);
        ALLOCATOR_PROPERTIES actual;
        HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr))
            return hr;
        // The allocator may grant less than was asked for. One whole packet is enough, because the
        // loop takes its capacity from the sample it really gets.
        return actual.cbBuffer < static_cast<LONG>(machine::kTsPacketSize) ? E_FAIL : S_OK;
    }
    HRESULT FillBuffer(IMediaSample*) override { return E_UNEXPECTED; }
    HRESULT OnThreadStartPlay() override { return DeliverNewSegment(0, kOpenEnd, 1.0); }

protected:
    HRESULT DoBufferProcessingLoop() override;

private:
    CBdaReceiverFilter* receiver_;
};

class CBdaReceiverFilter final : public CSource {
public:
    CBdaReceiverFilter(std::string frontEndId, std::string deviceInstanceId)
        : CSource("BDA receiver", CLSID_BdaReceiverFilter),
          frontEndId_(std::move(frontEndId)),
          deviceInstanceId_(std::move(deviceInstanceId))
    {
        HRESULT hr = S_OK;
        input_ = std::make_unique<CReceiverInputPin>(this, pStateLock(), &hr);
        // The base constructor adds the pin to the filter's list, which is why the pointer is not
        // kept here.
        new CTransportStream(&hr, this);  // owned by CSource
    }

    int GetPinCount() override { return 1 + CSource::GetPinCount(); }
    CBasePin* GetPin(int index) override
    {
        // The input pin is not in the list of CSource, so it takes index 0 and the others move up
        // by one: index 1 here is pin 0 there.
        if (index == 0)
            return input_.get();
        return CSource::GetPin(index - 1);
    }
    bool IsLive() const override { return true; }

    // Whether a stream of that origin may come in.
    bool Accepts(const std::string& frontEndId, const std::string& deviceInstanceId) const
    {
        // A front end id decides alone, and the device is then not compared. Without one, any
        // front end of the same device passes.
        return frontEndId_.empty() ? deviceInstanceId == deviceInstanceId_ : frontEndId == frontEndId_;
    }
    void SetSource(const std::string& frontEndId)
    {
        std::scoped_lock lock(sourceLock_);
        source_ = frontEndId;
    }
    std::shared_ptr<machine::DvbFrontEnd> Source()
    {
        std::string id;
        {
            // The id is copied under the lock and looked up after it is released, so connecting
            // never waits for the machine's lookup.
            std::scoped_lock lock(sourceLock_);
            id = source_;
        }
        return id.empty() ? nullptr : machine::Machine::Instance().FrontEnd(id);
    }

private:
    std::string frontEndId_;
    std::string deviceInstanceId_;
    std::unique_ptr<CReceiverInputPin> input_;
    std::mutex sourceLock_;
    std::string source_;
};

CReceiverInputPin::CReceiverInputPin(CBdaReceiverFilter* filter, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin("BDA receiver input", filter, lock, hr, "Input0"), receiver_(filter)
{
}

HRESULT CReceiverInputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBaseInputPin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    std::string frontEnd, device;
    // A pin whose filter names no origin is refused just like one of a foreign front end.
    if (!OriginOf(pin, &frontEnd, &device) || !receiver_->Accepts(frontEnd, device))
        return VFW_E_NO_ACCEPTABLE_TYPES;
    return S_OK;
}

HRESULT CReceiverInputPin::CompleteConnect(IPin* pin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pin);
    if (FAILED(hr))
        return hr;
    // CheckConnect keeps nothing, so the origin is asked for again. The id stored is the one the
    // upstream filter names, which is how a receiver made without a front end id learns what to
    // read.
    std::string frontEnd, device;
    OriginOf(pin, &frontEnd, &device);
    receiver_->SetSource(frontEnd);
    return S_OK;
}

HRESULT CReceiverInputPin::BreakConnect()
{
    // From here on Source() returns null, and the streaming thread idles instead of reading on.
    receiver_->SetSource({});
    return CBaseInputPin::BreakConnect();
}

CTransportStream::CTransportStream(HRESULT* hr, CBdaReceiverFilter* filter)
    : CSourceStream("BDA transport stream", hr, filter, "MPEG2 Transport"), receiver_(filter)
{
}

template <class Duration>
void WaitReal(Duration d)
{
    // Bounds the sleep on both sides: 0.3 ms becomes 1 ms, and 2 s becomes 20 ms, so a pending
    // command is noticed soon even when the next packet is far off.
    std::this_thread::sleep_for(std::clamp<std::chrono::nanoseconds>(d, kMinWait, kIdleWait));
}

// Runs until a Stop command (S_FALSE) or until downstream ends the flow (S_OK). Commands are
// looked for between samples, so no wait in here may be long.
HRESULT CTransportStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    std::shared_ptr<machine::TransportStreamPlayer> player;
    bool discontinuity = true;
    bool catchUp = true;  // the first stream after a start drops what came while stopped
    std::vector<std::uint8_t> chunk;
    chunk.reserve(static_cast<std::size_t>(kSampleBytes));
    Command command = Command::Run;
    do {
        while (!CheckRequest(&command)) {
            // Looked up again on each pass, so that a disconnect, a lost lock or a retune shows
            // without a restart. A different player object counts as a new stream.
            auto frontEnd = receiver_->Source();
            auto current = frontEnd ? frontEnd->Stream() : nullptr;
            if (current != player) {
                player = current;
                discontinuity = true;
            }
            if (!player) {
                WaitReal(kIdleWait);
                continue;
            }
            if (catchUp) {
                // Done once per start, on the first player found. A player that replaces it later
                // is read from where it stands.
                player->SkipToNow();
                catchUp = false;
            }
            const auto wait = player->TimeToNextPacket();
            if (wait.count() > 0) {
                WaitReal(wait);
                continue;
            }
            IMediaSample* sample = nullptr;
            if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) {
                WaitReal(kIdleWait);
                continue;
            }
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            // Rounds down to whole packets: 65424 bytes hold 348, and 1000 bytes would hold 5 with
            // 60 left unused.
            const std::size_t capacity = static_cast<std::size_t>(sample->GetSize()) / machine::kTsPacketSize;
            chunk.clear();
            const std::size_t packets = player->ReadDue(chunk, capacity);
            std::memcpy(data, chunk.data(), chunk.size());
            sample->SetActualDataLength(static_cast<LONG>(chunk.size()));
            // Samples carry no times; the pace comes from waiting until packets are due.
            sample->SetTime(nullptr, nullptr);
            sample->SetSyncPoint(TRUE);
            sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
            // Cleared after a buffer was obtained, so a failed request leaves the mark for the
            // next sample.
            discontinuity = false;
            const dshow::FlowResult flow = PushSample(sample);
            sample->Release();
            if (flow.stops()) {
                if (flow.isError())
                    platform::DebugPrintf("BDA receiver: delivery ended (%s)", std::string(flow.name()).c_str());
                return S_OK;
            }
            // A full sample may mean a backlog, so the loop goes on at once; a partial one means
            // the stream has been caught up with.
            if (packets < capacity)
                WaitReal(kBatchWait);
        }
        // Run and Pause are answered and streaming goes on. Stop gets no reply here and ends the
        // loop.
        if (command == Command::Run || command == Command::Pause)
            Reply(S_OK);
        else if (command != Command::Stop)
            Reply(E_UNEXPECTED);
    } while (command != Command::Stop);
    return S_FALSE;
}

}  // namespace

HRESULT CreateReceiverFilter(const std::string& frontEndId, const std::string& deviceInstanceId, IBaseFilter** filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    auto* f = new (std::nothrow) CBdaReceiverFilter(frontEndId, deviceInstanceId);
    if (!f)
        return E_OUTOFMEMORY;
    // The reference added here is the one the caller receives.
    return GetInterface(static_cast<IBaseFilter*>(f), reinterpret_cast<void**>(filter));
}

}  // namespace bda
