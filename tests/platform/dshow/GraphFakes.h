// Small filters for the graph layer's tests: a source that pushes numbered samples (with
// optional seeking, a gate before its first sample and a live flag), a transform from one
// subtype to another, and renderers that count what they render (with optional audio
// controls, clock, video size and frame stepping).
#pragma once

#include "platform/core/Sync.h"
#include "platform/dshow/RefClock.h"
#include "platform/dshow/Renderer.h"
#include "platform/dshow/Source.h"
#include "platform/dshow/Transform.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dshow::testing {

// Test class ids, fixed for the tests of this folder.
inline constexpr CLSID kClsidFakeSource = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F4051");
inline constexpr CLSID kClsidFakeTransform = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F4052");
inline constexpr CLSID kClsidFakeRenderer = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F4053");
inline constexpr CLSID kClsidFakeRenderer2 = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F4054");
inline constexpr CLSID kClsidFakeTransform2 = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F4055");
inline constexpr CLSID kClsidFakeFileSource = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F4056");
// Subtypes that only the tests use.
inline constexpr GUID kSubtypeA = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F40A1");
inline constexpr GUID kSubtypeB = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F40B2");
inline constexpr GUID kSubtypeC = MakeGuid("3C4B5A61-2D1E-4F70-8A9B-0C1D2E3F40C3");

CMediaType MakeType(const GUID& major, const GUID& sub, const GUID& format = FORMAT_None);

// A (major, sub) pair a fake pin accepts; GUID_NULL is "any".
struct Accept {
    GUID major;
    GUID sub;
};
bool Accepts(const std::vector<Accept>& accepted, const AM_MEDIA_TYPE& mt);

struct SourceOptions {
    std::vector<CMediaType> types = {MakeType(MEDIATYPE_Video, kSubtypeA)};
    std::vector<Accept> accepts;          // empty: exactly the offered types
    int samples = 3;                      // then end of stream; negative: endless
    REFERENCE_TIME sampleDuration = 0;    // 0: no time stamps
    REFERENCE_TIME duration = 10 * 10'000'000LL;  // reported by seeking
    bool seekable = false;
    bool live = false;
    platform::Event* gate = nullptr;      // waited for before the first sample
    LONG bufferSize = 64;
    LONG buffers = 2;
};

class FakeSource;

class FakeSourceStream final : public CSourceStream, public CSourceSeeking {
public:
    FakeSourceStream(CSource* filter, const SourceOptions& options, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadStartPlay() override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    int Delivered() const { return delivered_; }
    std::vector<REFERENCE_TIME> StartsSeen();

protected:
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

private:
    SourceOptions options_;
    CCritSec seekLock_;
    std::atomic<int> next_{0};
    std::atomic<int> delivered_{0};
    bool gatePassed_ = false;
    std::mutex startsLock_;
    std::vector<REFERENCE_TIME> starts_;
};

class FakeSource final : public CSource {
public:
    explicit FakeSource(const SourceOptions& options = {}, REFCLSID clsid = kClsidFakeSource);
    bool IsLive() const override { return live_; }
    FakeSourceStream* Stream() { return stream_; }
    // A new filter with one reference, as its factory makes it.
    static ComPtr<IBaseFilter> Make(const SourceOptions& options = {});

private:
    bool live_;
    FakeSourceStream* stream_;
};

struct TransformOptions {
    GUID major = MEDIATYPE_Video;
    GUID in = kSubtypeA;
    GUID out = kSubtypeB;
};

class FakeTransform final : public CTransformFilter {
public:
    explicit FakeTransform(const TransformOptions& options = {}, REFCLSID clsid = kClsidFakeTransform);
    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    int Starts() const { return starts_; }
    int Stops() const { return stops_; }

private:
    TransformOptions options_;
    std::atomic<int> starts_{0};
    std::atomic<int> stops_{0};
};

struct RendererOptions {
    std::vector<Accept> accepts = {{MEDIATYPE_Video, GUID_NULL}};
    std::vector<CMediaType> proposes;  // types the input pin proposes
    bool audioControls = false;  // offers IBasicAudio
    bool clock = false;          // offers IReferenceClock
    bool video = false;          // offers IBasicVideo and steps frames
    LONG videoWidth = 320;
    LONG videoHeight = 240;
};

class FakeRenderer final : public CBaseRenderer, public IBasicAudio, public IBasicVideo {
public:
    explicit FakeRenderer(const RendererOptions& options = {}, REFCLSID clsid = kClsidFakeRenderer);
    ~FakeRenderer() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    void OnReceiveFirstSample(IMediaSample* sample) override;
    bool SupportsFrameStep() const override { return options_.video; }

    // IBasicAudio
    HRESULT put_Volume(LONG volume) override;
    HRESULT get_Volume(LONG* volume) override;
    HRESULT put_Balance(LONG balance) override;
    HRESULT get_Balance(LONG* balance) override;
    // IBasicVideo (the size only)
    HRESULT get_AvgTimePerFrame(REFTIME* time) override { return E_NOTIMPL; }
    HRESULT GetVideoSize(LONG* width, LONG* height) override;
    HRESULT SetSourcePosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetSourcePosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSourcePosition() override { return E_NOTIMPL; }
    HRESULT IsUsingDefaultSource() override { return E_NOTIMPL; }
    HRESULT SetDestinationPosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetDestinationPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetDefaultDestinationPosition() override { return E_NOTIMPL; }
    HRESULT IsUsingDefaultDestination() override { return E_NOTIMPL; }
    HRESULT GetCurrentImage(LONG*, void*) override { return E_NOTIMPL; }

    int Rendered() const { return rendered_; }
    int Stills() const { return stills_; }
    // The first data byte of every sample rendered, in order.
    std::vector<int> RenderedValues();
    LONG Volume() const { return volume_; }
    IReferenceClock* Clock() { return clock_.get(); }

    static ComPtr<IBaseFilter> Make(const RendererOptions& options = {}, REFCLSID clsid = kClsidFakeRenderer);

private:
    RendererOptions options_;
    std::atomic<int> rendered_{0};
    std::atomic<int> stills_{0};
    std::mutex valuesLock_;
    std::vector<int> values_;
    std::atomic<LONG> volume_{0};
    std::atomic<LONG> balance_{0};
    std::unique_ptr<CBaseReferenceClock> clock_;
};

// Registers the fake transform and renderer with the given merit, so that intelligent
// connect can place them; the registration lasts as long as the test case.
void RegisterFakeTransform(const TransformOptions& options, REFCLSID clsid, DWORD merit);
void RegisterFakeRenderer(const RendererOptions& options, REFCLSID clsid, DWORD merit);

// Graph helpers.
ComPtr<IGraphBuilder> NewGraph();
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction, int index = 0);
std::vector<std::string> FilterNames(IGraphBuilder* graph);
std::string NameOf(IBaseFilter* filter);
GUID ConnectionSubtype(IPin* pin);
// True when both pointers lead to the same COM object.
bool SameObjectAs(IUnknown* a, IUnknown* b);

// A test-name part made of the letters and digits of `text` ("output's first choice" ->
// "outputsfirstchoice" with words capitalised: "OutputsFirstChoice").
std::string CaseName(const char* text);

// Initialises COM for the test thread for the life of the object.
struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

}  // namespace dshow::testing
