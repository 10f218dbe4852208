// Building graphs: direct connections, intelligent connect through registered filters,
// rendering a pin to renderers and rendering a file.
#include "platform/dshow/FilterGraph_p.h"

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/GraphUtil_p.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

namespace dshow::detail {

namespace {
// How many filters intelligent connect may chain between two pins, and how deep
// rendering may go: enough for source, splitter, decoder, converter, renderer.
constexpr int kMaxConnectDepth = 4;
// RenderLocked refuses a pin at depth 8, and RenderOutputsLocked passes its depth on unchanged, so
// the count rises by one for each filter joined on the way down. The limit also ends a search in
// which registered filters keep accepting each other's output.
constexpr int kMaxRenderDepth = 8;

// Results that no filter in between can change.
bool IsFinalConnectResult(HRESULT hr)
{
    // Connect hands these codes back unchanged. Any other failure, such as two pins that share no
    // media type, is worth a search for a filter to put between them.
    return hr == VFW_E_ALREADY_CONNECTED || hr == VFW_E_NOT_STOPPED || hr == VFW_E_NOT_IN_GRAPH ||
           hr == VFW_E_INVALID_DIRECTION || hr == VFW_E_DEVICE_IN_USE || hr == E_POINTER;
}

// The copies own nothing: what they point to still belongs to `types`, so that vector has to
// outlive any use of the result, and nothing in the result may be freed.
std::vector<AM_MEDIA_TYPE> PlainTypes(const std::vector<CMediaType>& types)
{
    std::vector<AM_MEDIA_TYPE> plain;
    for (const auto& t : types)
        plain.push_back(t);  // shallow: only the GUIDs are read
    return plain;
}
}  // namespace

// Expects lock_ to be held. The tests run from the arguments to the graph: null pins, direction,
// membership, then state, so a swapped pair in a running graph reports the direction and not the
// state.
HRESULT FilterGraph::CheckPinsLocked(IPin* output, IPin* input)
{
    if (!output || !input)
        return E_POINTER;
    if (DirectionOf(output) != PINDIR_OUTPUT || DirectionOf(input) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    ComPtr<IBaseFilter> from = OwnerOf(output);
    ComPtr<IBaseFilter> to = OwnerOf(input);
    // A pin without an owner counts as outside the graph, just like one whose filter was never
    // added.
    if (!from || !to || !ContainsLocked(from) || !ContainsLocked(to))
        return VFW_E_NOT_IN_GRAPH;
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return S_OK;
}

// A null `type` leaves the choice of media type to the pins. Whether either pin is already
// connected is not tested here; that answer comes from the output pin's Connect.
HRESULT FilterGraph::ConnectDirectLocked(IPin* output, IPin* input, const AM_MEDIA_TYPE* type)
{
    HRESULT hr = CheckPinsLocked(output, input);
    if (FAILED(hr))
        return hr;
    return output->Connect(input, type);
}

HRESULT FilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type)
{
    std::scoped_lock lock(lock_);
    return ConnectDirectLocked(output, input, type);
}

// Tries the two pins alone first and searches for filters in between only when that could help.
// Whatever stops the search, the caller sees the single code VFW_E_CANNOT_CONNECT.
HRESULT FilterGraph::Connect(IPin* output, IPin* input)
{
    std::scoped_lock lock(lock_);
    HRESULT hr = ConnectDirectLocked(output, input, nullptr);
    if (SUCCEEDED(hr) || IsFinalConnectResult(hr))
        return hr;
    hr = ConnectThroughLocked(output, input, 0);
    return SUCCEEDED(hr) ? S_OK : VFW_E_CANNOT_CONNECT;
}

// Creates a filter and puts it in the graph under its registered name. A second instance gets a
// changed name and VFW_S_DUPLICATE_NAME, which is a success code, so callers must test with FAILED
// and not compare with S_OK.
HRESULT FilterGraph::AddRegisteredLocked(const CLSID& clsid, const std::string& name, ComPtr<IBaseFilter>& filter)
{
    filter = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::kIid, reinterpret_cast<void**>(&filter));
    if (FAILED(hr) || !filter) {
        platform::OutputDebugString("Intelligent connect: cannot create " + name + " (" + HresultName(hr) + ")");
        // A creation that reports success but yields no object becomes E_FAIL, so the caller never
        // goes on with a null filter.
        return FAILED(hr) ? hr : E_FAIL;
    }
    const std::u16string wide = Utf16(name);
    return AddFilter(filter, wide.c_str());
}

// Depth-first search with undo: join `output` to a candidate, then try to reach `input` from the
// candidate's outputs, directly or through a further candidate. Depths 0 to 3 may each add one
// filter, so at most four end up between the two pins; depth 4 is refused.
HRESULT FilterGraph::ConnectThroughLocked(IPin* output, IPin* input, int depth)
{
    if (depth >= kMaxConnectDepth)
        return VFW_E_CANNOT_CONNECT;
    const std::vector<CMediaType> offered = ProposedTypes(output);
    const std::vector<AM_MEDIA_TYPE> plain = PlainTypes(offered);
    ComPtr<IBaseFilter> target = OwnerOf(input);
    for (const auto& candidate : FiltersForConnect(plain)) {
        ComPtr<IBaseFilter> middle;
        if (FAILED(AddRegisteredLocked(candidate.clsid, candidate.name, middle)))
            continue;
        bool done = false;
        for (const auto& in : PinsOf(middle, PINDIR_INPUT)) {
            // Pins that have a peer are passed over, since their link belongs to another part of
            // the graph.
            if (PeerOf(in) || FAILED(ConnectDirectLocked(output, in, nullptr)))
                continue;
            for (const auto& out : PinsOf(middle, PINDIR_OUTPUT)) {
                if (PeerOf(out))
                    continue;
                // The direct link is tried before the recursion, so from a given output no filter
                // is added where none is needed.
                if (SUCCEEDED(ConnectDirectLocked(out, input, nullptr)) ||
                    SUCCEEDED(ConnectThroughLocked(out, input, depth + 1))) {
                    done = true;
                    break;
                }
            }
            if (done)
                break;
            // No output of this filter led to `input`, so the upstream link is broken before the
            // next input is tried. Both sides must be cleared, or `output` would still count as
            // connected and refuse every later attempt.
            DisconnectBoth(in);
        }
        if (done)
            return S_OK;
        // Takes the rejected candidate out again, so a failed search leaves no trial filters
        // behind.
        RemoveFilterLocked(middle);
    }
    return VFW_E_CANNOT_CONNECT;
}

// Walks from `of` back through its connected inputs. A filter counts as upstream of itself,
// because the first comparison is made with `of`. RenderLocked uses this to avoid feeding a stream
// back into a filter it came from.
bool FilterGraph::IsUpstreamOfLocked(IBaseFilter* candidate, IBaseFilter* of)
{
    std::set<const void*> seen;
    std::function<bool(IBaseFilter*)> walk = [&](IBaseFilter* f) {
        if (SameObject(f, candidate))
            return true;
        // A filter reached by a second path, as when two branches meet again, is not walked twice;
        // this also ends the walk if the connections form a ring.
        if (!seen.insert(f).second)
            return false;
        for (const auto& pin : PinsOf(f, PINDIR_INPUT)) {
            if (ComPtr<IPin> peer = PeerOf(pin))
                if (ComPtr<IBaseFilter> up = OwnerOf(peer); up && walk(up))
                    return true;
        }
        return false;
    };
    return walk(of);
}

HRESULT FilterGraph::Render(IPin* output)
{
    if (!output)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    if (DirectionOf(output) != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    ComPtr<IBaseFilter> owner = OwnerOf(output);
    if (!owner || !ContainsLocked(owner))
        return VFW_E_NOT_IN_GRAPH;
    if (PeerOf(output))
        return VFW_E_ALREADY_CONNECTED;
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return RenderLocked(output, 0);
}

// Joins `output` to one filter, then lets RenderOutputsLocked carry on from that filter's outputs;
// the two call each other until a filter has no free output left. A choice that leads nowhere is
// undone before the next is tried.
HRESULT FilterGraph::RenderLocked(IPin* output, int depth)
{
    if (depth >= kMaxRenderDepth)
        return VFW_E_CANNOT_RENDER;
    ComPtr<IBaseFilter> owner = OwnerOf(output);

    // Filters already in the graph first, renderers before the others.
    std::vector<ComPtr<IBaseFilter>> present;
    // The first pass takes filters without output pins, the second those with some. The list is
    // completed before any connecting starts, because the recursion below can add and remove
    // filters and so change filters_ during the loop.
    for (const bool renderers : {true, false})
        for (const auto& e : filters_)
            if (HasOutputPins(e.filter) != renderers && !SameObject(e.filter, owner) &&
                !IsUpstreamOfLocked(e.filter, owner))
                present.push_back(e.filter);
    for (const auto& f : present) {
        for (const auto& in : PinsOf(f, PINDIR_INPUT)) {
            if (PeerOf(in) || FAILED(ConnectDirectLocked(output, in, nullptr)))
                continue;
            if (SUCCEEDED(RenderOutputsLocked(f, depth + 1)))
                return S_OK;
            // Only the link is undone; the filter was in the graph before and stays. Nothing below
            // it needs undoing, since RenderOutputsLocked fails only when none of the outputs was
            // rendered.
            DisconnectBoth(in);
        }
    }

    // Then registered filters, highest merit first.
    const std::vector<CMediaType> offered = ProposedTypes(output);
    for (const auto& candidate : FiltersForConnect(PlainTypes(offered))) {
        ComPtr<IBaseFilter> next;
        if (FAILED(AddRegisteredLocked(candidate.clsid, candidate.name, next)))
            continue;
        for (const auto& in : PinsOf(next, PINDIR_INPUT)) {
            if (PeerOf(in) || FAILED(ConnectDirectLocked(output, in, nullptr)))
                continue;
            if (SUCCEEDED(RenderOutputsLocked(next, depth + 1)))
                return S_OK;
            DisconnectBoth(in);
        }
        RemoveFilterLocked(next);
    }
    return VFW_E_CANNOT_RENDER;
}

// Tries each free output even after one has failed. With two rendered and one failed the result is
// VFW_S_PARTIAL_RENDER, a success code. A filter with no free outputs, such as a renderer, gives
// S_OK, and that is what ends the recursion.
HRESULT FilterGraph::RenderOutputsLocked(IBaseFilter* filter, int depth)
{
    int rendered = 0;
    int failed = 0;
    for (const auto& out : PinsOf(filter, PINDIR_OUTPUT)) {
        if (PeerOf(out))
            continue;
        if (SUCCEEDED(RenderLocked(out, depth)))
            ++rendered;
        else
            ++failed;
    }
    if (failed == 0)
        return S_OK;
    return rendered > 0 ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
}

// On success the caller owns the reference in `*filter`; on failure it is null and the graph holds
// no new filter.
HRESULT FilterGraph::AddSourceFilterLocked(LPCOLESTR file, LPCOLESTR filterName, IBaseFilter** filter)
{
    *filter = nullptr;
    const std::string path = BstrToUtf8(file);
    if (path.empty())
        return E_INVALIDARG;
    // With an error code passed in, exists does not throw; a path that cannot be examined is
    // reported as not found.
    std::error_code ec;
    if (!std::filesystem::exists(platform::paths::Resolve(path), ec))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const auto source = FindFileSource(path);
    if (!source) {
        platform::OutputDebugString("RenderFile: no source filter is registered for " + path);
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    ComPtr<IBaseFilter> created;
    HRESULT hr = CoCreateInstance(*source, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::kIid, reinterpret_cast<void**>(&created));
    if (FAILED(hr) || !created)
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    // Asked for before the filter joins the graph, so that this failure needs no clean-up.
    ComPtr<IFileSourceFilter> loader = created.As<IFileSourceFilter>();
    if (!loader)
        return E_NOINTERFACE;
    hr = AddFilter(created, filterName ? filterName : file);
    if (FAILED(hr))
        return hr;
    // The filter is already in the graph here, so a file it cannot load means taking it out again.
    hr = loader->Load(file, nullptr);
    if (FAILED(hr)) {
        RemoveFilterLocked(created);
        return hr;
    }
    *filter = created.Detach();
    return S_OK;
}

HRESULT FilterGraph::AddSourceFilter(LPCOLESTR file, LPCOLESTR filterName, IBaseFilter** filter)
{
    if (!file || !filter)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    return AddSourceFilterLocked(file, filterName, filter);
}

HRESULT FilterGraph::RenderFile(LPCOLESTR file, LPCOLESTR)
{
    if (!file)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    ComPtr<IBaseFilter> source;
    HRESULT hr = AddSourceFilterLocked(file, nullptr, &source);
    if (FAILED(hr))
        return hr;
    // A partial render is a success and keeps the source; only when no output could be rendered is
    // the source removed.
    hr = RenderOutputsLocked(source, 0);
    if (FAILED(hr)) {
        RemoveFilterLocked(source);
        return VFW_E_CANNOT_RENDER;
    }
    return hr;
}

HRESULT FilterGraph::RenderFile(BSTR file)
{
    return RenderFile(static_cast<LPCOLESTR>(file), nullptr);
}

HRESULT FilterGraph::Reconnect(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    ComPtr<IPin> peer = PeerOf(pin);
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    // Tested before the link is broken: ConnectDirectLocked refuses to work in a graph that is not
    // stopped, and the pins would be left apart.
    if (state_ != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // The caller may pass either end, so the pair is sorted into output and input first.
    ComPtr<IPin> output = DirectionOf(pin) == PINDIR_OUTPUT ? ComPtr<IPin>(pin) : peer;
    ComPtr<IPin> input = DirectionOf(pin) == PINDIR_OUTPUT ? peer : ComPtr<IPin>(pin);
    // Has to be read while the pins are still connected; it is the type to fall back on.
    CMediaType previous;
    output->ConnectionMediaType(&previous);
    DisconnectBoth(output);
    HRESULT hr = ConnectDirectLocked(output, input, nullptr);
    if (FAILED(hr)) {
        platform::OutputDebugString("Reconnect failed (" + HresultName(hr) + "); restoring the previous type");
        // The result is not looked at: the caller gets the failure of the new negotiation even
        // when the old connection is back.
        ConnectDirectLocked(output, input, &previous);
    }
    return hr;
}

HRESULT FilterGraph::Disconnect(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    std::scoped_lock lock(lock_);
    return pin->Disconnect();
}

HRESULT FilterGraph::SetLogFile(DWORD_PTR)
{
    return S_OK;
}

HRESULT FilterGraph::Abort()
{
    return S_OK;
}

// S_OK tells the caller to go on; Abort records nothing that could change this answer.
HRESULT FilterGraph::ShouldOperationContinue()
{
    return S_OK;
}

}  // namespace dshow::detail
