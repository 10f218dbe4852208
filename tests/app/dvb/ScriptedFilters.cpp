#include "tests/app/dvb/ScriptedFilters.h"

#include "app/dvb/BDAFilterGraph.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/MediaType.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/PsiParserApi.h"
#include "platform/outside/VideoDecoderApi.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace dvbtest {

namespace {

// Creates a Filter and hands out the requested interface, in the form a class registration
// expects.
template <class Filter>
HRESULT CreateFilter(REFIID iid, void** object)
{
    auto* filter = new Filter();
    // A new filter starts with a reference count of zero, so this temporary reference keeps it
    // alive during the query. On success the count goes 0, 1, 2, 1 and the caller holds the last
    // reference; on failure it goes 0, 1, 0 and the release deletes the filter, so nothing leaks.
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(iid, object);
    filter->NonDelegatingRelease();
    return hr;
}

HRESULT Refuse(REFIID, void** object)
{
    // Clears the out pointer before failing, so a caller that looks at it despite the error sees
    // null and not a stale value.
    if (object)
        *object = nullptr;
    return E_OUTOFMEMORY;
}

class PinlessFilter : public CBaseFilter {
public:
    // lock_ is a member of this class and is constructed after the base, so CBaseFilter receives
    // only its address here and must not enter it during construction.
    explicit PinlessFilter(const char* name = "Pinless filter") : CBaseFilter(name, &lock_, GUID_NULL) {}
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

protected:
    CCritSec lock_;
};

// ---- Snapshot ---------------------------------------------------------------------------------

class ScriptedDecoder final : public PinlessFilter, public IVideoSnapshot {
public:
    ScriptedDecoder() : PinlessFilter("Scripted video decoder") {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // The snapshot interface is answered here because the base knows nothing of it; other
        // interface ids fall through to the base. GetInterface adds the reference that the caller
        // has to release.
        if (iid == IVideoSnapshot::kIid)
            return GetInterface(static_cast<IVideoSnapshot*>(this), object);
        return PinlessFilter::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT GetVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetAspectRatio(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetFrameRate(LONG*) override { return E_NOTIMPL; }
    HRESULT GetMpegVersion(LONG*) override { return E_NOTIMPL; }
    HRESULT GetFramesDecoded(LONG*) override { return E_NOTIMPL; }
    HRESULT GetFramesDropped(LONG*) override { return E_NOTIMPL; }
    HRESULT GetHardwareDecoding(LONG*) override { return E_NOTIMPL; }
    HRESULT SetHardwareDecoding(LONG) override { return E_NOTIMPL; }
    HRESULT GetSnapshotBitCount(LONG*) override { return E_NOTIMPL; }
    HRESULT SetSnapshotBitCount(LONG) override { return E_NOTIMPL; }
    HRESULT GetCurrentTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT GetOutputSubtype(GUID*) override { return E_NOTIMPL; }
    HRESULT ResetStatistics() override { return E_NOTIMPL; }
    HRESULT IsPictureAvailable(LONG* available) override
    {
        *available = 1;
        return S_OK;
    }
    HRESULT GetCurrentImage(LONG* size, BYTE* buffer) override
    {
        // Works in two steps. A call with a null buffer asks for the size and gets reportedSize
        // with sizeResult; a call with a buffer fetches the picture. The two sizes are scripted
        // separately, so a test can make them disagree.
        const SnapshotScript& s = Snapshot();
        if (!buffer) {
            *size = s.reportedSize;
            return s.sizeResult;
        }
        // A scripted failure leaves both the buffer and *size untouched.
        if (FAILED(s.fetchResult))
            return s.fetchResult;
        // On entry *size is the capacity of the buffer, and a negative value counts as zero. With
        // a 100-byte picture and *size 40, 40 bytes are copied and *size stays 40, unless
        // fetchedSize is zero or more, in which case that number is reported whatever was copied.
        const std::size_t copied = std::min<std::size_t>(s.picture.size(), static_cast<std::size_t>(std::max<LONG>(*size, 0)));
        std::memcpy(buffer, s.picture.data(), copied);
        *size = s.fetchedSize >= 0 ? s.fetchedSize : static_cast<LONG>(copied);
        return s.fetchResult;
    }
};

// ---- PSI tables ----------------------------------------------------------------------------------

void CopyText(char* buffer, std::size_t size, const std::string& text)
{
    // The whole buffer is zeroed first, so the text is terminated and no old bytes remain behind
    // it. At most size - 1 bytes are copied: "abcdef" into 4 bytes becomes "abc" and a zero. size
    // must be at least 1, or the subtraction wraps around.
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
}

// Answers table queries from Psi(). Lookups that miss write a zero or an empty text and return
// E_INVALIDARG, so the out value is defined even then. Where a method both reports its call and
// locks the script, it reports first, which lets the onCall hook take the same lock or edit the
// tables before the answer is read.
class ScriptedPsiParser final : public PinlessFilter, public IPsiTableInfo {
public:
    ScriptedPsiParser() : PinlessFilter("Scripted PSI parser") {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (iid == IPsiTableInfo::kIid)
            return GetInterface(static_cast<IPsiTableInfo*>(this), object);
        return PinlessFilter::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT GetTransportStreamId(LONG* tsid) override
    {
        Call("GetTransportStreamId");
        std::scoped_lock lock(Psi().lock);
        *tsid = Psi().transportStreamId;
        return S_OK;
    }
    HRESULT GetPatVersion(LONG*) override { return E_NOTIMPL; }
    HRESULT GetProgramCount(LONG* count) override
    {
        Call("GetProgramCount");
        std::scoped_lock lock(Psi().lock);
        *count = static_cast<LONG>(Psi().programs.size());
        return S_OK;
    }
    HRESULT GetProgramNumber(LONG index, LONG* programNumber) override
    {
        Call("GetProgramNumber");
        std::scoped_lock lock(Psi().lock);
        // This lookup goes by position in the program list, as does GetPmtPid. The stream queries
        // take the program number instead, so a caller has to translate a position through this
        // method first.
        const auto* p = ProgramAt(index);
        *programNumber = p ? p->number : 0;
        return p ? S_OK : E_INVALIDARG;
    }
    HRESULT GetPmtPid(LONG index, LONG* pid) override
    {
        Call("GetPmtPid");
        std::scoped_lock lock(Psi().lock);
        const auto* p = ProgramAt(index);
        *pid = p ? p->pmtPid : 0;
        return p ? S_OK : E_INVALIDARG;
    }
    HRESULT GetPcrPid(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetPmtVersion(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetStreamCount(LONG programNumber, WORD* count) override
    {
        Call("GetStreamCount");
        std::scoped_lock lock(Psi().lock);
        // Searches by program number, not by position. A known program without streams gives 0
        // with S_OK, while an unknown one gives 0 with E_INVALIDARG.
        const auto* p = Program(programNumber);
        *count = p ? static_cast<WORD>(p->streams.size()) : 0;
        return p ? S_OK : E_INVALIDARG;
    }
    HRESULT GetStreamType(LONG programNumber, LONG n, LONG* type) override
    {
        Call("GetStreamType");
        std::scoped_lock lock(Psi().lock);
        const auto* s = Stream(programNumber, n);
        *type = s ? s->type : 0;
        return s ? S_OK : E_INVALIDARG;
    }
    HRESULT GetStreamPid(LONG programNumber, LONG n, LONG* pid) override
    {
        Call("GetStreamPid");
        std::scoped_lock lock(Psi().lock);
        const auto* s = Stream(programNumber, n);
        *pid = s ? s->pid : 0;
        return s ? S_OK : E_INVALIDARG;
    }
    HRESULT GetOriginalNetworkId(LONG* onid) override
    {
        Call("GetOriginalNetworkId");
        *onid = 0;
        return S_OK;
    }
    HRESULT GetServiceName(LONG j, char* name) override
    {
        Call("GetServiceName");
        std::scoped_lock lock(Psi().lock);
        const auto* s = ServiceAt(j);
        // The buffer must hold kServiceNameBytes, since CopyText clears that full length even when
        // the name is short or the service is missing.
        CopyText(name, platform::outside::kServiceNameBytes, s ? s->name : std::string());
        return s ? S_OK : E_INVALIDARG;
    }
    HRESULT GetProviderName(LONG j, char* name) override
    {
        Call("GetProviderName");
        std::scoped_lock lock(Psi().lock);
        const auto* s = ServiceAt(j);
        CopyText(name, platform::outside::kProviderNameBytes, s ? s->provider : std::string());
        return s ? S_OK : E_INVALIDARG;
    }
    HRESULT GetServiceCount(LONG* count) override
    {
        Call("GetServiceCount");
        // No other method of this parser raises sdtReads, so it counts requests for the number of
        // services; reading names or ids of single services leaves it alone.
        ++Psi().sdtReads;
        std::scoped_lock lock(Psi().lock);
        *count = static_cast<LONG>(Psi().services.size());
        return S_OK;
    }
    HRESULT GetServiceId(LONG j, LONG* serviceId) override
    {
        Call("GetServiceId");
        std::scoped_lock lock(Psi().lock);
        const auto* s = ServiceAt(j);
        *serviceId = s ? s->id : 0;
        return s ? S_OK : E_INVALIDARG;
    }
    HRESULT GetServiceType(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetFreeCaMode(LONG j, BYTE* freeCaMode) override
    {
        Call("GetFreeCaMode");
        std::scoped_lock lock(Psi().lock);
        const auto* s = ServiceAt(j);
        *freeCaMode = s ? s->freeCaMode : 0;
        return s ? S_OK : E_INVALIDARG;
    }
    HRESULT EnableSdtCollection(LONG) override
    {
        Call("EnableSdtCollection");
        return S_OK;
    }
    HRESULT IsSdtReady(LONG* ready) override
    {
        Call("IsSdtReady");
        *ready = Psi().sdtReady ? 1 : 0;
        return S_OK;
    }
    HRESULT StartPatCollection() override
    {
        Call("StartPatCollection");
        return S_OK;
    }
    HRESULT EnablePmtCollection(LONG) override
    {
        Call("EnablePmtCollection");
        return S_OK;
    }
    HRESULT IsPatReady(LONG* ready) override
    {
        Call("IsPatReady");
        *ready = Psi().patReady ? 1 : 0;
        return S_OK;
    }
    HRESULT IsPmtReady(LONG* ready) override
    {
        Call("IsPmtReady");
        *ready = Psi().pmtReady ? 1 : 0;
        return S_OK;
    }

private:
    // Tells the test which operation is about to be answered. The hook runs on the calling thread,
    // so it can also delay the caller or change the script at a chosen point.
    static void Call(const char* operation)
    {
        if (Psi().onCall)
            Psi().onCall(operation);
    }
    // Returns null for a negative index or one past the end; the sign is checked before the cast,
    // which would turn -1 into a huge number. The pointer refers into the script's own list, so it
    // may be used only while the caller holds Psi().lock.
    static const PsiScript::Program* ProgramAt(LONG index)
    {
        const auto& programs = Psi().programs;
        return index >= 0 && static_cast<std::size_t>(index) < programs.size() ? &programs[static_cast<std::size_t>(index)]
                                                                             : nullptr;
    }
    static const PsiScript::Program* Program(LONG number)
    {
        // If two programs share a number, the first in the list wins.
        for (const auto& p : Psi().programs)
            if (p.number == number)
                return &p;
        return nullptr;
    }
    static const PsiScript::Stream* Stream(LONG number, LONG n)
    {
        // An unknown program and a stream position out of range both end in null, so callers
        // cannot tell the two apart.
        const auto* p = Program(number);
        return p && n >= 0 && static_cast<std::size_t>(n) < p->streams.size() ? &p->streams[static_cast<std::size_t>(n)]
                                                                             : nullptr;
    }
    static const PsiScript::Service* ServiceAt(LONG j)
    {
        const auto& services = Psi().services;
        return j >= 0 && static_cast<std::size_t>(j) < services.size() ? &services[static_cast<std::size_t>(j)] : nullptr;
    }
};

// ---- A filter that refuses to run ----------------------------------------------------------------

class RunRefuser final : public PinlessFilter {
public:
    // failures is the number of Run calls to refuse. With 2, the first two return E_FAIL and the
    // third starts the filter normally; zero or less refuses nothing.
    explicit RunRefuser(int failures) : PinlessFilter("Run refuser"), failures_(failures) {}
    HRESULT Run(REFERENCE_TIME start) override
    {
        if (failures_ > 0) {
            --failures_;
            return E_FAIL;
        }
        return PinlessFilter::Run(start);
    }

private:
    int failures_;
};

// ---- A multiplexer that holds on to its output -------------------------------------------------

std::atomic<int> g_stickyFailures{0};
// Both counters are shared by every sticky output pin in the process, not kept per filter, because
// the test has no direct hold on a multiplexer that the graph creates.
std::atomic<int> g_stickyRefusals{0};

// The stand-in multiplexers: inputs that take one major type (or none) and drop what they
// receive, and an output of an MPEG-2 program stream for the file writer.
class StandInMuxInput final : public CBaseInputPin {
public:
    // `accepted` GUID_NULL: the pin takes nothing.
    StandInMuxInput(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const char* name, GUID accepted)
        : CBaseInputPin("Stand-in mux input", filter, lock, hr, name), accepted_(accepted)
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // The GUID_NULL test comes first because a media type that was never filled in also has a
        // GUID_NULL major type and would otherwise match a pin meant to take nothing.
        return accepted_ != GUID_NULL && type->majortype == accepted_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Returning S_OK while discarding the sample keeps the upstream filter delivering.
    HRESULT Receive(IMediaSample*) override { return S_OK; }

private:
    GUID accepted_;
};

class StandInMuxOutput final : public CBaseOutputPin {
public:
    // `sticky`: Disconnect fails while g_stickyFailures lasts.
    StandInMuxOutput(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, bool sticky)
        : CBaseOutputPin("Stand-in mux output", filter, lock, hr, "Output"), sticky_(sticky)
    {
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        // One type is offered, at position 0. VFW_S_NO_MORE_ITEMS is a success code, so whoever
        // enumerates must compare with S_OK and not merely test for failure.
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, FORMAT_None);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        constexpr LONG kBufferBytes = 65536;
        // Raises the request to at least one buffer of 65536 bytes but keeps larger wishes of the
        // connected pin: 4 buffers of 1000 bytes become 4 of 65536.
        request->cBuffers = std::max<LONG>(request->cBuffers, 1);
        request->cbBuffer = std::max<LONG>(request->cbBuffer, kBufferBytes);
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }
    HRESULT Disconnect() override
    {
        // A refusal returns before the base is called, so the pin stays connected. After
        // UseStickyMultiplexer(2), two calls fail and are counted, and the third really
        // disconnects. Pins built with sticky false never touch the counters.
        if (sticky_ && g_stickyFailures > 0) {
            --g_stickyFailures;
            ++g_stickyRefusals;
            return VFW_E_NOT_STOPPED;
        }
        return CBaseOutputPin::Disconnect();
    }

private:
    bool sticky_;
};

// A three-pin multiplexer that passes no data from its inputs to its output; the derived classes
// choose only the video type accepted and whether the output is sticky.
class StandInMux : public CBaseFilter {
public:
    StandInMux(const char* name, GUID videoAccepted, bool stickyOutput)
        : CBaseFilter(name, &lock_, platform::outside::kClsidMultiplexer)
    {
        HRESULT hr = S_OK;
        video_ = std::make_unique<StandInMuxInput>(this, &lock_, &hr, "Video", videoAccepted);
        audio_ = std::make_unique<StandInMuxInput>(this, &lock_, &hr, "Audio", MEDIATYPE_Audio);
        output_ = std::make_unique<StandInMuxOutput>(this, &lock_, &hr, stickyOutput);
    }
    // Must match the cases in GetPin, which answers indexes 0 to 2 and gives null for others.
    int GetPinCount() override { return 3; }
    // The returned pointer carries no added reference; the pin belongs to the filter and lives as
    // long as it does.
    CBasePin* GetPin(int index) override
    {
        switch (index) {
        case 0:
            return video_.get();
        case 1:
            return audio_.get();
        case 2:
            return output_.get();
        default:
            return nullptr;
        }
    }

private:
    // Declared before the pins, which keep its address: members are destroyed in reverse order, so
    // the lock outlives them.
    CCritSec lock_;
    std::unique_ptr<StandInMuxInput> video_;
    std::unique_ptr<StandInMuxInput> audio_;
    std::unique_ptr<StandInMuxOutput> output_;
};

class StickyMux final : public StandInMux {
public:
    StickyMux() : StandInMux("Sticky mux", MEDIATYPE_Video, true) {}
};

// Refuses every video connection by passing GUID_NULL, while the audio input still takes audio and
// the output still connects.
class VideolessMux final : public StandInMux {
public:
    VideolessMux() : StandInMux("Refusing mux", GUID_NULL, false) {}
};

}  // namespace

void RegisterSystemClassesNow()
{
    // Nothing is called on the graph, so whatever this achieves comes from constructing it and
    // destroying it again at the end of the function.
    CBDAFilterGraph first;
}

ClassStandIn RefuseClass(REFCLSID clsid)
{
    return std::make_unique<pravix::testing::ScopedBuiltinClass>(clsid, &Refuse, "refused class");
}

ClassStandIn ReplaceWithPinlessFilter(REFCLSID clsid)
{
    return std::make_unique<pravix::testing::ScopedBuiltinClass>(clsid, &CreateFilter<PinlessFilter>, "pinless filter");
}

SnapshotScript& Snapshot()
{
    // One script for the whole process, built on first use. Values set by one test remain for the
    // next until something overwrites them.
    static SnapshotScript script;
    return script;
}

ClassStandIn UseScriptedVideoDecoder()
{
    return std::make_unique<pravix::testing::ScopedBuiltinClass>(platform::outside::kClsidDtvVideoDecoder,
                                                                 &CreateFilter<ScriptedDecoder>, "scripted video decoder");
}

PsiScript& Psi()
{
    // Shared by the test and every scripted parser, possibly on different threads, hence the lock
    // inside it for changes to the tables.
    static PsiScript script;
    return script;
}

ClassStandIn UseScriptedPsiParser()
{
    return std::make_unique<pravix::testing::ScopedBuiltinClass>(platform::outside::kClsidPsiParser,
                                                                 &CreateFilter<ScriptedPsiParser>, "scripted PSI parser");
}

// Returns a filter directly, without registering a class, for a test that adds it to a graph
// itself.
ComPtr<IBaseFilter> MakeFilterThatFailsToRun(int failures)
{
    ComPtr<IBaseFilter> filter;
    auto* refuser = new RunRefuser(failures);
    // Same counting as in CreateFilter: after the final release the returned pointer holds the
    // only reference.
    refuser->NonDelegatingAddRef();
    refuser->NonDelegatingQueryInterface(IID_PPV_ARGS(&filter));
    refuser->NonDelegatingRelease();
    return filter;
}

ClassStandIn UseStickyMultiplexer(int failures)
{
    // The counters are set before the class is registered, so the first multiplexer created
    // already sees them. A second call starts both afresh, also for sticky multiplexers that still
    // exist.
    g_stickyFailures = failures;
    g_stickyRefusals = 0;
    return std::make_unique<pravix::testing::ScopedBuiltinClass>(platform::outside::kClsidMultiplexer,
                                                                 &CreateFilter<StickyMux>, "sticky multiplexer");
}

ClassStandIn UseMultiplexerWithoutVideoInput()
{
    return std::make_unique<pravix::testing::ScopedBuiltinClass>(platform::outside::kClsidMultiplexer,
                                                                 &CreateFilter<VideolessMux>, "refusing multiplexer");
}

int StickyDisconnectRefusals()
{
    // Counts refusals since the last UseStickyMultiplexer. It equals the number of failures asked
    // for once they are used up, which shows that the caller kept retrying.
    return g_stickyRefusals;
}

}  // namespace dvbtest
