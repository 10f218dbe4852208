/*
 * Turns a media file into queued samples on up to two output pins. Load opens the reader, builds
 * the pins from what it found and only then installs the reader. On the reading thread, ReadLoop
 * pulls decoded units, picks the pin by kind and hands them to DeliverUnit, which cuts them into
 * buffers and stamps them. Position, rate and stop are shared with seeking and are read under
 * seekLock_. The pins accept exactly the types they offer, because the decoded bytes are copied
 * without conversion.
 */
#include "platform/outside/filters/MediaFileSourceFilter.h"

#include "platform/core/Debug.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/core/Paths.h"
#include "platform/dshow/AsyncFileSource.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/media/MediaTime.h"

#include <algorithm>
#include <cstring>

namespace platform::outside {

namespace {

using Kind = media::MediaUnit::Kind;

constexpr LONG kVideoBuffers = 6;
// Fewer buffers limit the memory that large pictures take. A 1920x1080 picture has 8,294,400
// bytes, just under the 8,388,608 limit, and gets six; one of 3840x2160 has 33,177,600 and gets
// three, about 100 MB together.
constexpr LONG kLargePictureBuffers = 3;
constexpr std::int64_t kLargePictureBytes = 8 * 1024 * 1024;
constexpr LONG kAudioBuffers = 64;
constexpr LONG kAudioBufferBytes = 32 * 1024;
constexpr WORD kPcmBits = 16;
// The one picture of a still is shown from 0 on; its samples need a stop after the start.
constexpr REFERENCE_TIME kStillPictureTime = 1;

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
    // When either term is zero or negative the shape is unknown, and the list holds the
    // VIDEOINFOHEADER type alone, so GetMediaType has one position to offer instead of two.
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
    // Bytes for one sample of all channels: stereo gives 2 * 16 / 8 = 4, which at 48000 Hz makes
    // 192,000 bytes per second. DeliverUnit cuts sound at the same block size.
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
    : QueuedOutputPin("Media file source output", filter, lock, result, name),
      kind_(kind),
      types_(std::move(types)),
      bufferBytes_(bufferBytes),
      buffers_(buffers)
{
}

// A type passes only when it equals an offered one down to the bytes of its format block. A peer
// that proposes another width or sample rate is refused, since nothing later converts the data.
// The lengths are compared before memcmp, so it never reads past either block.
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
    // The unit size is also passed as the minimum. A peer may ask for larger buffers and be
    // granted less than that, as long as one whole picture, or one full sound buffer, still fits.
    return RequestOutputBuffers(allocator, request, buffers_, bufferBytes_, bufferBytes_);
}

// ---- The filter ------------------------------------------------------------------------------------------

MediaFileSourceFilter::MediaFileSourceFilter(const OutsideClass& identity, Flavour flavour)
    : ReaderSourceFilter(identity, StopRules{.relativeToDuration = true, .returnsDuration = true}), flavour_(flavour)
{
}

// Reading stops first, while the pins and the reader that ReadLoop uses still exist. It has to
// happen in this destructor because ReadLoop is an override of this class and could not run once
// the base destructor has begun.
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
    return ReaderSourceFilter::NonDelegatingQueryInterface(iid, object);
}

// There are no pins before a successful Load, which adds one for each kind of stream in the file.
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
    // Load has already opened the input by the time the reader reports this, so it becomes a read
    // fault and not a missing file.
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
    // Reached only for a value outside the cases above; a new enumerator needs its own case or it
    // ends up here.
    return E_FAIL;
}

HRESULT MediaFileSourceFilter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*)
{
    std::string name;
    if (const HRESULT hr = dshow::FileNameToLoad(fileName, name); FAILED(hr))
        return hr;
    CAutoLock lock(&filterLock_);
    // reader_ is set only at the end of a successful Load, so after a failed one the filter can be
    // asked to load again.
    if (reader_)
        return E_UNEXPECTED;
    const std::filesystem::path file = platform::paths::Resolve(name);
    std::unique_ptr<media::ByteInput> input = media::OpenFileInput(file);
    if (!input) {
        std::error_code ec;
        // The error_code overload does not throw. A path whose existence cannot be determined
        // counts as absent and is reported as not found.
        const bool exists = std::filesystem::exists(file, ec);
        platform::DebugPrintf("%s: cannot open %s", name_, file.c_str());
        return HRESULT_FROM_WIN32(exists ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    }
    // The reader stays local until it has opened, so a failure leaves the members and the pin list
    // as they were.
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
        // Multiplied in 64 bits, so the comparison with the large-picture limit is made before the
        // size is narrowed to LONG.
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
    // Tells pin enumerators created before this point that their list is out of date.
    IncrementPinVersion();
    return S_OK;
}

HRESULT MediaFileSourceFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type)
{
    CAutoLock lock(&filterLock_);
    return dshow::CurrentFile(fileName_, nullptr, fileName, type);
}

// Spares a seek when the first run after Load starts at 0, where the reader already stands. Any
// later run, even one from 0, must seek because reading has moved on, which is why the flag is
// cleared in both cases. The returned position is the one requested.
REFERENCE_TIME MediaFileSourceFilter::SeekReader(REFERENCE_TIME position)
{
    if (!(readerAtStart_ && position == 0))
        reader_->Seek(position);
    readerAtStart_ = false;
    return position;
}

// Copies one decoded unit into as many samples as it needs and queues them on the pin. Position
// and rate are taken once, so all pieces of a unit are stamped on the same basis. `first` is the
// caller's flag for the stream: it marks the first sample of the run as a discontinuity and is
// then cleared.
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
    // Spreads the unit's duration evenly over its bytes. A sound unit of 40,000 bytes lasting
    // 2,000,000 units of 100 ns gives 50 per byte; with 32,768-byte buffers the first piece runs
    // from 0 to 1,638,400 and the second from there to 2,000,000. The lower bound of 1 avoids
    // dividing by zero for an empty unit.
    const double timePerByte = audio ? double(unit.stop - unit.start) / double(std::max<std::size_t>(unit.data.size(), 1)) : 0;
    std::size_t done = 0;
    // The body runs at least once, so a unit without data still sends one sample of length 0.
    do {
        IMediaSample* sample = nullptr;
        BYTE* buffer = nullptr;
        if (const HRESULT hr = NextBuffer(pin, &sample, &buffer); FAILED(hr))
            return hr;
        std::size_t n = std::min(unit.data.size() - done, static_cast<std::size_t>(sample->GetSize()));
        // Never splits a sample across buffers: with stereo blocks of 4 bytes, a 1002-byte buffer
        // takes 1000.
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
        // Media time becomes stream time: a unit at 30,000,000 after a seek to 10,000,000 and at
        // rate 2 starts at 10,000,000. The stop is kept at least one unit later, so a high rate
        // cannot round a short piece down to no duration.
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(double(unitStart - position) / rate);
        REFERENCE_TIME stop = std::max(start + 1, static_cast<REFERENCE_TIME>(double(unitStop - position) / rate));
        sample->SetTime(&start, &stop);
        // Uncompressed pictures and PCM depend on no earlier sample, so each one is a valid place
        // to start.
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(first ? TRUE : FALSE);
        first = false;
        pin->QueueSample(sample);  // the queue takes the reference
        done += n;
    } while (done < unit.data.size());
    return S_OK;
}

// Runs until both streams have ended, the reader has no more, or reading is told to stop. End of
// stream is queued only for a natural end, at most once for each connected pin.
void MediaFileSourceFilter::ReadLoop()
{
    bool firstVideo = true, firstAudio = true;
    MediaFileSourcePin* videoPin = PinFor(Kind::Video);
    MediaFileSourcePin* audioPin = PinFor(Kind::Audio);
    // A missing or unconnected pin counts as ended from the start. Its units are skipped below,
    // and its pointer, possibly null, is never used.
    bool videoEnded = !videoPin || !videoPin->IsConnected();
    bool audioEnded = !audioPin || !audioPin->IsConnected();
    media::MediaUnit unit;
    while (!stopReading_ && !(videoEnded && audioEnded)) {
        const auto result = reader_->Next(unit);
        // An abort leaves at once without queuing an end of stream; End falls through to the code
        // after the loop, which does queue it.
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
            // Read anew for every unit, so the comparison uses the stop position in force at that
            // moment.
            std::scoped_lock seek(seekLock_);
            stop = stop_;
        }
        MediaFileSourcePin* pin = video ? videoPin : audioPin;
        // A unit that starts exactly at the stop position is still delivered. Passing it ends this
        // stream alone; the loop goes on for the other until that one ends too.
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
    // Streams that passed the stop position have had their end of stream already, so only those
    // still open get one here.
    if (!videoEnded)
        videoPin->QueueEndOfStream();
    if (!audioEnded)
        audioPin->QueueEndOfStream();
}

}  // namespace platform::outside
