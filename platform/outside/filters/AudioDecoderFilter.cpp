/*
 * Turns compressed MPEG or AC-3 audio samples into 16-bit PCM samples. DescribeInput maps a media
 * type to a codec and a proposed PCM format, and the type checks, the offered output type and
 * StartStreaming all rely on it, so they agree on what is accepted. StartStreaming opens the
 * decoder with the format of the connected output pin; Receive feeds it and EndOfStream drains it.
 * Decoded PCM comes back through a callback that calls DeliverPcm, and deliveryResult_ carries the
 * outcome out of that callback.
 */
#include "platform/outside/filters/AudioDecoderFilter.h"

#include "platform/core/Debug.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/dshow/Errors.h"
#include "platform/dshow/Formats.h"
#include "platform/outside/OutsideClasses.h"

namespace platform::outside {

namespace {

constexpr LONG kOutputBuffers = 8;
constexpr LONG kOutputBufferBytes = 32 * 1024;  // a few frames of stereo PCM
constexpr int kDefaultRate = 48000;
constexpr int kMaxChannels = 2;
constexpr WORD kBitsPerSample = 16;

struct InputAudio {
    AVCodecID codec = AV_CODEC_ID_NONE;
    media::PcmFormat output;
};

// A codec of AV_CODEC_ID_NONE in the result means the type is not accepted; callers must test it
// before they use the output format. A 6-channel AC-3 type at 44100 Hz, for example, gives
// AV_CODEC_ID_AC3 with 44100 Hz and 2 channels.
InputAudio DescribeInput(const CMediaType& mt)
{
    InputAudio a;
    if (mt.majortype != MEDIATYPE_Audio)
        return a;
    if (mt.subtype == MEDIASUBTYPE_DOLBY_AC3 || mt.subtype == FourccSubtype(WAVE_FORMAT_DOLBY_AC3))
        a.codec = AV_CODEC_ID_AC3;
    else if (mt.subtype == MEDIASUBTYPE_MPEG1AudioPayload || mt.subtype == MEDIASUBTYPE_MPEG2_AUDIO ||
             mt.subtype == MEDIASUBTYPE_MPEG1Packet || mt.subtype == MEDIASUBTYPE_MP3)
        a.codec = AV_CODEC_ID_MP2;  // FFmpeg's MPEG audio decoder reads every layer
    else
        return a;
    a.output.sampleRate = kDefaultRate;
    a.output.channels = kMaxChannels;
    // The wave format is optional here: without it, or with a zero rate or channel count in it,
    // the defaults set above stay in force.
    if (mt.formattype == FORMAT_WaveFormatEx) {
        if (const auto* wave = mt.FormatAs<WAVEFORMATEX>()) {
            if (wave->nSamplesPerSec > 0)
                a.output.sampleRate = static_cast<int>(wave->nSamplesPerSec);
            if (wave->nChannels > 0)
                a.output.channels = std::min<int>(wave->nChannels, kMaxChannels);
        }
    }
    return a;
}

CMediaType PcmType(const media::PcmFormat& f)
{
    CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx);
    WAVEFORMATEX wave;
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(f.channels);
    wave.nSamplesPerSec = static_cast<DWORD>(f.sampleRate);
    wave.wBitsPerSample = kBitsPerSample;
    wave.nBlockAlign = static_cast<WORD>(f.BlockAlign());
    // At 48000 Hz with a block of 4 bytes (two 16-bit channels) this is 192000 bytes per second.
    wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
    mt.SetFormat(&wave, sizeof wave);
    mt.SetSampleSize(wave.nBlockAlign);
    return mt;
}

}  // namespace

AudioDecoderFilter::AudioDecoderFilter(const OutsideClass& identity) : CTransformFilter(identity.name, identity.clsid), name_(identity.name) {}

AudioDecoderFilter::~AudioDecoderFilter() = default;

HRESULT AudioDecoderFilter::CheckInputType(const CMediaType* in)
{
    if (!in)
        return E_POINTER;
    return DescribeInput(*in).codec != AV_CODEC_ID_NONE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The output's rate and channels are checked for range only, not against the input. A downstream
// filter may therefore settle on another rate, which StartStreaming then hands to the decoder.
HRESULT AudioDecoderFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    if (!in || !out)
        return E_POINTER;
    const InputAudio a = DescribeInput(*in);
    if (a.codec == AV_CODEC_ID_NONE || out->majortype != MEDIATYPE_Audio || out->subtype != MEDIASUBTYPE_PCM ||
        out->formattype != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* wave = out->FormatAs<WAVEFORMATEX>();
    if (!wave || wave->wFormatTag != WAVE_FORMAT_PCM || wave->wBitsPerSample != kBitsPerSample || wave->nChannels < 1 ||
        wave->nChannels > kMaxChannels || wave->nSamplesPerSec == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT AudioDecoderFilter::GetMediaType(int position, CMediaType* type)
{
    // One type is offered, at position 0. Whatever is not S_OK is passed on, success codes
    // included, so the type is filled in only when the position is valid.
    if (const HRESULT hr = CheckTypePosition(type, position, 1, InputPin()->IsConnected()); hr != S_OK)
        return hr;
    *type = PcmType(DescribeInput(InputPin()->CurrentMediaType()).output);
    return S_OK;
}

HRESULT AudioDecoderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    return RequestOutputBuffers(allocator, request, kOutputBuffers, kOutputBufferBytes);
}

HRESULT AudioDecoderFilter::StartStreaming()
{
    const InputAudio in = DescribeInput(InputPin()->CurrentMediaType());
    const auto* wave = OutputPin()->CurrentMediaType().FormatAs<WAVEFORMATEX>();
    if (in.codec == AV_CODEC_ID_NONE || !wave)
        return VFW_E_NOT_CONNECTED;
    // The format comes from the connected output type, not from DescribeInput, because the
    // connection may have settled on another rate or channel count than the one offered.
    const media::PcmFormat output{static_cast<int>(wave->nSamplesPerSec), wave->nChannels};
    if (!decoder_.Open(in.codec, output)) {
        platform::DebugPrintf("%s: %s", name_, decoder_.LastError().c_str());
        return VFW_E_NO_DECOMPRESSOR;
    }
    deliveryResult_ = S_OK;
    return S_OK;
}

HRESULT AudioDecoderFilter::StopStreaming()
{
    decoder_.Close();
    return S_OK;
}

HRESULT AudioDecoderFilter::DeliverPcm(std::span<const std::uint8_t> pcm, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity)
{
    return DeliverInOneSample(OutputPin(), pcm, start, stop, true, discontinuity);
}

// Replaces the base class's Receive rather than Transform, since one input sample need not give
// exactly one output sample: the decoder calls back for each piece of PCM it has ready.
HRESULT AudioDecoderFilter::Receive(IMediaSample* sample)
{
    const auto in = ReadSample(sample);
    if (!in)
        return E_POINTER;
    deliveryResult_ = S_OK;
    decoder_.Feed(in->bytes, in->start, sample->IsDiscontinuity() == S_OK,
                  [this](std::span<const std::uint8_t> pcm, REFERENCE_TIME s, REFERENCE_TIME e, bool d) {
                      // After a failed delivery the rest of this sample's PCM is dropped, and the
                      // first failure stays in deliveryResult_ as the return value.
                      if (SUCCEEDED(deliveryResult_))
                          deliveryResult_ = DeliverPcm(pcm, s, e, d);
                  });
    return deliveryResult_ == S_FALSE ? S_OK : deliveryResult_;
}

HRESULT AudioDecoderFilter::EndOfStream()
{
    deliveryResult_ = S_OK;
    // Draining comes before the base class passes the end of stream on, so the last decoded PCM
    // reaches the renderer ahead of it.
    decoder_.Drain([this](std::span<const std::uint8_t> pcm, REFERENCE_TIME s, REFERENCE_TIME e, bool d) {
        if (SUCCEEDED(deliveryResult_))
            deliveryResult_ = DeliverPcm(pcm, s, e, d);
    });
    return CTransformFilter::EndOfStream();
}

HRESULT AudioDecoderFilter::EndFlush()
{
    {
        // The receive lock keeps the flush from running while a sample is being decoded. The inner
        // scope releases it before the base class passes the flush on downstream.
        CAutoLock receive(ReceiveLock());
        decoder_.Flush();
    }
    return CTransformFilter::EndFlush();
}

}  // namespace platform::outside
