/*
 * Encodes PCM to MPEG Layer II and exposes the encoder's settings through one of two private
 * interfaces, chosen by the flavour. The setters validate their values and go through
 * ChangeSettings, which applies the change under settingsLock_ and derives the matching output
 * type with OutputType. GetMediaType offers that same type to the downstream filter, and
 * OpenEncoder opens the encoder with a snapshot of the settings and the connected input's PCM
 * format. Encoded packets leave through DeliverPacket.
 */
#include "platform/outside/filters/AudioEncoderFilter.h"

#include "platform/core/Debug.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"

#include <cstring>

namespace platform::outside {

namespace {

constexpr LONG kOutputBuffers = 16;
constexpr LONG kOutputBufferBytes = 4096;  // a Layer II frame is at most 1728 bytes
// Layer II frames hold 1152 samples per channel; divided by 8 bits this gives the factor 144 in
// OutputType's frame size.
constexpr int kSamplesPerFrame = 1152;
constexpr int kRate32k = 32000;
constexpr int kRate48k = 48000;
constexpr int kRate44k = 44100;
// These codes are the values of ClAudioSettings::rateCode. They do not follow the order of the
// rates: 44.1 kHz comes last.
constexpr std::int32_t kRateCode32k = 0;
constexpr std::int32_t kRateCode48k = 1;
constexpr std::int32_t kRateCode44k = 2;
constexpr std::int32_t kLayer2 = 2;

}  // namespace

AudioEncoderFilter::AudioEncoderFilter(const OutsideClass& identity, Flavour flavour)
    : EncoderTransformFilter(identity), flavour_(flavour)
{
}

AudioEncoderFilter::~AudioEncoderFilter() = default;

// Each flavour answers for its own interface only; a request for the other one goes to the base
// class like any unknown identifier.
HRESULT AudioEncoderFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IHtAudioEncoder::kIid && flavour_ == Flavour::Ht)
        return GetInterface(static_cast<IHtAudioEncoder*>(this), object);
    if (iid == IClAudioEncoder::kIid && flavour_ == Flavour::CyberLink)
        return GetInterface(static_cast<IClAudioEncoder*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

// Returns a copy taken under the lock, so a caller sees bit rate, rate and channels that belong
// together even while another thread changes them.
media::AudioEncoderSettings AudioEncoderFilter::Settings() const
{
    std::scoped_lock lock(settingsLock_);
    return settings_;
}

CMediaType AudioEncoderFilter::OutputType(const media::AudioEncoderSettings& requested) const
{
    media::AudioEncoderSettings s = requested;
    // Not every Layer II bit rate goes with every sample rate and channel count, so the rate is
    // adjusted here, in a copy. The stored settings keep the requested value, which is what
    // GetBitrate reports.
    s.bitRate = media::AllowedLayer2BitRate(s.bitRate, s.sampleRate, s.channels);
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx);
    MPEG1WAVEFORMAT format;
    format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    format.wfx.nChannels = static_cast<WORD>(s.channels);
    format.wfx.nSamplesPerSec = static_cast<DWORD>(s.sampleRate);
    format.wfx.nAvgBytesPerSec = static_cast<DWORD>(s.bitRate / 8);
    // One frame: 144 * bit rate / sample rate bytes (without the padding byte).
    format.wfx.nBlockAlign = static_cast<WORD>(kSamplesPerFrame / 8 * s.bitRate / s.sampleRate);
    // cbSize counts only the bytes that follow the WAVEFORMATEX part, as the wave format
    // convention requires.
    format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    format.fwHeadLayer = ACM_MPEG_LAYER2;
    // For 224000 bit/s at 48000 Hz the fields above come to 28000 bytes per second and 144 *
    // 224000 / 48000 = 672 bytes per frame. At 44100 Hz the division gives 731 with a remainder,
    // which the encoder's padding makes up over time.
    format.dwHeadBitrate = static_cast<DWORD>(s.bitRate);
    format.fwHeadMode = s.channels == 1 ? ACM_MPEG_SINGLECHANNEL : ACM_MPEG_STEREO;
    format.wHeadEmphasis = 1;
    // 32 kHz is the lowest MPEG-1 sample rate; the lower rates belong to MPEG-2, so the MPEG-1
    // flag stays off for them.
    format.fwHeadFlags = s.sampleRate >= kRate32k ? ACM_MPEG_ID_MPEG1 : 0;
    mt.SetFormat(&format, sizeof format);
    // Frames can differ by the padding byte, so no fixed sample size is promised.
    mt.SetVariableSize();
    return mt;
}

HRESULT AudioEncoderFilter::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    return PcmInputOf(*in, PcmTag::Any) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AudioEncoderFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    if (!PcmInputOf(*in, PcmTag::Any))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Only the major type and subtype of the output are compared; its rate, channels and bit rate
    // are not checked against the settings.
    return out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_MPEG1AudioPayload ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AudioEncoderFilter::GetMediaType(int position, CMediaType* type)
{
    if (const HRESULT hr = CheckTypePosition(type, position, 1); hr != S_OK)
        return hr;
    *type = OutputType(Settings());
    return S_OK;
}

HRESULT AudioEncoderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    return RequestOutputBuffers(allocator, request, kOutputBuffers, kOutputBufferBytes);
}

std::optional<bool> AudioEncoderFilter::OpenEncoder()
{
    const auto in = PcmInputOf(InputPin()->CurrentMediaType(), PcmTag::Any);
    // An empty result means the input is not usable PCM, which the caller can tell apart from
    // false, the encoder's own refusal to open.
    if (!in)
        return std::nullopt;
    return encoder_.Open(*in, Settings());
}

HRESULT AudioEncoderFilter::DeliverPacket(const Packet& packet)
{
    return DeliverUnit(packet.data, packet.start, packet.stop, true, false);
}

// ---- Settings -----------------------------------------------------------------------------

template <class Change>
HRESULT AudioEncoderFilter::ChangeSettings(Change&& change)
{
    // The lambda turns the changed settings into the media type they call for, so that the output
    // connection can follow the change. All setters come through here, and none writes settings_
    // directly.
    return ChangeSettingsAndReconnect(settingsLock_, settings_, std::forward<Change>(change),
                                      [this](const media::AudioEncoderSettings& s) { return std::optional(OutputType(s)); });
}

HRESULT AudioEncoderFilter::PutBitrate(int bitsPerSecond)
{
    // This checks the value alone; whether it suits the current sample rate and channels is
    // settled later, in OutputType. The setters can therefore be called in any order.
    if (!media::IsLayer2BitRate(bitsPerSecond))
        return E_INVALIDARG;
    return ChangeSettings([bitsPerSecond](media::AudioEncoderSettings& s) { s.bitRate = bitsPerSecond; });
}

HRESULT AudioEncoderFilter::GetBitrate(int* bitsPerSecond)
{
    return OutValue(bitsPerSecond, Settings().bitRate);
}

HRESULT AudioEncoderFilter::PutSampleRate(int samplesPerSecond)
{
    if (!media::IsLayer2SampleRate(samplesPerSecond))
        return E_INVALIDARG;
    return ChangeSettings([samplesPerSecond](media::AudioEncoderSettings& s) { s.sampleRate = samplesPerSecond; });
}

HRESULT AudioEncoderFilter::GetSampleRate(int* samplesPerSecond)
{
    return OutValue(samplesPerSecond, Settings().sampleRate);
}

HRESULT AudioEncoderFilter::PutChannels(int channels)
{
    if (channels != 1 && channels != 2)
        return E_INVALIDARG;
    return ChangeSettings([channels](media::AudioEncoderSettings& s) { s.channels = channels; });
}

HRESULT AudioEncoderFilter::GetChannels(int* channels)
{
    return OutValue(channels, Settings().channels);
}

HRESULT AudioEncoderFilter::GetSettings(ClAudioSettings* record)
{
    if (!record)
        return E_POINTER;
    // The caller must fill in the version before the call, although the record is otherwise
    // output: it tells which layout the caller expects.
    if (record->version != kClAudioSettingsVersion)
        return E_INVALIDARG;
    const media::AudioEncoderSettings s = Settings();
    *record = ClAudioSettings{};
    record->version = kClAudioSettingsVersion;
    record->layer = kLayer2;
    record->channels = s.channels;
    record->rateCode = s.sampleRate == kRate44k ? kRateCode44k : (s.sampleRate == kRate32k ? kRateCode32k : kRateCode48k);
    // The table translates bits per second to the record's mask. If no entry matches, bitrateMask
    // keeps its initial value.
    for (const auto& b : kClAudioBitrates)
        if (b.bitsPerSecond == s.bitRate)
            record->bitrateMask = b.mask;
    return S_OK;
}

// The whole record is validated before anything changes, so a refused record leaves the settings
// as they were.
HRESULT AudioEncoderFilter::SetSettings(const ClAudioSettings* record)
{
    if (!record)
        return E_POINTER;
    if (record->version != kClAudioSettingsVersion || record->layer != kLayer2 || record->channels < 1 || record->channels > 2 ||
        record->reserved4 != 0 || record->reserved5 != 0 || record->modeFlags != 0)
        return E_INVALIDARG;
    int sampleRate = 0;
    switch (record->rateCode) {
    case kRateCode32k: sampleRate = kRate32k; break;
    case kRateCode48k: sampleRate = kRate48k; break;
    case kRateCode44k: sampleRate = kRate44k; break;
    default: return E_INVALIDARG;
    }
    int bitRate = 0;
    for (const auto& b : kClAudioBitrates)
        if (b.mask == record->bitrateMask)
            bitRate = b.bitsPerSecond;
    // Zero marks a mask that no table entry has. The match is exact, so a combination of several
    // masks is refused unless the table lists it.
    if (bitRate == 0)
        return E_INVALIDARG;
    const int channels = record->channels;
    // All three values go in as one change, so no reader sees a mix of old and new, and the output
    // type is derived from the complete set.
    return ChangeSettings([&](media::AudioEncoderSettings& s) {
        s.bitRate = bitRate;
        s.sampleRate = sampleRate;
        s.channels = channels;
    });
}

}  // namespace platform::outside
