// "CyberLink DTV Audio Decoder": MPEG audio (layers I-III) and AC-3 from the
// demultiplexer (or a splitter) to 16-bit PCM for the audio renderer.
//
// Input: MEDIATYPE_Audio, MPEG-1/2 audio or Dolby AC-3, one PES payload per sample with
// its PTS as start time. Output: WAVEFORMATEX PCM, 16 bits, the input's sample rate (48 kHz
// when the input type does not say) and at most two channels (surround is mixed down),
// one sample per decoded frame with its start and stop time.
//
// Threads: everything runs on the upstream streaming thread (decoding a frame is far
// cheaper than playing it).
#pragma once

#include "platform/dshow/Transform.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/media/AudioDecoder.h"

namespace platform::outside {

class AudioDecoderFilter final : public CTransformFilter {
public:
    // The digital-TV graph's decoder and the HT set's ("HT Audio Decoder") are the same filter.

    explicit AudioDecoderFilter(const OutsideClass& identity);
    ~AudioDecoderFilter() override;

    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;

    std::uint64_t FramesDecoded() const { return decoder_.FramesDecoded(); }

private:
    HRESULT DeliverPcm(std::span<const std::uint8_t> pcm, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity);

    const char* name_;
    media::AudioDecoder decoder_;  // receive lock
    HRESULT deliveryResult_ = S_OK;
};

}  // namespace platform::outside
