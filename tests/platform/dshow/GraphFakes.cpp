/*
 * Supplies filters with scripted behaviour for graph tests, and helpers that inspect the graphs
 * they run in. The source fills each buffer with its sample index, the transform copies the bytes
 * and the renderer records the first byte, so a test can tell which samples arrived and in what
 * order. Options choose the media types, buffers, seeking and optional interfaces. For filters
 * that a graph creates by class id, the register functions store the options in a numbered slot,
 * and the creator function of that slot builds a filter from them on request.
 */
#include "GraphFakes.h"

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/RefClock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

namespace dshow::testing {

// A sample size of 1 marks the type as having fixed-size samples of one byte.
CMediaType MakeType(const GUID& major, const GUID& sub, const GUID& format)
{
    CMediaType mt(major, sub, format);
    mt.SetSampleSize(1);
    return mt;
}

// GUID_NULL is a wildcard for its half of the pair: {MEDIATYPE_Audio, GUID_NULL} takes audio of
// any subtype. An empty list accepts nothing.
bool Accepts(const std::vector<Accept>& accepted, const AM_MEDIA_TYPE& mt)
{
    for (const auto& a : accepted)
        if ((a.major == GUID_NULL || a.major == mt.majortype) && (a.sub == GUID_NULL || a.sub == mt.subtype))
            return true;
    return false;
}

// ---- Source -----------------------------------------------------------------------------------------

FakeSourceStream::FakeSourceStream(CSource* filter, const SourceOptions& options, HRESULT* result)
    : CSourceStream("Fake source stream", result, filter, "Out"), CSourceSeeking(&seekLock_), options_(options)
{
    // The range starts out as the whole stream; OnThreadStartPlay announces this stop time until a
    // seek changes it.
    m_rtDuration = options.duration;
    m_rtStop = options.duration;
}

HRESULT FakeSourceStream::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // Seeking is offered only on request, so a test can also build a source that does not support
    // it through this interface.
    if (iid == IMediaSeeking::kIid && options_.seekable)
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CSourceStream::NonDelegatingQueryInterface(iid, object);
}

HRESULT FakeSourceStream::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position >= static_cast<int>(options_.types.size()))
        return VFW_S_NO_MORE_ITEMS;
    *type = options_.types[static_cast<std::size_t>(position)];
    return S_OK;
}

HRESULT FakeSourceStream::CheckMediaType(const CMediaType* type)
{
    // A filled accepts list replaces the comparison with the offered types, so a stream can be
    // made to offer a type that it then refuses. Without the list, major type and subtype must
    // match one offered type; the format is not compared.
    if (!options_.accepts.empty())
        return Accepts(options_.accepts, *type) ? S_OK : E_FAIL;
    for (const auto& t : options_.types)
        if (t.majortype == type->majortype && t.subtype == type->subtype)
            return S_OK;
    return E_FAIL;
}

HRESULT FakeSourceStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // Takes the larger of the downstream request and the options: a request for 3 buffers with 1
    // in the options stays 3.
    request->cBuffers = std::max(request->cBuffers, options_.buffers);
    request->cbBuffer = std::max(request->cbBuffer, options_.bufferSize);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // SetProperties may succeed and still grant less than was asked. Too small a buffer is treated
    // as a failure.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT FakeSourceStream::OnThreadStartPlay()
{
    // Runs on the streaming thread. The lock keeps a seek from changing start, stop or rate
    // between the three reads.
    CAutoLock lock(&seekLock_);
    return DeliverNewSegment(m_rtStart, m_rtStop, m_dRateSeeking);
}

HRESULT FakeSourceStream::FillBuffer(IMediaSample* sample)
{
    // Holds back the first buffer until the test signals the gate. gatePassed_ lets later calls
    // through even if the event has been reset.
    if (options_.gate && !gatePassed_) {
        platform::WaitForSingleObject(*options_.gate, INFINITE);
        gatePassed_ = true;
    }
    const int index = next_++;
    // A negative count means an endless stream; S_FALSE ends it. The index counts from the start
    // of the stream, not from the last seek: with 8 samples and a seek to index 5, three are
    // delivered.
    if (options_.samples >= 0 && index >= options_.samples)
        return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // FakeRenderer reads this byte back to identify the sample. The index wraps at 256, so samples
    // 0 and 256 look alike.
    std::memset(data, index & 0xFF, static_cast<std::size_t>(sample->GetSize()));
    sample->SetActualDataLength(sample->GetSize());
    sample->SetSyncPoint(TRUE);
    if (options_.sampleDuration > 0) {
        CAutoLock lock(&seekLock_);
        // Sample times are relative to the segment start. With a duration of 100 and a start of
        // 250, first is 2, so sample 2 is stamped 0 to 100 and sample 3 is stamped 100 to 200. The
        // division must round as the one in ChangeStart does.
        const REFERENCE_TIME first = m_rtStart / options_.sampleDuration;
        REFERENCE_TIME start = (index - first) * options_.sampleDuration;
        REFERENCE_TIME stop = start + options_.sampleDuration;
        sample->SetTime(&start, &stop);
    }
    ++delivered_;
    return S_OK;
}

// Handles a new start position: notes it for StartsSeen, then restarts the stream at the matching
// sample.
HRESULT FakeSourceStream::ChangeStart()
{
    REFERENCE_TIME start = 0;
    {
        // The start is copied and the lock released before the restart. The streaming thread takes
        // seekLock_ too, in OnThreadStartPlay and FillBuffer, so holding it while waiting for that
        // thread could deadlock.
        CAutoLock lock(&seekLock_);
        start = m_rtStart;
    }
    {
        std::scoped_lock lock(startsLock_);
        starts_.push_back(start);
    }
    return RestartStreaming([&] {
        // Rounds down to the sample that contains the start: 250 with a duration of 100 gives
        // index 2. Without a duration, positions cannot be mapped to samples and the count begins
        // again at 0.
        next_ = options_.sampleDuration > 0 ? static_cast<int>(start / options_.sampleDuration) : 0;
    });
}

std::vector<REFERENCE_TIME> FakeSourceStream::StartsSeen()
{
    std::scoped_lock lock(startsLock_);
    return starts_;
}

FakeSource::FakeSource(const SourceOptions& options, REFCLSID clsid) : CSource("Fake source", clsid), live_(options.live)
{
    HRESULT hr = S_OK;
    stream_ = new FakeSourceStream(this, options, &hr);
}

ComPtr<IBaseFilter> FakeSource::Make(const SourceOptions& options)
{
    return ComPtr<IBaseFilter>(new FakeSource(options));
}

// ---- Transform --------------------------------------------------------------------------------------

FakeTransform::FakeTransform(const TransformOptions& options, REFCLSID clsid)
    : CTransformFilter("Fake transform", clsid), options_(options)
{
}

HRESULT FakeTransform::CheckInputType(const CMediaType* in)
{
    return in->majortype == options_.major && in->subtype == options_.in ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT FakeTransform::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (CheckInputType(in) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return out->majortype == options_.major && out->subtype == options_.out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT FakeTransform::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    ALLOCATOR_PROPERTIES upstream;
    // Needs a connected input pin, whose allocator tells how large incoming buffers can be.
    // Transform copies byte for byte, so the output must be at least that large: 4096 upstream and
    // a request for 1024 give 4096.
    InputPin()->PeekAllocator()->GetProperties(&upstream);
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max(request->cbBuffer, upstream.cbBuffer);
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT FakeTransform::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = MakeType(options_.major, options_.out);
    return S_OK;
}

HRESULT FakeTransform::Transform(IMediaSample* in, IMediaSample* out)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    // The copy is bounded by the output buffer; a longer input is cut off, and the actual length
    // tells the receiver how much was copied.
    const LONG n = std::min(in->GetActualDataLength(), out->GetSize());
    std::memcpy(dst, src, static_cast<std::size_t>(n));
    out->SetActualDataLength(n);
    return S_OK;
}

HRESULT FakeTransform::StartStreaming()
{
    ++starts_;
    return S_OK;
}

HRESULT FakeTransform::StopStreaming()
{
    ++stops_;
    return S_OK;
}

// ---- Renderer -----------------------------------------------------------------------------------------

namespace {
// An input pin that lists types of its own for the connection to try. Proposing a type does not
// make it acceptable: FakeRenderer::CheckMediaType decides by the accepts list alone.
class ProposingPin final : public CRendererInputPin {
public:
    ProposingPin(CBaseRenderer* renderer, std::vector<CMediaType> types)
        : CRendererInputPin(renderer, nullptr, "In"), types_(std::move(types))
    {
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position < 0)
            return E_INVALIDARG;
        if (position >= static_cast<int>(types_.size()))
            return VFW_S_NO_MORE_ITEMS;
        *type = types_[static_cast<std::size_t>(position)];
        return S_OK;
    }

private:
    std::vector<CMediaType> types_;
};
}  // namespace

FakeRenderer::FakeRenderer(const RendererOptions& options, REFCLSID clsid)
    : CBaseRenderer(clsid, "Fake renderer", nullptr), options_(options)
{
    // Done in the constructor, so the pin is in place before a graph can ask for it.
    if (!options.proposes.empty())
        m_pInputPin.reset(new ProposingPin(this, options.proposes));
    // The renderer owns the clock and is also its outer object. The cast picks one of the several
    // IUnknown bases that the filter inherits.
    if (options.clock)
        clock_ = std::make_unique<CBaseReferenceClock>(static_cast<IBaseFilter*>(this));
}

FakeRenderer::~FakeRenderer() = default;

HRESULT FakeRenderer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IBasicAudio::kIid && options_.audioControls)
        return GetInterface(static_cast<IBasicAudio*>(this), object);
    if (iid == IBasicVideo::kIid && options_.video)
        return GetInterface(static_cast<IBasicVideo*>(this), object);
    // The non-delegating query is needed because the clock's ordinary QueryInterface goes to its
    // owner, this filter, and would come straight back here.
    if (iid == IReferenceClock::kIid && clock_)
        return clock_->NonDelegatingQueryInterface(iid, object);
    return CBaseRenderer::NonDelegatingQueryInterface(iid, object);
}

HRESULT FakeRenderer::CheckMediaType(const CMediaType* type)
{
    return Accepts(options_.accepts, *type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT FakeRenderer::DoRenderSample(IMediaSample* sample)
{
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    {
        std::scoped_lock lock(valuesLock_);
        // An empty sample is recorded as -1, which no byte can be, so it stays distinct from a
        // sample whose first byte is 0. The lock is needed because RenderedValues copies the list
        // from the test's thread.
        values_.push_back(sample->GetActualDataLength() > 0 ? data[0] : -1);
    }
    ++rendered_;
    return S_OK;
}

void FakeRenderer::OnReceiveFirstSample(IMediaSample*)
{
    ++stills_;
}

std::vector<int> FakeRenderer::RenderedValues()
{
    std::scoped_lock lock(valuesLock_);
    return values_;
}

HRESULT FakeRenderer::put_Volume(LONG volume)
{
    volume_ = volume;
    return S_OK;
}

HRESULT FakeRenderer::get_Volume(LONG* volume)
{
    *volume = volume_;
    return S_OK;
}

HRESULT FakeRenderer::put_Balance(LONG balance)
{
    balance_ = balance;
    return S_OK;
}

HRESULT FakeRenderer::get_Balance(LONG* balance)
{
    *balance = balance_;
    return S_OK;
}

HRESULT FakeRenderer::GetVideoSize(LONG* width, LONG* height)
{
    *width = options_.videoWidth;
    *height = options_.videoHeight;
    return S_OK;
}

ComPtr<IBaseFilter> FakeRenderer::Make(const RendererOptions& options, REFCLSID clsid)
{
    return ComPtr<IBaseFilter>(new FakeRenderer(options, clsid));
}

// ---- Built-in registrations -----------------------------------------------------------------------------

namespace {
// A creator is a plain function that receives no context, so it cannot be handed its options. Each
// slot therefore has its own function, made by a template, which knows its index at compile time.
constexpr int kSlots = 4;
struct TransformSlot {
    TransformOptions options;
    CLSID clsid;
};
struct RendererSlot {
    RendererOptions options;
    CLSID clsid;
};
std::array<TransformSlot, kSlots> g_transforms;
std::array<RendererSlot, kSlots> g_renderers;
int g_transformCount = 0;
int g_rendererCount = 0;

// Gives a new object to the caller with exactly the reference that the query added. If the
// interface is refused, the release destroys the object.
template <class T>
HRESULT Hand(T* object, REFIID iid, void** out)
{
    object->NonDelegatingAddRef();
    HRESULT hr = object->NonDelegatingQueryInterface(iid, out);
    object->NonDelegatingRelease();
    return hr;
}

// The slot is read when a filter is created, not when it is registered, so the options in force
// are those last stored in slot N.
template <int N>
HRESULT CreateTransform(REFIID iid, void** out)
{
    return Hand(new FakeTransform(g_transforms[N].options, g_transforms[N].clsid), iid, out);
}
template <int N>
HRESULT CreateRenderer(REFIID iid, void** out)
{
    return Hand(new FakeRenderer(g_renderers[N].options, g_renderers[N].clsid), iid, out);
}
// Entry N must be the creator for slot N, since registration uses one index for both arrays.
constexpr ClassFactoryCreator kTransformCreators[kSlots] = {&CreateTransform<0>, &CreateTransform<1>,
                                                              &CreateTransform<2>, &CreateTransform<3>};
constexpr ClassFactoryCreator kRendererCreators[kSlots] = {&CreateRenderer<0>, &CreateRenderer<1>, &CreateRenderer<2>,
                                                             &CreateRenderer<3>};
// The filter's registration goes to the registry, which belongs to the test case's own
// home, so that it ends with the case; only the class (a factory, found by nothing else)
// stays in the process.
void RegisterFakeClass(const FilterSetup& setup, ClassFactoryCreator create)
{
    RegisterBuiltinClass(*setup.clsid, create, setup.name);
    EXPECT_EQ(RegisterFilter(setup), S_OK);
}
}  // namespace

void RegisterFakeTransform(const TransformOptions& options, REFCLSID clsid, DWORD merit)
{
    // Slots are reused in turn: the fifth registration gets 4 % 4 = 0 and overwrites the first. A
    // test can thus rely on its four latest transforms; renderers have their own four.
    const int slot = g_transformCount++ % kSlots;
    g_transforms[slot] = {options, clsid};
    // The setup consists of raw pointers. These maps are static, and a map does not move its
    // elements when it grows, so the pointers stay valid after the call. Registering a class id
    // again updates its entries in place.
    static std::map<CLSID, std::pair<GUID, GUID>> keep;  // the GUIDs the setup points at
    auto& guids = keep[clsid];
    guids = {options.major, options.in};
    static std::map<CLSID, REGPINTYPES> types;
    types[clsid] = {&guids.first, &guids.second};
    static std::map<CLSID, std::array<REGFILTERPINS, 2>> pins;
    // The output pin is registered with no types, so options.out does not appear in the
    // registration.
    pins[clsid] = {REGFILTERPINS{"In", FALSE, FALSE, FALSE, FALSE, 1, &types[clsid]},
                   REGFILTERPINS{"Out", FALSE, TRUE, FALSE, FALSE, 0, nullptr}};
    const FilterSetup setup{&clsid, "Fake Transform", merit, 2, pins[clsid].data()};
    RegisterFakeClass(setup, kTransformCreators[slot]);
}

void RegisterFakeRenderer(const RendererOptions& options, REFCLSID clsid, DWORD merit)
{
    const int slot = g_rendererCount++ % kSlots;
    g_renderers[slot] = {options, clsid};
    static std::map<CLSID, std::vector<GUID>> keep;
    static std::map<CLSID, std::vector<REGPINTYPES>> types;
    auto& guids = keep[clsid];
    guids.clear();
    // The loop stores pointers into this vector. Room for both GUIDs of each entry, 6 for three
    // entries, keeps push_back from moving the storage and leaving those pointers dangling.
    guids.reserve(options.accepts.size() * 2);
    auto& list = types[clsid];
    list.clear();
    for (const auto& a : options.accepts) {
        guids.push_back(a.major);
        guids.push_back(a.sub);
        list.push_back({&guids[guids.size() - 2], &guids[guids.size() - 1]});
    }
    static std::map<CLSID, REGFILTERPINS> pins;
    // The list's address is taken after the loop, because the list itself may move while it grows.
    // The first TRUE marks the pin as one that renders its input.
    pins[clsid] = {"In", TRUE, FALSE, FALSE, FALSE, static_cast<UINT>(list.size()), list.data()};
    const FilterSetup setup{&clsid, "Fake Renderer", merit, 1, &pins[clsid]};
    RegisterFakeClass(setup, kRendererCreators[slot]);
}

// ---- Graph helpers ---------------------------------------------------------------------------------------

ComPtr<IGraphBuilder> NewGraph()
{
    ComPtr<IGraphBuilder> graph;
    graph.CoCreateInstance(CLSID_FilterGraph);
    return graph;
}

// The index counts pins of the wanted direction only: with pins In, Out, Out, index 1 and
// PINDIR_OUTPUT give the second Out. Null means there are not that many.
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction, int index)
{
    ComPtr<IEnumPins> e;
    filter->EnumPins(&e);
    ComPtr<IPin> pin;
    while (e->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        // The order of the two tests matters: the index may go down only when the direction
        // matches.
        if (d == direction && index-- == 0)
            return pin;
    }
    return nullptr;
}

std::vector<std::string> FilterNames(IGraphBuilder* graph)
{
    std::vector<std::string> names;
    ComPtr<IEnumFilters> e;
    graph->EnumFilters(&e);
    ComPtr<IBaseFilter> f;
    while (e->Next(1, &f, nullptr) == S_OK)
        names.push_back(NameOf(f));
    return names;
}

// Returns the name the filter reports in its FILTER_INFO, which is the one the graph knows it by.
std::string NameOf(IBaseFilter* filter)
{
    FILTER_INFO info;
    filter->QueryFilterInfo(&info);
    // QueryFilterInfo adds a reference to the graph; without this release the graph would outlive
    // the test.
    if (info.pGraph)
        info.pGraph->Release();
    return Utf8(info.achName);
}

// Makes a test name out of free text, since GoogleTest allows no spaces or punctuation there. A
// space capitalises the next letter; other characters are dropped without starting a new word, so
// "no-match type 2" becomes "NomatchType2".
std::string CaseName(const char* text)
{
    std::string name;
    bool upper = true;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        } else if (c == ' ') {
            upper = true;
        }
    }
    return name;
}

// Two interface pointers to one COM object may differ, but its IUnknown is always the same
// pointer, so that is what is compared. Both arguments must be non-null.
bool SameObjectAs(IUnknown* a, IUnknown* b)
{
    ComPtr<IUnknown> ua;
    ComPtr<IUnknown> ub;
    a->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IUnknown::kIid, reinterpret_cast<void**>(&ub));
    return ua && ua == ub;
}

GUID ConnectionSubtype(IPin* pin)
{
    CMediaType mt;
    // An unconnected pin has no media type, and GUID_NULL stands for that.
    if (FAILED(pin->ConnectionMediaType(&mt)))
        return GUID_NULL;
    return mt.subtype;
}

}  // namespace dshow::testing
