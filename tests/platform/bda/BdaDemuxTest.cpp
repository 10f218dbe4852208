// The receiver feeding the graph layer's MPEG-2 demultiplexer, as the digital-TV graph
// does: the looping stream crosses its seam without a discontinuity the demultiplexer
// would see, and the demultiplexer's sections pin takes the MPE filter and IP sink.
#include "platform/bda/BdaClasses.h"
#include "platform/bda/BdaUuids.h"
#include "platform/bda/TuningInterfaces.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/filters/DemuxInterfaces.h"
#include "platform/dshow/filters/StandardFilters.h"
#include "platform/machine/Machine.h"

#include "tests/harness/Testing.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using pravix::testing::ScopedManualClock;

// Walks the category's monikers and binds the first whose friendly name matches. A missing device
// gives null without failing the test here, so callers have to check the result.
ComPtr<IBaseFilter> Bind(REFGUID category, const std::string& name)
{
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(devices.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
    ComPtr<IEnumMoniker> e;
    // An empty category is answered with S_FALSE, a success code that comes without an enumerator,
    // so only S_OK may go on to the loop.
    if (devices->CreateClassEnumerator(category, &e, 0) != S_OK)
        return nullptr;
    ComPtr<IMoniker> m;
    while (e->Next(1, &m, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag));
        VARIANT v;
        // The variant is read and cleared only after a successful Read; a device without a
        // readable name is passed over.
        if (!bag || FAILED(bag->Read(u"FriendlyName", &v, nullptr)))
            continue;
        const std::string friendly = BstrToUtf8(v.bstrVal);
        VariantClear(&v);
        if (friendly != name)
            continue;
        ComPtr<IBaseFilter> f;
        EXPECT_EQ(m->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&f)), S_OK);
        return f;
    }
    return nullptr;
}

// The index counts only pins of the wanted direction, from 0, because index-- is evaluated only
// once the direction matches. Null means there are not that many.
ComPtr<IPin> Pin(IBaseFilter* filter, PIN_DIRECTION direction, int index = 0)
{
    ComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction && index-- == 0)
            return pin;
    }
    return nullptr;
}

// Takes any samples and keeps their flags and start times.
class SampleSink final : public CBaseFilter {
public:
    struct Seen {
        // The flag as the sample carried it; the seam test expects it on the first sample alone.
        bool discontinuity = false;
        // Tells a sample that starts at 0 from one without a time, as start is 0 in both cases.
        bool timed = false;
        REFERENCE_TIME start = 0;
    };
    SampleSink() : CBaseFilter("Sample sink", &lock_, GUID_NULL) { pin_ = std::make_unique<Input>(this, &lock_); }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin_.get() : nullptr; }

    // The predicate runs with seenLock_ held and gets the list directly. It must not call All(),
    // which would lock the same non-recursive mutex again.
    template <class Predicate>
    bool WaitUntil(Predicate done, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(seenLock_);
        return cv_.wait_for(lock, timeout, [&] { return done(seen_); });
    }
    // Returns a copy, so the caller can go through it while samples still arrive.
    std::vector<Seen> All()
    {
        std::scoped_lock lock(seenLock_);
        return seen_;
    }

private:
    class Input final : public CBaseInputPin {
    public:
        Input(SampleSink* owner, CCritSec* lock) : CBaseInputPin("Sample in", owner, lock, nullptr, "In"), owner_(owner) {}
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        HRESULT Receive(IMediaSample* sample) override
        {
            // The base class decides first whether the sample is taken; any result but S_OK goes
            // back unchanged and nothing is recorded.
            HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            Seen s;
            s.discontinuity = sample->IsDiscontinuity() == S_OK;
            REFERENCE_TIME start = 0, stop = 0;
            // SUCCEEDED also accepts the success code for a sample with a start but no stop time,
            // which is enough here.
            s.timed = SUCCEEDED(sample->GetTime(&start, &stop));
            s.start = start;
            // The sample is read before the lock is taken, so the lock covers only the list and
            // the wake-up.
            std::scoped_lock lock(owner_->seenLock_);
            owner_->seen_.push_back(s);
            owner_->cv_.notify_all();
            return S_OK;
        }

    private:
        SampleSink* owner_;
    };

    // Declared before pin_ and so destroyed after it, because the pin keeps a pointer to this
    // lock.
    CCritSec lock_;
    std::unique_ptr<Input> pin_;
    // Guards seen_ between the thread that delivers samples and the test thread; it is separate
    // from the filter's own lock.
    std::mutex seenLock_;
    std::condition_variable cv_;
    std::vector<Seen> seen_;
};

// The description lies beside the stream with ".json" added: "muxes/cable-c394.ts" is read from
// machine/muxes/cable-c394.ts.json in the data folder. If it cannot be read, the parser throws on
// the empty text and the test fails.
nlohmann::json Sidecar(const std::string& mux)
{
    std::ifstream in((pravix::testing::DataDir() / "machine" / (mux + ".json")).string());
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str());
}

struct DemuxGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> provider, tuner, receiver, demux;

    void Build()
    {
        dshow::RegisterStandardFilters();
        bda::RegisterBdaClasses();
        // The profile has to be loaded before Bind is called, as the device categories are filled
        // from it.
        ASSERT_TRUE(machine::Machine::Instance().LoadFile(machine::ProfileFileFor("dvbc")));
        ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
        ASSERT_EQ(provider.CoCreateInstance(CLSID_DVBCNetworkProvider), S_OK);
        tuner = Bind(KSCATEGORY_BDA_NETWORK_TUNER, "Norvalix BDA DVBC Tuner").Get();
        receiver = Bind(KSCATEGORY_BDA_RECEIVER_COMPONENT, "Norvalix 7134 BDA Digital Capture").Get();
        ASSERT_EQ(demux.CoCreateInstance(CLSID_MPEG2Demultiplexer), S_OK);
        // Bind reports a missing device only as null, so this check has to stand before the
        // filters are used.
        ASSERT_TRUE(tuner && receiver);
        ASSERT_EQ(graph->AddFilter(provider, u"Network Provider"), S_OK);
        ASSERT_EQ(graph->AddFilter(tuner, u"Tuner"), S_OK);
        ASSERT_EQ(graph->AddFilter(receiver, u"Capture"), S_OK);
        ASSERT_EQ(graph->AddFilter(demux, u"Demux"), S_OK);
        ASSERT_EQ(graph->Connect(Pin(provider, PINDIR_OUTPUT), Pin(tuner, PINDIR_INPUT)), S_OK);
        ASSERT_EQ(graph->Connect(Pin(tuner, PINDIR_OUTPUT), Pin(receiver, PINDIR_INPUT)), S_OK);
        ASSERT_EQ(graph->Connect(Pin(receiver, PINDIR_OUTPUT), Pin(demux, PINDIR_INPUT)), S_OK);
    }
    // Takes the carrier in kHz, so 394000 is 394 MHz. The tuning space goes to the provider before
    // the request made from it, and its network type has to be the provider's own.
    void Tune(long kHz)
    {
        ComPtr<IDVBTuningSpace> space;
        ASSERT_EQ(space.CoCreateInstance(CLSID_DVBTuningSpace), S_OK);
        space->put_SystemType(DVB_Cable);
        space->put__NetworkType(CLSID_DVBCNetworkProvider);
        ComPtr<ITuneRequest> request;
        space->CreateTuneRequest(&request);
        ComPtr<IDVBCLocator> locator;
        locator.CoCreateInstance(CLSID_DVBCLocator);
        locator->put_CarrierFrequency(kHz);
        locator->put_SymbolRate(6900);
        request->put_Locator(locator);
        auto tunerInterface = provider.As<ITuner>();
        ASSERT_EQ(tunerInterface->put_TuningSpace(space), S_OK);
        ASSERT_EQ(tunerInterface->put_TuneRequest(request), S_OK);
    }
    ~DemuxGraph()
    {
        // Runs before the members are released, and also when an assertion leaves the test early,
        // so the graph is not let go while running. The check covers a Build that failed before
        // creating it.
        if (graph)
            graph.As<IMediaControl>()->Stop();
    }
};

TEST(BdaWithDemux, TheLoopSeamIsInvisibleToTheDemultiplexer)
{
    DemuxGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    auto sidecar = Sidecar("muxes/cable-c394.ts");
    const ULONG audioPid = sidecar["services"][0]["audio"][0]["pid"].get<ULONG>();
    // Milliseconds become the 100 ns units of sample times: a loop of 2000 ms would be 20000000.
    const REFERENCE_TIME loop100ns = sidecar["loopDurationMs"].get<REFERENCE_TIME>() * 10000;

    CMediaType audio(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_None);
    ComPtr<IPin> pin;
    ASSERT_EQ(g.demux.As<IMpeg2Demultiplexer>()->CreateOutputPin(&audio, const_cast<LPOLESTR>(u"Test Audio"), &pin), S_OK);
    ULONG pids[] = {audioPid};
    // The pin gets the elementary stream of this one PID, so the sink sees audio units and not
    // transport packets.
    ASSERT_EQ(pin.As<IMPEG2PIDMap>()->MapPID(1, pids, MEDIA_ELEMENTARY_STREAM), S_OK);
    // The raw pointer gives access to the sink's own methods and stays valid as long as sinkFilter
    // holds a reference.
    auto* sink = new SampleSink();
    ComPtr<IBaseFilter> sinkFilter = static_cast<IBaseFilter*>(sink);
    ASSERT_EQ(g.graph->AddFilter(sinkFilter, u"Sink"), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(pin, Pin(sinkFilter, PINDIR_INPUT), nullptr), S_OK);

    ScopedManualClock clock;
    ASSERT_NO_FATAL_FAILURE(g.Tune(394000));
    ASSERT_EQ(g.graph.As<IMediaControl>()->Run(), S_OK);
    // Three loops and a bit of audio.
    auto threeLoops = [&](const std::vector<SampleSink::Seen>& seen) {
        std::vector<REFERENCE_TIME> times;
        for (const auto& s : seen)
            if (s.timed)
                times.push_back(s.start);
        // The size check comes first, since front and back need a list that is not empty. A span
        // longer than three loops crosses the seam at least three times, wherever in the loop it
        // began.
        return times.size() > 2 && times.back() - times.front() > 3 * loop100ns;
    };
    bool done = false;
    // Time in the graph moves only by these steps: at most 600 * 50 ms = 30 s of clock. After each
    // one the sink has up to 20 ms of real time to receive what became due.
    for (int i = 0; i < 600 && !done; ++i) {
        clock.Advance(50ms);
        done = sink->WaitUntil(threeLoops, 20ms);
    }
    ASSERT_TRUE(done);
    g.graph.As<IMediaControl>()->Stop();

    auto seen = sink->All();
    ASSERT_GT(seen.size(), 3u);
    EXPECT_TRUE(seen.front().discontinuity) << "the first unit after the start";
    // Below any expected start, so a first timed sample at 0 passes. From then on times must
    // strictly rise; a seam that showed through would repeat or set back the time.
    REFERENCE_TIME last = -1;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_FALSE(seen[i].discontinuity) << "sample " << i;
        if (seen[i].timed) {
            EXPECT_GT(seen[i].start, last) << "sample " << i;
            last = seen[i].start;
        }
    }
}

TEST(BdaWithDemux, SectionsPinFeedsTheMpeFilterAndIpSink)
{
    DemuxGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    // The major type alone marks the pin as one for table sections; the subtype is left open.
    CMediaType sections(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_None, FORMAT_None);
    ComPtr<IPin> pin;
    ASSERT_EQ(g.demux.As<IMpeg2Demultiplexer>()->CreateOutputPin(&sections, const_cast<LPOLESTR>(u"Test MPE"), &pin), S_OK);
    auto mpe = Bind(KSCATEGORY_BDA_RECEIVER_COMPONENT, "BDA MPE Filter");
    auto sink = Bind(KSCATEGORY_IP_SINK, "BDA IP Sink");
    ASSERT_TRUE(mpe && sink);
    ASSERT_EQ(g.graph->AddFilter(mpe, u"BDA MPE Filter"), S_OK);
    ASSERT_EQ(g.graph->AddFilter(sink, u"BDA IP Sink"), S_OK);
    ASSERT_EQ(g.graph->Connect(pin, Pin(mpe, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(g.graph->Connect(Pin(mpe, PINDIR_OUTPUT), Pin(sink, PINDIR_INPUT)), S_OK);
    // The PID is mapped after the whole branch is connected and before the graph runs.
    ULONG pids[] = {0x12};
    ASSERT_EQ(pin.As<IMPEG2PIDMap>()->MapPID(1, pids, MEDIA_MPEG2_PSI), S_OK);
    ScopedManualClock clock;
    ASSERT_NO_FATAL_FAILURE(g.Tune(394000));
    ASSERT_EQ(g.graph.As<IMediaControl>()->Run(), S_OK);
    // One second of stream goes through the branch. What is checked is that connecting, running
    // and stopping succeed, not what the sink received.
    clock.Advance(1000ms);
    EXPECT_EQ(g.graph.As<IMediaControl>()->Stop(), S_OK);
}

}  // namespace
