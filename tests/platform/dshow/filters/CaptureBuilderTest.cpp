// The capture graph builder with fake kernel-streaming filters: which pin a category and
// a type choose, the Smart Tee where a preview pin is missing, the device filters wired
// in front of a capture filter, and interface searches up and down the graph.
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/DeviceEnum.h"
#include "platform/dshow/Formats.h"
#include "platform/dshow/filters/StandardFilters.h"
#include "tests/platform/dshow/filters/FilterTestKit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pravix::testing::dsf;

// Drives the capture graph builder against fake filters whose pins are described by plain data.
// Each description becomes a pin that answers questions about category, medium and media type, and
// filters made of such pins play the capture device, crossbar, tuner and sink. The fixture
// registers a provider that offers a crossbar and a tuner, which the builder can bring into the
// graph by itself. The tests call RenderStream or FindInterface and then read the connections back
// by filter name. The marker interfaces show which kind of filter a search has reached.
struct ICrossbarMarker : IUnknown {
    COM_INTERFACE(ICrossbarMarker, IUnknown, "7AC2668C-4F2A-4BAE-B82F-CC6FB6ACFDE5");
    virtual HRESULT Ping() = 0;
};
struct ITunerMarker : IUnknown {
    COM_INTERFACE(ITunerMarker, IUnknown, "AC65A1E3-25A9-445E-927E-C36924C8585E");
    virtual HRESULT Ping() = 0;
};
struct ISinkMarker : IUnknown {
    COM_INTERFACE(ISinkMarker, IUnknown, "5EAFD6CF-78F9-48E1-84CF-11BD2AB1ADCD");
    virtual HRESULT Ping() = 0;
};

// Zero means that a pin has no medium, so it can't serve as the number of a wire.
constexpr DWORD kNoMedium = 0;
constexpr DWORD kDecoderWire = 11;  // crossbar video out -> capture video in
constexpr DWORD kTunerWire = 12;    // tuner video out -> crossbar tuner in

// Describes one fake pin. The defaults give a UYVY video pin without category or medium. A null
// category also hides the pin's property set, and a null subtype accepts any subtype of the major
// type.
struct PinSpec {
    std::string name;
    PIN_DIRECTION direction;
    GUID category = GUID_NULL;
    GUID major = MEDIATYPE_Video;
    GUID sub = MEDIASUBTYPE_UYVY;
    DWORD medium = kNoMedium;
};

// Adds the property set and the medium to either base pin class, so input and output pins share
// one implementation.
template <class PinBase>
class KsPin : public PinBase, public IKsPropertySet, public IKsPinMedium {
public:
    // The base is initialized before spec_, so the name is read from the parameter while it is
    // still whole; the move comes after.
    KsPin(CBaseFilter* f, CCritSec* lock, HRESULT* hr, PinSpec spec)
        : PinBase("ks pin", f, lock, hr, spec.name.c_str()), spec_(std::move(spec))
    {
    }
    // One override serves the IUnknown of all three bases and leads to the query below, so the
    // added interfaces are found whichever of them is asked. AddRef and Release are joined in the
    // same way.
    HRESULT QueryInterface(REFIID iid, void** object) override { return NonDelegatingQueryInterface(iid, object); }
    ULONG AddRef() override { return this->NonDelegatingAddRef(); }
    ULONG Release() override { return this->NonDelegatingRelease(); }
    // The property set is offered only when there is a category to tell, so a pin without one
    // looks like a pin that can't be asked. The medium interface is there for all these pins, and
    // GetMedium says whether a medium is set.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IKsPropertySet::kIid && spec_.category != GUID_NULL)
            return GetInterface(static_cast<IKsPropertySet*>(this), object);
        if (iid == IKsPinMedium::kIid)
            return GetInterface(static_cast<IKsPinMedium*>(this), object);
        return PinBase::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
    // Answers a single property, the pin's category. A buffer smaller than a GUID is refused like
    // an unknown property, before anything is written to it.
    HRESULT Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD bytes, DWORD* returned) override
    {
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY || bytes < sizeof(GUID))
            return E_PROP_ID_UNSUPPORTED;
        *static_cast<GUID*>(data) = spec_.category;
        *returned = sizeof(GUID);
        return S_OK;
    }
    // Reports read support for whatever property is asked about; Get still decides which one it
    // answers.
    HRESULT QuerySupported(REFGUID, DWORD, DWORD* support) override
    {
        *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }
    // The medium is cleared first, so a pin without one returns an empty value along with S_FALSE.
    // Pins belong together when their mediums are equal: wire 11 pairs the crossbar's decoder
    // output with the capture filter's analog input.
    HRESULT GetMedium(REGPINMEDIUM* medium) override
    {
        *medium = REGPINMEDIUM{};
        if (spec_.medium == kNoMedium)
            return S_FALSE;
        *medium = REGPINMEDIUM{KSMEDIUMSETID_Standard, spec_.medium, 0};
        return S_OK;
    }
    // Compares the major type and, if the spec names one, the subtype; the format block is not
    // looked at. A spec for AnalogVideo with a null subtype takes any AnalogVideo type.
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return type->majortype == spec_.major && (spec_.sub == GUID_NULL || type->subtype == spec_.sub)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers one type at position 0 and then ends the list. For audio it adds a wave format of 2 *
    // 16 / 8 = 4 bytes a block; other types carry FORMAT_None and no block.
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType(spec_.major, spec_.sub, FORMAT_None);
        if (spec_.major == MEDIATYPE_Audio) {
            WAVEFORMATEX wave;
            wave.wFormatTag = WAVE_FORMAT_PCM;
            wave.nChannels = 2;
            wave.nSamplesPerSec = 48000;
            wave.wBitsPerSample = 16;
            wave.nBlockAlign = 4;
            wave.nAvgBytesPerSec = 48000 * 4;
            type->SetFormatType(&FORMAT_WaveFormatEx);
            type->SetFormat(&wave, sizeof(wave));
        }
        return S_OK;
    }

protected:
    PinSpec spec_;
};

class KsOutputPin final : public KsPin<CBaseOutputPin> {
public:
    using KsPin::KsPin;
    // Keeps larger requests and lifts smaller ones to one buffer of 64 bytes. A peer that asks for
    // nothing would otherwise leave a size of 0, and the pool could not be committed.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        ALLOCATOR_PROPERTIES want = *request;
        want.cBuffers = std::max<LONG>(want.cBuffers, 1);
        want.cbBuffer = std::max<LONG>(want.cbBuffer, 64);
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(&want, &actual);
    }
};

class KsInputPin final : public KsPin<CBaseInputPin> {
public:
    using KsPin::KsPin;
    // Accepts samples and drops them, since the tests look at connections and not at data.
    HRESULT Receive(IMediaSample*) override { return S_OK; }
};

// Chooses which marker interface, if any, a fake filter admits to.
enum class Marker { None, Crossbar, Tuner, Sink };

// Implements all three markers but answers only for the one in marker_, so finding a marker proves
// that the search reached a filter of that role.
class FakeKsFilter final : public CBaseFilter, public ICrossbarMarker, public ITunerMarker, public ISinkMarker {
public:
    // The pins share the filter's lock and keep the order of the specs, which is also the order in
    // which GetPin returns them.
    FakeKsFilter(std::vector<PinSpec> pins, Marker marker) : CBaseFilter("fake ks", &lock_, GUID_NULL), marker_(marker)
    {
        HRESULT hr = S_OK;
        for (auto& p : pins) {
            if (p.direction == PINDIR_OUTPUT)
                pins_.push_back(std::make_unique<KsOutputPin>(this, &lock_, &hr, p));
            else
                pins_.push_back(std::make_unique<KsInputPin>(this, &lock_, &hr, p));
        }
    }
    // The cast names the base to hold, as the class reaches IUnknown by several paths.
    static ComPtr<IBaseFilter> Make(std::vector<PinSpec> pins, Marker marker = Marker::None)
    {
        return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(new FakeKsFilter(std::move(pins), marker)));
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == ICrossbarMarker::kIid && marker_ == Marker::Crossbar)
            return GetInterface(static_cast<ICrossbarMarker*>(this), object);
        if (iid == ITunerMarker::kIid && marker_ == Marker::Tuner)
            return GetInterface(static_cast<ITunerMarker*>(this), object);
        if (iid == ISinkMarker::kIid && marker_ == Marker::Sink)
            return GetInterface(static_cast<ISinkMarker*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    // One override fills in the Ping of all three markers.
    HRESULT Ping() override { return S_OK; }
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    // Gives null for an index outside 0 to count - 1. The pointer is borrowed, as pins_ owns the
    // pins.
    CBasePin* GetPin(int i) override { return i >= 0 && i < GetPinCount() ? pins_[static_cast<std::size_t>(i)].get() : nullptr; }

private:
    // Declared before pins_ and so destroyed after it, because the pins were given its address.
    CCritSec lock_;
    Marker marker_;
    std::vector<std::unique_ptr<CBasePin>> pins_;
};

// The wire number equals the one on the crossbar's decoder output, which is what leads the builder
// from this pin to the crossbar.
const PinSpec kAnalogIn{"Analog Video In", PINDIR_INPUT, PIN_CATEGORY_ANALOGVIDEOIN, MEDIATYPE_AnalogVideo, GUID_NULL,
                        kDecoderWire};
// This pin and the preview pin below both keep the default UYVY type, so only the category tells
// them apart.
const PinSpec kCapturePin{"Capture", PINDIR_OUTPUT, PIN_CATEGORY_CAPTURE};
const PinSpec kPreviewPin{"Preview", PINDIR_OUTPUT, PIN_CATEGORY_PREVIEW};
const PinSpec kVbiPin{"VBI", PINDIR_OUTPUT, PIN_CATEGORY_VBI, MEDIATYPE_VBI, MEDIASUBTYPE_RAW_VBI};
// Has the same category as the video capture pin, so a request for captured audio has to be
// settled by the media type.
const PinSpec kAudioPin{"Audio", PINDIR_OUTPUT, PIN_CATEGORY_CAPTURE, MEDIATYPE_Audio, MEDIASUBTYPE_PCM};

// The crossbar and tuner a capture filter's analog input is wired to, as the device
// enumerator lists them.
std::vector<dshow::DeviceEntry> BoardDevices(REFGUID category)
{
    // Gives one entry for the crossbar category, one for the tuner category and an empty list for
    // any other. The two filters chain up by wire: 11 joins the crossbar to a capture filter, 12
    // joins the tuner to the crossbar.
    std::vector<dshow::DeviceEntry> out;
    dshow::DeviceEntry e;
    if (category == AM_KSCATEGORY_CROSSBAR) {
        e.friendlyName = "Test Crossbar";
        // Builds a new filter on each call. Detach gives up the reference without releasing it, so
        // it passes to whoever called.
        e.createFilter = [](IBaseFilter** f) {
            *f = FakeKsFilter::Make({{"Video Tuner In", PINDIR_INPUT, GUID_NULL, MEDIATYPE_AnalogVideo, GUID_NULL, kTunerWire},
                                     {"Video Decoder Out", PINDIR_OUTPUT, GUID_NULL, MEDIATYPE_AnalogVideo, GUID_NULL,
                                      kDecoderWire}},
                                    Marker::Crossbar)
                     .Detach();
            return S_OK;
        };
    } else if (category == AM_KSCATEGORY_TVTUNER) {
        e.friendlyName = "Test Tuner";
        e.createFilter = [](IBaseFilter** f) {
            *f = FakeKsFilter::Make({{"Analog Video", PINDIR_OUTPUT, GUID_NULL, MEDIATYPE_AnalogVideo, GUID_NULL, kTunerWire}},
                                    Marker::Tuner)
                     .Detach();
            return S_OK;
        };
    } else {
        return out;
    }
    out.push_back(std::move(e));
    return out;
}

class CaptureBuilder : public ::testing::Test {
protected:
    // COM is opened before any object is created, and the provider is registered before a builder
    // can look for devices. The builder gets its graph last and only once, as it refuses a second
    // call.
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        dshow::RegisterStandardFilters();
        provider_ = dshow::RegisterDeviceProvider(&BoardDevices);
        ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
        ASSERT_EQ(builder.CoCreateInstance(CLSID_CaptureGraphBuilder2), S_OK);
        ASSERT_EQ(builder->SetFiltergraph(graph), S_OK);
    }
    // Runs after the test's own locals are gone. The builder and graph are released while COM is
    // still open, which is why CoUninitialize comes last.
    void TearDown() override
    {
        builder = nullptr;
        graph = nullptr;
        dshow::UnregisterDeviceProvider(provider_);
        CoUninitialize();
    }
    // Returns the filter it was given, so creating and adding fit into one expression. A failed
    // add is reported without ending the test.
    ComPtr<IBaseFilter> Add(ComPtr<IBaseFilter> f, const char16_t* name)
    {
        EXPECT_EQ(graph->AddFilter(f, name), S_OK);
        return f;
    }
    ComPtr<IBaseFilter> Sink(const char16_t* name, const CMediaType& pattern = CMediaType())
    {
        return Add(TestSink::Create(pattern), name);
    }
    // The name of the filter in the graph that `pin` is connected to, or "".
    static std::string PeerFilterName(IPin* pin)
    {
        ComPtr<IPin> peer;
        // A null pin is treated like an unconnected one.
        if (!pin || FAILED(pin->ConnectedTo(&peer)))
            return {};
        // Both info structures hand out counted references, pFilter and pGraph, which have to be
        // released here or the filter and graph would never be freed. The name is an array inside
        // the structure, so it can be read after the releases.
        PIN_INFO info;
        peer->QueryPinInfo(&info);
        FILTER_INFO fi;
        info.pFilter->QueryFilterInfo(&fi);
        info.pFilter->Release();
        if (fi.pGraph)
            fi.pGraph->Release();
        return dshow::Utf8(fi.achName);
    }
    bool Has(const char16_t* name)
    {
        ComPtr<IBaseFilter> f;
        return SUCCEEDED(graph->FindFilterByName(name, &f));
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;

private:
    int provider_ = 0;
};

TEST_F(CaptureBuilder, CategoryAndTypeChooseTheSourcePin)
{
    struct Case {
        const char* what;
        std::vector<PinSpec> pins;
        const GUID* category;
        const GUID* type;
        const char* expectedPin;  // the capture filter's pin that ends up connected
        const char16_t* expectedFirstFilter;  // what that pin connects to
        HRESULT expected;
    };
    // A null category or type leaves that question open. In the second row there is no preview
    // pin, so the capture pin is used through a Smart Tee, and VFW_S_NOPREVIEWPIN reports this as
    // a success. In the audio row both pins have the capture category, and the type picks the
    // second. The last two rows match no pin and fail.
    const Case cases[] = {
        {"preview pin of its own", {kCapturePin, kPreviewPin}, &PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, "Preview", u"Sink", S_OK},
        {"preview from a Smart Tee", {kCapturePin, kVbiPin}, &PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, "Capture",
         u"Smart Tee", VFW_S_NOPREVIEWPIN},
        {"capture pin", {kCapturePin, kPreviewPin}, &PIN_CATEGORY_CAPTURE, nullptr, "Capture", u"Sink", S_OK},
        {"capture audio by type", {kCapturePin, kAudioPin}, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, "Audio", u"Sink", S_OK},
        {"type alone", {kCapturePin, kVbiPin, kAudioPin}, nullptr, &MEDIATYPE_Audio, "Audio", u"Sink", S_OK},
        {"VBI category", {kCapturePin, kVbiPin}, &PIN_CATEGORY_VBI, nullptr, "VBI", u"Sink", S_OK},
        {"no such category", {kCapturePin}, &PIN_CATEGORY_VBI, nullptr, nullptr, nullptr, E_FAIL},
        {"no such type", {kCapturePin}, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, nullptr, nullptr, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new builder, because a builder can't change its graph, and a new
        // graph, because filters of the last case would still be there under the same names.
        ComPtr<IGraphBuilder> fresh;
        ASSERT_EQ(fresh.CoCreateInstance(CLSID_FilterGraph), S_OK);
        graph = fresh;
        builder = nullptr;
        ASSERT_EQ(builder.CoCreateInstance(CLSID_CaptureGraphBuilder2), S_OK);
        ASSERT_EQ(builder->SetFiltergraph(graph), S_OK);
        auto capture = Add(FakeKsFilter::Make(c.pins), u"Capture Device");
        auto sink = Sink(u"Sink");
        EXPECT_EQ(builder->RenderStream(c.category, c.type, capture, nullptr, sink), c.expected);
        // Looks at all pins and not just the chosen one, so a connection too many is caught. Where
        // expectedPin is null, every pin has to be free.
        for (const PinSpec& p : c.pins) {
            const std::string peer = PeerFilterName(PinNamed(capture, p.name));
            if (c.expectedPin && p.name == c.expectedPin)
                EXPECT_EQ(peer, dshow::Utf8(c.expectedFirstFilter)) << p.name;
            else
                EXPECT_EQ(peer, "") << p.name << " stays free";
        }
    }
}

TEST_F(CaptureBuilder, APreviewThroughTheSmartTeeLeavesItsCaptureOutputForTheRecording)
{
    auto capture = Add(FakeKsFilter::Make({kCapturePin}), u"Capture Device");
    auto previewSink = Sink(u"Preview Sink");
    auto recordSink = Sink(u"Record Sink");
    // The preview goes first, so the Smart Tee already occupies the only output pin when the
    // recording asks for it. The second call has to go on from the tee's Capture pin instead.
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture, nullptr, previewSink), VFW_S_NOPREVIEWPIN);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture, nullptr, recordSink), S_OK);
    ComPtr<IBaseFilter> tee;
    ASSERT_EQ(graph->FindFilterByName(u"Smart Tee", &tee), S_OK);
    EXPECT_EQ(PeerFilterName(PinNamed(tee, "Preview")), "Preview Sink");
    EXPECT_EQ(PeerFilterName(PinNamed(tee, "Capture")), "Record Sink");
    // Nothing is left for a third stream of either kind.
    auto third = Sink(u"Third");
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture, nullptr, third), E_FAIL);
}

TEST_F(CaptureBuilder, APinSourceGoesThroughTheIntermediateToTheSinkOrIsRendered)
{
    auto capture = Add(FakeKsFilter::Make({kCapturePin, kAudioPin}), u"Capture Device");
    ComPtr<IBaseFilter> tee;
    ASSERT_EQ(tee.CoCreateInstance(CLSID_InfTee), S_OK);
    Add(tee, u"Infinite Tee Video");
    auto sink = Sink(u"Sink");
    // The source is a pin here, so no category or type is needed to choose one.
    EXPECT_EQ(builder->RenderStream(nullptr, nullptr, PinNamed(capture, "Capture"), tee, sink), S_OK);
    EXPECT_EQ(PeerFilterName(PinNamed(capture, "Capture")), "Infinite Tee Video");
    EXPECT_EQ(PeerFilterName(PinNamed(tee, "Output1")), "Sink");

    // No sink: the intermediate's output goes to the default renderer for its type.
    ComPtr<IBaseFilter> audioTee;
    ASSERT_EQ(audioTee.CoCreateInstance(CLSID_InfTee), S_OK);
    Add(audioTee, u"Infinite Tee Audio");
    // The source is the whole filter again, so the audio type has to choose the pin.
    EXPECT_EQ(builder->RenderStream(nullptr, &MEDIATYPE_Audio, capture, audioTee, nullptr), S_OK);
    EXPECT_EQ(PeerFilterName(PinNamed(audioTee, "Output1")), "Default DirectSound Device");
    ComPtr<IBasicAudio> audio = graph.As<IBasicAudio>();
    EXPECT_TRUE(audio) << "the graph now has an audio renderer";

    // Errors: a pin that is taken, a sink outside the graph, no graph at all.
    EXPECT_EQ(builder->RenderStream(nullptr, nullptr, PinNamed(capture, "Capture"), nullptr, sink), VFW_E_ALREADY_CONNECTED);
    auto outside = TestSink::Create();
    auto loose = Add(FakeKsFilter::Make({kCapturePin}), u"Second Device");
    // The device was added to the graph and the sink was not, so the refusal is about the sink.
    EXPECT_EQ(builder->RenderStream(nullptr, nullptr, loose, nullptr, outside), VFW_E_NOT_IN_GRAPH);
    ComPtr<ICaptureGraphBuilder2> unbound;
    ASSERT_EQ(unbound.CoCreateInstance(CLSID_CaptureGraphBuilder2), S_OK);
    EXPECT_EQ(unbound->RenderStream(nullptr, nullptr, loose, nullptr, sink), E_UNEXPECTED);
    // Refused although it is the very graph the builder already has.
    EXPECT_EQ(builder->SetFiltergraph(graph), E_UNEXPECTED) << "a builder keeps its graph";
}

TEST_F(CaptureBuilder, TheDevicesWiredInFrontOfACaptureFilterJoinTheGraphUnderTheirNames)
{
    auto capture = Add(FakeKsFilter::Make({kAnalogIn, kCapturePin}), u"Capture Device");
    auto sink = Sink(u"Sink");
    // Rendering the output side is enough to bring in the devices on the input side: wire 11 leads
    // to the crossbar, and wire 12 leads from there to the tuner. The test adds neither of them.
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture, nullptr, sink), S_OK);
    EXPECT_EQ(PeerFilterName(PinNamed(capture, "Analog Video In")), "Test Crossbar");
    ComPtr<IBaseFilter> crossbar;
    ASSERT_EQ(graph->FindFilterByName(u"Test Crossbar", &crossbar), S_OK);
    EXPECT_EQ(PeerFilterName(PinNamed(crossbar, "Video Tuner In")), "Test Tuner");
}

TEST_F(CaptureBuilder, ACrossbarAlreadyInTheGraphIsWiredInsteadOfASecondOne)
{
    auto capture = Add(FakeKsFilter::Make({kAnalogIn, kCapturePin}), u"Capture Device");
    // Has the same wire 11 as the provider's crossbar but another name, so the peer's name tells
    // which of the two was connected.
    auto ownCrossbar = Add(FakeKsFilter::Make({{"Video Decoder Out", PINDIR_OUTPUT, GUID_NULL, MEDIATYPE_AnalogVideo,
                                                GUID_NULL, kDecoderWire}},
                                              Marker::Crossbar),
                           u"713x BDA Analog Xbar");
    auto sink = Sink(u"Sink");
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, nullptr, capture, nullptr, sink), S_OK);
    EXPECT_EQ(PeerFilterName(PinNamed(capture, "Analog Video In")), "713x BDA Analog Xbar");
    EXPECT_FALSE(Has(u"Test Crossbar"));
}

TEST_F(CaptureBuilder, FindInterfaceSearchesUpstreamDownstreamAndFromTheCategorysPin)
{
    auto capture = Add(FakeKsFilter::Make({kAnalogIn, kCapturePin, kVbiPin}), u"Capture Device");
    // Upstream only: the builder first brings the crossbar and the tuner in.
    ComPtr<ICrossbarMarker> crossbar;
    ASSERT_EQ(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture, ICrossbarMarker::kIid,
                                     reinterpret_cast<void**>(&crossbar)),
              S_OK);
    EXPECT_TRUE(Has(u"Test Crossbar"));
    EXPECT_TRUE(Has(u"Test Tuner"));
    // A pin category searches downstream of that pin, then upstream.
    ComPtr<ITunerMarker> tuner;
    // The capture pin is connected to nothing, so the tuner can only be found upstream, behind the
    // crossbar that the first search brought in.
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, capture, ITunerMarker::kIid,
                                     reinterpret_cast<void**>(&tuner)),
              S_OK);
    // Downstream only from the VBI pin's sink; nothing of the crossbar's kind there.
    auto vbiSink = Add(FakeKsFilter::Make({{"In", PINDIR_INPUT, GUID_NULL, MEDIATYPE_VBI, GUID_NULL}}, Marker::Sink),
                       u"VBI Codec");
    ASSERT_EQ(graph->ConnectDirect(PinNamed(capture, "VBI"), PinNamed(vbiSink, "In"), nullptr), S_OK);
    ComPtr<ISinkMarker> codec;
    // VBI is the only connected output, so the search has to reach the codec through that pin.
    EXPECT_EQ(builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, capture, ISinkMarker::kIid,
                                     reinterpret_cast<void**>(&codec)),
              S_OK);
    EXPECT_EQ(builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, capture, ICrossbarMarker::kIid,
                                     reinterpret_cast<void**>(&crossbar)),
              E_NOINTERFACE);
    EXPECT_EQ(crossbar, nullptr);
    // The codec was just found downstream, so this refusal shows that the search keeps to its
    // direction.
    EXPECT_EQ(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture, ISinkMarker::kIid,
                                     reinterpret_cast<void**>(&codec)),
              E_NOINTERFACE);
    // The pins themselves answer with a category: the capture pin's property set.
    ComPtr<IKsPropertySet> pinProperties;
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture, IKsPropertySet::kIid,
                                     reinterpret_cast<void**>(&pinProperties)),
              S_OK);
    // Other pins of this filter have a property set too. Equal pointers prove that the answer came
    // from the Capture pin.
    EXPECT_EQ(pinProperties.Get(), PinNamed(capture, "Capture").As<IKsPropertySet>().Get());
}

}  // namespace
