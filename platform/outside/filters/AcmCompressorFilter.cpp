/*
 * Implements an audio compressor filter that takes PCM in and puts out PCM, MS ADPCM or MP3, the
 * codec being fixed when the filter is created. The codec determines a list of exact formats, and
 * offering, accepting and reporting types all work from that list. SetFormat on the output pin
 * stores one entry in setFormat_, which narrows GetMediaType and CheckTransform to it. OpenEncoder
 * then reads the types both pins were connected with and opens the encoder for them, and
 * DeliverPacket passes finished packets on.
 */
#include "platform/outside/filters/AcmCompressorFilter.h"

#include "platform/core/Debug.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"

#include <array>
#include <cstring>

namespace platform::outside {

namespace {

using media::WaveCodec;
using media::WaveOutput;

constexpr LONG kOutputBuffers = 8;
// Every format's samples fit: an ADPCM block, an MP3 frame, or the PCM of one input sample
// (a capture pin's sample is at most a second of 48 kHz stereo, 192000 bytes, and a
// conversion does not grow it by more than the rate ratio allows here).
constexpr LONG kOutputBufferBytes = 256 * 1024;

constexpr std::array<int, 7> kPcmRates = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr std::array<int, 6> kAdpcmRates = {8000, 11025, 22050, 32000, 44100, 48000};
constexpr std::array<int, 3> kMp3Rates = {32000, 44100, 48000};
constexpr int kMp3MonoBitRate = 64000;
constexpr int kMp3StereoBitRate = 128000;

// The order matters: GetMediaType proposes the entries in it, GetStreamCaps indexes it, and
// GetFormat falls back to the first. PCM yields 7 * 2 * 2 = 28 entries, ADPCM 12 and MP3 6. PCM
// and ADPCM carry bit rate 0, and CapabilityOf compares whole entries, so a value changed here
// must still match what WaveOutputOf reads back from the format block.
std::vector<WaveOutput> CapabilitiesOf(WaveCodec codec)
{
    std::vector<WaveOutput> caps;
    auto add = [&](int rate, int channels, int bits, int bitRate) {
        WaveOutput o;
        o.codec = codec;
        o.sampleRate = rate;
        o.channels = channels;
        o.bitsPerSample = bits;
        o.bitRate = bitRate;
        caps.push_back(o);
    };
    switch (codec) {
    case WaveCodec::Pcm:
        for (int rate : kPcmRates)
            for (int bits : {8, 16})
                for (int channels : {1, 2})
                    add(rate, channels, bits, 0);
        break;
    case WaveCodec::MsAdpcm:
        for (int rate : kAdpcmRates)
            for (int channels : {1, 2})
                add(rate, channels, 16, 0);
        break;
    case WaveCodec::Mp3:
        for (int rate : kMp3Rates)
            for (int channels : {1, 2})
                add(rate, channels, 16, channels == 1 ? kMp3MonoBitRate : kMp3StereoBitRate);
        break;
    }
    return caps;
}

GUID SubtypeOf(WaveCodec codec)
{
    switch (codec) {
    case WaveCodec::Pcm:
        return MEDIASUBTYPE_PCM;
    case WaveCodec::MsAdpcm:
        return kSubtypeMsAdpcm;
    case WaveCodec::Mp3:
        return MEDIASUBTYPE_MP3;
    }
    return GUID_NULL;
}

HRESULT CreateCompressor(const OutsideClass& identity, WaveCodec codec, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto* filter = new (std::nothrow) AcmCompressorFilter(identity, codec);
    if (!filter)
        return E_OUTOFMEMORY;
    // This reference keeps the filter alive during the query. Releasing it below leaves the
    // caller's reference as the sole one, or deletes the filter when a pin is missing or the
    // interface is refused.
    filter->NonDelegatingAddRef();
    HRESULT hr = filter->InputPin() && filter->OutputPin() ? filter->NonDelegatingQueryInterface(iid, object) : E_OUTOFMEMORY;
    filter->NonDelegatingRelease();
    return hr;
}

}  // namespace

// ---- Output pin -----------------------------------------------------------------------------

AcmCompressorOutputPin::AcmCompressorOutputPin(AcmCompressorFilter* filter, HRESULT* result)
    : CTransformOutputPin("ACM compressor output", filter, result, "Out"), compressor_(filter)
{
}

HRESULT AcmCompressorOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IAMStreamConfig::kIid)
        return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    return CTransformOutputPin::NonDelegatingQueryInterface(iid, object);
}

// Accepts just the exact formats of the capability list, and changes them only while the filter is
// stopped.
HRESULT AcmCompressorOutputPin::SetFormat(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    const auto output = compressor_->CapabilityOf(*type);
    if (!output)
        return VFW_E_INVALIDMEDIATYPE;
    {
        CAutoLock lock(m_pLock);
        if (!compressor_->IsStopped())
            return VFW_E_NOT_STOPPED;
        // Stored before the reconnect, because the new negotiation asks GetMediaType and
        // CheckTransform, which must already be limited to this format.
        compressor_->setFormat_ = output;
        // Without a connection the choice waits for the next one; a connection that already uses
        // the format needs no rebuilding.
        if (!IsConnected() || CurrentMediaType() == compressor_->TypeOf(*output))
            return S_OK;
    }
    // The graph takes its own lock and then the filter's: ours is not held while it works.
    IFilterGraph* graph = compressor_->GetFilterGraph();
    const HRESULT hr = graph ? graph->Reconnect(this) : VFW_E_NOT_IN_GRAPH;
    if (FAILED(hr))
        platform::DebugPrintf("ACM compressor: the output cannot take the format (%s)", dshow::HresultName(hr).c_str());
    return hr;
}

// A format set by the caller comes first, then the connected one, then the first capability. The
// caller owns the returned type and frees it with DeleteMediaType.
HRESULT AcmCompressorOutputPin::GetFormat(AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    CMediaType mt;
    if (compressor_->setFormat_)
        mt = compressor_->TypeOf(*compressor_->setFormat_);
    else if (IsConnected())
        mt = CurrentMediaType();
    else
        mt = compressor_->TypeOf(compressor_->Capabilities().front());
    *type = CreateMediaType(&mt);
    return *type ? S_OK : E_OUTOFMEMORY;
}

// The size tells the caller how large a buffer GetStreamCaps will fill.
HRESULT AcmCompressorOutputPin::GetNumberOfCapabilities(int* count, int* size)
{
    if (!count || !size)
        return E_POINTER;
    *count = static_cast<int>(compressor_->Capabilities().size());
    *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT AcmCompressorOutputPin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps)
{
    if (!type || !caps)
        return E_POINTER;
    if (index < 0)
        return E_INVALIDARG;
    // An index past the end gives S_FALSE, a success code that ends an enumeration, whereas a
    // negative one is an error.
    const auto& list = compressor_->Capabilities();
    if (index >= static_cast<int>(list.size()))
        return S_FALSE;
    const WaveOutput& o = list[static_cast<std::size_t>(index)];
    AUDIO_STREAM_CONFIG_CAPS c;
    c.guid = MEDIATYPE_Audio;
    // Each entry describes a single fixed format, so minimum and maximum are equal throughout and
    // the granularities of 1 have no range to divide.
    c.MinimumChannels = c.MaximumChannels = static_cast<ULONG>(o.channels);
    c.ChannelsGranularity = 1;
    c.MinimumBitsPerSample = c.MaximumBitsPerSample = static_cast<ULONG>(o.bitsPerSample);
    c.BitsPerSampleGranularity = 1;
    c.MinimumSampleFrequency = c.MaximumSampleFrequency = static_cast<ULONG>(o.sampleRate);
    c.SampleFrequencyGranularity = 1;
    // Copied as bytes, since a plain byte pointer promises no alignment for the structure.
    std::memcpy(caps, &c, sizeof c);
    const CMediaType mt = compressor_->TypeOf(o);
    *type = CreateMediaType(&mt);
    return *type ? S_OK : E_OUTOFMEMORY;
}

// ---- Filter ---------------------------------------------------------------------------------

HRESULT AcmCompressorFilter::CreatePcmInstance(REFIID iid, void** object)
{
    return CreateCompressor(kPcmCompressor, WaveCodec::Pcm, iid, object);
}

HRESULT AcmCompressorFilter::CreateAdpcmInstance(REFIID iid, void** object)
{
    return CreateCompressor(kAdpcmCompressor, WaveCodec::MsAdpcm, iid, object);
}

HRESULT AcmCompressorFilter::CreateMp3Instance(REFIID iid, void** object)
{
    return CreateCompressor(kMp3Compressor, WaveCodec::Mp3, iid, object);
}

AcmCompressorFilter::AcmCompressorFilter(const OutsideClass& identity, WaveCodec codec)
    : EncoderTransformFilter(identity),
      subtype_(SubtypeOf(codec)),
      capabilities_(CapabilitiesOf(codec))
{
}

AcmCompressorFilter::~AcmCompressorFilter() = default;

CTransformOutputPin* AcmCompressorFilter::CreateOutputPin(HRESULT* result)
{
    return new (std::nothrow) AcmCompressorOutputPin(this, result);
}

// Builds the full media type from an entry; SetFormat compares the result with the connected type
// to see whether anything changes.
CMediaType AcmCompressorFilter::TypeOf(const WaveOutput& output) const
{
    CMediaType mt(MEDIATYPE_Audio, subtype_, FORMAT_WaveFormatEx);
    const auto block = media::WaveFormatBlock(output);
    mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    // PCM has a fixed sample frame, for example 2 channels * 16 bits / 8 = 4 bytes, while the
    // compressed formats have no such fixed sample size.
    if (output.codec == WaveCodec::Pcm)
        mt.SetSampleSize(static_cast<ULONG>(output.channels * output.bitsPerSample / 8));
    else
        mt.SetVariableSize();
    return mt;
}

// Checks the type's identifiers and format pointer before the block is parsed, then looks for an
// equal entry. A 24-bit PCM type, for instance, finds none and gives nullopt.
std::optional<WaveOutput> AcmCompressorFilter::CapabilityOf(const AM_MEDIA_TYPE& type) const
{
    if (type.majortype != MEDIATYPE_Audio || type.subtype != subtype_ || type.formattype != FORMAT_WaveFormatEx ||
        !type.pbFormat)
        return std::nullopt;
    const auto output = media::WaveOutputOf(std::span<const std::uint8_t>(type.pbFormat, type.cbFormat));
    if (!output)
        return std::nullopt;
    for (const auto& c : capabilities_)
        if (c == *output)
            return c;
    return std::nullopt;
}

std::optional<WaveOutput> AcmCompressorFilter::CurrentOutput() const
{
    return CapabilityOf(m_pOutput->CurrentMediaType());
}

// Judges the input alone; the output format is checked separately in CheckTransform.
HRESULT AcmCompressorFilter::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    return PcmInputOf(*in, PcmTag::Required) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AcmCompressorFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    if (!PcmInputOf(*in, PcmTag::Required))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto output = CapabilityOf(*out);
    if (!output)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Without this test a downstream filter could propose another entry of the list and be
    // connected with it despite SetFormat.
    return !setFormat_ || *output == *setFormat_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AcmCompressorFilter::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    // With a format set, position 0 is the whole list, so a connection cannot settle on anything
    // else.
    if (setFormat_) {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = TypeOf(*setFormat_);
        return S_OK;
    }
    // MP3, for example, has positions 0 to 5, the last being 48 kHz stereo; position 6 ends the
    // enumeration.
    if (position >= static_cast<int>(capabilities_.size()))
        return VFW_S_NO_MORE_ITEMS;
    *type = TypeOf(capabilities_[static_cast<std::size_t>(position)]);
    return S_OK;
}

HRESULT AcmCompressorFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    return RequestOutputBuffers(allocator, request, kOutputBuffers, kOutputBufferBytes);
}

// An empty result means a connected type is not usable and the encoder was left untouched;
// otherwise the value is the encoder's own answer to Open.
std::optional<bool> AcmCompressorFilter::OpenEncoder()
{
    const auto in = PcmInputOf(InputPin()->CurrentMediaType(), PcmTag::Required);
    const auto out = CurrentOutput();
    if (!in || !out)
        return std::nullopt;
    return encoder_.Open(*in, *out);
}

// Each packet keeps its own start and stop times, and the two flags are the same whichever codec
// made it.
HRESULT AcmCompressorFilter::DeliverPacket(const Packet& packet)
{
    return DeliverUnit(packet.data, packet.start, packet.stop, true, false);
}

}  // namespace platform::outside
