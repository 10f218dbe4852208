#include "platform/outside/filters/MediaFileSourceFilter.h"

#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/media/MediaTime.h"

#include <algorithm>
#include <cstring>

namespace platform::outside {

namespace {

using Kind = media::MediaUnit::Kind;

constexpr LONG kVideoBuffers = 6;
constexpr LONG kLargePictureBuffers = 3;
constexpr std::int64_t kLargePictureBytes = 8 * 1024 * 1024;
constexpr LONG kAudioBuffers = 64;
constexpr LONG kAudioBufferBytes = 32 * 1024;
constexpr DWORD kSeekingCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                                       AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
constexpr WORD kPcmBits = 16;
// The one picture of a still is shown from 0 on; its samples need a stop after the start.
constexpr REFERENCE_TIME kStillPictureTime = 1;

HRESULT CreateSource(const OutsideClass& identity, MediaFileSourceFilter::Flavour flavour, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* filter = new (std::nothrow) MediaFileSourceFilter(identity, flavour);
    if (!filter)
        return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(iid, object);
    filter->NonDelegatingRelease();
    return hr;
}

BITMAPINFOHEADER PictureHeader(const media::MediaFileInfo& info)
{
    BITMAPINFOHEADER bmi;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = info.width;
    bmi.biHeight = info.height;  // bottom-up, as bitmaps are
    bmi.biPlanes = 1;
    bmi.biBitCount = 32;
    bmi.biCompression = BI_RGB;
    bmi.biSizeImage = DibImageSize(bmi);
    return bmi;
}

// The picture with its shape first, then without.
std::vector<CMediaType> VideoTypes(const media::MediaFileInfo& info)
{
    const BITMAPINFOHEADER bmi = PictureHeader(info);
    std::vector<CMediaType> types;
    if (info.pictureAspect.num > 0 && info.pictureAspect.den > 0) {
        CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo2);
        VIDEOINFOHEADER2 vih;
        vih.AvgTimePerFrame = info.frameTime;
        vih.dwPictAspectRatioX = static_cast<DWORD>(info.pictureAspect.num);
        vih.dwPictAspectRatioY = static_cast<DWORD>(info.pictureAspect.den);
        vih.bmiHeader = bmi;
        mt.SetFormat(&vih, sizeof vih);
        mt.SetSampleSize(bmi.biSizeImage);
        mt.SetTemporalCompression(FALSE);
        types.push_back(mt);
    }
    CMediaType mt(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo);
    VIDEOINFOHEADER vih;
    vih.AvgTimePerFrame = info.frameTime;
    vih.bmiHeader = bmi;
    mt.SetFormat(&vih, sizeof vih);
    mt.SetSampleSize(bmi.biSizeImage);
    mt.SetTemporalCompression(FALSE);
    types.push_back(mt);
    return types;
}

CMediaType AudioType(const media::MediaFileInfo& info)
{
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    WAVEFORMATEX wave;
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(info.channels);
    wave.nSamplesPerSec = static_cast<DWORD>(info.sampleRate);
    wave.wBitsPerSample = kPcmBits;
    wave.nBlockAlign = static_cast<WORD>(info.channels * kPcmBits / 8);
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    mt.SetFormat(&wave, sizeof wave);
    mt.SetSampleSize(wave.nBlockAlign);
    mt.SetTemporalCompression(FALSE);
    return mt;
}

}  // namespace

// ---- Output pins ---------------------------------------------------------------------------------------

MediaFileSourcePin::MediaFileSourcePin(MediaFileSourceFilter* filter, CCritSec* lock, HRESULT* result, const char* name, Kind kind,
                                       std::vector<CMediaType> types, LONG bufferBytes, LONG buffers)
    : CBaseOutputPin("Media file source output", filter, lock, result, name),
      source_(filter),
      kind_(kind),
      types_(std::move(types)),
      bufferBytes_(bufferBytes),
      buffers_(buffers)
{
}

MediaFileSourcePin::~MediaFileSourcePin()
{
    StopDelivery();
}

HRESULT MediaFileSourcePin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IMediaSeeking::kIid)
        return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT MediaFileSourcePin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    for (const auto& offered : types_)
        if (type->majortype == offered.majortype && type->subtype == offered.subtype && type->formattype == offered.formattype &&
            type->cbFormat == offered.cbFormat &&
            (type->cbFormat == 0 || std::memcmp(type->pbFormat, offered.pbFormat, type->cbFormat) == 0))
            return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MediaFileSourcePin::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position >= static_cast<int>(types_.size()))
        return VFW_S_NO_MORE_ITEMS;
    *type = types_[static_cast<std::size_t>(position)];
    return S_OK;
}

HRESULT MediaFileSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    request->cBuffers = std::max(request->cBuffers, buffers_);
    request->cbBuffer = std::max(request->cbBuffer, bufferBytes_);
    if (request->cbAlign <= 0)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer >= bufferBytes_ ? S_OK : E_FAIL;
}

HRESULT MediaFileSourcePin::Active()
{
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    std::scoped_lock lock(queueLock_);
    stopping_ = false;
    flushing_ = false;
    if (!thread_.joinable())
        thread_ = std::thread([this] { DeliveryLoop(); });
    return S_OK;
}

HRESULT MediaFileSourcePin::Inactive()
{
    // Decommitting first wakes a reading thread that waits for a buffer.
    const HRESULT hr = CBaseOutputPin::Inactive();
    StopDelivery();
    return hr;
}

void MediaFileSourcePin::StopDelivery()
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

void MediaFileSourcePin::QueueSample(IMediaSample* sample)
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

void MediaFileSourcePin::QueueEndOfStream()
{
    std::scoped_lock lock(queueLock_);
    if (flushing_ || stopping_)
        return;
    queue_.push_back(Item{Item::What::EndOfStream});
    queueChanged_.notify_all();
}

void MediaFileSourcePin::QueueNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    std::scoped_lock lock(queueLock_);
    if (stopping_)
        return;
    queue_.push_back(Item{Item::What::NewSegment, nullptr, start, stop, rate});
    queueChanged_.notify_all();
}

void MediaFileSourcePin::BeginFlushQueue()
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

void MediaFileSourcePin::WaitDeliveryIdle()
{
    std::unique_lock lock(queueLock_);
    queueChanged_.wait(lock, [this] { return !delivering_ || stopping_; });
}

void MediaFileSourcePin::EndFlushQueue()
{
    std::scoped_lock lock(queueLock_);
    flushing_ = false;
}

void MediaFileSourcePin::DeliveryLoop()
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
        case Item::What::Sample:
            if (!refused && Deliver(item.sample) != S_OK)
                refused = true;
            item.sample->Release();
            break;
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

HRESULT MediaFileSourcePin::GetCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = kSeekingCapabilities;
    return S_OK;
}

HRESULT MediaFileSourcePin::CheckCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    const DWORD asked = *capabilities;
    *capabilities &= kSeekingCapabilities;
    if (*capabilities == asked)
        return S_OK;
    return *capabilities ? S_FALSE : E_FAIL;
}

HRESULT MediaFileSourcePin::IsFormatSupported(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT MediaFileSourcePin::QueryPreferredFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT MediaFileSourcePin::GetTimeFormat(GUID* format)
{
    return QueryPreferredFormat(format);
}

HRESULT MediaFileSourcePin::IsUsingTimeFormat(const GUID* format)
{
    return IsFormatSupported(format);
}

HRESULT MediaFileSourcePin::SetTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_NONE ? S_OK : E_INVALIDARG;
}

HRESULT MediaFileSourcePin::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = source_->Duration();
    return S_OK;
}

HRESULT MediaFileSourcePin::GetStopPosition(LONGLONG* stop)
{
    return source_->GetStopPosition(stop);
}

HRESULT MediaFileSourcePin::GetCurrentPosition(LONGLONG*)
{
    return E_NOTIMPL;  // the graph keeps the current position by its clock
}

HRESULT MediaFileSourcePin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat)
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

HRESULT MediaFileSourcePin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    return source_->SetPositions(current, currentFlags, stop, stopFlags);
}

HRESULT MediaFileSourcePin::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    return source_->GetPositions(current, stop);
}

HRESULT MediaFileSourcePin::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest)
        *earliest = 0;
    if (latest)
        *latest = source_->Duration();
    return S_OK;
}

HRESULT MediaFileSourcePin::SetRate(double rate)
{
    return source_->SetRate(rate);
}

HRESULT MediaFileSourcePin::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = source_->Rate();
    return S_OK;
}

HRESULT MediaFileSourcePin::GetPreroll(LONGLONG* preroll)
{
    if (!preroll)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// ---- The filter ------------------------------------------------------------------------------------------

HRESULT MediaFileSourceFilter::CreateMediaInstance(REFIID iid, void** object)
{
    return CreateSource(kMediaFileSource, Flavour::Media, iid, object);
}

HRESULT MediaFileSourceFilter::CreateStillInstance(REFIID iid, void** object)
{
    return CreateSource(kStillPictureSource, Flavour::Still, iid, object);
}

MediaFileSourceFilter::MediaFileSourceFilter(const OutsideClass& identity, Flavour flavour)
    : CBaseFilter(identity.name, &filterLock_, identity.clsid), name_(identity.name), flavour_(flavour)
{
}

MediaFileSourceFilter::~MediaFileSourceFilter()
{
    StopReading();
    outputs_.clear();
    reader_.reset();
}

HRESULT MediaFileSourceFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IFileSourceFilter::kIid)
        return GetInterface(static_cast<IFileSourceFilter*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int MediaFileSourceFilter::GetPinCount()
{
    CAutoLock lock(&filterLock_);
    return static_cast<int>(outputs_.size());
}

CBasePin* MediaFileSourceFilter::GetPin(int index)
{
    CAutoLock lock(&filterLock_);
    if (index >= 0 && index < static_cast<int>(outputs_.size()))
        return outputs_[static_cast<std::size_t>(index)].get();
    return nullptr;
}

HRESULT MediaFileSourceFilter::ResultOf(media::MediaOpenError error)
{
    using media::MediaOpenError;
    switch (error) {
    case MediaOpenError::None:
        return S_OK;
    case MediaOpenError::CannotOpen:
        return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    case MediaOpenError::Empty:
        return VFW_E_FILE_TOO_SHORT;
    case MediaOpenError::UnknownFormat:
        return VFW_E_INVALID_FILE_FORMAT;
    case MediaOpenError::NothingToPlay:
    case MediaOpenError::Unsupported:
        return VFW_E_UNSUPPORTED_STREAM;
    case MediaOpenError::Damaged:
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    return E_FAIL;
}

HRESULT MediaFileSourceFilter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*)
{
    if (!fileName)
        return E_POINTER;
    const std::string name = dshow::Utf8(dshow::Utf16(fileName));
    if (name.empty())
        return E_INVALIDARG;
    CAutoLock lock(&filterLock_);
    if (reader_)
        return E_UNEXPECTED;
    const std::filesystem::path file = platform::paths::Resolve(name);
    std::unique_ptr<media::ByteInput> input = media::OpenFileInput(file);
    if (!input) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(file, ec);
        platform::DebugPrintf("%s: cannot open %s", name_, file.c_str());
        return HRESULT_FROM_WIN32(exists ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    }
    auto reader = std::make_unique<media::MediaFileReader>();
    const media::MediaOpenError error =
        reader->Open(std::move(input), flavour_ == Flavour::Still ? media::MediaFileReader::Mode::Still : media::MediaFileReader::Mode::Media);
    if (error != media::MediaOpenError::None) {
        platform::DebugPrintf("%s: %s: %s (%s)", name_, file.c_str(), media::Describe(error), reader->LastError().c_str());
        return ResultOf(error);
    }
    info_ = reader->Info();
    HRESULT hr = S_OK;
    if (info_.hasVideo) {
        const std::int64_t pictureBytes = std::int64_t(info_.width) * info_.height * 4;
        outputs_.push_back(std::make_unique<MediaFileSourcePin>(this, &filterLock_, &hr, "Video", Kind::Video, VideoTypes(info_),
                                                                static_cast<LONG>(pictureBytes),
                                                                pictureBytes > kLargePictureBytes ? kLargePictureBuffers : kVideoBuffers));
    }
    if (info_.hasAudio)
        outputs_.push_back(std::make_unique<MediaFileSourcePin>(this, &filterLock_, &hr, "Audio", Kind::Audio,
                                                                std::vector<CMediaType>{AudioType(info_)}, kAudioBufferBytes, kAudioBuffers));
    reader_ = std::move(reader);
    readerAtStart_ = true;
    fileName_ = name;
    IncrementPinVersion();
    return S_OK;
}

HRESULT MediaFileSourceFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type)
{
    if (!fileName)
        return E_POINTER;
    CAutoLock lock(&filterLock_);
    *fileName = fileName_.empty() ? nullptr : CoTaskMemStrDupUtf8(fileName_);
    if (type)
        *type = AM_MEDIA_TYPE{};
    return fileName_.empty() ? S_FALSE : S_OK;
}

MediaFileSourcePin* MediaFileSourceFilter::PinFor(Kind kind)
{
    for (auto& pin : outputs_)
        if (pin->UnitKind() == kind)
            return pin.get();
    return nullptr;
}

HRESULT MediaFileSourceFilter::Pause()
{
    CAutoLock lock(&filterLock_);
    const bool starting = m_State == State_Stopped;
    const HRESULT hr = CBaseFilter::Pause();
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

HRESULT MediaFileSourceFilter::Stop()
{
    CAutoLock lock(&filterLock_);
    stopReading_ = true;
    if (reader_)
        reader_->Abort();
    // The pins decommit their allocators first (CBaseFilter::Stop), which frees a reading
    // thread waiting for a buffer; then the thread ends.
    const HRESULT hr = CBaseFilter::Stop();
    StopReading();
    return hr;
}

void MediaFileSourceFilter::StartReading(REFERENCE_TIME position)
{
    StopReading();
    reader_->ClearAbort();
    stopReading_ = false;
    if (!(readerAtStart_ && position == 0))
        reader_->Seek(position);
    readerAtStart_ = false;
    REFERENCE_TIME stop = kNoStop;
    double rate = 1.0;
    {
        std::scoped_lock seek(seekLock_);
        position_ = position;
        stop = stop_;
        rate = rate_;
    }
    for (auto& pin : outputs_)
        if (pin->IsConnected())
            pin->QueueNewSegment(position, stop, rate);
    readThread_ = std::thread([this] { ReadLoop(); });
}

void MediaFileSourceFilter::StopReading()
{
    stopReading_ = true;
    if (reader_)
        reader_->Abort();
    if (readThread_.joinable())
        readThread_.join();
}

HRESULT MediaFileSourceFilter::DeliverUnit(MediaFileSourcePin* pin, const media::MediaUnit& unit, bool& first)
{
    REFERENCE_TIME position = 0;
    double rate = 1.0;
    {
        std::scoped_lock seek(seekLock_);
        position = position_;
        rate = rate_;
    }
    const bool audio = unit.kind == Kind::Audio;
    const std::size_t blockAlign = audio ? std::size_t(info_.channels) * (kPcmBits / 8) : 1;
    const double timePerByte = audio ? double(unit.stop - unit.start) / double(std::max<std::size_t>(unit.data.size(), 1)) : 0;
    std::size_t done = 0;
    do {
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
        std::size_t n = std::min(unit.data.size() - done, static_cast<std::size_t>(sample->GetSize()));
        if (audio)
            n -= n % blockAlign;
        if (n == 0 && done < unit.data.size()) {
            sample->Release();
            return E_FAIL;  // a buffer smaller than one block
        }
        if (n > 0)
            std::memcpy(buffer, unit.data.data() + done, n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        // Each piece of a sound unit gets the time of its first sample.
        const REFERENCE_TIME unitStart = unit.start + static_cast<REFERENCE_TIME>(timePerByte * double(done));
        const REFERENCE_TIME unitStop = audio ? unit.start + static_cast<REFERENCE_TIME>(timePerByte * double(done + n)) : unit.stop;
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(double(unitStart - position) / rate);
        REFERENCE_TIME stop = std::max(start + 1, static_cast<REFERENCE_TIME>(double(unitStop - position) / rate));
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(first ? TRUE : FALSE);
        first = false;
        pin->QueueSample(sample);  // the queue takes the reference
        done += n;
    } while (done < unit.data.size());
    return S_OK;
}

void MediaFileSourceFilter::ReadLoop()
{
    bool firstVideo = true, firstAudio = true;
    MediaFileSourcePin* videoPin = PinFor(Kind::Video);
    MediaFileSourcePin* audioPin = PinFor(Kind::Audio);
    bool videoEnded = !videoPin || !videoPin->IsConnected();
    bool audioEnded = !audioPin || !audioPin->IsConnected();
    media::MediaUnit unit;
    while (!stopReading_ && !(videoEnded && audioEnded)) {
        const auto result = reader_->Next(unit);
        if (result == media::MediaFileReader::Result::Aborted)
            return;
        if (result == media::MediaFileReader::Result::End)
            break;
        const bool video = unit.kind == Kind::Video;
        bool& ended = video ? videoEnded : audioEnded;
        if (ended)
            continue;
        if (flavour_ == Flavour::Still)
            unit.stop = unit.start + kStillPictureTime;
        REFERENCE_TIME stop = kNoStop;
        {
            std::scoped_lock seek(seekLock_);
            stop = stop_;
        }
        MediaFileSourcePin* pin = video ? videoPin : audioPin;
        if (stop != kNoStop && unit.start > stop) {
            ended = true;
            pin->QueueEndOfStream();
            continue;
        }
        if (FAILED(DeliverUnit(pin, unit, video ? firstVideo : firstAudio)))
            return;  // stopping
    }
    if (stopReading_)
        return;
    if (!videoEnded)
        videoPin->QueueEndOfStream();
    if (!audioEnded)
        audioPin->QueueEndOfStream();
}

// ---- Seeking -----------------------------------------------------------------------------------------------

HRESULT MediaFileSourceFilter::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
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
            stop_ = (stopSet_ && stop_ != kNoStop ? stop_ : info_.duration) + *stop;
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
    if (stop && (stopFlags & AM_SEEKING_ReturnTime))
        GetStopPosition(stop);
    return S_OK;
}

HRESULT MediaFileSourceFilter::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (current) {
        std::scoped_lock seek(seekLock_);
        *current = position_;
    }
    return stop ? GetStopPosition(stop) : S_OK;
}

HRESULT MediaFileSourceFilter::GetStopPosition(LONGLONG* stop)
{
    if (!stop)
        return E_POINTER;
    std::scoped_lock seek(seekLock_);
    *stop = stopSet_ ? stop_ : info_.duration;
    return S_OK;
}

HRESULT MediaFileSourceFilter::SetRate(double rate)
{
    if (!(rate > 0))
        return E_INVALIDARG;
    std::scoped_lock seek(seekLock_);
    rate_ = rate;
    return S_OK;
}

double MediaFileSourceFilter::Rate()
{
    std::scoped_lock seek(seekLock_);
    return rate_;
}

}  // namespace platform::outside
