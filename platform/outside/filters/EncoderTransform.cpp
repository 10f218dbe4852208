/*
 * Reads the PCM format out of an audio media type for the encoder filters, and returns nothing
 * when the type is not PCM they can take.
 */
#include "platform/outside/filters/EncoderTransform.h"

#include "platform/dshow/Formats.h"

namespace platform::outside {

namespace {
constexpr int kMaxPcmChannels = 8;
constexpr int kPcmBits8 = 8;
constexpr int kPcmBits16 = 16;
}  // namespace

std::optional<media::PcmInput> PcmInputOf(const AM_MEDIA_TYPE& mt, PcmTag tag)
{
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || mt.formattype != FORMAT_WaveFormatEx ||
        !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
        return std::nullopt;
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    media::PcmInput in;
    in.sampleRate = static_cast<int>(wave->nSamplesPerSec);
    in.channels = wave->nChannels;
    in.bitsPerSample = wave->wBitsPerSample;
    // The format tag counts only when the caller requires it. A sample rate too large for an int
    // turns negative in the cast above and is refused here together with zero.
    if ((tag == PcmTag::Required && wave->wFormatTag != WAVE_FORMAT_PCM) || in.sampleRate <= 0 || in.channels < 1 ||
        in.channels > kMaxPcmChannels || (in.bitsPerSample != kPcmBits8 && in.bitsPerSample != kPcmBits16))
        return std::nullopt;
    return in;
}

}  // namespace platform::outside
