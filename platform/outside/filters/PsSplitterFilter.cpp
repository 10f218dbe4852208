#include "platform/outside/filters/PsSplitterFilter.h"

#include "platform/core/Debug.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/media/MediaTime.h"

#include <cstring>

namespace platform::outside {

namespace {

using Kind = media::ProgramStreamReader::Kind;

// A growing source is waited for this long, at most, to show its streams.
constexpr std::chrono::milliseconds kProbeWait{5000};
constexpr LONG kVideoBuffers = 48;
constexpr LONG kVideoBufferBytes = 256 * 1024;
constexpr LONG kAudioBuffers = 128;
constexpr LONG kAudioBufferBytes = 8 * 1024;
constexpr DWORD kSeekingCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                                       AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
constexpr REFERENCE_TIME kDefaultFrameTime = 400000;

HRESULT CreateSplitter(const OutsideClass& identity, PsSplitterFilter::Flavour flavour, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* filter = new (std::nothrow) PsSplitterFilter(identity, flavour);
    if (!filter)
        return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(iid, object);
    filter->NonDelegatingRelease();
    return hr;
}

CMediaType VideoType(const media::PsElementaryStream& es)
{
    REFERENCE_TIME frameTime = kDefaultFrameTime;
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

std::int64_t AsyncByteSource::Read(std::int64_t position, std::uint8_t* buffer, std::int64_t count)
{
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
    if (growing)
        *growing = hr == VFW_S_ESTIMATED;
    return SUCCEEDED(hr) ? available : 0;
}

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

HRESULT PsSplitterInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBasePin::CompleteConnect(receivePin);
    if (FAILED(hr))
        return hr;
    return splitter_->InputConnected(receivePin);
}

HRESULT PsSplitterInputPin::BreakConnect()
{
    splitter_->InputDisconnected();
    return CBasePin::BreakConnect();
}

// ---- Output pins ---------------------------------------------------------------------------------------

PsSplitterOutputPin::PsSplitterOutputPin(PsSplitterFilter* filter, CCritSec* lock, HRESULT* result, const char* name, media::ProgramStreamReader::Kind kind,
                                         const CMediaType& type)
    : CBaseOutputPin("Splitter output", filter, lock, result, name), splitter_(filter), kind_(kind), type_(type)
{
}

PsSplitterOutputPin::~PsSplitterOutputPin()
{
    StopDelivery();
}

HRESULT PsSplitterOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IMediaSeeking::kIid)
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT PsSplitterOutputPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    return type->majortype == type_.majortype && type->subtype == type_.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PsSplitterOutputPin::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
}

HRESULT PsSplitterOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    const bool video = kind_ == Kind::Video;
    request->cBuffers = std::max(request->cBuffers, video ? kVideoBuffers : kAudioBuffers);
    request->cbBuffer = std::max(request->cbBuffer, video ? kVideoBufferBytes : kAudioBufferBytes);
    if (request->cbAlign <= 0)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer > 0 ? S_OK : E_FAIL;
}

HRESULT PsSplitterOutputPin::Active()
{
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    std::scoped_lock lock(queueLock_);
    stopping_ = false;
    flushing_ = false;
    if (!thread_.joinable())
        thread_ = std::thread([this] { DeliveryLoop(); });
    return S_OK;
}

HRESULT PsSplitterOutputPin::Inactive()
{
    // Decommitting first wakes a reading thread that waits for a buffer.
    const HRESULT hr = CBaseOutputPin::Inactive();
    StopDelivery();
    return hr;
}

void PsSplitterOutputPin::StopDelivery()
{
    std::deque<Item> dropped;
    {
        std::scoped_lock lock(queueLock_);
        stopping_ = true;
        dropped.swap(queue_);
        queueChanged_.notify_all();
    }
    for (auto& item : dropped)
        if (item.sample)
            item.sample->Release();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void PsSplitterOutputPin::QueueSample(IMediaSample* sample)
{
    std::unique_lock lock(queueLock_);
    if (flushing_ || stopping_) {
        lock.unlock();
        sample->Release();
        return;
    }
    queue_.push_back(Item{Item::What::Sample, sample});
    queueChanged_.notify_all();
}

void PsSplitterOutputPin::QueueEndOfStream()
{
    std::scoped_lock lock(queueLock_);
    if (flushing_ || stopping_)
        return;
    queue_.push_back(Item{Item::What::EndOfStream});
    queueChanged_.notify_all();
}

void PsSplitterOutputPin::QueueNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    std::scoped_lock lock(queueLock_);
    if (stopping_)
        return;
    queue_.push_back(Item{Item::What::NewSegment, nullptr, start, stop, rate});
    queueChanged_.notify_all();
}

void PsSplitterOutputPin::BeginFlushQueue()
{
    std::deque<Item> dropped;
    {
        std::scoped_lock lock(queueLock_);
        flushing_ = true;
        dropped.swap(queue_);
    }
    for (auto& item : dropped)
        if (item.sample)
            item.sample->Release();
}

void PsSplitterOutputPin::WaitDeliveryIdle()
{
    std::unique_lock lock(queueLock_);
    queueChanged_.wait(lock, [this] { return !delivering_ || stopping_; });
}

void PsSplitterOutputPin::EndFlushQueue()
{
    std::scoped_lock lock(queueLock_);
    flushing_ = false;
}

void PsSplitterOutputPin::DeliveryLoop()
{
    bool refused = false;  // downstream refused a sample: drop the rest of this run
    for (;;) {
        Item item;
        {
            std::unique_lock lock(queueLock_);
            queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            item = queue_.front();
            queue_.pop_front();
            delivering_ = true;
        }
        switch (item.what) {
        case Item::What::Sample: {
            if (!refused) {
                const HRESULT hr = Deliver(item.sample);
                if (hr != S_OK)
                    refused = true;
            }
            item.sample->Release();
            break;
        }
        case Item::What::EndOfStream:
            DeliverEndOfStream();
            break;
        case Item::What::NewSegment:
            refused = false;
            DeliverNewSegment(item.start, item.stop, item.rate);
            break;
        }
        std::scoped_lock lock(queueLock_);
        delivering_ = false;
        queueChanged_.notify_all();
    }
}

HRESULT PsSplitterOutputPin::GetCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = kSeekingCapabilities;
    return S_OK;
}

HRESULT PsSplitterOutputPin::CheckCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    const DWORD asked = *capabilities;
    *capabilities &= kSeekingCapabilities;
    if (*capabilities == asked)
        return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT PsSplitterOutputPin::IsFormatSupported(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT PsSplitterOutputPin::QueryPreferredFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT PsSplitterOutputPin::GetTimeFormat(GUID* format)
{
    return QueryPreferredFormat(format);
}

HRESULT PsSplitterOutputPin::IsUsingTimeFormat(const GUID* format)
{
    return IsFormatSupported(format);
}

HRESULT PsSplitterOutputPin::SetTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_NONE ? S_OK : E_INVALIDARG;
}

HRESULT PsSplitterOutputPin::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = splitter_->Duration();
    return S_OK;
}

HRESULT PsSplitterOutputPin::GetStopPosition(LONGLONG* stop)
{
    return splitter_->GetStopPosition(stop);
}

HRESULT PsSplitterOutputPin::GetCurrentPosition(LONGLONG*)
{
    return E_NOTIMPL;  // the graph keeps the current position by its clock
}

HRESULT PsSplitterOutputPin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    const bool toMedia = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME || *targetFormat == TIME_FORMAT_NONE;
    const bool fromMedia = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME || *sourceFormat == TIME_FORMAT_NONE;
    if (!toMedia || !fromMedia)
        return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT PsSplitterOutputPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    return splitter_->SetPositions(current, currentFlags, stop, stopFlags);
}

HRESULT PsSplitterOutputPin::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    return splitter_->GetPositions(current, stop);
}

HRESULT PsSplitterOutputPin::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest)
        *earliest = 0;
    if (latest)
        *latest = splitter_->Duration();
    return S_OK;
}

HRESULT PsSplitterOutputPin::SetRate(double rate)
{
    return splitter_->SetRate(rate);
}

HRESULT PsSplitterOutputPin::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = splitter_->Rate();
    return S_OK;
}

HRESULT PsSplitterOutputPin::GetPreroll(LONGLONG* preroll)
{
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// ---- The filter ------------------------------------------------------------------------------------------

HRESULT PsSplitterFilter::CreateHtInstance(REFIID iid, void** object)
{
    return CreateSplitter(kHtMpeg2Splitter, Flavour::Mpeg2, iid, object);
}

HRESULT PsSplitterFilter::CreateClInstance(REFIID iid, void** object)
{
    return CreateSplitter(kClMpeg2Splitter, Flavour::Mpeg2, iid, object);
}

HRESULT PsSplitterFilter::CreateMpeg1Instance(REFIID iid, void** object)
{
    return CreateSplitter(kMpeg1Splitter, Flavour::Mpeg1, iid, object);
}

PsSplitterFilter::PsSplitterFilter(const OutsideClass& identity, Flavour flavour)
    : CBaseFilter(identity.name, &filterLock_, identity.clsid), name_(identity.name), flavour_(flavour)
{
    HRESULT hr = S_OK;
    input_ = std::make_unique<PsSplitterInputPin>(this, &filterLock_, &hr);
}

PsSplitterFilter::~PsSplitterFilter()
{
    StopReading();
    outputs_.clear();
    retired_.clear();
    reader_.reset();
}

bool PsSplitterFilter::TakesSubtype(const GUID& subtype) const
{
    if (subtype == MEDIASUBTYPE_MPEG1System)
        return true;
    return flavour_ == Flavour::Mpeg2 && (subtype == MEDIASUBTYPE_MPEG2_PROGRAM || subtype == GUID_NULL);
}

int PsSplitterFilter::GetPinCount()
{
    CAutoLock lock(&filterLock_);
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

HRESULT PsSplitterFilter::InputConnected(IPin* source)
{
    ComPtr<IAsyncReader> reader;
    if (!source || FAILED(source->QueryInterface(IID_PPV_ARGS(&reader))) || !reader)
        return E_NOINTERFACE;
    source_.Attach(reader);
    auto demux = std::make_unique<media::ProgramStreamReader>(source_);
    if (!demux->Probe(kProbeWait)) {
        platform::DebugPrintf("%s: %s", name_, demux->LastError().c_str());
        source_.Attach(nullptr);
        return VFW_E_INVALID_FILE_FORMAT;
    }
    const media::PsProgram& program = demux->Program();
    if (flavour_ == Flavour::Mpeg1 && !program.mpeg1) {
        source_.Attach(nullptr);
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT hr = S_OK;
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

PsSplitterOutputPin* PsSplitterFilter::PinFor(Kind kind)
{
    for (auto& pin : outputs_)
        if (pin->StreamKind() == kind)
            return pin.get();
    return nullptr;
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

HRESULT PsSplitterFilter::Pause()
{
    CAutoLock lock(&filterLock_);
    const bool starting = m_State == State_Stopped;
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr) || !starting || !reader_)
        return hr;
    REFERENCE_TIME position = 0;
    {
        std::scoped_lock seek(seekLock_);
        position = position_;
    }
    StartReading(position);
    return hr;
}

HRESULT PsSplitterFilter::Stop()
{
    CAutoLock lock(&filterLock_);
    if (reader_)
        reader_->Abort();
    stopReading_ = true;
    source_.Wake();
    // The pins decommit their allocators first (CBaseFilter::Stop), which frees a reading
    // thread waiting for a buffer; then the thread ends.
    const HRESULT hr = CBaseFilter::Stop();
    StopReading();
    return hr;
}

void PsSplitterFilter::StartReading(REFERENCE_TIME position)
{
    StopReading();
    reader_->ClearAbort();
    stopReading_ = false;
    // Past the end the reader goes to the last picture; that is where the times start.
    position = reader_->Seek(position).value_or(position);
    REFERENCE_TIME stop = kNoStop;
    double rate = 1.0;
    {
        std::scoped_lock seek(seekLock_);
        position_ = position;
        stop = stop_;
        rate = rate_;
        anchorMedia_ = position;
        anchorOut_ = 0;
        anchorRate_ = rate;
    }
    for (auto& pin : outputs_)
        if (pin->IsConnected())
            pin->QueueNewSegment(position, stop, rate);
    readThread_ = std::thread([this] { ReadLoop(); });
}

void PsSplitterFilter::StopReading()
{
    stopReading_ = true;
    if (reader_)
        reader_->Abort();
    if (readThread_.joinable())
        readThread_.join();
}

HRESULT PsSplitterFilter::DeliverPacket(PsSplitterOutputPin* pin, const media::ProgramStreamReader::Packet& packet, bool& first)
{
    std::optional<REFERENCE_TIME> start;
    bool preroll = false;
    if (packet.time) {
        std::scoped_lock seek(seekLock_);
        if (rate_ != anchorRate_) {
            // Times go on from where they are, at the new rate.
            anchorOut_ += static_cast<REFERENCE_TIME>(double(*packet.time - anchorMedia_) / anchorRate_);
            anchorMedia_ = *packet.time;
            anchorRate_ = rate_;
        }
        start = anchorOut_ + static_cast<REFERENCE_TIME>(double(*packet.time - anchorMedia_) / anchorRate_);
        preroll = *packet.time < position_;
    }
    std::size_t done = 0;
    bool firstPiece = true;
    while (firstPiece || done < packet.data.size()) {
        IMediaSample* sample = nullptr;
        HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr) || !sample)
            return FAILED(hr) ? hr : E_FAIL;
        if (stopReading_) {
            sample->Release();
            return VFW_E_WRONG_STATE;
        }
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        const std::size_t n = std::min(packet.data.size() - done, static_cast<std::size_t>(sample->GetSize()));
        if (n > 0)
            std::memcpy(buffer, packet.data.data() + done, n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        if (firstPiece && start) {
            REFERENCE_TIME s = *start, e = *start + std::max<REFERENCE_TIME>(1, packet.duration);
            sample->SetTime(&s, &e);
        }
        sample->SetSyncPoint(firstPiece && packet.key ? TRUE : FALSE);
        sample->SetPreroll(preroll ? TRUE : FALSE);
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
            break;
        }
        bool& ended = packet.kind == Kind::Video ? videoEnded : audioEnded;
        if (ended)
            continue;
        REFERENCE_TIME stop = kNoStop;
        {
            std::scoped_lock seek(seekLock_);
            stop = stop_;
        }
        PsSplitterOutputPin* pin = PinFor(packet.kind);
        bool growing = false;
        if (packet.time && stop != kNoStop && *packet.time > stop && (source_.Available(&growing), !growing)) {
            ended = true;
            pin->QueueEndOfStream();
            if (videoEnded && audioEnded)
                return;
            continue;
        }
        if (FAILED(DeliverPacket(pin, packet, packet.kind == Kind::Video ? firstVideo : firstAudio)))
            return;  // stopping
    }
    if (stopReading_)
        return;
    for (auto& pin : outputs_)
        if (pin->IsConnected() && !(pin->StreamKind() == Kind::Video ? videoEnded : audioEnded))
            pin->QueueEndOfStream();
}

// ---- Seeking -----------------------------------------------------------------------------------------------

HRESULT PsSplitterFilter::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    CAutoLock lock(&filterLock_);
    const DWORD currentHow = current ? (currentFlags & AM_SEEKING_PositioningBitsMask) : AM_SEEKING_NoPositioning;
    const DWORD stopHow = stop ? (stopFlags & AM_SEEKING_PositioningBitsMask) : AM_SEEKING_NoPositioning;
    REFERENCE_TIME newPosition = 0;
    {
        std::scoped_lock seek(seekLock_);
        newPosition = position_;
        if (currentHow == AM_SEEKING_AbsolutePositioning)
            newPosition = *current;
        else if (currentHow == AM_SEEKING_RelativePositioning)
            newPosition = position_ + *current;
        if (stopHow == AM_SEEKING_AbsolutePositioning) {
            stop_ = *stop;
            stopSet_ = true;
        } else if (stopHow == AM_SEEKING_RelativePositioning) {
            stop_ = (stopSet_ && stop_ != kNoStop ? stop_ : 0) + *stop;
            stopSet_ = true;
        } else if (stopHow == AM_SEEKING_IncrementalPositioning) {
            stop_ = newPosition + *stop;
            stopSet_ = true;
        }
        newPosition = std::max<REFERENCE_TIME>(0, newPosition);
    }
    if (currentHow != AM_SEEKING_NoPositioning) {
        if (IsActive() && reader_) {
            // Flush everything downstream, then start again at the new position.
            stopReading_ = true;
            reader_->Abort();
            for (auto& pin : outputs_)
                if (pin->IsConnected()) {
                    pin->BeginFlushQueue();
                    pin->DeliverBeginFlush();
                    pin->WaitDeliveryIdle();
                }
            StopReading();
            for (auto& pin : outputs_)
                if (pin->IsConnected()) {
                    pin->DeliverEndFlush();
                    pin->EndFlushQueue();
                }
            StartReading(newPosition);
        } else {
            std::scoped_lock seek(seekLock_);
            position_ = newPosition;
        }
    }
    if (current && (currentFlags & AM_SEEKING_ReturnTime))
        *current = newPosition;
    if (stop && (stopFlags & AM_SEEKING_ReturnTime)) {
        std::scoped_lock seek(seekLock_);
        *stop = stop_;
    }
    return S_OK;
}

HRESULT PsSplitterFilter::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (current) {
        std::scoped_lock seek(seekLock_);
        *current = position_;
    }
    return stop ? GetStopPosition(stop) : S_OK;
}

HRESULT PsSplitterFilter::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    {
        std::scoped_lock seek(seekLock_);
        if (stopSet_) {
            *stop = stop_;
            return S_OK;
        }
    }
    *stop = Duration();
    return S_OK;
}

HRESULT PsSplitterFilter::SetRate(double rate)
{
    if (!(rate > 0))
        return E_INVALIDARG;
    std::scoped_lock seek(seekLock_);
    rate_ = rate;
    return S_OK;
}

double PsSplitterFilter::Rate()
{
    std::scoped_lock seek(seekLock_);
    return rate_;
}

}  // namespace platform::outside
