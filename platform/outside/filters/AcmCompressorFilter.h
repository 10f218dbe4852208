// The audio compressors of the audio compressor category that FM recording looks up by
// name: "PCM" (a PCM converter), "Microsoft ADPCM" and "MPEG Layer-3", one filter under
// three classes on FFmpeg (media/WaveEncoder.h).
//
// Input: MEDIATYPE_Audio, PCM (WAVEFORMATEX, 8 or 16 bits, any rate, up to 8 channels),
// converted to the output's rate and channels. Output: MEDIATYPE_Audio with the codec's
// subtype and its wave format block (FORMAT_WaveFormatEx), in samples of one block (ADPCM),
// one frame (MP3) or what one input sample gave (PCM), each with its start and stop time.
//
// The output pin offers IAMStreamConfig: one capability per output format (rates from 8 to
// 48 kHz for PCM and ADPCM, 32, 44.1 and 48 kHz for MP3 at 64 kbit/s mono and 128 kbit/s
// stereo; mono before stereo), 2 channels at 32 kHz among them. A format is set before the
// pin connects, or while it is connected and stopped, in which case the graph connects it
// again with that format. Without a set format the pin offers the capabilities in order.
// Output buffers are of one size whatever the format, so a downstream filter that sized its
// own buffers after them keeps working when the format changes.
//
// Threads: encoding runs in Receive on the upstream streaming thread; IAMStreamConfig may be
// called from any thread and takes the filter lock.
#pragma once

#include "platform/dshow/CaptureInterfaces.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/filters/EncoderTransform.h"
#include "platform/outside/media/WaveEncoder.h"

#include <optional>
#include <vector>

namespace platform::outside {

inline constexpr GUID kSubtypeMsAdpcm = FourccSubtype(media::kWaveFormatMsAdpcm);

class AcmCompressorFilter;

class AcmCompressorOutputPin final : public CTransformOutputPin, public IAMStreamConfig {
public:
    AcmCompressorOutputPin(AcmCompressorFilter* filter, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

private:
    AcmCompressorFilter* compressor_;
};

class AcmCompressorFilter final : public EncoderTransformFilter<media::WaveEncoder> {
public:
    static HRESULT CreatePcmInstance(REFIID iid, void** object);
    static HRESULT CreateAdpcmInstance(REFIID iid, void** object);
    static HRESULT CreateMp3Instance(REFIID iid, void** object);

    AcmCompressorFilter(const OutsideClass& identity, media::WaveCodec codec);
    ~AcmCompressorFilter() override;

    DECLARE_IUNKNOWN

    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    CTransformOutputPin* CreateOutputPin(HRESULT* result) override;

    // The output formats this compressor offers, in capability order.
    const std::vector<media::WaveOutput>& Capabilities() const { return capabilities_; }
    CMediaType TypeOf(const media::WaveOutput& output) const;
    // The capability a media type names, when it is one.
    std::optional<media::WaveOutput> CapabilityOf(const AM_MEDIA_TYPE& type) const;

private:
    friend class AcmCompressorOutputPin;

    std::optional<bool> OpenEncoder() override;
    HRESULT DeliverPacket(const Packet& packet) override;
    std::optional<media::WaveOutput> CurrentOutput() const;

    const GUID subtype_;
    std::vector<media::WaveOutput> capabilities_;
    std::optional<media::WaveOutput> setFormat_;  // filter lock
};

}  // namespace platform::outside
