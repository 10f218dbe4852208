/*
 * Interleaves one video and one audio stream into an MPEG program stream for a writer downstream.
 * An input's Receive goes through Feed into the multiplexer, whose output comes back through Write
 * and leaves as samples stamped with byte offsets. Pause builds a new multiplexer from the
 * settings when leaving the stopped state. The program ends when both inputs have ended or the
 * volume is full; Stop flushes what remains straight into the writer's stream. Where locks nest,
 * the order is filterLock_, streamLock_, settingsLock_, and end of stream is delivered without
 * streamLock_.
 */
#include "platform/outside/filters/MultiplexerFilter.h"

#include "platform/core/Debug.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/OutsideClasses.h"

#include <cstring>

namespace platform::outside {

namespace {

constexpr LONG kOutputBuffers = 32;
constexpr LONG kOutputBufferBytes = 4096;  // a pack is at most 2048 bytes
constexpr int kVideoInput = 0;
constexpr int kAudioInput = 1;

bool IsMpegVideo(const AM_MEDIA_TYPE& mt)
{
    return mt.majortype == MEDIATYPE_Video &&
           (mt.subtype == MEDIASUBTYPE_MPEG2_VIDEO || mt.subtype == MEDIASUBTYPE_MPEG1Payload ||
            mt.subtype == MEDIASUBTYPE_MPEG1Video || mt.subtype == MEDIASUBTYPE_MPEG1Packet);
}

// AC-3 arrives under either of two subtypes: its own GUID or the one formed from the wave format
// tag. Pause asks this again to choose the kind of stream to add.
bool IsAc3(const AM_MEDIA_TYPE& mt)
{
    return mt.majortype == MEDIATYPE_Audio && (mt.subtype == MEDIASUBTYPE_DOLBY_AC3 || mt.subtype == FourccSubtype(WAVE_FORMAT_DOLBY_AC3));
}

// The layouts by the numbers of the two private interfaces (MultiplexerApi.h).
struct LayoutCodes {
    media::PsLayout layout;
    int htFormat;
    int clStreamType;
};
// The two numberings differ, so neither can be cast to the layout: 2 means Mpeg2Program in both,
// but 3 is Mpeg2SuperVcd for htFormat and Mpeg1VideoCd for clStreamType. Within each column the
// numbers must stay unique, because the setters take the first match.
constexpr LayoutCodes kLayoutCodes[] = {
    {media::PsLayout::Mpeg1System, 0, 1},   {media::PsLayout::Mpeg1VideoCd, 1, 3}, {media::PsLayout::Mpeg2Program, 2, 2},
    {media::PsLayout::Mpeg2SuperVcd, 3, 6}, {media::PsLayout::Mpeg2Dvd, 4, 5},
};
// The announced rate over the elementary streams' sum: room for pack and packet headers.
constexpr double kMuxRateOverhead = 1.05;

// MEDIASUBTYPE_MPEG1Packet is accepted for video as well; the major type is what tells the two
// apart.
bool IsMpegAudio(const AM_MEDIA_TYPE& mt)
{
    return mt.majortype == MEDIATYPE_Audio &&
           (mt.subtype == MEDIASUBTYPE_MPEG1AudioPayload || mt.subtype == MEDIASUBTYPE_MPEG2_AUDIO ||
            mt.subtype == MEDIASUBTYPE_MPEG1Packet || mt.subtype == MEDIASUBTYPE_MP3);
}

}  // namespace

// ---- Input pins -------------------------------------------------------------------------

MultiplexerInputPin::MultiplexerInputPin(MultiplexerFilter* filter, CCritSec* lock, HRESULT* result, const char* name, Kind kind)
    : CBaseInputPin("Multiplexer input", filter, lock, result, name), mux_(filter), kind_(kind)
{
}

HRESULT MultiplexerInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    const bool ok = kind_ == Kind::Video ? IsMpegVideo(*type) : (IsMpegAudio(*type) || IsAc3(*type));
    return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Names one preferred type only. CheckMediaType accepts more, so a peer can still connect with its
// own, such as MP3 or AC-3.
HRESULT MultiplexerInputPin::GetMediaType(int position, CMediaType* type)
{
    if (const HRESULT hr = CheckTypePosition(type, position, 1); hr != S_OK)
        return hr;
    *type = kind_ == Kind::Video ? CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO) : CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO);
    return S_OK;
}

HRESULT MultiplexerInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Anything but S_OK stops here, including S_FALSE, the success code a pin gives while it is
    // flushing; such a sample must not reach the multiplexer.
    if (hr != S_OK)
        return hr;
    return mux_->Feed(this, sample);
}

HRESULT MultiplexerInputPin::EndOfStream()
{
    // An end that arrives while the pin is stopped or flushing is not recorded, so it cannot end
    // the program early.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return mux_->InputEnded(this);
}

// ---- Output pin -------------------------------------------------------------------------

MultiplexerOutputPin::MultiplexerOutputPin(MultiplexerFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseOutputPin("Multiplexer output", filter, lock, result, "Output")
{
}

HRESULT MultiplexerOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // A peer that leaves the subtype open with GUID_NULL is accepted too.
    return type->majortype == MEDIATYPE_Stream && (type->subtype == MEDIASUBTYPE_MPEG2_PROGRAM ||
                                                   type->subtype == MEDIASUBTYPE_MPEG1System || type->subtype == GUID_NULL)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MultiplexerOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (const HRESULT hr = CheckTypePosition(type, position, 1); hr != S_OK)
        return hr;
    // The offer follows the layout set at the time of asking: the MPEG-1 system subtype for the
    // MPEG-1 layouts, the MPEG-2 program subtype for the others.
    const bool mpeg1 = media::TraitsOf(static_cast<MultiplexerFilter*>(m_pFilter)->Layout()).mpeg1;
    *type = CMediaType(MEDIATYPE_Stream, mpeg1 ? MEDIASUBTYPE_MPEG1System : MEDIASUBTYPE_MPEG2_PROGRAM, FORMAT_None);
    type->SetVariableSize();
    return S_OK;
}

HRESULT MultiplexerOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    // No separate minimum is given, so the allocator has to grant the full buffer size requested,
    // 4096 bytes or whatever larger size the peer asked for.
    return RequestOutputBuffers(allocator, request, kOutputBuffers, kOutputBufferBytes);
}

// ---- The filter --------------------------------------------------------------------------

MultiplexerFilter::MultiplexerFilter(const OutsideClass& identity, Flavour flavour)
    : CBaseFilter(identity.name, &filterLock_, identity.clsid), name_(identity.name), flavour_(flavour)
{
    HRESULT hr = S_OK;
    inputs_[kVideoInput] = std::make_unique<MultiplexerInputPin>(this, &filterLock_, &hr, "Video", MultiplexerInputPin::Kind::Video);
    inputs_[kAudioInput] = std::make_unique<MultiplexerInputPin>(this, &filterLock_, &hr, "Audio", MultiplexerInputPin::Kind::Audio);
    output_ = std::make_unique<MultiplexerOutputPin>(this, &filterLock_, &hr);
}

MultiplexerFilter::~MultiplexerFilter() = default;

// Each flavour answers only for its own settings interface; asking for the other one falls through
// to the base class.
HRESULT MultiplexerFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IHtMultiplexer::kIid && flavour_ == Flavour::Ht)
        return GetInterface(static_cast<IHtMultiplexer*>(this), object);
    if (iid == IClMultiplexer::kIid && flavour_ == Flavour::CyberLink)
        return GetInterface(static_cast<IClMultiplexer*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

// The inputs come first, video at 0 and audio at 1, and the output follows at kInputs.
CBasePin* MultiplexerFilter::GetPin(int index)
{
    if (index >= 0 && index < kInputs)
        return inputs_[static_cast<std::size_t>(index)].get();
    if (index == kInputs)
        return output_.get();
    return nullptr;
}

// Gives -1 for a pin that is not one of the inputs; the callers check this before using it as an
// index.
int MultiplexerFilter::IndexOf(const MultiplexerInputPin* pin) const
{
    for (int i = 0; i < kInputs; ++i)
        if (inputs_[static_cast<std::size_t>(i)].get() == pin)
            return i;
    return -1;
}

// Prepares a new program only when coming from the stopped state, so pausing a running graph keeps
// the multiplexer and what it holds. Without a connected output none is made, and Feed then
// answers VFW_E_WRONG_STATE.
HRESULT MultiplexerFilter::Pause()
{
    CAutoLock lock(&filterLock_);
    if (m_State == State_Stopped && output_->IsConnected()) {
        std::scoped_lock stream(streamLock_);
        stopping_ = false;
        deliveryResult_ = S_OK;
        eosDelivered_ = false;
        muxer_ = std::make_unique<media::ProgramStreamMuxer>(
            [this](std::span<const std::uint8_t> bytes, std::int64_t offset) { return Write(bytes, offset); });
        totalWritten_ = 0;
        {
            std::scoped_lock settings(settingsLock_);
            muxer_->SetLayout(layout_);
            // The rate is announced only when both bit rates are set: 4,000,000 for video and
            // 224,000 for audio give 4,224,000 * 1.05 = 4,435,200. Adding as double keeps two
            // large int values from overflowing.
            if (videoBitRate_ > 0 && audioBitRate_ > 0)
                muxer_->SetMuxRate(static_cast<std::uint32_t>((double(videoBitRate_) + audioBitRate_) * kMuxRateOverhead));
            muxer_->SetVolumeLimit(maxVolume_);
        }
        for (int i = 0; i < kInputs; ++i) {
            auto& pin = *inputs_[static_cast<std::size_t>(i)];
            streamOf_[static_cast<std::size_t>(i)] = -1;
            // An unconnected input counts as ended, so InputEnded can finish a program that has
            // only one stream.
            ended_[static_cast<std::size_t>(i)] = !pin.IsConnected();
            if (!pin.IsConnected())
                continue;
            const CMediaType& mt = pin.CurrentMediaType();
            const media::PsStreamKind kind = pin.StreamKind() == MultiplexerInputPin::Kind::Video
                                                 ? media::PsStreamKind::MpegVideo
                                                 : (IsAc3(mt) ? media::PsStreamKind::Ac3Audio : media::PsStreamKind::MpegAudio);
            streamOf_[static_cast<std::size_t>(i)] = muxer_->AddStream(kind);
        }
    }
    // The base class activates the pins, so this comes last: the first samples must find the
    // multiplexer and its streams ready.
    return CBaseFilter::Pause();
}

HRESULT MultiplexerFilter::Stop()
{
    CAutoLock lock(&filterLock_);
    if (m_State != State_Stopped) {
        // The inputs refuse further samples first; then what the multiplexer still holds
        // goes to the writer, which the graph has stopped already.
        for (auto& pin : inputs_)
            if (pin->IsConnected())
                pin->Inactive();
        // Taking the multiplexer out under streamLock_ waits for a Feed in progress and makes
        // later ones fail with VFW_E_WRONG_STATE. Finish then runs on the local pointer without
        // holding the lock.
        std::unique_ptr<media::ProgramStreamMuxer> muxer;
        {
            std::scoped_lock stream(streamLock_);
            muxer = std::move(muxer_);
        }
        if (muxer) {
            // Must be set before Finish: it switches Write from delivering samples to writing into
            // the peer's IStream.
            stopping_ = true;
            muxer->Finish();
            totalWritten_ = muxer->BytesWritten();
        }
    }
    return CBaseFilter::Stop();
}

// Passes one sample to the multiplexer and reports how delivery went. Write leaves its failure in
// deliveryResult_, which stays until the next start, so every later sample returns it as well.
HRESULT MultiplexerFilter::Feed(MultiplexerInputPin* pin, IMediaSample* sample)
{
    const auto in = ReadSample(sample);
    if (!in)
        return E_POINTER;
    bool volumeEnded = false;
    HRESULT result = S_OK;
    {
        std::scoped_lock stream(streamLock_);
        const int index = IndexOf(pin);
        if (!muxer_ || index < 0 || streamOf_[static_cast<std::size_t>(index)] < 0)
            return VFW_E_WRONG_STATE;
        // Dropped samples get S_OK, so a full volume looks like a normal end to the upstream
        // filters and not like an error.
        if (eosDelivered_)
            return S_OK;  // the volume is full: the rest is dropped
        muxer_->Feed(streamOf_[static_cast<std::size_t>(index)], in->bytes, in->start, sample->IsDiscontinuity() == S_OK);
        totalWritten_ = muxer_->BytesWritten();
        if (muxer_->VolumeFull()) {
            // Set while the lock is held, so InputEnded cannot deliver a second end of stream when
            // the inputs finish later.
            eosDelivered_ = true;
            volumeEnded = true;
            platform::DebugPrintf("%s: the volume is full; the program ends", name_);
        }
        result = FAILED(deliveryResult_) ? deliveryResult_ : S_OK;
    }
    // Sent after streamLock_ is released, so the lock is not held during the call into the
    // downstream filter.
    if (volumeEnded)
        output_->DeliverEndOfStream();
    return result;
}

HRESULT MultiplexerFilter::InputEnded(MultiplexerInputPin* pin)
{
    bool all = false;
    {
        std::scoped_lock stream(streamLock_);
        const int index = IndexOf(pin);
        if (index < 0)
            return E_UNEXPECTED;
        ended_[static_cast<std::size_t>(index)] = true;
        // True only for the input that ends last, and only if a full volume has not ended the
        // program already. That leaves one end of stream per run.
        all = ended_[0] && ended_[1] && !eosDelivered_;
        if (all) {
            eosDelivered_ = true;
            if (muxer_) {
                // Finishing comes before the end of stream, so the remaining packs reach the
                // writer ahead of it.
                muxer_->Finish();
                totalWritten_ = muxer_->BytesWritten();
            }
        }
    }
    return all ? output_->DeliverEndOfStream() : S_OK;
}

// Takes the multiplexer's output, with `offset` counting bytes from the start of the program.
// While streaming it fills one sample per call; during Stop it writes to the peer's stream. It
// returns false when the bytes were not taken, and the streaming path also records the reason in
// deliveryResult_.
bool MultiplexerFilter::Write(std::span<const std::uint8_t> bytes, std::int64_t offset)
{
    if (stopping_) {
        // The writer stopped before us: its stream takes the rest, if it offers one.
        IPin* peer = output_->GetConnected();
        ComPtr<IStream> stream;
        if (!peer || FAILED(peer->QueryInterface(IID_PPV_ARGS(&stream))) || !stream)
            return false;
        ULONGLONG at = 0;
        ULONG written = 0;
        // Seeks to the absolute offset before each write, so the result does not depend on where
        // the stream's position was left. A short write counts as a failure.
        return SUCCEEDED(stream->Seek(offset, STREAM_SEEK_SET, &at)) &&
               SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) && written == bytes.size();
    }
    IMediaSample* out = nullptr;
    HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr) || !out) {
        deliveryResult_ = FAILED(hr) ? hr : E_FAIL;
        return false;
    }
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    // Bytes are never split over two samples; a block larger than the buffer is an error.
    if (!buffer || static_cast<std::size_t>(out->GetSize()) < bytes.size()) {
        out->Release();
        deliveryResult_ = VFW_E_BUFFER_OVERFLOW;
        return false;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    out->SetActualDataLength(static_cast<LONG>(bytes.size()));
    // The sample times carry byte positions instead of clock times: 2048 bytes at offset 4096 are
    // stamped 4096 to 6144, which tells the writer where in the file they belong.
    REFERENCE_TIME start = offset;
    REFERENCE_TIME stop = offset + static_cast<REFERENCE_TIME>(bytes.size());
    out->SetTime(&start, &stop);
    hr = output_->Deliver(out);
    out->Release();
    if (hr != S_OK) {
        // A refusal such as S_FALSE is a success code that the FAILED test in Feed would miss, so
        // it is stored as VFW_E_SAMPLE_REJECTED.
        deliveryResult_ = FAILED(hr) ? hr : VFW_E_SAMPLE_REJECTED;
        platform::DebugPrintf("%s: the writer refused data (%s); recording stopped", name_, dshow::HresultName(hr).c_str());
        return false;
    }
    return true;
}

// ---- Settings ------------------------------------------------------------------------------

media::PsLayout MultiplexerFilter::Layout() const
{
    std::scoped_lock settings(settingsLock_);
    return layout_;
}

// The layout is read when Pause builds the multiplexer, so a change during a run is refused.
// Holding the filter lock keeps the graph from starting between the check and the assignment.
HRESULT MultiplexerFilter::ChangeLayout(media::PsLayout layout)
{
    CAutoLock lock(&filterLock_);
    if (IsActive())
        return VFW_E_NOT_STOPPED;
    std::scoped_lock settings(settingsLock_);
    layout_ = layout;
    return S_OK;
}

HRESULT MultiplexerFilter::PutFormat(int format)
{
    for (const auto& c : kLayoutCodes)
        if (c.htFormat == format)
            return ChangeLayout(c.layout);
    return E_INVALIDARG;
}

HRESULT MultiplexerFilter::GetFormat(int* format)
{
    if (!format)
        return E_POINTER;
    const media::PsLayout layout = Layout();
    for (const auto& c : kLayoutCodes)
        if (c.layout == layout)
            *format = c.htFormat;
    return S_OK;
}

HRESULT MultiplexerFilter::PutMaxVolumeSize(LONG bytes)
{
    if (bytes < 0)
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    if (IsActive())
        return VFW_E_NOT_STOPPED;
    std::scoped_lock settings(settingsLock_);
    // Reaches the multiplexer at the next start, when Pause passes it to SetVolumeLimit.
    maxVolume_ = bytes;
    return S_OK;
}

HRESULT MultiplexerFilter::GetMaxVolumeSize(LONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    std::scoped_lock settings(settingsLock_);
    *bytes = maxVolume_;
    return S_OK;
}

// Reads the counter atomically without a lock, so it can be asked during recording. After Stop it
// includes the bytes flushed there, and it keeps that total until the next start sets it to 0.
HRESULT MultiplexerFilter::GetTotalSize(LONGLONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = totalWritten_.load();
    return S_OK;
}

// Looks the number up in the clStreamType column: 5 selects Mpeg2Dvd, while 4 is in no row and
// gives E_INVALIDARG.
HRESULT MultiplexerFilter::SetStreamType(int type)
{
    for (const auto& c : kLayoutCodes)
        if (c.clStreamType == type)
            return ChangeLayout(c.layout);
    return E_INVALIDARG;
}

// Zero is allowed and means no rate is announced: Pause calls SetMuxRate only when the video and
// audio rates are both above 0.
HRESULT MultiplexerFilter::SetVideoBitRate(int bitsPerSecond)
{
    if (bitsPerSecond < 0)
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    if (IsActive())
        return VFW_E_NOT_STOPPED;
    std::scoped_lock settings(settingsLock_);
    videoBitRate_ = bitsPerSecond;
    return S_OK;
}

// Follows the same rules as the video rate. The two may be set in either order, since they are
// combined only at the next start.
HRESULT MultiplexerFilter::SetAudioBitRate(int bitsPerSecond)
{
    if (bitsPerSecond < 0)
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    if (IsActive())
        return VFW_E_NOT_STOPPED;
    std::scoped_lock settings(settingsLock_);
    audioBitRate_ = bitsPerSecond;
    return S_OK;
}

}  // namespace platform::outside
