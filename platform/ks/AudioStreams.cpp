// Sound of the analog capture devices.
#include "platform/ks/CaptureDevices_p.h"

#include "platform/dshow/Formats.h"
#include "platform/dshow/Sample.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ks {

namespace {

// The order matters: it is the index order of GetStreamCaps, and the first rate is the default of
// GetFormat.
constexpr std::array<DWORD, 3> kRates = {48000, 44100, 32000};
constexpr WORD kBits = 16;
constexpr WORD kMaxChannels = 2;
constexpr LONG kAudioBuffers = 10;
// Units of sound per second when nobody suggests a buffer size.
constexpr LONG kDefaultUnitsPerSecond = 25;

// Builds the one canonical form of a PCM type, deriving block size and byte rate from rate and
// channels. 48000 Hz stereo gives 2 * 16 / 8 = 4 bytes a frame and 192000 bytes a second.
CMediaType PcmType(DWORD rate, WORD channels)
{
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    WAVEFORMATEX wave;
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = channels;
    wave.nSamplesPerSec = rate;
    wave.wBitsPerSample = kBits;
    wave.nBlockAlign = static_cast<WORD>(channels * kBits / 8);
    wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
    mt.SetFormat(&wave, sizeof(wave));
    mt.SetSampleSize(wave.nBlockAlign);
    return mt;
}

// Gives a view into the type's own format block, valid only while that type lives and keeps its
// format. The size test comes before the cast, so a short block is never read as a WAVEFORMATEX.
const WAVEFORMATEX* WaveOf(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

// Accepts 16-bit PCM with one or two channels at a listed rate and rebuilds it with PcmType. The
// caller's block size and byte rate are not looked at but computed anew, so the result is
// consistent.
std::optional<CMediaType> NormalizedPcm(const AM_MEDIA_TYPE& mt)
{
    const WAVEFORMATEX* wave = WaveOf(mt);
    if (mt.majortype != MEDIATYPE_Audio || !wave || wave->wFormatTag != WAVE_FORMAT_PCM || wave->wBitsPerSample != kBits ||
        wave->nChannels < 1 || wave->nChannels > kMaxChannels)
        return std::nullopt;
    if (std::find(kRates.begin(), kRates.end(), wave->nSamplesPerSec) == kRates.end())
        return std::nullopt;
    return PcmType(wave->nSamplesPerSec, wave->nChannels);
}

// The caller owns the copy and frees it with DeleteMediaType.
HRESULT HandOut(const CMediaType& mt, AM_MEDIA_TYPE** out)
{
    *out = CreateMediaType(&mt);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

CAudioStream::CAudioStream(CCaptureFilterBase* filter, HRESULT* result, const char* name, SoundSource source)
    : CCaptureStream(filter, result, name, PIN_CATEGORY_CAPTURE), source_(std::move(source))
{
}

HRESULT CAudioStream::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    const auto normalized = NormalizedPcm(*type);
    // Stricter than SetFormat: the type must equal its canonical form, so one with a wrong
    // nBlockAlign is refused here, while SetFormat would correct it.
    return normalized && CMediaType(*type) == *normalized ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioStream::SetFormat(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const auto normalized = NormalizedPcm(*type);
    if (!normalized)
        return VFW_E_INVALIDMEDIATYPE;
    // The store takes formatLock_, the same lock under which SetFormatType reads the format.
    return ApplyFormat([&] {
        std::scoped_lock lock(formatLock_);
        format_ = *normalized;
    });
}

HRESULT CAudioStream::GetFormat(AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // The connected type comes first, then the one stored by SetFormat, and last the first
    // capability, 48000 Hz stereo.
    if (IsConnected())
        return HandOut(CurrentMediaType(), type);
    if (auto set = SetFormatType())
        return HandOut(*set, type);
    return HandOut(Capabilities().front(), type);
}

HRESULT CAudioStream::GetNumberOfCapabilities(int* count, int* size)
{
    if (!count || !size)
        return E_POINTER;
    *count = static_cast<int>(kRates.size());
    *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CAudioStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps)
{
    if (!type || !caps)
        return E_POINTER;
    if (index < 0)
        return E_INVALIDARG;
    // S_FALSE marks the end of the list for callers that count up until it appears; a negative
    // index is an error instead.
    if (index >= static_cast<int>(kRates.size()))
        return S_FALSE;
    AUDIO_STREAM_CONFIG_CAPS c;
    c.guid = MEDIATYPE_Audio;
    c.MinimumChannels = 1;
    c.MaximumChannels = kMaxChannels;
    c.ChannelsGranularity = 1;
    c.MinimumBitsPerSample = c.MaximumBitsPerSample = kBits;
    c.BitsPerSampleGranularity = kBits;
    // Each entry stands for exactly one rate, so minimum and maximum are equal.
    c.MinimumSampleFrequency = c.MaximumSampleFrequency = kRates[static_cast<std::size_t>(index)];
    c.SampleFrequencyGranularity = 1;
    // The caller's buffer must hold the size that GetNumberOfCapabilities reports. Copying bytes
    // avoids assuming any alignment of it.
    std::memcpy(caps, &c, sizeof(c));
    return HandOut(Capabilities()[static_cast<std::size_t>(index)], type);
}

// Returns a copy of the stored format, or nothing while none is stored. It is a getter, in spite
// of how the name reads.
std::optional<CMediaType> CAudioStream::SetFormatType()
{
    std::scoped_lock lock(formatLock_);
    return format_;
}

std::vector<CMediaType> CAudioStream::Capabilities()
{
    std::vector<CMediaType> list;
    for (DWORD rate : kRates)
        list.push_back(PcmType(rate, kMaxChannels));
    return list;
}

// The duration of one unit follows from the agreed buffer: 7680 bytes at 192000 bytes a second
// last 400000 units of 100 ns, or 40 ms. Without a format, an allocator or its properties it falls
// back to a twenty-fifth of a second.
REFERENCE_TIME CAudioStream::Period()
{
    const WAVEFORMATEX* wave = WaveOf(CurrentMediaType());
    ALLOCATOR_PROPERTIES props{};
    if (!wave || !Allocator() || FAILED(Allocator()->GetProperties(&props)) || wave->nAvgBytesPerSec == 0)
        return dshow::kUnitsPerSecond / kDefaultUnitsPerSecond;
    // Rounded down to whole frames exactly as FillUnit does, so that the period matches the sound
    // delivered: 7682 bytes count as 7680.
    const LONG bytes = props.cbBuffer / wave->nBlockAlign * wave->nBlockAlign;
    // Widened before the multiplication, because 7680 * 10000000 does not fit in 32 bits.
    return static_cast<REFERENCE_TIME>(bytes) * dshow::kUnitsPerSecond / wave->nAvgBytesPerSec;
}

ALLOCATOR_PROPERTIES CAudioStream::DefaultBuffers()
{
    ALLOCATOR_PROPERTIES p;
    p.cBuffers = kAudioBuffers;
    const WAVEFORMATEX* wave = WaveOf(CurrentMediaType());
    // A twenty-fifth of a second in whole frames: 176400 / 25 = 7056 bytes for 44100 Hz stereo.
    // Without a format the size is 1, so that it is not zero.
    p.cbBuffer = wave ? static_cast<LONG>(wave->nAvgBytesPerSec / kDefaultUnitsPerSecond / wave->nBlockAlign *
                                          wave->nBlockAlign)
                      : 1;
    p.cbAlign = 1;
    return p;
}

// Fills the sample with as many whole frames as fit. The sound is made in stereo in stereo_, then
// copied or mixed down to the connected channel count; the unit number and the time are left
// unused.
HRESULT CAudioStream::FillUnit(IMediaSample* sample, std::uint64_t, REFERENCE_TIME&)
{
    const WAVEFORMATEX* wave = WaveOf(CurrentMediaType());
    if (!wave || wave->nBlockAlign == 0)
        return VFW_E_INVALIDMEDIATYPE;
    const LONG bytes = sample->GetSize() / wave->nBlockAlign * wave->nBlockAlign;
    const std::size_t frames = static_cast<std::size_t>(bytes / wave->nBlockAlign);
    stereo_.resize(frames * 2);
    // The source is asked again for each unit with the current reading, so a change of what is
    // received is heard from the next unit on.
    sound_.Fill(stereo_, source_(CurrentReading()), static_cast<int>(wave->nSamplesPerSec));
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    auto* out = reinterpret_cast<std::int16_t*>(data);
    if (wave->nChannels == 2) {
        std::memcpy(out, stereo_.data(), frames * 2 * sizeof(std::int16_t));
    } else {
        for (std::size_t i = 0; i < frames; ++i)
            out[i] = static_cast<std::int16_t>((stereo_[2 * i] + stereo_[2 * i + 1]) / 2);
    }
    // The length is the rounded size, so a partial frame at the end of the buffer is not passed
    // on.
    sample->SetActualDataLength(bytes);
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

}  // namespace ks
