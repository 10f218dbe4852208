// The MPEG audio encoders: PCM from an audio capture pin (or a tee behind it) in, MPEG-1
// Layer II out (MEDIASUBTYPE_MPEG1AudioPayload with an MPEG1WAVEFORMAT), one frame per
// sample with its start and stop time.
//
// One filter under two classes, each with its private interface (EncoderApi.h):
//   "HT MPEG1 Audio Encoder"        IHtAudioEncoder
//   "CyberLink MPEG Audio Encoder"  IClAudioEncoder
// Both are in the audio compressor category. Defaults: 224000 bit/s, 48000 Hz, stereo.
//
// Input: MEDIATYPE_Audio, PCM (WAVEFORMATEX, 8 or 16 bits, any rate and up to 8
// channels); it is resampled and mixed to the output's rate and channels.
//
// Threads: encoding runs in Receive on the upstream streaming thread; the interfaces may
// be called from any thread and take the filter lock.
#pragma once

#include "platform/outside/EncoderApi.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/filters/EncoderTransform.h"
#include "platform/outside/media/AudioEncoder.h"

#include <mutex>
#include <optional>

namespace platform::outside {

class AudioEncoderFilter final : public EncoderTransformFilter<media::AudioEncoder>, public IHtAudioEncoder, public IClAudioEncoder {
public:
    enum class Flavour { Ht, CyberLink };


    AudioEncoderFilter(const OutsideClass& identity, Flavour flavour);
    ~AudioEncoderFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // CTransformFilter
    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    // Slots both interfaces keep free.
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }

    // IHtAudioEncoder
    HRESULT PutBitrate(int bitsPerSecond) override;
    HRESULT GetBitrate(int* bitsPerSecond) override;
    HRESULT PutSampleRate(int samplesPerSecond) override;
    HRESULT GetSampleRate(int* samplesPerSecond) override;
    HRESULT PutChannels(int channels) override;
    HRESULT GetChannels(int* channels) override;

    // IClAudioEncoder
    HRESULT GetSettings(ClAudioSettings* settings) override;
    HRESULT SetSettings(const ClAudioSettings* settings) override;

    media::AudioEncoderSettings Settings() const;

private:
    template <class Change>
    HRESULT ChangeSettings(Change&& change);
    CMediaType OutputType(const media::AudioEncoderSettings& settings) const;
    std::optional<bool> OpenEncoder() override;
    HRESULT DeliverPacket(const Packet& packet) override;

    const Flavour flavour_;
    mutable std::mutex settingsLock_;
    media::AudioEncoderSettings settings_;
};

}  // namespace platform::outside
