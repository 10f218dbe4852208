// The BDA device filters in graphs: the device categories filled from the profile, the
// network provider driving the tuner, lock and signal statistics through the control
// node, the receiver delivering the locked transponder's stream, the wiring rules between
// tuner, CA filter and receiver, and the analog filters' pins.
#include "platform/bda/BdaDeviceInterfaces.h"
#include "platform/bda/BdaUuids.h"
#include "platform/bda/SetterLog.h"
#include "platform/bda/TuningInterfaces.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/machine/Machine.h"

#include "platform/core/Text.h"
#include "tests/harness/Testing.h"
#include "tests/platform/machine/TsCheck.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace {

using namespace std::chrono_literals;
using machine::Machine;
using pravix::testing::ScopedManualClock;

// The assertion returns only from this helper, so a caller goes on after a failure unless it
// checks for one. Loading replaces the machine's devices, so filters have to be bound after this
// call.
void UseProfile(const char* name)
{
    ASSERT_TRUE(Machine::Instance().LoadFile(machine::ProfileFileFor(name))) << name;
}

// One entry of a device category; the moniker is kept so that the filter can be created later, or
// not at all.
struct Device {
    std::string friendlyName;
    std::string displayName;
    ComPtr<IMoniker> moniker;
};

// Lists a category in the enumerator's order without binding anything, so devices that cannot be
// opened are listed too.
std::vector<Device> Devices(REFGUID category)
{
    std::vector<Device> out;
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(devices.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
    ComPtr<IEnumMoniker> e;
    // An empty category answers S_FALSE without an enumerator, which has to end here as an empty
    // list.
    if (devices->CreateClassEnumerator(category, &e, 0) != S_OK)
        return out;
    ComPtr<IMoniker> m;
    while (e->Next(1, &m, nullptr) == S_OK) {
        Device d;
        d.moniker = m;
        ComPtr<IPropertyBag> bag;
        m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag));
        VARIANT v;
        // A device whose name cannot be read stays in the list with an empty friendlyName, so that
        // comparisons of whole categories notice it.
        if (bag && SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr))) {
            d.friendlyName = BstrToUtf8(v.bstrVal);
            VariantClear(&v);
        }
        LPOLESTR name = nullptr;
        if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &name))) {
            d.displayName = BstrToUtf8(name);
            // The display name is allocated for the caller, who has to free it with the COM
            // allocator once it is copied.
            CoTaskMemFree(name);
        }
        out.push_back(d);
    }
    return out;
}

// Keeps order and duplicates, so a comparison with the result also checks how often a name occurs.
std::vector<std::string> Names(REFGUID category)
{
    std::vector<std::string> names;
    for (const auto& d : Devices(category))
        names.push_back(d.friendlyName);
    return names;
}

// Binds the n-th device of the category with that name.
ComPtr<IBaseFilter> Bind(REFGUID category, const std::string& name, int nth = 0)
{
    for (const auto& d : Devices(category)) {
        // nth is counted down only on a matching name. With nth = 1 the first match sees 1 > 0 and
        // is skipped, leaving 0; the second sees 0 > 0, which is false, and is bound.
        if (d.friendlyName != name || nth-- > 0)
            continue;
        ComPtr<IBaseFilter> f;
        // A failed bind is recorded but does not stop the test, as a function with a return value
        // cannot use ASSERT; the caller then holds null.
        EXPECT_EQ(d.moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&f)), S_OK) << name;
        return f;
    }
    ADD_FAILURE() << "no device \"" << name << "\"";
    return nullptr;
}

// The index runs over the pins of one direction: Pin(crossbar, PINDIR_INPUT, 3) is the fourth
// input, however many outputs are listed between. Null is returned when there is no such pin.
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

// A sink for the receiver's output that keeps everything it receives.
class TsCollector final : public CBaseFilter {
public:
    TsCollector() : CBaseFilter("TS collector", &lock_, GUID_NULL) { pin_ = std::make_unique<Input>(this, &lock_); }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? pin_.get() : nullptr; }

    // Waits (real time, bounded) until at least `bytes` arrived in all.
    bool WaitFor(std::size_t bytes, std::chrono::milliseconds timeout = 10s)
    {
        // The threshold counts everything received since the sink was made, as Take does not lower
        // total_. To wait for new data, a caller has to add what it took before.
        std::unique_lock lock(dataLock_);
        return cv_.wait_for(lock, timeout, [&] { return total_ >= bytes; });
    }
    // What arrived and was not taken yet.
    std::vector<std::uint8_t> Data()
    {
        // Copies and leaves the data in place, so a later call returns the same bytes again with
        // the newer ones behind them.
        std::scoped_lock lock(dataLock_);
        return data_;
    }
    // Takes what arrived since the last take, so that long runs keep no more than that.
    std::vector<std::uint8_t> Take()
    {
        std::scoped_lock lock(dataLock_);
        std::vector<std::uint8_t> taken;
        // Swapping with an empty vector hands the bytes over without copying, so the lock is held
        // only briefly.
        taken.swap(data_);
        return taken;
    }
    int Discontinuities()
    {
        std::scoped_lock lock(dataLock_);
        return discontinuities_;
    }

private:
    class Input final : public CBaseInputPin {
    public:
        Input(TsCollector* owner, CCritSec* lock) : CBaseInputPin("TS in", owner, lock, nullptr, "In"), owner_(owner) {}
        HRESULT CheckMediaType(const CMediaType* type) override
        {
            // Only a transport stream is accepted, so a connection to this pin also proves which
            // type the receiver offers.
            return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT ? S_OK
                                                                                                        : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT Receive(IMediaSample* sample) override
        {
            // Samples the base class does not accept with S_OK are not counted and add no bytes.
            HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr != S_OK)
                return hr;
            BYTE* p = nullptr;
            sample->GetPointer(&p);
            const LONG n = sample->GetActualDataLength();
            std::scoped_lock lock(owner_->dataLock_);
            // The bytes are copied under the lock, because the sample's buffer belongs to the
            // sender and may be used again after this call returns.
            owner_->data_.insert(owner_->data_.end(), p, p + n);
            owner_->total_ += static_cast<std::size_t>(n);
            // Counts flagged samples, not places in the stream; a normal start already gives one.
            if (sample->IsDiscontinuity() == S_OK)
                ++owner_->discontinuities_;
            owner_->cv_.notify_all();
            return S_OK;
        }

    private:
        TsCollector* owner_;
    };

    // Has to outlive pin_, which holds a pointer to it; members are destroyed in reverse order.
    CCritSec lock_;
    std::unique_ptr<Input> pin_;
    // Guards data_, total_ and discontinuities_, which the delivering thread writes and the test
    // thread reads.
    std::mutex dataLock_;
    std::condition_variable cv_;
    std::vector<std::uint8_t> data_;
    // Grows only; unlike data_ it is not reset when the bytes are taken.
    std::size_t total_ = 0;
    int discontinuities_ = 0;
};

// Moves the manual clock on in small steps until the sink has `bytes` (the receiver's
// thread starts its stream on its own time).
bool PumpUntil(ScopedManualClock& clock, TsCollector* sink, std::size_t bytes)
{
    // Gives up after 400 * 50 ms = 20 s of clock, with up to 20 ms of real waiting per step. As
    // WaitFor counts from the sink's creation, so does `bytes`.
    for (int i = 0; i < 400; ++i) {
        clock.Advance(50ms);
        if (sink->WaitFor(bytes, 20ms))
            return true;
    }
    return false;
}

// A fatal failure only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
void AddAll(IGraphBuilder* graph, std::initializer_list<std::pair<IBaseFilter*, const char16_t*>> filters)
{
    for (const auto& [f, name] : filters)
        ASSERT_EQ(graph->AddFilter(f, name), S_OK);
}

// The DVB-T tune request the program makes for a transponder of the demo board.
ComPtr<ITuneRequest> TerrestrialRequest(ITuningSpace* space, long kHz)
{
    // The request is created by the tuning space, so it belongs to that space's network; the
    // locator then carries the transmission values. The carrier is in kHz and the bandwidth in
    // MHz.
    ComPtr<ITuneRequest> request;
    EXPECT_EQ(space->CreateTuneRequest(&request), S_OK);
    ComPtr<IDVBTLocator> locator;
    EXPECT_EQ(locator.CoCreateInstance(CLSID_DVBTLocator), S_OK);
    locator->put_CarrierFrequency(kHz);
    locator->put_Bandwidth(8);
    locator->put_Mode(BDA_XMIT_MODE_8K);
    locator->put_Guard(BDA_GUARD_1_4);
    locator->put_InnerFEC(BDA_FEC_VITERBI);
    locator->put_InnerFECRate(BDA_BCC_RATE_2_3);
    locator->put_Modulation(BDA_MOD_64QAM);
    request->put_Locator(locator);
    return request;
}

// The network type has to be the class of the provider that will get the space; a provider refuses
// one of another network with E_INVALIDARG.
ComPtr<ITuningSpace> Space(REFCLSID clsid, DVBSystemType system, REFCLSID provider)
{
    ComPtr<IDVBTuningSpace> space;
    EXPECT_EQ(space.CoCreateInstance(clsid), S_OK);
    space->put_SystemType(system);
    space->put__NetworkType(provider);
    return space;
}

// Network provider -> tuner -> receiver -> collector, in a graph.
struct Chain {
    // The members hold the filters beyond Build, so a test can reach each of them while the graph
    // runs.
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> provider;
    ComPtr<IBaseFilter> tuner;
    ComPtr<IBaseFilter> receiver;
    ComPtr<IBaseFilter> collector;
    // The same object as collector, seen as its own class; valid while collector holds its
    // reference.
    TsCollector* sink = nullptr;

    // Wrap the call in ASSERT_NO_FATAL_FAILURE: after a failed step the later members stay null.
    void Build(REFCLSID providerClsid, const char* tunerName, const char* receiverName)
    {
        ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
        ASSERT_EQ(provider.CoCreateInstance(providerClsid), S_OK);
        tuner = Bind(KSCATEGORY_BDA_NETWORK_TUNER, tunerName).Get();
        receiver = Bind(KSCATEGORY_BDA_RECEIVER_COMPONENT, receiverName).Get();
        // Both devices have to exist before anything is added, as a missing one is only a null
        // pointer here.
        ASSERT_TRUE(tuner && receiver);
        sink = new TsCollector();
        collector = static_cast<IBaseFilter*>(sink);
        ASSERT_EQ(graph->AddFilter(provider, u"Network Provider"), S_OK);
        ASSERT_EQ(graph->AddFilter(tuner, u"Tuner"), S_OK);
        ASSERT_EQ(graph->AddFilter(receiver, u"Receiver"), S_OK);
        ASSERT_EQ(graph->AddFilter(collector, u"Collector"), S_OK);
        // ConnectDirect joins exactly these two pins. Connect could put other filters in between,
        // and the test would no longer check the wiring itself.
        ASSERT_EQ(graph->ConnectDirect(Pin(provider, PINDIR_OUTPUT), Pin(tuner, PINDIR_INPUT), nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(Pin(tuner, PINDIR_OUTPUT), Pin(receiver, PINDIR_INPUT), nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(Pin(receiver, PINDIR_OUTPUT), Pin(collector, PINDIR_INPUT), nullptr), S_OK);
    }
    // The tuning interface belongs to the provider, not to the tuner filter; the provider passes
    // the request on to the tuner's node.
    ComPtr<ITuner> Tuner() { return provider.As<ITuner>(); }
    ~Chain()
    {
        // Stops delivery before the members are released, also after an early return from a failed
        // assertion. The graph is null when Build could not create it.
        if (graph)
            graph.As<IMediaControl>()->Stop();
    }
};

// The control node as the program reaches it.
template <class I>
ComPtr<I> Node(IBaseFilter* tuner)
{
    ComPtr<IBDA_Topology> topology;
    EXPECT_EQ(tuner->QueryInterface(IID_PPV_ARGS(&topology)), S_OK);
    ComPtr<IUnknown> node;
    // Asks for node type 0 between input pin 0 and output pin 1, the combination the tuner
    // answers; others give E_INVALIDARG.
    EXPECT_EQ(topology->GetControlNode(0, 1, 0, &node), S_OK);
    ComPtr<I> out;
    // Null comes back when there is no node or it lacks the interface, so callers that go on
    // should check the result.
    if (node)
        node->QueryInterface(IID_PPV_ARGS(&out));
    return out;
}

// Starts at zero, so a value whose getter fails reads as no signal.
struct Statistics {
    LONG strength = 0, quality = 0;
    BOOLEAN present = 0, locked = 0;
};

// Takes the four values one after the other through one interface. The manual clock does not move
// in between, so they describe the same moment.
Statistics Read(IBaseFilter* tuner)
{
    Statistics s;
    auto stats = Node<IBDA_SignalStatistics>(tuner);
    stats->get_SignalStrength(&s.strength);
    stats->get_SignalPresent(&s.present);
    stats->get_SignalQuality(&s.quality);
    stats->get_SignalLocked(&s.locked);
    return s;
}

TEST(BdaDeviceCategories, FilledFromTheProfile)
{
    struct Case {
        const char* profile;
        GUID category;
        // The full list in the expected order: an extra, missing or moved device fails the case,
        // and {} demands an empty category.
        std::vector<std::string> names;
    } cases[] = {
        {"demo", KSCATEGORY_BDA_NETWORK_TUNER, {"Norvalix 7134 BDA DVBT Tuner"}},
        {"demo", KSCATEGORY_BDA_RECEIVER_COMPONENT, {"Norvalix 7134 BDA Digital Capture", "BDA MPE Filter"}},
        {"demo", KSCATEGORY_IP_SINK, {"BDA IP Sink"}},
        {"demo", KSCATEGORY_BDA_CA, {}},
        {"demo", KSCATEGORY_TVTUNER, {"713x BDA Analog TV Tuner"}},
        {"demo", KSCATEGORY_TVAUDIO, {"713x BDA Analog TV Audio"}},
        {"demo", KSCATEGORY_CROSSBAR, {"713x BDA Analog Xbar"}},
        {"demo", CLSID_VideoInputDeviceCategory, {"713x BDA Analog Capture"}},
        {"demo", CLSID_AudioInputDeviceCategory, {"713x BDA Analog Audio Capture"}},
        {"dvbc", KSCATEGORY_BDA_CA, {"Norvalix BDA CA Filter"}},
        {"dual", KSCATEGORY_BDA_NETWORK_TUNER, {"Norvalix Dual DVBT Tuner", "Norvalix BDA DVBS Tuner"}},
        {"usbbox", KSCATEGORY_TVTUNER, {"M9205 TvTuner"}},
        {"usbbox", CLSID_VideoInputDeviceCategory, {"ULi M9205 TV Box"}},
        {"minibox", KSCATEGORY_TVTUNER, {"MiniBox TvTuner"}},
        {"notuner", KSCATEGORY_BDA_NETWORK_TUNER, {}},
        {"notuner", KSCATEGORY_TVTUNER, {}},
    };
    for (const auto& c : cases) {
        // The profile is loaded anew for each row, so rows do not depend on each other or on their
        // order.
        UseProfile(c.profile);
        EXPECT_EQ(Names(c.category), c.names) << c.profile << " " << GuidToString(c.category);
    }
}

TEST(BdaDeviceCategories, DisplayNamesNameTheDeviceAndUnpluggedDevicesHaveNone)
{
    UseProfile("usbbox");
    for (const auto& d : Devices(KSCATEGORY_BDA_NETWORK_TUNER)) {
        std::string upper = d.displayName;
        // Hardware paths are compared without regard to case. The cast to unsigned char is needed
        // because toupper is undefined for negative char values.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(upper.find("USB#VID_10B9&PID_9205&MI_01#6&1A2B3C4D&0&0001"), std::string::npos) << d.displayName;
        EXPECT_EQ(d.displayName.rfind("@device:pnp:\\\\?\\", 0), 0u) << d.displayName;
    }
    // Removes only the device "box-dvb". The analog tuner must stay listed, which shows that the
    // functions of one box come and go separately.
    ASSERT_TRUE(Machine::Instance().SetDevicePresent("box-dvb", false));
    EXPECT_TRUE(Names(KSCATEGORY_BDA_NETWORK_TUNER).empty());
    EXPECT_EQ(Names(KSCATEGORY_TVTUNER), std::vector<std::string>{"M9205 TvTuner"});
    // The device is still present and its driver loaded, but it now has a nonzero problem code,
    // and that alone must take its filters out of the category.
    ASSERT_TRUE(Machine::Instance().SetDeviceStatus("box", machine::DN_DRIVER_LOADED, 10));
    EXPECT_TRUE(Names(KSCATEGORY_TVTUNER).empty()) << "a device with a problem has no running filters";
}

TEST(BdaNetworkProvider, ConnectsOnlyToTunersOfItsSystem)
{
    UseProfile("dual");
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    ComPtr<IBaseFilter> provider;
    ASSERT_EQ(provider.CoCreateInstance(CLSID_DVBTNetworkProvider), S_OK);
    graph->AddFilter(provider, u"Network Provider");
    // The profile has two network tuners, one for DVB-T and one for DVB-S; a DVB-T provider may
    // join with the first alone, so the count must end at 1.
    int connected = 0;
    // The probe of the program: add each tuner, try to join, remove it again.
    for (const auto& name : Names(KSCATEGORY_BDA_NETWORK_TUNER)) {
        auto tuner = Bind(KSCATEGORY_BDA_NETWORK_TUNER, name);
        graph->AddFilter(tuner, u"Tuner");
        if (SUCCEEDED(graph->Connect(Pin(provider, PINDIR_OUTPUT), Pin(tuner, PINDIR_INPUT)))) {
            ++connected;
            EXPECT_EQ(name, "Norvalix Dual DVBT Tuner");
        }
        // Taking the tuner out also breaks its connection, so the provider's output pin is free
        // for the next candidate.
        graph->RemoveFilter(tuner);
    }
    EXPECT_EQ(connected, 1);

    // A tuning space of another network type is refused.
    auto satellite = Space(CLSID_DVBSTuningSpace, DVB_Satellite, CLSID_DVBSNetworkProvider);
    // The refusal must come from the network type, as the matching space is accepted by the same
    // provider right after.
    EXPECT_EQ(provider.As<ITuner>()->put_TuningSpace(satellite), E_INVALIDARG);
    auto terrestrial = Space(CLSID_DVBTuningSpace, DVB_Terrestrial, CLSID_DVBTNetworkProvider);
    EXPECT_EQ(provider.As<ITuner>()->put_TuningSpace(terrestrial), S_OK);
}

TEST(BdaReceiver, DeliversTheLockedTransponderLive)
{
    UseProfile("demo");
    // Declared before the chain and so destroyed after it: the graph stops while the manual clock
    // is still installed.
    ScopedManualClock clock;
    Chain chain;
    ASSERT_NO_FATAL_FAILURE(chain.Build(CLSID_DVBTNetworkProvider, "Norvalix 7134 BDA DVBT Tuner",
                                        "Norvalix 7134 BDA Digital Capture"));
    auto space = Space(CLSID_DVBTuningSpace, DVB_Terrestrial, CLSID_DVBTNetworkProvider);
    ASSERT_EQ(chain.Tuner()->put_TuningSpace(space), S_OK);
    // Empties the log after the tuning space was set, so the positions looked up below come from
    // this one request.
    bda::ClearSetterLog();
    ASSERT_EQ(chain.Tuner()->put_TuneRequest(TerrestrialRequest(space, 474000)), S_OK);
    ASSERT_EQ(chain.graph.As<IMediaControl>()->Run(), S_OK);

    // The clock has not moved since the request, so the signal is already there but the lock time
    // has not passed.
    Statistics s = Read(chain.tuner);
    EXPECT_TRUE(s.present);
    EXPECT_FALSE(s.locked) << "not before the lock time";
    // Moves well past the lock time in one step; the statistics follow the clock, so no real
    // waiting is needed.
    clock.Advance(1000ms);
    s = Read(chain.tuner);
    EXPECT_TRUE(s.locked);
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.strength, 82);
    EXPECT_EQ(s.quality, 94);

    // A second of stream at the demo's 9.024 Mbit/s.
    const std::size_t oneSecond = 9024000 / 8 / 188 * 188;
    ASSERT_TRUE(PumpUntil(clock, chain.sink, oneSecond));
    auto data = chain.sink->Data();
    tscheck::Checker check;
    check.Feed(data.data(), data.size());
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(check.errors.empty()) << check.errors.front();
    // Samples must add up to whole packets, or a reader would lose its alignment at the next one.
    EXPECT_EQ(data.size() % 188, 0u);
    EXPECT_FALSE(check.pcrs.empty());
    // The first data after the start is flagged as a break from whatever came before.
    EXPECT_GE(chain.sink->Discontinuities(), 1);

    // The provider tuned through the control node in one transaction.
    const auto log = bda::SetterLog();
    // Gives the position of an entry, or log.size() when it is missing, so "less than the size"
    // means found.
    auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
    ASSERT_LT(at("NetworkProvider::put_TuneRequest(474000)"), static_cast<long>(log.size()));
    // A missing frequency entry would pass this comparison, as its position is the size; the next
    // check rules that out.
    EXPECT_LT(at("NetworkProvider::put_TuneRequest(474000)"), at("FrequencyFilter::put_Frequency(474000)"));
    EXPECT_LT(at("FrequencyFilter::put_Frequency(474000)"), static_cast<long>(log.size()));
    EXPECT_LT(at("FrequencyFilter::put_Bandwidth(8)"), static_cast<long>(log.size()));
}

// The live stream reaches the graph at the pace of the clock: over a minute in steps,
// the stream time the receiver delivered, by the stream's own PCRs, keeps up with the time
// that passed and never runs ahead of it; nothing is left out (the continuity counters run
// on) and no discontinuity follows the first.
TEST(BdaReceiver, DeliversTheStreamAtThePaceOfTheClock)
{
    UseProfile("demo");
    ScopedManualClock clock;
    Chain chain;
    ASSERT_NO_FATAL_FAILURE(chain.Build(CLSID_DVBTNetworkProvider, "Norvalix 7134 BDA DVBT Tuner",
                                        "Norvalix 7134 BDA Digital Capture"));
    auto space = Space(CLSID_DVBTuningSpace, DVB_Terrestrial, CLSID_DVBTNetworkProvider);
    ASSERT_EQ(chain.Tuner()->put_TuningSpace(space), S_OK);
    ASSERT_EQ(chain.Tuner()->put_TuneRequest(TerrestrialRequest(space, 474000)), S_OK);
    ASSERT_EQ(chain.graph.As<IMediaControl>()->Run(), S_OK);

    constexpr auto kStep = 100ms;
    constexpr auto kFirstStep = 5ms;  // fine steps until the first PCR, which starts the count
    constexpr auto kSpan = 60s;
    // PCRs count a 27 MHz clock, so a millisecond is 27000 ticks.
    constexpr std::int64_t kTicksPerMs = 27000;
    // With this gap the tolerance below is 35 + 100 + 5 + 1 = 141 ms, or 3807000 ticks.
    constexpr std::int64_t kDemoMaxPcrGapMs = 35;
    // The newest PCR delivered lies within one PCR interval before the clock, the first one
    // within the fine step that brought it: one step either way, and the PCR interval.
    constexpr std::int64_t kTolerance = (kDemoMaxPcrGapMs + kStep.count() + kFirstStep.count() + 1) * kTicksPerMs;
    tscheck::PcrSpan stream;
    tscheck::Checker check;
    // Bytes already removed from the sink. Its WaitFor counts all bytes ever received, so waiting
    // for one more packet means waiting for taken + kPacketSize.
    std::size_t taken = 0;
    // The sole place that empties the sink, so both checkers see each byte once and in order; a
    // piece left out would look like a continuity error.
    auto take = [&] {
        const auto data = chain.sink->Take();
        taken += data.size();
        stream.Feed(data.data(), data.size());
        check.Feed(data.data(), data.size());
    };
    ASSERT_TRUE(PumpUntil(clock, chain.sink, tscheck::kPacketSize));
    take();
    // The data so far may hold no PCR yet. Small steps keep the unknown time between the first PCR
    // and the start of the count below 5 ms, for at most 5 s of clock.
    for (int i = 0; i < 1000 && !stream.Started(); ++i) {
        clock.Advance(kFirstStep);
        chain.sink->WaitFor(taken + tscheck::kPacketSize, 50ms);
        take();
    }
    ASSERT_TRUE(stream.Started());
    // Clock time since the first PCR was seen; the stream's own ticks are counted from the same
    // point.
    std::chrono::milliseconds sinceFirst{0};
    while (sinceFirst < kSpan) {
        clock.Advance(kStep);
        sinceFirst += kStep;
        const std::int64_t passed = sinceFirst.count() * kTicksPerMs;
        // The clock jumps at once, but the receiver's thread needs real time to deliver, so data
        // is taken until the stream catches up. After 100 ms the bound is still negative and
        // passes immediately; after 200 ms the stream has to show at least 59 ms.
        const bool caughtUp = pravix::testing::WaitUntil([&] {
            take();
            return stream.Ticks() >= passed - kTolerance;
        });
        ASSERT_TRUE(caughtUp) << "after " << sinceFirst.count() << " ms of clock the stream shows "
                              << stream.Ticks() / kTicksPerMs << " ms";
        // The opposite bound: after 100 ms of clock the stream may show at most 241 ms. Being
        // checked in each step, it catches a burst that a total at the end would hide.
        ASSERT_LE(stream.Ticks(), passed + kTolerance)
            << "the stream runs ahead of the clock: " << stream.Ticks() / kTicksPerMs << " ms after " << sinceFirst.count() << " ms";
    }
    EXPECT_TRUE(check.errors.empty()) << check.errors.front();
    // Exactly the one at the start; a minute of running must add none.
    EXPECT_EQ(chain.sink->Discontinuities(), 1);
}

TEST(BdaTunerNode, StatisticsFollowTheLastTuning)
{
    UseProfile("demo");
    ScopedManualClock clock;
    auto tuner = Bind(KSCATEGORY_BDA_NETWORK_TUNER, "Norvalix 7134 BDA DVBT Tuner");
    ASSERT_TRUE(tuner);
    auto control = tuner.As<IBDA_DeviceControl>();
    auto frequency = Node<IBDA_FrequencyFilter>(tuner);
    ASSERT_TRUE(control && frequency);
    // Has to come before the first StartChanges, since it checks a commit outside a transaction.
    EXPECT_EQ(control->CommitChanges(), E_UNEXPECTED) << "no transaction started";

    struct Step {
        ULONG kHz;
        ULONG bandwidthMHz;
        // The expected lock; each row is tuned on the same tuner, so a lock must also be lost and
        // regained.
        bool locked;
    } steps[] = {
        {474000, 8, true},
        {474300, 8, false},  // beyond the tolerance
        {522000, 7, false},  // wrong bandwidth
        {522000, 8, true},
        {618000, 0xFFFFFFFF, true},  // bandwidth "not set"
    };
    for (const auto& step : steps) {
        ASSERT_EQ(control->StartChanges(), S_OK);
        // The multiplier gives the unit of the frequency in Hz, so with 1000 the value 474000 is
        // 474 MHz.
        frequency->put_FrequencyMultiplier(1000);
        frequency->put_Frequency(step.kHz);
        frequency->put_Bandwidth(step.bandwidthMHz);
        ULONG state = 0;
        // The state is read between the writes and the commit, where the changes must still be
        // pending.
        control->GetChangeState(&state);
        EXPECT_EQ(state, BDA_CHANGES_PENDING);
        EXPECT_EQ(control->CommitChanges(), S_OK);
        // A full second passes the lock time; without it, rows that should lock would read as
        // unlocked.
        clock.Advance(1000ms);
        Statistics s = Read(tuner);
        EXPECT_EQ(s.locked != 0, step.locked) << step.kHz;
        if (step.locked) {
            EXPECT_GT(s.quality, 20);
        } else {
            // Without a lock the quality is at most 20 and the strength below it, so programs that
            // judge by the level agree with those that read the lock flag.
            EXPECT_LE(s.quality, 20);
            EXPECT_LT(s.strength, 20);
        }
    }
    // A frequency in Hz with multiplier 1 reaches the same transponder.
    control->StartChanges();
    frequency->put_FrequencyMultiplier(1);
    // 474000000 * 1 Hz is the same carrier as 474000 * 1000 Hz in the table's first row.
    frequency->put_Frequency(474000000);
    control->CommitChanges();
    clock.Advance(1000ms);
    EXPECT_TRUE(Read(tuner).locked);

    // Other node addresses have no control node.
    ComPtr<IBDA_Topology> topology = tuner.As<IBDA_Topology>();
    ComPtr<IUnknown> none;
    // The pins are right and the node type is wrong here; in the next line the pins are swapped
    // and the type is right.
    EXPECT_EQ(topology->GetControlNode(0, 1, 5, &none), E_INVALIDARG);
    EXPECT_EQ(topology->GetControlNode(1, 0, 0, &none), E_INVALIDARG);
    // The statistics are for reading; a write of the lock state is refused as not implemented.
    EXPECT_EQ(Node<IBDA_SignalStatistics>(tuner)->put_SignalLocked(1), E_NOTIMPL);
}

TEST(BdaTunerNode, SatelliteLnbAndDiseqcInput)
{
    UseProfile("dvbs");
    ScopedManualClock clock;
    Chain chain;
    ASSERT_NO_FATAL_FAILURE(chain.Build(CLSID_DVBSNetworkProvider, "Norvalix BDA DVBS Tuner", "Norvalix 7134 BDA Digital Capture"));
    // The program's satellite tuning: LNB and input range on the tuning space, then the
    // request, then the same directly on the tuner's node.
    ComPtr<IDVBSTuningSpace> space = Space(CLSID_DVBSTuningSpace, DVB_Satellite, CLSID_DVBSNetworkProvider).As<IDVBSTuningSpace>();
    ASSERT_TRUE(space);
    space->put_LowOscillator(9750000);
    space->put_HighOscillator(10600000);
    // At or above this frequency the high oscillator applies, below it the low one. 12188000 kHz
    // is above 11700000, so the tuner has to receive 12188000 - 10600000 = 1588000 kHz.
    space->put_LNBSwitch(11700000);
    // A string of one character with the value 1, not the digit "1"; the zero ends it. It selects
    // the satellite input.
    const OLECHAR position1[] = {1, 0};
    space->put_InputRange(ComBstr(platform::text::Utf16ToUtf8(position1)).Get());
    ASSERT_EQ(chain.Tuner()->put_TuningSpace(space), S_OK);
    ComPtr<ITuneRequest> request;
    ASSERT_EQ(space->CreateTuneRequest(&request), S_OK);
    ComPtr<IDVBSLocator> locator;
    ASSERT_EQ(locator.CoCreateInstance(CLSID_DVBSLocator), S_OK);
    locator->put_CarrierFrequency(12188000);
    locator->put_SymbolRate(27500);
    locator->put_SignalPolarisation(BDA_POLARISATION_LINEAR_H);
    locator->put_Modulation(BDA_MOD_QPSK);
    locator->put_InnerFECRate(BDA_BCC_RATE_3_4);
    request->put_Locator(locator);
    ASSERT_EQ(chain.Tuner()->put_TuneRequest(request), S_OK);
    // The graph is not running yet: tuning and locking work through the node alone.
    clock.Advance(1000ms);
    EXPECT_TRUE(Read(chain.tuner).locked);
    long strength = 0;
    // Read from the provider this time, which has to report the level of the tuner behind it.
    chain.Tuner()->get_SignalStrength(&strength);
    EXPECT_EQ(strength, 70);

    auto control = chain.tuner.As<IBDA_DeviceControl>();
    auto frequency = Node<IBDA_FrequencyFilter>(chain.tuner);
    auto lnb = Node<IBDA_LNBInfo>(chain.tuner);
    // Writes only the input range and the low oscillator. Frequency, polarisation and the other
    // values stay as the last tuning left them, so a changed lock comes from these two arguments.
    auto retune = [&](ULONG range, ULONG low) {
        control->StartChanges();
        frequency->put_Range(range);
        lnb->put_LocalOscilatorFrequencyLowBand(low);
        control->CommitChanges();
        clock.Advance(1000ms);
        return Read(chain.tuner).locked != 0;
    };
    EXPECT_FALSE(retune(0, 9750000)) << "satellite input 0 has no 12188 H";
    // Returning to input 1 brings the lock back, so the failure before was caused by the range
    // alone.
    EXPECT_TRUE(retune(1, 9750000));
    EXPECT_FALSE(retune(0x100, 9750000)) << "no satellite at input 2";
    EXPECT_TRUE(retune(1, 9000000)) << "12188 is in the high band: the low oscillator does not matter";

    // Running the graph tunes the kept request again, with the space's input range.
    retune(0, 9750000);
    ASSERT_EQ(chain.graph.As<IMediaControl>()->Run(), S_OK);
    clock.Advance(1000ms);
    EXPECT_TRUE(Read(chain.tuner).locked);
    // At least 100 packets have to arrive, so the lock is matched by real delivery.
    ASSERT_TRUE(PumpUntil(clock, chain.sink, 188 * 100));
}

TEST(BdaWiring, ReceiverTakesOnlyItsOwnFrontEnd)
{
    UseProfile("dual");
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    auto tunerS = Bind(KSCATEGORY_BDA_NETWORK_TUNER, "Norvalix BDA DVBS Tuner");
    // Both receivers carry the same friendly name, so they are told apart by position: 0 goes with
    // the DVB-T front end, 1 with the DVB-S one.
    auto receiverT = Bind(KSCATEGORY_BDA_RECEIVER_COMPONENT, "Norvalix 7134 BDA Digital Capture", 0);
    auto receiverS = Bind(KSCATEGORY_BDA_RECEIVER_COMPONENT, "Norvalix 7134 BDA Digital Capture", 1);
    graph->AddFilter(tunerS, u"Tuner");
    graph->AddFilter(receiverT, u"Receiver T");
    graph->AddFilter(receiverS, u"Receiver S");
    // The types on both sides are the same as in the connection that succeeds next; only the front
    // end the receiver belongs to differs.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(Pin(tunerS, PINDIR_OUTPUT), Pin(receiverT, PINDIR_INPUT), nullptr)));
    EXPECT_EQ(graph->ConnectDirect(Pin(tunerS, PINDIR_OUTPUT), Pin(receiverS, PINDIR_INPUT), nullptr), S_OK);
}

TEST(BdaWiring, CaFilterBetweenTunerAndReceiverPassesTheStreamOn)
{
    UseProfile("dvbc");
    ScopedManualClock clock;
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    ComPtr<IBaseFilter> provider;
    ASSERT_EQ(provider.CoCreateInstance(CLSID_DVBCNetworkProvider), S_OK);
    auto tuner = Bind(KSCATEGORY_BDA_NETWORK_TUNER, "Norvalix BDA DVBC Tuner");
    auto ca = Bind(KSCATEGORY_BDA_CA, "Norvalix BDA CA Filter");
    auto receiver = Bind(KSCATEGORY_BDA_RECEIVER_COMPONENT, "Norvalix 7134 BDA Digital Capture");
    auto* sink = new TsCollector();
    ComPtr<IBaseFilter> collector = static_cast<IBaseFilter*>(sink);
    ASSERT_NO_FATAL_FAILURE(AddAll(graph, {{provider, u"NP"}, {tuner, u"Tuner"}, {ca, u"CA"}, {receiver, u"Receiver"}, {collector, u"Sink"}}));
    // Connected from the source downwards, with the CA filter taking the tuner's place in front of
    // the receiver.
    ASSERT_EQ(graph->Connect(Pin(provider, PINDIR_OUTPUT), Pin(tuner, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(graph->Connect(Pin(tuner, PINDIR_OUTPUT), Pin(ca, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(graph->Connect(Pin(ca, PINDIR_OUTPUT), Pin(receiver, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(graph->Connect(Pin(receiver, PINDIR_OUTPUT), Pin(collector, PINDIR_INPUT)), S_OK);

    auto space = Space(CLSID_DVBTuningSpace, DVB_Cable, CLSID_DVBCNetworkProvider);
    ComPtr<ITuneRequest> request;
    space->CreateTuneRequest(&request);
    ComPtr<IDVBCLocator> locator;
    locator.CoCreateInstance(CLSID_DVBCLocator);
    locator->put_CarrierFrequency(402000);
    locator->put_SymbolRate(6900);
    locator->put_Modulation(BDA_MOD_256QAM);
    request->put_Locator(locator);
    auto tunerInterface = provider.As<ITuner>();
    // The space is set before the request, as in the other tests; both go in before the graph
    // runs.
    ASSERT_EQ(tunerInterface->put_TuningSpace(space), S_OK);
    ASSERT_EQ(tunerInterface->put_TuneRequest(request), S_OK);
    ASSERT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
    // Waits for 188000 bytes, that is 1000 packets, moving the clock so that the lock time passes
    // on the way.
    ASSERT_TRUE(PumpUntil(clock, sink, 188 * 1000));
    // Stopped before the data is read, so the copy is complete and no sample arrives during the
    // check.
    graph.As<IMediaControl>()->Stop();
    auto data = sink->Data();
    tscheck::Checker check;
    check.Feed(data.data(), data.size());
    EXPECT_TRUE(check.errors.empty());
}

TEST(BdaWiring, ATunerInUseElsewhereCannotConnect)
{
    UseProfile("demo");
    ComPtr<IGraphBuilder> first, second;
    ASSERT_EQ(first.CoCreateInstance(CLSID_FilterGraph), S_OK);
    ASSERT_EQ(second.CoCreateInstance(CLSID_FilterGraph), S_OK);
    // Two separate filter objects for one and the same device, each meant for a graph of its own.
    auto a = Bind(KSCATEGORY_BDA_NETWORK_TUNER, "Norvalix 7134 BDA DVBT Tuner");
    auto b = Bind(KSCATEGORY_BDA_NETWORK_TUNER, "Norvalix 7134 BDA DVBT Tuner");
    ASSERT_EQ(first->AddFilter(a, u"Tuner"), S_OK);
    ASSERT_EQ(second->AddFilter(b, u"Tuner"), S_OK);
    FILTER_INFO info;
    ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
    ComPtr<IFilterGraph> holder;
    // QueryFilterInfo hands out a counted reference to the graph; Attach takes it over without
    // adding another, so it is released exactly once.
    holder.Attach(info.pGraph);
    // Although b was added to the second graph, it names the first, from which a program can tell
    // that the device is taken.
    EXPECT_EQ(holder.Get(), static_cast<IFilterGraph*>(first.Get())) << "the other graph holds the device";
    ComPtr<IBaseFilter> provider;
    provider.CoCreateInstance(CLSID_DVBTNetworkProvider);
    second->AddFilter(provider, u"NP");
    // Adding the filter is allowed; the refusal comes when its pin is to be connected.
    EXPECT_TRUE(FAILED(second->ConnectDirect(Pin(provider, PINDIR_OUTPUT), Pin(b, PINDIR_INPUT), nullptr)));
}

TEST(BdaDeviceFilters, ADeviceThatFailsToOpenCannotBeBound)
{
    // The text is a raw string, so each double backslash reaches the JSON parser, which turns it
    // into one.
    ASSERT_TRUE(Machine::Instance().LoadText(R"({"name": "x", "devices": [{
        "id": "d", "description": "Broken Card", "hardwareIds": ["PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70"],
        "instanceId": "PCI\\VEN_1131&DEV_7134&SUBSYS_1A7F1A70\\4&9&0&0010",
        "driver": {"provider": "Norvalix", "version": "2.1.0.14"},
        "filters": [{"category": "bdaReceiver", "friendlyName": "Broken Capture", "failsToOpen": true}]}]})",
                                             "/"));
    auto devices = Devices(KSCATEGORY_BDA_RECEIVER_COMPONENT);
    // The broken device must still be listed: the failure belongs to binding, not to enumeration.
    ASSERT_EQ(devices.size(), 1u);
    ComPtr<IBaseFilter> f;
    EXPECT_TRUE(FAILED(devices[0].moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&f))));
    // A failed bind must leave the pointer empty, so a caller that looks only at the pointer
    // notices it too.
    EXPECT_FALSE(f);
}

TEST(AnalogDeviceFilters, PinsConnectAsTheCaptureGraphWiresThem)
{
    UseProfile("demo");
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    auto tuner = Bind(KSCATEGORY_TVTUNER, "713x BDA Analog TV Tuner");
    auto audio = Bind(KSCATEGORY_TVAUDIO, "713x BDA Analog TV Audio");
    auto crossbar = Bind(KSCATEGORY_CROSSBAR, "713x BDA Analog Xbar");
    auto capture = Bind(CLSID_VideoInputDeviceCategory, "713x BDA Analog Capture");
    // Each Bind may have returned null; the pins below are asked for without further checks.
    ASSERT_TRUE(tuner && audio && crossbar && capture);
    ASSERT_NO_FATAL_FAILURE(AddAll(graph, {{tuner, u"Tuner"}, {audio, u"TV Audio"}, {crossbar, u"Crossbar"}, {capture, u"Capture"}}));
    // Tuner video -> crossbar video tuner in; tuner audio -> TV audio -> crossbar audio tuner in;
    // crossbar video decoder out -> capture.
    ASSERT_EQ(graph->ConnectDirect(Pin(tuner, PINDIR_OUTPUT, 0), Pin(crossbar, PINDIR_INPUT, 0), nullptr), S_OK);
    // The tuner's second output carries the sound, which goes through the TV audio filter before
    // it reaches the crossbar.
    ASSERT_EQ(graph->ConnectDirect(Pin(tuner, PINDIR_OUTPUT, 1), Pin(audio, PINDIR_INPUT, 0), nullptr), S_OK);
    // Index 3 is the crossbar's fourth input; the inputs are told apart by position alone, so
    // their order matters to this test.
    ASSERT_EQ(graph->ConnectDirect(Pin(audio, PINDIR_OUTPUT, 0), Pin(crossbar, PINDIR_INPUT, 3), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(Pin(crossbar, PINDIR_OUTPUT, 0), Pin(capture, PINDIR_INPUT, 0), nullptr), S_OK);
    // Video does not go into an audio pin.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(Pin(crossbar, PINDIR_OUTPUT, 1), Pin(capture, PINDIR_INPUT, 0), nullptr)));
    PIN_INFO info;
    ASSERT_EQ(Pin(capture, PINDIR_OUTPUT, 0)->QueryPinInfo(&info), S_OK);
    // QueryPinInfo adds a reference to the filter it names, which the caller has to release.
    info.pFilter->Release();
    // The first output of the capture filter must bear this name, so a program can look the pin up
    // by it.
    EXPECT_EQ(std::u16string(info.achName), u"Capture");
}

}  // namespace
