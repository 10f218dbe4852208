/*
 * Splits a program stream, pulled from the upstream pin through IAsyncReader, into one video and
 * one audio output. Connecting the input attaches the source, probes it and builds an output pin
 * for each stream found, so the outputs exist only while the input is connected. ReadLoop then
 * takes packets from the reader, and DeliverPacket turns each into timed samples queued on the
 * matching pin. The seek position, stop time and rate are shared with that loop under seekLock_.
 * Reading has to stop before the pins, the reader or the source are taken away.
 */
#include "platform/outside/filters/PsSplitterFilter.h"

#include "platform/core/Debug.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/media/MediaTime.h"

#include <cstring>

namespace platform::outside {

namespace {

using Kind = media::ProgramStreamReader::Kind;

// A growing source is waited for this long, at most, to show its streams.
constexpr std::chrono::milliseconds kProbeWait{5000};
// With the sizes below this asks for 48 * 256 KiB = 12 MiB for video and 128 * 8 KiB = 1 MiB for
// audio. A packet larger than one buffer is not refused, because DeliverPacket spreads it over
// several samples.
constexpr LONG kVideoBuffers = 48;
constexpr LONG kVideoBufferBytes = 256 * 1024;
constexpr LONG kAudioBuffers = 128;
constexpr LONG kAudioBufferBytes = 8 * 1024;
// In 100 ns units: 40 ms a picture, or 25 pictures a second, used when the stream gives no usable
// frame rate.
constexpr REFERENCE_TIME kDefaultFrameTime = 400000;

// Builds the one type the video pin offers: MPEG-2 video with an MPEG2VIDEOINFO block, and MPEG-1
// payload for any other codec.
CMediaType VideoType(const media::PsElementaryStream& es)
{
    REFERENCE_TIME frameTime = kDefaultFrameTime;
    // Both parts must be positive, since the rate is inverted to get a picture's length. For
    // example, 30000/1001 gives 10,000,000 * 1001 / 30000, rounded to 333667 units.
    if (es.frameRate.num > 0 && es.frameRate.den > 0)
        frameTime = av_rescale(media::kUnitsPerSecond, es.frameRate.den, es.frameRate.num);
    BITMAPINFOHEADER bmi;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = es.width;
    bmi.biHeight = es.height;
    if (es.codec == AV_CODEC_ID_MPEG2VIDEO) {
        CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video);
        auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(static_cast<ULONG>(Mpeg2VideoInfoSize(0))));
        info->hdr.AvgTimePerFrame = frameTime;
        info->hdr.dwBitRate = static_cast<DWORD>(std::max<std::int64_t>(0, es.bitRate));
        info->hdr.bmiHeader = bmi;
        // The format wants the shape of the whole picture, not of one pixel, so the pixel aspect
        // is multiplied by width over height. For 720x576 with 16:15 pixels, 11520:8640 reduces to
        // 4:3. The height test keeps a zero out of the denominator.
        if (es.sampleAspect.num > 0 && es.sampleAspect.den > 0 && es.height > 0) {
            AVRational display = av_mul_q(es.sampleAspect, AVRational{es.width, es.height});
            av_reduce(&display.num, &display.den, display.num, display.den, 1 << 16);
            info->hdr.dwPictAspectRatioX = static_cast<DWORD>(display.num);
            info->hdr.dwPictAspectRatioY = static_cast<DWORD>(display.den);
        }
        mt.SetTemporalCompression(TRUE);
        mt.SetVariableSize();
        return mt;
    }
    CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo);
    auto* info = reinterpret_cast<MPEG1VIDEOINFO*>(mt.AllocFormatBuffer(sizeof(MPEG1VIDEOINFO)));
    info->hdr.AvgTimePerFrame = frameTime;
    info->hdr.dwBitRate = static_cast<DWORD>(std::max<std::int64_t>(0, es.bitRate));
    info->hdr.bmiHeader = bmi;
    mt.SetTemporalCompression(TRUE);
    mt.SetVariableSize();
    return mt;
}

// Picks subtype and format tag together, so the two have to stay in step: AC-3, then MP3, with
// everything else described as MPEG-1 audio payload. Missing channel or sample rate values become
// 2 and 48000.
CMediaType AudioType(const media::PsElementaryStream& es)
{
    const bool ac3 = es.codec == AV_CODEC_ID_AC3;
    const bool layer3 = es.codec == AV_CODEC_ID_MP3;
    CMediaType mt(MEDIATYPE_Audio, ac3 ? MEDIASUBTYPE_DOLBY_AC3 : (layer3 ? MEDIASUBTYPE_MP3 : MEDIASUBTYPE_MPEG1AudioPayload),
                  FORMAT_WaveFormatEx);
    WAVEFORMATEX wave;
    wave.wFormatTag = ac3 ? WAVE_FORMAT_DOLBY_AC3 : (layer3 ? WAVE_FORMAT_MPEGLAYER3 : WAVE_FORMAT_MPEG);
    wave.nChannels = static_cast<WORD>(es.channels > 0 ? es.channels : 2);
    wave.nSamplesPerSec = static_cast<DWORD>(es.sampleRate > 0 ? es.sampleRate : 48000);
    // Bits to bytes: 224000 bit/s becomes 28000. An unknown, negative bit rate becomes 0 rather
    // than wrapping to a huge DWORD.
    wave.nAvgBytesPerSec = static_cast<DWORD>(std::max<std::int64_t>(0, es.bitRate) / 8);
    wave.nBlockAlign = 1;
    mt.SetFormat(&wave, sizeof wave);
    mt.SetVariableSize();
    return mt;
}

}  // namespace

// ---- The source's bytes -------------------------------------------------------------------------

void AsyncByteSource::Attach(IAsyncReader* reader)
{
    std::scoped_lock lock(lock_);
    reader_ = reader;
}

// Returns the number of bytes read, 0 when nothing is available at the position yet or any more,
// and -1 for a bad argument, a missing reader or a failed call.
std::int64_t AsyncByteSource::Read(std::int64_t position, std::uint8_t* buffer, std::int64_t count)
{
    // A counted copy is taken under the lock and used outside it. The reader stays alive if Attach
    // replaces it meanwhile, and a slow SyncRead does not hold up Wake or Attach.
    ComPtr<IAsyncReader> reader;
    {
        std::scoped_lock lock(lock_);
        reader = reader_;
    }
    if (!reader || position < 0 || count < 0)
        return -1;
    LONGLONG total = 0, available = 0;
    if (FAILED(reader->Length(&total, &available)))
        return -1;
    if (position >= available)
        return 0;
    // The read is cut to what is available now and to what a LONG can hold. At position 1000 with
    // 1500 bytes available, a request for 4096 reads 500.
    const auto n = static_cast<LONG>(std::min<std::int64_t>({count, available - position, std::int64_t(INT32_MAX)}));
    const HRESULT hr = reader->SyncRead(position, n, buffer);
    return FAILED(hr) ? -1 : n;
}

std::int64_t AsyncByteSource::Available(bool* growing)
{
    ComPtr<IAsyncReader> reader;
    {
        std::scoped_lock lock(lock_);
        reader = reader_;
    }
    LONGLONG total = 0, available = 0;
    const HRESULT hr = reader ? reader->Length(&total, &available) : E_UNEXPECTED;
    // VFW_S_ESTIMATED is a success code saying the length is not final, which is taken to mean
    // that the source is still being written. With no reader attached, growing is false and the
    // result is 0.
    if (growing)
        *growing = hr == VFW_S_ESTIMATED;
    return SUCCEEDED(hr) ? available : 0;
}

// Sleeps until Wake or the timeout, whichever is first; the position plays no part. Because wake_
// is a stored flag, a Wake that comes just before the wait is not lost. It is cleared on the way
// out, so one Wake ends one wait.
void AsyncByteSource::WaitForMore(std::int64_t, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(lock_);
    woken_.wait_for(lock, timeout, [this] { return wake_; });
    wake_ = false;
}

void AsyncByteSource::Wake()
{
    std::scoped_lock lock(lock_);
    wake_ = true;
    woken_.notify_all();
}

// ---- Input pin ---------------------------------------------------------------------------------------

PsSplitterInputPin::PsSplitterInputPin(PsSplitterFilter* filter, CCritSec* lock, HRESULT* result)
    : CBasePin("Splitter input", filter, lock, result, "Input", PINDIR_INPUT), splitter_(filter)
{
}

HRESULT PsSplitterInputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    return type->majortype == MEDIATYPE_Stream && splitter_->TakesSubtype(type->subtype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Data is pulled, not received, so a peer without IAsyncReader is turned down here, before any
// type is agreed.
HRESULT PsSplitterInputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    ComPtr<IAsyncReader> reader;
    if (!pin || FAILED(pin->QueryInterface(IID_PPV_ARGS(&reader))) || !reader)
        return E_NOINTERFACE;
    return S_OK;
}

// The connection stands only if the probe in InputConnected succeeds, so a source with an
// acceptable type but unreadable content still fails to connect.
HRESULT PsSplitterInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBasePin::CompleteConnect(receivePin);
    if (FAILED(hr))
        return hr;
    return splitter_->InputConnected(receivePin);
}

// The filter lets go first: reading has to end while the upstream pin is still connected.
HRESULT PsSplitterInputPin::BreakConnect()
{
    splitter_->InputDisconnected();
    return CBasePin::BreakConnect();
}

// ---- Output pins ---------------------------------------------------------------------------------------

PsSplitterOutputPin::PsSplitterOutputPin(PsSplitterFilter* filter, CCritSec* lock, HRESULT* result, const char* name,
                                         media::ProgramStreamReader::Kind kind, const CMediaType& type)
    : QueuedOutputPin("Splitter output", filter, lock, result, name), kind_(kind), type_(type)
{
}

// Only major type and subtype are compared; a differing format block does not cause a refusal.
HRESULT PsSplitterOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    return type->majortype == type_.majortype && type->subtype == type_.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PsSplitterOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (const HRESULT hr = CheckTypePosition(type, position, 1); hr != S_OK)
        return hr;
    *type = type_;
    return S_OK;
}

HRESULT PsSplitterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    const bool video = kind_ == Kind::Video;
    constexpr LONG kAnyBuffer = 1;
    return RequestOutputBuffers(allocator, request, video ? kVideoBuffers : kAudioBuffers,
                                video ? kVideoBufferBytes : kAudioBufferBytes, kAnyBuffer);
}

// ---- The filter ------------------------------------------------------------------------------------------

PsSplitterFilter::PsSplitterFilter(const OutsideClass& identity, Flavour flavour)
    : ReaderSourceFilter(identity, StopRules{.relativeToDuration = false, .returnsDuration = false}), flavour_(flavour)
{
    HRESULT hr = S_OK;
    input_ = std::make_unique<PsSplitterInputPin>(this, &filterLock_, &hr);
}

PsSplitterFilter::~PsSplitterFilter()
{
    // The reading loop uses the pins and the reader, so it must have ended before they are
    // destroyed. The reader goes before source_, which it was built on.
    StopReading();
    outputs_.clear();
    retired_.clear();
    reader_.reset();
}

bool PsSplitterFilter::TakesSubtype(const GUID& subtype) const
{
    if (subtype == MEDIASUBTYPE_MPEG1System)
        return true;
    // GUID_NULL lets in a source that cannot name its subtype; the probe on connection then
    // decides.
    return flavour_ == Flavour::Mpeg2 && (subtype == MEDIASUBTYPE_MPEG2_PROGRAM || subtype == GUID_NULL);
}

int PsSplitterFilter::GetPinCount()
{
    CAutoLock lock(&filterLock_);
    // Index 0 is the input, and outputs follow in creation order. Audio is therefore pin 2 beside
    // video, but pin 1 when there is no video.
    return 1 + static_cast<int>(outputs_.size());
}

CBasePin* PsSplitterFilter::GetPin(int index)
{
    CAutoLock lock(&filterLock_);
    if (index == 0)
        return input_.get();
    if (index > 0 && index <= static_cast<int>(outputs_.size()))
        return outputs_[static_cast<std::size_t>(index - 1)].get();
    return nullptr;
}

// Probes the new source and replaces the outputs. The reader is kept in a local until every check
// has passed, so a refusal leaves outputs_ and reader_ as they were and only detaches the source.
HRESULT PsSplitterFilter::InputConnected(IPin* source)
{
    ComPtr<IAsyncReader> reader;
    if (!source || FAILED(source->QueryInterface(IID_PPV_ARGS(&reader))) || !reader)
        return E_NOINTERFACE;
    // Must come before the probe, which reads through source_.
    source_.Attach(reader);
    auto demux = std::make_unique<media::ProgramStreamReader>(source_);
    if (!demux->Probe(kProbeWait)) {
        platform::DebugPrintf("%s: %s", name_, demux->LastError().c_str());
        source_.Attach(nullptr);
        return VFW_E_INVALID_FILE_FORMAT;
    }
    const media::PsProgram& program = demux->Program();
    // The subtype was only the source's claim; this tests what the stream really holds. The MPEG-2
    // flavour takes both kinds.
    if (flavour_ == Flavour::Mpeg1 && !program.mpeg1) {
        source_.Attach(nullptr);
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT hr = S_OK;
    // Old pins are moved aside, not destroyed, and the destructor clears the list. A pointer that
    // a client still holds to one does not dangle after a reconnect.
    for (auto& pin : outputs_)
        retired_.push_back(std::move(pin));
    outputs_.clear();
    if (program.video)
        outputs_.push_back(std::make_unique<PsSplitterOutputPin>(this, &filterLock_, &hr, "Video", Kind::Video, VideoType(*program.video)));
    if (program.audio)
        outputs_.push_back(std::make_unique<PsSplitterOutputPin>(this, &filterLock_, &hr, "Audio", Kind::Audio, AudioType(*program.audio)));
    reader_ = std::move(demux);
    {
        std::scoped_lock lock(seekLock_);
        position_ = 0;
        stop_ = kNoStop;
        stopSet_ = false;
        rate_ = 1.0;
    }
    // Tells pin enumerators already handed out that their list is out of date.
    IncrementPinVersion();
    return S_OK;
}

void PsSplitterFilter::InputDisconnected()
{
    StopReading();
    for (auto& pin : outputs_)
        retired_.push_back(std::move(pin));
    outputs_.clear();
    reader_.reset();
    source_.Attach(nullptr);
    IncrementPinVersion();
}

REFERENCE_TIME PsSplitterFilter::Duration()
{
    media::ProgramStreamReader* reader = nullptr;
    {
        CAutoLock lock(&filterLock_);
        reader = reader_.get();
    }
    return reader ? reader->Duration() : 0;
}

// Cuts short a wait in AsyncByteSource::WaitForMore, so that the reading side need not sit out its
// timeout.
void PsSplitterFilter::WakeReading()
{
    source_.Wake();
}

REFERENCE_TIME PsSplitterFilter::SeekReader(REFERENCE_TIME position)
{
    // Past the end the reader goes to the last picture; that is where the times start.
    return reader_->Seek(position).value_or(position);
}

// Sets the pair from which DeliverPacket computes sample times: media time position maps to output
// time 0, and the distance from there is divided by the rate.
void PsSplitterFilter::RunStartsLocked(REFERENCE_TIME position, double rate)
{
    anchorMedia_ = position;
    anchorOut_ = 0;
    anchorRate_ = rate;
}

// Copies one packet into as many samples as it needs and queues them. A failure means that no
// buffer could be had, and pieces already queued stay queued.
HRESULT PsSplitterFilter::DeliverPacket(PsSplitterOutputPin* pin, const media::ProgramStreamReader::Packet& packet, bool& first)
{
    std::optional<REFERENCE_TIME> start;
    bool preroll = false;
    if (packet.time) {
        std::scoped_lock seek(seekLock_);
        // The stretch so far is closed at the old rate before the new one is stored, so output
        // times do not jump. With anchors at 0 and rate 1, a change to 2 seen at media time 10 s
        // puts both anchors at 10 s; a packet at 12 s then starts at 11 s.
        if (rate_ != anchorRate_) {
            // Times go on from where they are, at the new rate.
            anchorOut_ += static_cast<REFERENCE_TIME>(double(*packet.time - anchorMedia_) / anchorRate_);
            anchorMedia_ = *packet.time;
            anchorRate_ = rate_;
        }
        start = anchorOut_ + static_cast<REFERENCE_TIME>(double(*packet.time - anchorMedia_) / anchorRate_);
        // Packets from before the requested position are still sent, as the decoder may need them,
        // but marked as not to be shown.
        preroll = *packet.time < position_;
    }
    std::size_t done = 0;
    bool firstPiece = true;
    // The firstPiece test makes an empty packet still produce one sample, of length 0. A 600 KiB
    // picture in 256 KiB buffers makes three: 256, 256 and 88.
    while (firstPiece || done < packet.data.size()) {
        IMediaSample* sample = nullptr;
        BYTE* buffer = nullptr;
        if (const HRESULT hr = NextBuffer(pin, &sample, &buffer); FAILED(hr))
            return hr;
        const std::size_t n = std::min(packet.data.size() - done, static_cast<std::size_t>(sample->GetSize()));
        if (n > 0)
            std::memcpy(buffer, packet.data.data() + done, n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        // Only the first piece carries the time and the sync point; later pieces continue the same
        // packet. The end is kept at least one unit after the start.
        if (firstPiece && start) {
            REFERENCE_TIME s = *start, e = *start + std::max<REFERENCE_TIME>(1, packet.duration);
            sample->SetTime(&s, &e);
        }
        sample->SetSyncPoint(firstPiece && packet.key ? TRUE : FALSE);
        sample->SetPreroll(preroll ? TRUE : FALSE);
        // first belongs to the caller and is kept per stream, so just the first sample of a stream
        // in each run is marked as a discontinuity.
        sample->SetDiscontinuity(first ? TRUE : FALSE);
        first = false;
        pin->QueueSample(sample);  // the queue takes the reference
        done += n;
        firstPiece = false;
    }
    return S_OK;
}

void PsSplitterFilter::ReadLoop()
{
    bool firstVideo = true, firstAudio = true;
    // A missing or unconnected pin counts as ended from the start. Its packets are then skipped,
    // and PinFor is not asked for a pin that is not there.
    bool videoEnded = !PinFor(Kind::Video) || !PinFor(Kind::Video)->IsConnected();
    bool audioEnded = !PinFor(Kind::Audio) || !PinFor(Kind::Audio)->IsConnected();
    media::ProgramStreamReader::Packet packet;
    while (!stopReading_) {
        const auto result = reader_->Next(packet);
        if (result == media::ProgramStreamReader::Result::Aborted)
            return;
        if (result != media::ProgramStreamReader::Result::Packet) {
            if (result == media::ProgramStreamReader::Result::Error)
                NotifyEvent(EC_ERRORABORT, VFW_E_INVALID_FILE_FORMAT, 0);
            // End of file and error both leave the loop here, so after an error the connected pins
            // still get their end of stream.
            break;
        }
        bool& ended = packet.kind == Kind::Video ? videoEnded : audioEnded;
        if (ended)
            continue;
        REFERENCE_TIME stop = kNoStop;
        {
            std::scoped_lock seek(seekLock_);
            // Read anew for each packet, so a stop time changed during the run takes effect.
            stop = stop_;
        }
        PsSplitterOutputPin* pin = PinFor(packet.kind);
        bool growing = false;
        // The comma expression calls Available just to fill growing: while the source still grows,
        // the stop time does not end the stream. A packet exactly at the stop time is still
        // delivered.
        if (packet.time && stop != kNoStop && *packet.time > stop && (source_.Available(&growing), !growing)) {
            // Each stream ends by itself, since audio and video are interleaved and one may pass
            // the stop time while the other still has packets due before it.
            ended = true;
            pin->QueueEndOfStream();
            if (videoEnded && audioEnded)
                return;
            continue;
        }
        if (FAILED(DeliverPacket(pin, packet, packet.kind == Kind::Video ? firstVideo : firstAudio)))
            return;  // stopping
    }
    // A requested stop is not the end of the stream, so no end is queued.
    if (stopReading_)
        return;
    // Pins that ended at the stop time are left out, so none gets a second end of stream.
    for (auto& pin : outputs_)
        if (pin->IsConnected() && !(pin->StreamKind() == Kind::Video ? videoEnded : audioEnded))
            pin->QueueEndOfStream();
}

}  // namespace platform::outside
