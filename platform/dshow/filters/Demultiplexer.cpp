/*
 * Splits a transport stream into timed media samples on separate output pins. An input sample
 * passes from the input pin to the filter's Process, which applies queued PID changes and pushes
 * the bytes into the engine; the engine calls back through OnUnit, which finds the pin by its id,
 * works out a start time and has the pin copy the unit into samples. All this runs on the upstream
 * thread under the receive lock, while pin and state calls take the filter lock first. PID mapping
 * touches only the routing lock and a queue, so it can go on while a delivery is blocked.
 */
#include "platform/dshow/filters/Demultiplexer.h"

#include "platform/com/Enumerator.h"
#include "platform/core/Debug.h"
#include "platform/dshow/Formats.h"

#include <algorithm>
#include <cstring>

namespace demux = platform::dshow::demux;

namespace {

constexpr char kInputPinName[] = "MPEG-2 Stream";
constexpr char kDefaultVideoPin[] = "Video";
constexpr char kDefaultAudioPin[] = "Audio";
constexpr char kDefaultSectionsPin[] = "Sections";

// Buffers per output pin, by what the pin carries.
struct BufferPlan {
    LONG count;
    LONG bytes;
};
constexpr BufferPlan kVideoBuffers{12, 512 * 1024};
constexpr BufferPlan kAudioBuffers{16, 16 * 1024};
// Sized by the longest section, so that with buffers of at least this size one section fits in one
// sample.
constexpr BufferPlan kSectionBuffers{32, static_cast<LONG>(demux::kSectionMaxBytes)};
constexpr BufferPlan kOtherBuffers{16, 64 * 1024};

// Default pin formats: standard-definition MPEG-2 video and MPEG audio at 48 kHz.
constexpr LONG kDefaultVideoWidth = 720;
constexpr LONG kDefaultVideoHeight = 576;
constexpr REFERENCE_TIME kDefaultFrameTime = 400000;  // 25 frames per second
constexpr DWORD kDefaultAspectX = 4;
constexpr DWORD kDefaultAspectY = 3;
constexpr WORD kDefaultAudioChannels = 2;
constexpr DWORD kDefaultAudioRate = 48000;
// 192 kbit/s given in bytes: 24,000 per second.
constexpr DWORD kDefaultAudioBytesPerSecond = 192000 / 8;

constexpr std::int64_t kPtsModulus = std::int64_t(1) << 33;
constexpr std::int64_t kUnitsPer90kTickNumerator = 1000;  // 100 ns units per tick = 1000 / 9
constexpr std::int64_t kUnitsPer90kTickDenominator = 9;

// The signed distance from `from` to `to` on the 33-bit PTS circle.
std::int64_t PtsDelta(std::int64_t from, std::int64_t to)
{
    std::int64_t d = (to - from) % kPtsModulus;
    // The C++ remainder keeps the sign of the dividend, so a negative difference has to be lifted
    // into 0 to 2^33 - 1 before the half-circle test.
    if (d < 0)
        d += kPtsModulus;
    if (d >= kPtsModulus / 2)
        d -= kPtsModulus;
    return d;
}

// Multiplies before dividing, because one tick is 111.1 units and a rounded factor would drift.
// 90000 ticks give 10,000,000 units (one second) and 3600 ticks give 400,000, one frame at 25
// frames per second. The division drops any fraction.
REFERENCE_TIME TicksToTime(std::int64_t ticks90k)
{
    return ticks90k * kUnitsPer90kTickNumerator / kUnitsPer90kTickDenominator;
}

CMediaType DefaultVideoType()
{
    CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    // If the format buffer cannot be allocated, the type still goes out with its major type and
    // subtype but with no format fields filled in.
    if (info) {
        info->hdr.AvgTimePerFrame = kDefaultFrameTime;
        info->hdr.dwPictAspectRatioX = kDefaultAspectX;
        info->hdr.dwPictAspectRatioY = kDefaultAspectY;
        info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->hdr.bmiHeader.biWidth = kDefaultVideoWidth;
        info->hdr.bmiHeader.biHeight = kDefaultVideoHeight;
        info->dwProfile = AM_MPEG2Profile_Main;
        info->dwLevel = AM_MPEG2Level_Main;
    }
    mt.SetTemporalCompression(TRUE);
    mt.SetVariableSize();
    return mt;
}

CMediaType DefaultAudioType()
{
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx);
    WAVEFORMATEX wave;
    wave.wFormatTag = WAVE_FORMAT_MPEG;
    wave.nChannels = kDefaultAudioChannels;
    wave.nSamplesPerSec = kDefaultAudioRate;
    wave.nAvgBytesPerSec = kDefaultAudioBytesPerSecond;
    wave.nBlockAlign = 1;
    mt.SetFormat(&wave, sizeof(wave));
    mt.SetVariableSize();
    return mt;
}

CMediaType DefaultSectionsType()
{
    CMediaType mt(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_None, FORMAT_None);
    mt.SetVariableSize();
    return mt;
}

// A range test that relies on the enumerators being contiguous from 0 to 3; a new content kind has
// to extend the upper bound.
bool ValidContent(MEDIA_SAMPLE_CONTENT content)
{
    return content >= MEDIA_TRANSPORT_PACKET && content <= MEDIA_TRANSPORT_PAYLOAD;
}

}  // namespace

// ---- Input pin ------------------------------------------------------------------------

CDemuxInputPin::CDemuxInputPin(CMpeg2Demultiplexer* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin("demultiplexer input", filter, lock, result, kInputPinName), demux_(filter)
{
}

HRESULT CDemuxInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type || type->majortype != MEDIATYPE_Stream)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return type->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT ? S_OK : VFW_E_INVALIDSUBTYPE;
}

// Offers a single type at position 0. The end of the list is VFW_S_NO_MORE_ITEMS, which is a
// success code, so a caller must compare with S_OK rather than use SUCCEEDED.
HRESULT CDemuxInputPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    return S_OK;
}

HRESULT CDemuxInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr))
        demux_->CreateDefaultPins();
    return hr;
}

HRESULT CDemuxInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    // The base class can turn a sample away with a success code such as S_FALSE while flushing, so
    // anything other than S_OK stops here and goes back upstream unchanged.
    if (hr != S_OK)
        return hr;
    return demux_->Process(sample);
}

HRESULT CDemuxInputPin::EndOfStream()
{
    // Outside streaming, the end of stream is swallowed and reported as handled; nothing reaches
    // the output pins.
    if (CheckStreaming() != S_OK)
        return S_OK;
    demux_->DeliverEndOfStream();
    return S_OK;
}

// The input pin enters its flushing state first, so that new samples are refused before the
// downstream pins are told to drop what they hold.
HRESULT CDemuxInputPin::BeginFlush()
{
    CBaseInputPin::BeginFlush();
    demux_->DeliverBeginFlush();
    return S_OK;
}

// Runs in the reverse order of BeginFlush: the engine and the time base are cleared and the
// outputs reopened before the input accepts data again. Otherwise new bytes could be joined to a
// unit begun before the flush.
HRESULT CDemuxInputPin::EndFlush()
{
    demux_->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

// ---- Output pins ----------------------------------------------------------------------

CDemuxOutputPin::CDemuxOutputPin(CMpeg2Demultiplexer* filter, CCritSec* lock, HRESULT* result, const char* name,
                                 demux::OutputId id, const CMediaType& type)
    : CBaseOutputPin("demultiplexer output", filter, lock, result, name), demux_(filter), id_(id), offered_(type)
{
}

HRESULT CDemuxOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IMPEG2PIDMap::kIid)
        return GetInterface(static_cast<IMPEG2PIDMap*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CDemuxOutputPin::MapPID(ULONG count, ULONG* pids, MEDIA_SAMPLE_CONTENT content)
{
    if (count == 0 || !pids)
        return E_INVALIDARG;
    if (!ValidContent(content))
        return E_INVALIDARG;
    // The whole list is checked before the first change, so one PID above 0x1FFF rejects the call
    // with nothing mapped.
    for (ULONG i = 0; i < count; ++i)
        if (pids[i] > demux::kMaxPid)
            return E_INVALIDARG;
    std::scoped_lock lock(demux_->routingLock_);
    for (ULONG i = 0; i < count; ++i) {
        const auto pid = static_cast<std::uint16_t>(pids[i]);
        auto existing = std::find_if(maps_.begin(), maps_.end(), [&](const PID_MAP& m) { return m.ulPID == pid; });
        // The limit counts the pins that carry this PID across the whole filter. Only a new
        // mapping is tested, so changing the content of an existing one works even when the PID is
        // full.
        if (existing == maps_.end() && demux_->routeCount_[pid] >= demux::kMaxRoutesPerPid)
            return E_FAIL;  // the earlier PIDs of the call stay mapped
        // A PID listed twice in one call is added and counted once; its second appearance finds
        // the new entry and just rewrites the content. That keeps routeCount_ equal to the number
        // of pins holding the PID.
        if (existing == maps_.end()) {
            maps_.push_back(PID_MAP{pid, content});
            ++demux_->routeCount_[pid];
        } else {
            existing->MediaSampleContent = content;
        }
        // Queued for an existing mapping too, since the engine has to learn the new content. The
        // cast carries the number over unchanged, so both content enumerations must use the same
        // values.
        demux_->QueueRouting({CMpeg2Demultiplexer::RoutingChange::Kind::Map, pid, id_, static_cast<demux::Content>(content)});
    }
    return S_OK;
}

HRESULT CDemuxOutputPin::UnmapPID(ULONG count, ULONG* pids)
{
    if (count == 0 || !pids)
        return E_INVALIDARG;
    std::scoped_lock lock(demux_->routingLock_);
    bool allFound = true;
    for (ULONG i = 0; i < count; ++i) {
        // Compares the full ULONG, before any narrowing. 0x10011 is therefore not found, although
        // its low 16 bits equal PID 0x11.
        auto found = std::find_if(maps_.begin(), maps_.end(), [&](const PID_MAP& m) { return m.ulPID == pids[i]; });
        if (found == maps_.end()) {
            allFound = false;
            continue;
        }
        const auto pid = static_cast<std::uint16_t>(pids[i]);
        maps_.erase(found);
        --demux_->routeCount_[pid];
        // The content here only fills the structure; ApplyRoutingChanges does not read it for an
        // Unmap.
        demux_->QueueRouting({CMpeg2Demultiplexer::RoutingChange::Kind::Unmap, pid, id_, demux::Content::ElementaryStream});
    }
    return allFound ? S_OK : S_FALSE;
}

HRESULT CDemuxOutputPin::EnumPIDMap(IEnumPIDMap** maps)
{
    if (!maps)
        return E_POINTER;
    std::vector<PID_MAP> snapshot;
    {
        // The lock covers only the copy. The enumerator then works on its own list and does not
        // see later changes to the map.
        std::scoped_lock lock(demux_->routingLock_);
        snapshot = maps_;
    }
    return com::NewEnumerator<IEnumPIDMap>(com::ListSource(std::move(snapshot)), maps);
}

// Compares the major type and subtype only; a peer may propose a different format block and still
// be accepted.
HRESULT CDemuxOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (type->majortype != offered_.majortype)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (type->subtype != offered_.subtype)
        return VFW_E_INVALIDSUBTYPE;
    return S_OK;
}

HRESULT CDemuxOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = offered_;
    return S_OK;
}

// The plan is a minimum that the peer's request can raise, each value on its own. A video peer
// asking for 4 buffers of 1 MiB gets a request for 12 buffers of 1 MiB.
HRESULT CDemuxOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    BufferPlan plan = kOtherBuffers;
    if (offered_.majortype == MEDIATYPE_Video)
        plan = kVideoBuffers;
    else if (offered_.majortype == MEDIATYPE_Audio)
        plan = kAudioBuffers;
    else if (offered_.majortype == MEDIATYPE_MPEG2_SECTIONS)
        plan = kSectionBuffers;
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = std::max(want.cBuffers, plan.count);
    want.cbBuffer = std::max(want.cbBuffer, plan.bytes);
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer > 0 && actual.cBuffers > 0 ? S_OK : E_FAIL;
}

// Raises the type version so that media type enumerators made before the change can be recognised
// as stale.
void CDemuxOutputPin::SetOfferedType(const CMediaType& type)
{
    offered_ = type;
    IncrementTypeVersion();
}

// Cuts the unit to the size of the buffers it gets. A 1,200,000-byte unit with 524,288-byte
// buffers goes out as 524,288, 524,288 and 151,424 bytes. The start time and the flags are set on
// the first sample alone, since they describe the start of the unit. An empty unit delivers
// nothing.
void CDemuxOutputPin::DeliverUnit(const demux::Unit& unit, REFERENCE_TIME start)
{
    if (!IsConnected() || !Allocator() || deliveryFailed_)
        return;
    std::span<const std::uint8_t> rest = unit.bytes;
    bool first = true;
    while (!rest.empty()) {
        ComPtr<IMediaSample> sample;
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample)
            return;  // stopping: the allocator was decommitted
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        const auto take = std::min<std::size_t>(rest.size(), static_cast<std::size_t>(std::max<LONG>(sample->GetSize(), 0)));
        // A buffer with no room would leave the rest of the unit unchanged and the loop would not
        // end.
        if (take == 0)
            return;
        std::memcpy(buffer, rest.data(), take);
        sample->SetActualDataLength(static_cast<LONG>(take));
        if (first) {
            if (start != dshow::kNoTime)
                sample->SetTime(&start, nullptr);
            sample->SetDiscontinuity((unit.flags & demux::kUnitDiscontinuity) ? TRUE : FALSE);
            // Sections, packets and gathered payload count as sync points throughout; an
            // elementary-stream unit does so only when the engine flagged it.
            const bool sync = unit.content != demux::Content::ElementaryStream || (unit.flags & demux::kUnitSyncPoint);
            sample->SetSyncPoint(sync ? TRUE : FALSE);
            if (unit.flags & demux::kUnitCorrupt) {
                if (auto ex = ComPtr<IMediaSample>(sample).As<IMediaSampleEx>())
                    ex->SetFlags(ex->GetFlags() | AM_SAMPLE_DATACORRUPT);
            }
        }
        const HRESULT hr = Deliver(sample);
        // Any answer but S_OK drops the rest of the unit. A failure code also silences the pin
        // until the filter next leaves the stopped state, whereas S_FALSE, as during a flush, lets
        // the next unit try again.
        if (hr != S_OK) {
            if (FAILED(hr)) {
                deliveryFailed_ = true;
                platform::DebugPrintf("demultiplexer: pin %s stops delivering (%s)", dshow::Utf8(Name()).c_str(),
                                      dshow::HresultName(hr).c_str());
            }
            return;
        }
        rest = rest.subspan(take);
        first = false;
    }
}

// ---- Filter ----------------------------------------------------------------------------

HRESULT CMpeg2Demultiplexer::CreateInstance(REFIID iid, void** object)
{
    return CreateComObject<CMpeg2Demultiplexer>(iid, object);
}

CMpeg2Demultiplexer::CMpeg2Demultiplexer()
    : CBaseFilter("MPEG-2 demultiplexer", &filterLock_, CLSID_MPEG2Demultiplexer), engine_(*this)
{
    HRESULT hr = S_OK;
    input_ = std::make_unique<CDemuxInputPin>(this, &filterLock_, &hr);
}

CMpeg2Demultiplexer::~CMpeg2Demultiplexer() = default;

HRESULT CMpeg2Demultiplexer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IMpeg2Demultiplexer::kIid)
        return GetInterface(static_cast<IMpeg2Demultiplexer*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int CMpeg2Demultiplexer::GetPinCount()
{
    CAutoLock lock(&filterLock_);
    return 1 + static_cast<int>(outputs_.size());
}

// Index 0 is the input pin and index n is outputs_[n - 1], so three outputs use 1 to 3. Deleting a
// pin moves the later ones down by one.
CBasePin* CMpeg2Demultiplexer::GetPin(int index)
{
    CAutoLock lock(&filterLock_);
    if (index == 0)
        return input_.get();
    if (index < 0 || index > static_cast<int>(outputs_.size()))
        return nullptr;
    return outputs_[static_cast<std::size_t>(index - 1)].get();
}

HRESULT CMpeg2Demultiplexer::Stop()
{
    CAutoLock lock(&filterLock_);
    const HRESULT hr = CBaseFilter::Stop();  // decommits: a delivery waiting for a buffer gives up
    std::scoped_lock receive(receiveLock_);  // the streaming thread has left
    engine_.Reset();
    ForgetTimeBase();
    {
        std::scoped_lock time(timeLock_);
        // Until the next Run there is no clock, and SampleTime counts the current stream time as
        // 0.
        streamClock_ = nullptr;
    }
    return hr;
}

HRESULT CMpeg2Demultiplexer::Pause()
{
    CAutoLock lock(&filterLock_);
    // Only a start from the stopped state gives refused pins another chance; pausing a running
    // filter leaves them silent.
    if (IsStopped()) {
        for (auto& out : outputs_)
            out->deliveryFailed_ = false;
    }
    return CBaseFilter::Pause();
}

HRESULT CMpeg2Demultiplexer::Run(REFERENCE_TIME start)
{
    CAutoLock lock(&filterLock_);
    {
        std::scoped_lock time(timeLock_);
        streamClock_ = m_pClock;
        streamStart_ = start;
    }
    return CBaseFilter::Run(start);
}

HRESULT CMpeg2Demultiplexer::CreateOutputPin(AM_MEDIA_TYPE* type, LPOLESTR name, IPin** pin)
{
    if (pin)
        *pin = nullptr;
    if (!type || !name)
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    const std::u16string wanted = dshow::Utf16(name);
    // Pin names serve as ids for lookup, so an empty name, one already on an output and the input
    // pin's own name are all rejected.
    if (wanted.empty() || FindOutput(wanted) || wanted == input_->Name())
        return E_INVALIDARG;
    CDemuxOutputPin* created = nullptr;
    HRESULT hr = AddOutputPin(CMediaType(*type), dshow::Utf8(wanted), &created);
    if (FAILED(hr))
        return hr;
    if (pin)
        return GetInterface(static_cast<IPin*>(created), reinterpret_cast<void**>(pin));
    return S_OK;
}

HRESULT CMpeg2Demultiplexer::SetOutputPinMediaType(LPOLESTR name, AM_MEDIA_TYPE* type)
{
    if (!type || !name)
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    CDemuxOutputPin* out = FindOutput(dshow::Utf16(name));
    if (!out)
        return VFW_E_NOT_FOUND;
    if (out->IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    out->SetOfferedType(CMediaType(*type));
    return S_OK;
}

// Takes the pin out of routing, lookup and enumeration, but keeps the object alive in retired_.
// The locks follow the order filter, receive, routing.
HRESULT CMpeg2Demultiplexer::DeleteOutputPin(LPOLESTR name)
{
    if (!name)
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    CDemuxOutputPin* out = FindOutput(dshow::Utf16(name));
    if (!out)
        return VFW_E_NOT_FOUND;
    if (out->IsConnected()) {
        if (!IsStopped())
            return VFW_E_NOT_STOPPED;
        if (IPin* peer = out->GetConnected())
            peer->Disconnect();
        out->Disconnect();
    }
    // Waits until the streaming thread has finished its current sample, because OnUnit and
    // DeliverEndOfStream read outputById_ and outputs_ under this lock.
    std::scoped_lock receive(receiveLock_);
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& p) { return p.get() == out; });
    {
        std::scoped_lock routing(routingLock_);
        for (const PID_MAP& m : out->maps_)
            --routeCount_[m.ulPID];
        out->maps_.clear();
        // Changes are applied in queue order, so this runs before any Map from a later pin that is
        // given the same id.
        QueueRouting({RoutingChange::Kind::UnmapOutput, 0, out->Id(), demux::Content::ElementaryStream});
    }
    outputById_[out->Id()] = nullptr;
    // Ownership has to move before the erase, which would otherwise destroy the pin; what the
    // erase removes is an empty pointer.
    retired_.push_back(std::move(*it));
    outputs_.erase(it);
    IncrementPinVersion();
    return S_OK;
}

demux::DemuxStats CMpeg2Demultiplexer::Statistics()
{
    // The streaming thread holds this lock while it delivers, so the call can wait as long as a
    // delivery does.
    std::scoped_lock receive(receiveLock_);
    return engine_.Stats();
}

// The caller holds the filter lock, which keeps the chosen slot free until it is filled. Ids are
// slot numbers in outputById_ and are reused after a deletion; a full table gives E_OUTOFMEMORY.
HRESULT CMpeg2Demultiplexer::AddOutputPin(const CMediaType& type, const std::string& name, CDemuxOutputPin** created)
{
    auto free = std::find(outputById_.begin(), outputById_.end(), nullptr);
    if (free == outputById_.end())
        return E_OUTOFMEMORY;
    const auto id = static_cast<demux::OutputId>(free - outputById_.begin());
    HRESULT hr = S_OK;
    auto pin = std::make_unique<CDemuxOutputPin>(this, &filterLock_, &hr, name.c_str(), id, type);
    if (FAILED(hr))
        return hr;
    // Needed only for the writes below, since the streaming thread reads both containers under
    // this lock.
    std::scoped_lock receive(receiveLock_);
    *created = pin.get();
    outputById_[id] = pin.get();
    outputs_.push_back(std::move(pin));
    IncrementPinVersion();
    return S_OK;
}

CDemuxOutputPin* CMpeg2Demultiplexer::FindOutput(const std::u16string& name)
{
    for (auto& out : outputs_)
        if (out->Name() == name)
            return out.get();
    return nullptr;
}

void CMpeg2Demultiplexer::CreateDefaultPins()
{
    CAutoLock lock(&filterLock_);
    // Any existing output pin, made by a caller or left from an earlier connection, suppresses the
    // defaults, so reconnecting does not duplicate them.
    if (!outputs_.empty() || input_->CurrentMediaType().subtype != MEDIASUBTYPE_MPEG2_TRANSPORT)
        return;
    CDemuxOutputPin* created = nullptr;
    AddOutputPin(DefaultVideoType(), kDefaultVideoPin, &created);
    AddOutputPin(DefaultAudioType(), kDefaultAudioPin, &created);
    AddOutputPin(DefaultSectionsType(), kDefaultSectionsPin, &created);
}

// The caller holds the routing lock. The flag is set after the entry is stored and lets Process
// skip the lock when nothing is waiting.
void CMpeg2Demultiplexer::QueueRouting(const RoutingChange& change)
{
    pendingRouting_.push_back(change);
    routingDirty_ = true;
}

void CMpeg2Demultiplexer::ApplyRoutingChanges()
{
    std::vector<RoutingChange> changes;
    {
        std::scoped_lock routing(routingLock_);
        // Takes the whole queue at once, so that the engine works without the routing lock. A
        // change queued after this point sets the flag again and waits for the next input sample.
        changes.swap(pendingRouting_);
        routingDirty_ = false;
    }
    for (const RoutingChange& c : changes) {
        switch (c.kind) {
        case RoutingChange::Kind::Map: engine_.Map(c.pid, c.output, c.content); break;
        case RoutingChange::Kind::Unmap: engine_.Unmap(c.pid, c.output); break;
        case RoutingChange::Kind::UnmapOutput: engine_.UnmapOutput(c.output); break;
        }
    }
}

// Returns S_OK whatever the output pins did: a peer that refuses data silences its own pin without
// stopping the upstream source or the other pins.
HRESULT CMpeg2Demultiplexer::Process(IMediaSample* sample)
{
    std::scoped_lock receive(receiveLock_);
    if (routingDirty_)
        ApplyRoutingChanges();
    if (sample->IsDiscontinuity() == S_OK) {
        // Bytes went missing upstream (a retune, a dropped buffer): start every PID afresh.
        // The stream after the gap may be another broadcast whose clock has nothing to do
        // with the last one's, even when its PTS happen to lie close to the old ones, so
        // its first PTS starts a new time base too.
        engine_.Reset();
        ForgetTimeBase();
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return S_OK;
    const LONG length = sample->GetActualDataLength();
    if (length > 0)
        engine_.Push({data, static_cast<std::size_t>(length)});
    return S_OK;
}

void CMpeg2Demultiplexer::OnUnit(demux::OutputId output, const demux::Unit& unit)
{
    // The slot can be empty for a deleted pin whose UnmapOutput is still queued, as
    // DeliverEndOfStream runs the engine without applying changes first.
    CDemuxOutputPin* pin = outputById_[output];
    if (!pin)
        return;
    const REFERENCE_TIME start = unit.content == demux::Content::ElementaryStream ? SampleTime(unit.pts90k) : dshow::kNoTime;
    pin->DeliverUnit(unit, start);
}

// Clearing the flag is enough, because SampleTime rewrites the other time-base fields before it
// uses them again.
void CMpeg2Demultiplexer::ForgetTimeBase()
{
    std::scoped_lock time(timeLock_);
    timeBaseSet_ = false;
}

// Places a PTS on stream time relative to a base shared by all output pins, which keeps audio and
// video in step. If the first PTS arrives at stream time 2 s, the base is 2.5 s, or 25,000,000
// units; a PTS 3600 ticks later gives 25,400,000.
REFERENCE_TIME CMpeg2Demultiplexer::SampleTime(std::int64_t pts90k)
{
    if (pts90k == demux::kNoTimestamp)
        return dshow::kNoTime;
    std::scoped_lock time(timeLock_);
    if (timeBaseSet_) {
        const std::int64_t step = PtsDelta(lastPts90k_, pts90k);
        // The limit is 10 seconds in either direction: a step of 900,000 ticks still continues the
        // base, while 900,001 starts a new one from this PTS.
        if (std::abs(TicksToTime(step)) > kRebaseThreshold) {
            timeBaseSet_ = false;
        } else {
            // Steps may be negative, as when pictures are sent out of display order. The sum stays
            // in ticks and is converted as a whole, so rounding does not build up from sample to
            // sample.
            lastUnwrapped90k_ += step;
            lastPts90k_ = pts90k;
            return baseTime_ + TicksToTime(lastUnwrapped90k_);
        }
    }
    // Stays 0 before Run has supplied a clock or when the clock cannot be read, which puts the
    // base at kLiveLatency after the stream's start.
    REFERENCE_TIME now = 0;
    if (streamClock_) {
        REFERENCE_TIME clock = 0;
        if (SUCCEEDED(streamClock_->GetTime(&clock)))
            now = clock - streamStart_;
    }
    baseTime_ = now + kLiveLatency;
    lastPts90k_ = pts90k;
    lastUnwrapped90k_ = 0;
    timeBaseSet_ = true;
    return baseTime_;
}

void CMpeg2Demultiplexer::DeliverEndOfStream()
{
    std::scoped_lock receive(receiveLock_);
    // Runs before the pins are told, so that any unit the engine still hands out reaches them
    // ahead of the end-of-stream notice.
    engine_.EndOfStream();
    for (auto& out : outputs_)
        if (out->IsConnected())
            out->CBaseOutputPin::DeliverEndOfStream();
}

// Does not take the receive lock: the streaming thread may hold it while blocked in a delivery
// that this flush is meant to release.
void CMpeg2Demultiplexer::DeliverBeginFlush()
{
    CAutoLock lock(&filterLock_);
    for (auto& out : outputs_)
        if (out->IsConnected())
            out->CBaseOutputPin::DeliverBeginFlush();
}

void CMpeg2Demultiplexer::DeliverEndFlush()
{
    CAutoLock lock(&filterLock_);
    {
        // Waits for the streaming thread to leave Process before clearing the engine. The lock is
        // released again before the downstream pins are called.
        std::scoped_lock receive(receiveLock_);
        engine_.Reset();
        ForgetTimeBase();
    }
    for (auto& out : outputs_)
        if (out->IsConnected())
            out->CBaseOutputPin::DeliverEndFlush();
}
