/*
 * Small building blocks for DirectShow graphs: finding and counting pins, following connections,
 * picking out a renderer, and publishing a graph in the running object table. The pin and filter
 * searches enumerate one object at a time and treat any answer but S_OK as the end. GetInPin and
 * GetOutPin wrap GetPin, and FindRenderer builds on them and on CountFilterPins. A graph
 * registered with AddGraphToRot has to be taken out again with RemoveGraphFromRot, using the
 * number the registration returned.
 */
#include "capture/GraphHelpers.h"

#include "platform/core/Text.h"
#include "platform/dshow/RunningObjects.h"

#include <unistd.h>

namespace nxcapture {

std::u16string Wide(const char* text)
{
    return platform::text::Utf8ToUtf16(text ? text : "");
}

HRESULT NewBstr(const std::string& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringUtf8(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    if (!filter || n < 0)
        return E_FAIL;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return E_FAIL;
    // n drops only on pins of the wanted direction. For input 1 among the pins out, in, in, the
    // first is skipped, the second takes n from 1 to 0 and the third is returned. A pin that
    // cannot tell its direction is not counted.
    for (;;) {
        ComPtr<IPin> p;
        ULONG fetched = 0;
        if (pins->Next(1, &p, &fetched) != S_OK || !p)
            return E_FAIL;
        PIN_DIRECTION d = PINDIR_INPUT;
        if (FAILED(p->QueryDirection(&d)) || d != direction)
            continue;
        if (n-- == 0) {
            *pin = p.Detach();
            return S_OK;
        }
    }
}

HRESULT GetCapability(IAMStreamConfig* config, int index, AM_MEDIA_TYPE** type)
{
    *type = nullptr;
    int count = 0;
    int size = 0;
    const HRESULT hr = config->GetNumberOfCapabilities(&count, &size);
    if (FAILED(hr))
        return hr;
    if (index < 0 || index >= count || size <= 0)
        return E_FAIL;
    // GetStreamCaps fills a capability structure of the size the output reported, so it needs a
    // buffer even though only the media type is kept.
    std::vector<BYTE> caps(static_cast<std::size_t>(size));
    return config->GetStreamCaps(index, type, caps.data());
}

ComPtr<IPin> GetInPin(IBaseFilter* filter, int n)
{
    ComPtr<IPin> pin;
    // The result can be ignored: on failure `pin` stays null, and that is what callers test.
    GetPin(filter, PINDIR_INPUT, n, &pin);
    return pin;
}

ComPtr<IPin> GetOutPin(IBaseFilter* filter, int n)
{
    ComPtr<IPin> pin;
    GetPin(filter, PINDIR_OUTPUT, n, &pin);
    return pin;
}

void CountFilterPins(IBaseFilter* filter, int* inputs, int* outputs)
{
    int in = 0;
    int out = 0;
    ComPtr<IEnumPins> pins;
    if (filter && SUCCEEDED(filter->EnumPins(&pins)) && pins) {
        for (;;) {
            ComPtr<IPin> p;
            ULONG fetched = 0;
            if (pins->Next(1, &p, &fetched) != S_OK || !p)
                break;
            PIN_DIRECTION d = PINDIR_INPUT;
            // Left out of both counts, in step with GetPin, so that a count of k means GetPin
            // finds pins 0 to k-1.
            if (FAILED(p->QueryDirection(&d)))
                continue;
            (d == PINDIR_INPUT ? in : out)++;
        }
    }
    if (inputs)
        *inputs = in;
    if (outputs)
        *outputs = out;
}

ComPtr<IBaseFilter> ConnectedFilter(IPin* pin)
{
    if (!pin)
        return nullptr;
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer)
        return nullptr;
    PIN_INFO info;
    if (FAILED(peer->QueryPinInfo(&info)))
        return nullptr;
    ComPtr<IBaseFilter> owner;
    // Takes over the reference that QueryPinInfo added; the caller's ComPtr releases it.
    owner.Attach(info.pFilter);
    return owner;
}

std::string FilterName(IBaseFilter* filter)
{
    if (!filter)
        return {};
    FILTER_INFO info;
    if (FAILED(filter->QueryFilterInfo(&info)))
        return {};
    // QueryFilterInfo adds a reference to the graph; without this release the graph would never be
    // destroyed.
    if (info.pGraph)
        info.pGraph->Release();
    return BstrToUtf8(info.achName);
}

// COM promises one fixed pointer per object only for IUnknown, so both sides are asked for it
// before comparing. Two nulls count as the same, a null and an object do not.
bool SameObject(IUnknown* a, IUnknown* b)
{
    if (!a || !b)
        return a == b;
    ComPtr<IUnknown> ua;
    ComPtr<IUnknown> ub;
    a->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(&ub));
    return ua && ua.Get() == ub.Get();
}

HRESULT FindRenderer(IGraphBuilder* graph, const GUID* majorType, IBaseFilter** found)
{
    if (!found)
        return E_POINTER;
    *found = nullptr;
    if (!graph || !majorType)
        return E_POINTER;
    ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters)) || !filters)
        return E_FAIL;
    for (;;) {
        ComPtr<IBaseFilter> f;
        ULONG fetched = 0;
        if (filters->Next(1, &f, &fetched) != S_OK || !f)
            return E_FAIL;
        int inputs = 0;
        int outputs = 0;
        CountFilterPins(f, &inputs, &outputs);
        if (inputs != 1 || outputs != 0)
            continue;
        ComPtr<IPin> in = GetInPin(f, 0);
        AM_MEDIA_TYPE type;
        // An unconnected input has no connection type and fails here, so a renderer that is in the
        // graph but unused is passed over.
        if (!in || FAILED(in->ConnectionMediaType(&type)))
            continue;
        const bool fits = type.majortype == *majorType;
        // Frees the format block that ConnectionMediaType allocated, on a match or not; the major
        // type has been compared by then.
        FreeMediaType(type);
        if (fits) {
            *found = f.Detach();
            return S_OK;
        }
    }
}

HRESULT FindAudioRenderer(IGraphBuilder* graph, IBaseFilter** found)
{
    return FindRenderer(graph, &MEDIATYPE_Audio, found);
}

// Uses the low 32 bits of the address: a graph at 0x7f0012345678 in process 4660 becomes
// "FilterGraph 12345678 pid 00001234".
std::string RotItemName(IUnknown* graph)
{
    return platform::text::Format("FilterGraph %08x pid %08x",
                                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(graph) & 0xFFFFFFFFu),
                                  static_cast<unsigned>(::getpid()));
}

HRESULT AddGraphToRot(IUnknown* graph, DWORD* registration)
{
    if (!graph || !registration)
        return E_POINTER;
    ComPtr<IRunningObjectTable> table;
    if (FAILED(GetRunningObjectTable(0, &table)) || !table)
        return E_FAIL;
    const std::u16string item = platform::text::Utf8ToUtf16(RotItemName(graph));
    ComPtr<IMoniker> moniker;
    HRESULT hr = CreateItemMoniker(u"!", item.c_str(), &moniker);
    if (FAILED(hr))
        return hr;
    // With this flag the table holds a strong reference: the graph stays alive until its
    // registration is revoked, even after its owner lets go.
    return table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, moniker, registration);
}

void RemoveGraphFromRot(DWORD registration)
{
    ComPtr<IRunningObjectTable> table;
    if (SUCCEEDED(GetRunningObjectTable(0, &table)) && table)
        table->Revoke(registration);
}

}  // namespace nxcapture
