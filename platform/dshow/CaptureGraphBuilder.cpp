// The capture graph builder (CLSID_CaptureGraphBuilder2): capture and preview streams
// by pin category, the Smart Tee where a device has no preview pin, the device filters
// wired in front of a capture filter, interface searches along the connections, and the
// AVI multiplexer with its file writer.
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/GraphUtil_p.h"

#include "platform/com/ComServer.h"
#include "platform/core/Debug.h"

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dshow::detail {

namespace {

// Crossbars may be cascaded, with a tuner and a TV audio filter in front: a few hops do.
constexpr int kMaxUpstreamDeviceDepth = 4;

constexpr char16_t kSmartTeeName[] = u"Smart Tee";
constexpr char16_t kAviMuxName[] = u"AVI Mux";
// These are pin ids for FindPin and must match the names the Smart Tee gives its outputs;
// otherwise SourceOutput finds no tee output to use.
constexpr char16_t kSmartTeeCapturePin[] = u"Capture";
constexpr char16_t kSmartTeePreviewPin[] = u"Preview";

// The device categories whose filters sit in front of a capture filter on the board.
const GUID* const kUpstreamDeviceCategories[] = {&AM_KSCATEGORY_CROSSBAR, &AM_KSCATEGORY_TVAUDIO,
                                                  &AM_KSCATEGORY_TVTUNER};

// A pin without a readable category gives nullopt, which compares unequal to any GUID, so such
// pins drop out of category searches without a separate test.
std::optional<GUID> PinCategory(IPin* pin)
{
    ComPtr<IKsPropertySet> ks;
    if (!pin || FAILED(pin->QueryInterface(IKsPropertySet::kIid, reinterpret_cast<void**>(&ks))) || !ks)
        return std::nullopt;
    GUID category;
    DWORD returned = 0;
    if (FAILED(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category), &returned)) ||
        returned != sizeof(category))
        return std::nullopt;
    return category;
}

// A null medium counts as none. Otherwise two pins that both leave it unset would compare equal
// and be taken for wired together.
std::optional<REGPINMEDIUM> PinMedium(IPin* pin)
{
    ComPtr<IKsPinMedium> ks;
    if (!pin || FAILED(pin->QueryInterface(IKsPinMedium::kIid, reinterpret_cast<void**>(&ks))) || !ks)
        return std::nullopt;
    REGPINMEDIUM medium;
    if (ks->GetMedium(&medium) != S_OK || medium.clsMedium == GUID_NULL)
        return std::nullopt;
    return medium;
}

// A connected pin is judged by its actual type alone and a free one by what it proposes. A pin
// that offers both video and audio but is connected with video therefore no longer matches audio.
bool CarriesMajorType(IPin* pin, const GUID& major)
{
    CMediaType connected;
    if (PeerOf(pin) && SUCCEEDED(pin->ConnectionMediaType(&connected)))
        return connected.majortype == major;
    for (const auto& t : ProposedTypes(pin))
        if (t.majortype == major)
            return true;
    return false;
}

bool IsClass(IBaseFilter* filter, const CLSID& clsid)
{
    CLSID actual;
    return filter && SUCCEEDED(filter->GetClassID(&actual)) && actual == clsid;
}

bool InGraph(IBaseFilter* filter, IFilterGraph* graph)
{
    FILTER_INFO info;
    if (!filter || FAILED(filter->QueryFilterInfo(&info)))
        return false;
    ComPtr<IFilterGraph> owner;
    // QueryFilterInfo returns a counted graph pointer; Attach takes over that count so it is
    // released here. A filter in no graph has a null pointer and yields false.
    owner.Attach(info.pGraph);
    // The two pointers may be different interfaces of one graph object, so identity is compared
    // rather than the raw addresses.
    return owner && SameObject(owner, graph);
}

ComPtr<IPin> PinByName(IBaseFilter* filter, const char16_t* name)
{
    ComPtr<IPin> pin;
    if (filter && SUCCEEDED(filter->FindPin(name, &pin)))
        return pin;
    return nullptr;
}

ComPtr<IPin> FirstFreePin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    for (const auto& pin : PinsOf(filter, direction))
        if (!PeerOf(pin))
            return pin;
    return nullptr;
}

bool Query(IUnknown* object, REFIID iid, void** out)
{
    return object && SUCCEEDED(object->QueryInterface(iid, out)) && *out;
}

std::string FriendlyNameOf(IMoniker* moniker)
{
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IPropertyBag::kIid, reinterpret_cast<void**>(&bag))) || !bag)
        return {};
    VARIANT value;
    std::string name;
    if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR)
        name = BstrToUtf8(value.bstrVal);
    VariantClear(&value);
    return name;
}

// Works on one graph, held in graph_. It comes from SetFiltergraph or is created on demand by
// GetFiltergraph and SetOutputFileName; RenderStream refuses to run without one, and FindInterface
// merely skips wiring the upstream devices.
class CaptureGraphBuilder final : public com::ComObject<CaptureGraphBuilder, ICaptureGraphBuilder2> {
public:
    HRESULT SetFiltergraph(IGraphBuilder* graph) override
    {
        if (!graph)
            return E_POINTER;
        // The graph cannot be exchanged later. This also refuses a graph after EnsureGraph has
        // made one, so SetFiltergraph has to come before the calls that create it.
        if (graph_)
            return E_UNEXPECTED;
        graph_ = graph;
        return S_OK;
    }

    HRESULT GetFiltergraph(IGraphBuilder** graph) override
    {
        if (!graph)
            return E_POINTER;
        *graph = nullptr;
        HRESULT hr = EnsureGraph();
        if (FAILED(hr))
            return hr;
        return graph_.CopyTo(graph);
    }

    HRESULT SetOutputFileName(const GUID* type, LPCOLESTR fileName, IBaseFilter** multiplexer,
                              IFileSinkFilter** sink) override
    {
        // The optional results are cleared before any check, so a caller never finds a stale
        // pointer after a failure.
        if (multiplexer)
            *multiplexer = nullptr;
        if (sink)
            *sink = nullptr;
        if (!type || !fileName)
            return E_POINTER;
        if (*type != MEDIASUBTYPE_Avi || !*fileName)
            return E_INVALIDARG;
        HRESULT hr = EnsureGraph();
        if (FAILED(hr))
            return hr;
        // Both filters are created and the file is set up before the graph is touched, so failures
        // up to that point need no undoing.
        ComPtr<IBaseFilter> mux;
        hr = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::kIid, reinterpret_cast<void**>(&mux));
        if (FAILED(hr))
            return hr;
        ComPtr<IBaseFilter> writer;
        hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::kIid,
                              reinterpret_cast<void**>(&writer));
        if (FAILED(hr))
            return hr;
        ComPtr<IFileSinkFilter2> fileSink = writer.As<IFileSinkFilter2>();
        if (!fileSink)
            return E_NOINTERFACE;
        // A new recording replaces an old file of that name.
        hr = fileSink->SetFileName(fileName, nullptr);
        if (SUCCEEDED(hr))
            hr = fileSink->SetMode(AM_FILE_OVERWRITE);
        if (FAILED(hr))
            return hr;
        hr = graph_->AddFilter(mux, kAviMuxName);
        if (FAILED(hr))
            return hr;
        hr = graph_->AddFilter(writer, fileName);
        if (FAILED(hr)) {
            graph_->RemoveFilter(mux);
            return hr;
        }
        ComPtr<IPin> muxOut = FirstFreePin(mux, PINDIR_OUTPUT);
        ComPtr<IPin> writerIn = FirstFreePin(writer, PINDIR_INPUT);
        // ConnectDirect keeps the graph from putting other filters between multiplexer and writer.
        // If either pin is missing, E_FAIL takes the same undo path as a failed connection.
        hr = muxOut && writerIn ? graph_->ConnectDirect(muxOut, writerIn, nullptr) : E_FAIL;
        if (FAILED(hr)) {
            graph_->RemoveFilter(writer);
            graph_->RemoveFilter(mux);
            return hr;
        }
        // A result the caller did not ask for is simply released; the graph's own reference keeps
        // the filter alive.
        if (multiplexer)
            *multiplexer = mux.Detach();
        if (sink)
            *sink = fileSink.Detach();
        return S_OK;
    }

    // Without a direction constant, the search asks the filter, then its matching pins, then
    // everything downstream and finally everything upstream, and the first hit wins. Nearer
    // objects therefore take precedence over distant ones offering the same interface.
    HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                          void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!filter)
            return E_POINTER;
        // The two LOOK_ values arrive in the category argument but name a search direction, so
        // they must be separated before the argument is compared with pin categories.
        const bool upstreamOnly = category && *category == LOOK_UPSTREAM_ONLY;
        const bool downstreamOnly = category && *category == LOOK_DOWNSTREAM_ONLY;
        // The search can change the graph: device filters in front of this one are added and
        // connected first, so that an interface of a tuner or crossbar can be found upstream.
        if (graph_ && !downstreamOnly && InGraph(filter, graph_))
            ConnectUpstreamDevices(filter, 0);

        if (!upstreamOnly && !downstreamOnly) {
            if (Query(filter, iid, object))
                return S_OK;
            const bool byCategory = category && *category != GUID_NULL;
            std::vector<ComPtr<IPin>> pins;
            for (const auto& pin : PinsOf(filter)) {
                if (byCategory && (DirectionOf(pin) != PINDIR_OUTPUT || PinCategory(pin) != *category))
                    continue;
                // The type narrows the search only together with a category; on its own it is
                // ignored.
                if (byCategory && type && *type != GUID_NULL && !CarriesMajorType(pin, *type))
                    continue;
                if (Query(pin, iid, object))
                    return S_OK;
                pins.push_back(pin);
            }
            // Downstream from the category's pin (all outputs without a category), then upstream.
            std::vector<ComPtr<IPin>> down;
            for (const auto& pin : byCategory ? pins : PinsOf(filter, PINDIR_OUTPUT))
                if (DirectionOf(pin) == PINDIR_OUTPUT)
                    down.push_back(pin);
            // The upstream search runs only when nothing downstream offered the interface.
            if (Search(down, PINDIR_OUTPUT, iid, object) || Search(PinsOf(filter, PINDIR_INPUT), PINDIR_INPUT, iid, object))
                return S_OK;
            return E_NOINTERFACE;
        }
        // With a direction given, the filter and its own pins are not asked; the search starts at
        // the peers of its pins.
        const PIN_DIRECTION direction = upstreamOnly ? PINDIR_INPUT : PINDIR_OUTPUT;
        return Search(PinsOf(filter, direction), direction, iid, object) ? S_OK : E_NOINTERFACE;
    }

    // Works in three steps: find the output pin to start from, connect it through the intermediate
    // filter if there is one, then connect to the sink or let the graph render the rest.
    HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                         IBaseFilter* sink) override
    {
        if (!source)
            return E_POINTER;
        if (!graph_)
            return E_UNEXPECTED;
        // Membership is checked before anything is connected, so a wrong filter argument leaves
        // the graph unchanged.
        for (IBaseFilter* f : {intermediate, sink})
            if (f && !InGraph(f, graph_))
                return VFW_E_NOT_IN_GRAPH;

        ComPtr<IPin> from;
        bool teeInserted = false;
        ComPtr<IPin> sourcePin;
        ComPtr<IBaseFilter> sourceFilter;
        // A pin as source is used exactly as given: category and type are ignored, and no upstream
        // devices are brought in.
        if (SUCCEEDED(source->QueryInterface(IPin::kIid, reinterpret_cast<void**>(&sourcePin))) && sourcePin) {
            if (DirectionOf(sourcePin) != PINDIR_OUTPUT)
                return VFW_E_INVALID_DIRECTION;
            if (PeerOf(sourcePin))
                return VFW_E_ALREADY_CONNECTED;
            from = sourcePin;
        } else if (SUCCEEDED(source->QueryInterface(IBaseFilter::kIid, reinterpret_cast<void**>(&sourceFilter))) &&
                   sourceFilter) {
            if (!InGraph(sourceFilter, graph_))
                return VFW_E_NOT_IN_GRAPH;
            // The device filters go in before an output is chosen or rendered, so the source is
            // already wired to its inputs when the stream is built.
            ConnectUpstreamDevices(sourceFilter, 0);
            HRESULT hr = SourceOutput(sourceFilter, category, type, from, teeInserted);
            if (FAILED(hr))
                return hr;
        } else {
            return E_INVALIDARG;
        }

        HRESULT hr = S_OK;
        if (intermediate) {
            hr = ConnectToFilter(from, intermediate);
            if (FAILED(hr))
                return hr;
            from = FirstFreePin(intermediate, PINDIR_OUTPUT);
            // An intermediate filter without a free output ends the chain. That is a success
            // unless a sink still had to be reached.
            if (!from)
                return sink ? E_FAIL : (teeInserted ? VFW_S_NOPREVIEWPIN : S_OK);
        }
        if (sink)
            hr = ConnectToFilter(from, sink);
        else
            hr = graph_->Render(from);
        if (FAILED(hr))
            return hr;
        // VFW_S_NOPREVIEWPIN is a success code telling the caller that this call put in a Smart
        // Tee, so results must be tested with SUCCEEDED and not against S_OK.
        return teeInserted ? VFW_S_NOPREVIEWPIN : S_OK;
    }

private:
    // An existing graph is left alone, so repeated calls keep working on the same one.
    HRESULT EnsureGraph()
    {
        if (graph_)
            return S_OK;
        return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IGraphBuilder::kIid,
                                reinterpret_cast<void**>(&graph_));
    }

    // The output of `filter` a stream of `category` and `type` starts from; a Smart Tee is
    // put on the capture pin when a preview is asked of a filter without a preview pin.
    HRESULT SourceOutput(IBaseFilter* filter, const GUID* category, const GUID* type, ComPtr<IPin>& out, bool& teeInserted)
    {
        const bool byCategory = category && *category != GUID_NULL;
        const bool byType = type && *type != GUID_NULL;
        auto fits = [&](IPin* pin, const GUID& wanted) {
            return PinCategory(pin) == wanted && (!byType || CarriesMajorType(pin, *type));
        };
        // With a category the pin must match it and any type given; without one only the type
        // counts; with neither, the first unconnected output is taken.
        auto firstFree = [&](const GUID* wanted) -> ComPtr<IPin> {
            for (const auto& pin : PinsOf(filter, PINDIR_OUTPUT)) {
                if (PeerOf(pin))
                    continue;
                if (wanted && !fits(pin, *wanted))
                    continue;
                if (!wanted && byType && !CarriesMajorType(pin, *type))
                    continue;
                return pin;
            }
            return nullptr;
        };

        if (!byCategory) {
            out = firstFree(nullptr);
            return out ? S_OK : E_FAIL;
        }
        // A free pin of the wanted category needs no tee, so this comes before all Smart Tee
        // handling.
        if (ComPtr<IPin> pin = firstFree(category)) {
            out = pin;
            return S_OK;
        }
        const bool preview = *category == PIN_CATEGORY_PREVIEW;
        const bool capture = *category == PIN_CATEGORY_CAPTURE;
        if (!preview && !capture)
            return E_FAIL;
        // A preview pin that exists but is taken is not replaced by a tee.
        for (const auto& pin : PinsOf(filter, PINDIR_OUTPUT))
            if (preview && fits(pin, PIN_CATEGORY_PREVIEW))
                return E_FAIL;
        // Take a device with a capture pin only. A preview request finds that pin free, inserts a
        // tee and returns the tee's "Preview" output. A later capture request finds the pin
        // connected to that tee and returns its "Capture" output without inserting another.
        for (const auto& pin : PinsOf(filter, PINDIR_OUTPUT)) {
            if (!fits(pin, PIN_CATEGORY_CAPTURE))
                continue;
            ComPtr<IPin> peer = PeerOf(pin);
            ComPtr<IBaseFilter> tee = peer ? OwnerOf(peer) : nullptr;
            // A capture pin that already feeds something other than a Smart Tee cannot be shared,
            // so it is passed over.
            if (peer && !IsClass(tee, CLSID_SmartTee))
                continue;
            if (!peer) {
                // Only a preview justifies a new tee; a free capture pin would already have been
                // returned for a capture request.
                if (!preview)
                    continue;
                HRESULT hr = InsertSmartTee(pin, tee);
                if (FAILED(hr))
                    return hr;
                teeInserted = true;
            }
            // The tee, new or found, serves each purpose once: if the named output is already
            // connected, the loop goes on to the next capture pin.
            ComPtr<IPin> teeOut = PinByName(tee, preview ? kSmartTeePreviewPin : kSmartTeeCapturePin);
            if (teeOut && !PeerOf(teeOut)) {
                out = teeOut;
                return S_OK;
            }
        }
        return E_FAIL;
    }

    // Adds the tee to the graph before connecting, because the graph connects only pins of its own
    // filters, and takes it out again if the connection fails.
    HRESULT InsertSmartTee(IPin* capturePin, ComPtr<IBaseFilter>& tee)
    {
        HRESULT hr = CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::kIid,
                                      reinterpret_cast<void**>(&tee));
        if (FAILED(hr))
            return hr;
        hr = graph_->AddFilter(tee, kSmartTeeName);
        if (FAILED(hr))
            return hr;
        ComPtr<IPin> teeIn = FirstFreePin(tee, PINDIR_INPUT);
        hr = teeIn ? graph_->ConnectDirect(capturePin, teeIn, nullptr) : E_FAIL;
        if (FAILED(hr))
            graph_->RemoveFilter(tee);
        return hr;
    }

    // Connects `out` to the first input of `target` that takes it.
    HRESULT ConnectToFilter(IPin* out, IBaseFilter* target)
    {
        // This value is returned only when the target has no free input; otherwise the caller gets
        // the result of the last attempt.
        HRESULT last = VFW_E_CANNOT_CONNECT;
        for (const auto& in : PinsOf(target, PINDIR_INPUT)) {
            if (PeerOf(in))
                continue;
            // Unlike ConnectDirect, Connect lets the graph insert converters, so an input can
            // succeed even when the two pins share no type.
            last = graph_->Connect(out, in);
            if (SUCCEEDED(last))
                return last;
        }
        return last;
    }

    // Brings the device filters wired to the inputs of `filter` into the graph and
    // connects them; failures leave the graph as it was for that input.
    void ConnectUpstreamDevices(IBaseFilter* filter, int depth)
    {
        // The capture filter is depth 0 and each device in front adds one. Calls at depths 0 to 3
        // connect something and depth 4 returns, so a chain holds at most four device filters and
        // circular wiring cannot recurse forever.
        if (depth >= kMaxUpstreamDeviceDepth)
            return;
        for (const auto& in : PinsOf(filter, PINDIR_INPUT)) {
            if (PeerOf(in))
                continue;
            const auto medium = PinMedium(in);
            // Inputs without a medium are not wired on the hardware, so there is no device to look
            // for.
            if (!medium)
                continue;
            ComPtr<IBaseFilter> present;
            // A filter already in the graph is preferred, so that the device is not bound a second
            // time. `added` stays empty in that case and tells the code below that there is
            // nothing to remove.
            ComPtr<IPin> out = MediumOutputInGraph(*medium, present);
            ComPtr<IBaseFilter> added;
            if (!out) {
                std::u16string name;
                out = MediumOutputOfDevice(*medium, added, name);
                if (!out)
                    continue;
                if (FAILED(graph_->AddFilter(added, name.c_str())))
                    continue;
            }
            if (FAILED(graph_->ConnectDirect(out, in, nullptr))) {
                platform::OutputDebugString("Capture graph builder: a device filter in front of the capture filter did not connect");
                // Only a filter added for this input is taken out again; one found in the graph
                // was there before and stays.
                if (added)
                    graph_->RemoveFilter(added);
                continue;
            }
            // Goes on from the filter just connected, so a tuner in front of a crossbar is reached
            // in the next step.
            ConnectUpstreamDevices(added ? added.Get() : present.Get(), depth + 1);
        }
    }

    ComPtr<IPin> MediumOutputInGraph(const REGPINMEDIUM& medium, ComPtr<IBaseFilter>& owner)
    {
        ComPtr<IEnumFilters> filters;
        if (FAILED(graph_->EnumFilters(&filters)) || !filters)
            return nullptr;
        for (;;) {
            ComPtr<IBaseFilter> f;
            ULONG fetched = 0;
            if (filters->Next(1, &f, &fetched) != S_OK || !f)
                return nullptr;
            for (const auto& pin : PinsOf(f, PINDIR_OUTPUT)) {
                // Only a free output counts, since a pin that already has a peer cannot feed this
                // input as well.
                if (!PeerOf(pin) && PinMedium(pin) == medium) {
                    owner = f;
                    return pin;
                }
            }
        }
    }

    // Mediums can be read only from pins, so each device is bound to a filter in turn until an
    // output matches. The filters that do not match are released as the loop moves on.
    ComPtr<IPin> MediumOutputOfDevice(const REGPINMEDIUM& medium, ComPtr<IBaseFilter>& filter, std::u16string& name)
    {
        ComPtr<ICreateDevEnum> devices;
        if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, ICreateDevEnum::kIid,
                                    reinterpret_cast<void**>(&devices))))
            return nullptr;
        for (const GUID* category : kUpstreamDeviceCategories) {
            ComPtr<IEnumMoniker> monikers;
            if (devices->CreateClassEnumerator(*category, &monikers, 0) != S_OK || !monikers)
                continue;
            for (;;) {
                ComPtr<IMoniker> moniker;
                ULONG fetched = 0;
                if (monikers->Next(1, &moniker, &fetched) != S_OK || !moniker)
                    break;
                ComPtr<IBaseFilter> candidate;
                // A device that cannot be bound is skipped, so one that is absent or busy does not
                // end the search.
                if (FAILED(moniker->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(&candidate))))
                    continue;
                for (const auto& pin : PinsOf(candidate, PINDIR_OUTPUT)) {
                    if (PinMedium(pin) == medium) {
                        // The filter is handed back with the pin because the caller has to add it
                        // to the graph before the pin can be connected.
                        filter = candidate;
                        name = Utf16(FriendlyNameOf(moniker));
                        return pin;
                    }
                }
            }
        }
        return nullptr;
    }

    // Breadth first from `pins` (all of one direction) along the connections: each peer
    // pin, then its filter, then on.
    bool Search(std::vector<ComPtr<IPin>> pins, PIN_DIRECTION direction, REFIID iid, void** object)
    {
        // Filters are remembered by their IUnknown pointer, the one interface COM guarantees to be
        // the same for an object. This keeps a filter reached over several paths from being
        // expanded twice and ends the walk if connections form a loop.
        std::set<const void*> seen;
        std::deque<ComPtr<IPin>> queue(pins.begin(), pins.end());
        while (!queue.empty()) {
            ComPtr<IPin> pin = queue.front();
            queue.pop_front();
            ComPtr<IPin> peer = PeerOf(pin);
            if (!peer)
                continue;
            // The peer pin is asked before the visited check, so each pin of a filter gets its
            // turn even when the filter was reached earlier.
            if (Query(peer, iid, object))
                return true;
            ComPtr<IBaseFilter> next = OwnerOf(peer);
            ComPtr<IUnknown> identity;
            if (!next || FAILED(next->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(&identity))) ||
                !seen.insert(identity.Get()).second)
                continue;
            if (Query(next, iid, object))
                return true;
            // Leaves the filter on the same side as the walk began: going downstream, a peer is an
            // input and its filter's outputs are queued next.
            for (const auto& p : PinsOf(next, direction))
                queue.push_back(p);
        }
        return false;
    }

    ComPtr<IGraphBuilder> graph_;
};

// The constant exists only so that its initializer runs at program start and registers the class
// before CoCreateInstance is asked for it.
const bool kRegistered = [] {
    RegisterBuiltinClass(CLSID_CaptureGraphBuilder2, &com::CreateComObject<CaptureGraphBuilder>, "Capture Graph Builder");
    return true;
}();

}  // namespace

}  // namespace dshow::detail
