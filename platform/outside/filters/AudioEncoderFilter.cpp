#include "platform/outside/filters/AudioEncoderFilter.h"

#include "platform/core/Debug.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"

#include <cstring>

namespace platform::outside {

namespace {

constexpr LONG kOutputBuffers = 16;
constexpr LONG kOutputBufferBytes = 4096;  // a Layer II frame is at most 1728 bytes
constexpr int kSamplesPerFrame = 1152;
constexpr int kRate32k = 32000;
constexpr int kRate48k = 48000;
constexpr int kRate44k = 44100;
constexpr std::int32_t kRateCode32k = 0;
constexpr std::int32_t kRateCode48k = 1;
constexpr std::int32_t kRateCode44k = 2;
constexpr std::int32_t kLayer2 = 2;

HRESULT CreateEncoder(const OutsideClass& identity, AudioEncoderFilter::Flavour flavour, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* filter = new (std::nothrow) AudioEncoderFilter(identity, flavour);
    if (!filter)
        return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(iid, object);
    filter->NonDelegatingRelease();
    return hr;
}

std::optional<media::PcmInput> PcmInputOf(const AM_MEDIA_TYPE& mt)
{
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || mt.formattype != FORMAT_WaveFormatEx ||
        !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
        return std::nullopt;
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    media::PcmInput in;
    in.sampleRate = static_cast<int>(wave->nSamplesPerSec);
    in.channels = wave->nChannels;
    in.bitsPerSample = wave->wBitsPerSample;
    if (in.sampleRate <= 0 || in.channels < 1 || in.channels > 8 || (in.bitsPerSample != 8 && in.bitsPerSample != 16))
        return std::nullopt;
    return in;
}

HRESULT OutInt(int* p, int v)
{
    if (!p)
        return E_POINTER;
    *p = v;
    return S_OK;
}

}  // namespace

HRESULT AudioEncoderFilter::CreateHtInstance(REFIID iid, void** object)
{
    return CreateEncoder(kHtAudioEncoder, Flavour::Ht, iid, object);
}

HRESULT AudioEncoderFilter::CreateClInstance(REFIID iid, void** object)
{
    return CreateEncoder(kClAudioEncoder, Flavour::CyberLink, iid, object);
}

AudioEncoderFilter::AudioEncoderFilter(const OutsideClass& identity, Flavour flavour)
    : CTransformFilter(identity.name, identity.clsid), name_(identity.name), flavour_(flavour)
{
}

AudioEncoderFilter::~AudioEncoderFilter() = default;

HRESULT AudioEncoderFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IHtAudioEncoder::kIid && flavour_ == Flavour::Ht)
        return GetInterface(static_cast<IHtAudioEncoder*>(this), object);
    if (iid == IClAudioEncoder::kIid && flavour_ == Flavour::CyberLink)
        return GetInterface(static_cast<IClAudioEncoder*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

media::AudioEncoderSettings AudioEncoderFilter::Settings() const
{
    std::scoped_lock lock(settingsLock_);
    return settings_;
}

CMediaType AudioEncoderFilter::OutputType(const media::AudioEncoderSettings& requested) const
{
    media::AudioEncoderSettings s = requested;
    s.bitRate = media::AllowedLayer2BitRate(s.bitRate, s.sampleRate, s.channels);
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, FORMAT_WaveFormatEx);
    MPEG1WAVEFORMAT format;
    format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    format.wfx.nChannels = static_cast<WORD>(s.channels);
    format.wfx.nSamplesPerSec = static_cast<DWORD>(s.sampleRate);
    format.wfx.nAvgBytesPerSec = static_cast<DWORD>(s.bitRate / 8);
    // One frame: 144 * bit rate / sample rate bytes (without the padding byte).
    format.wfx.nBlockAlign = static_cast<WORD>(kSamplesPerFrame / 8 * s.bitRate / s.sampleRate);
    format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    format.fwHeadLayer = ACM_MPEG_LAYER2;
    format.dwHeadBitrate = static_cast<DWORD>(s.bitRate);
    format.fwHeadMode = s.channels == 1 ? ACM_MPEG_SINGLECHANNEL : ACM_MPEG_STEREO;
    format.wHeadEmphasis = 1;
    format.fwHeadFlags = s.sampleRate >= kRate32k ? ACM_MPEG_ID_MPEG1 : 0;
    mt.SetFormat(&format, sizeof format);
    mt.SetVariableSize();
    return mt;
}

HRESULT AudioEncoderFilter::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    return PcmInputOf(*in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AudioEncoderFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    if (!PcmInputOf(*in))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_MPEG1AudioPayload ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AudioEncoderFilter::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = OutputType(Settings());
    return S_OK;
}

HRESULT AudioEncoderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    request->cBuffers = std::max(request->cBuffers, kOutputBuffers);
    request->cbBuffer = std::max(request->cbBuffer, kOutputBufferBytes);
    if (request->cbAlign <= 0)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
}

HRESULT AudioEncoderFilter::StartStreaming()
{
    const auto in = PcmInputOf(InputPin()->CurrentMediaType());
    if (!in)
        return VFW_E_NOT_CONNECTED;
    if (!encoder_.Open(*in, Settings())) {
        platform::DebugPrintf("%s: %s", name_, encoder_.LastError().c_str());
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    nextIsDiscontinuity_ = true;
    deliveryResult_ = S_OK;
    return S_OK;
}

HRESULT AudioEncoderFilter::StopStreaming()
{
    encoder_.Close();
    return S_OK;
}

HRESULT AudioEncoderFilter::DeliverPacket(const media::AudioEncoder::Packet& packet)
{
    IMediaSample* out = nullptr;
    HRESULT hr = OutputPin()->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr) || !out)
        return FAILED(hr) ? hr : E_FAIL;
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    if (!buffer || static_cast<std::size_t>(out->GetSize()) < packet.data.size()) {
        out->Release();
        return VFW_E_BUFFER_OVERFLOW;
    }
    std::memcpy(buffer, packet.data.data(), packet.data.size());
    out->SetActualDataLength(static_cast<LONG>(packet.data.size()));
    REFERENCE_TIME start = packet.start, stop = packet.stop;
    out->SetTime(&start, &stop);
    out->SetSyncPoint(TRUE);
    out->SetDiscontinuity(nextIsDiscontinuity_ ? TRUE : FALSE);
    nextIsDiscontinuity_ = false;
    hr = OutputPin()->Deliver(out);
    out->Release();
    return hr == S_OK ? S_OK : (FAILED(hr) ? hr : VFW_E_SAMPLE_REJECTED);
}

HRESULT AudioEncoderFilter::Receive(IMediaSample* sample)
{
    if (FAILED(deliveryResult_))
        return deliveryResult_;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_POINTER;
    const LONG length = sample->GetActualDataLength();
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timed = sample->GetTime(&start, &stop);
    std::optional<REFERENCE_TIME> at;
    if (timed == S_OK || timed == VFW_S_NO_STOP_TIME)
        at = start;
    encoder_.Encode(std::span<const std::uint8_t>(data, static_cast<std::size_t>(std::max<LONG>(length, 0))), at,
                    sample->IsDiscontinuity() == S_OK, [this](const media::AudioEncoder::Packet& p) {
                        if (SUCCEEDED(deliveryResult_))
                            deliveryResult_ = DeliverPacket(p);
                    });
    return deliveryResult_;
}

HRESULT AudioEncoderFilter::EndOfStream()
{
    encoder_.Drain([this](const media::AudioEncoder::Packet& p) {
        if (SUCCEEDED(deliveryResult_))
            deliveryResult_ = DeliverPacket(p);
    });
    return CTransformFilter::EndOfStream();
}

HRESULT AudioEncoderFilter::EndFlush()
{
    {
        CAutoLock receive(ReceiveLock());
        const auto in = PcmInputOf(InputPin()->CurrentMediaType());
        if (in && encoder_.IsOpen())
            encoder_.Open(*in, Settings());
        nextIsDiscontinuity_ = true;
        deliveryResult_ = S_OK;
    }
    return CTransformFilter::EndFlush();
}

// ---- Settings -----------------------------------------------------------------------------

template <class Change>
HRESULT AudioEncoderFilter::ChangeSettings(Change&& change)
{
    media::AudioEncoderSettings before;
    media::AudioEncoderSettings after;
    {
        CAutoLock lock(&m_csFilter);
        if (IsActive())
            return VFW_E_NOT_STOPPED;
        {
            std::scoped_lock settings(settingsLock_);
            before = settings_;
            after = settings_;
            change(after);
            settings_ = after;
        }
        if (!OutputPin()->IsConnected() || OutputType(after) == OutputPin()->CurrentMediaType())
            return S_OK;
    }
    // The graph takes its own lock and then ours: ours is not held while it works.
    const HRESULT hr = m_pGraph ? m_pGraph->Reconnect(OutputPin()) : VFW_E_NOT_IN_GRAPH;
    if (FAILED(hr)) {
        std::scoped_lock settings(settingsLock_);
        settings_ = before;
        platform::DebugPrintf("%s: the output cannot take the new settings (%s)", name_, dshow::HresultName(hr).c_str());
    }
    return hr;
}

HRESULT AudioEncoderFilter::PutBitrate(int bitsPerSecond)
{
    if (!media::IsLayer2BitRate(bitsPerSecond))
        return E_INVALIDARG;
    return ChangeSettings([bitsPerSecond](media::AudioEncoderSettings& s) { s.bitRate = bitsPerSecond; });
}

HRESULT AudioEncoderFilter::GetBitrate(int* bitsPerSecond)
{
    return OutInt(bitsPerSecond, Settings().bitRate);
}

HRESULT AudioEncoderFilter::PutSampleRate(int samplesPerSecond)
{
    if (!media::IsLayer2SampleRate(samplesPerSecond))
        return E_INVALIDARG;
    return ChangeSettings([samplesPerSecond](media::AudioEncoderSettings& s) { s.sampleRate = samplesPerSecond; });
}

HRESULT AudioEncoderFilter::GetSampleRate(int* samplesPerSecond)
{
    return OutInt(samplesPerSecond, Settings().sampleRate);
}

HRESULT AudioEncoderFilter::PutChannels(int channels)
{
    if (channels != 1 && channels != 2)
        return E_INVALIDARG;
    return ChangeSettings([channels](media::AudioEncoderSettings& s) { s.channels = channels; });
}

HRESULT AudioEncoderFilter::GetChannels(int* channels)
{
    return OutInt(channels, Settings().channels);
}

HRESULT AudioEncoderFilter::GetSettings(ClAudioSettings* record)
{
    if (!record)
        return E_POINTER;
    if (record->version != kClAudioSettingsVersion)
        return E_INVALIDARG;
    const media::AudioEncoderSettings s = Settings();
    *record = ClAudioSettings{};
    record->version = kClAudioSettingsVersion;
    record->layer = kLayer2;
    record->channels = s.channels;
    record->rateCode = s.sampleRate == kRate44k ? kRateCode44k : (s.sampleRate == kRate32k ? kRateCode32k : kRateCode48k);
    for (const auto& b : kClAudioBitrates)
        if (b.bitsPerSecond == s.bitRate)
            record->bitrateMask = b.mask;
    return S_OK;
}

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
    if (bitRate == 0)
        return E_INVALIDARG;
    const int channels = record->channels;
    return ChangeSettings([&](media::AudioEncoderSettings& s) {
        s.bitRate = bitRate;
        s.sampleRate = sampleRate;
        s.channels = channels;
    });
}

}  // namespace platform::outside
