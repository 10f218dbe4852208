/*
 * Decodes compressed audio to interleaved 16-bit PCM at a fixed rate and channel count, and hands
 * each block to a sink with start and stop times. Open comes first; Feed and Drain then pass
 * decoded frames through Output, which resamples and times them. Flush keeps the decoder open but
 * forgets the timing and marks the next block as a discontinuity.
 */
#include "platform/outside/media/AudioDecoder.h"

#include "platform/outside/media/MediaTime.h"

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace platform::outside::media {

AudioDecoder::AudioDecoder() = default;

AudioDecoder::~AudioDecoder()
{
    Close();
}

// Any earlier stream is closed first, so a failed call leaves the decoder closed with the reason
// in error_.
bool AudioDecoder::Open(AVCodecID codec, PcmFormat output)
{
    Close();
    if (output.sampleRate <= 0 || output.channels < 1 || output.channels > 2) {
        error_ = "unsupported output format";
        return false;
    }
    const AVCodec* decoder = avcodec_find_decoder(codec);
    if (!decoder) {
        error_ = "no decoder for this stream";
        return false;
    }
    context_ = avcodec_alloc_context3(decoder);
    if (!feed_.Open(context_, codec)) {
        error_ = "out of memory";
        Close();
        return false;
    }
    // Gives libavcodec the unit of the packet times, so Output can use frame times without
    // converting them.
    context_->pkt_timebase = kGraphTimeBase;
    if (avcodec_open2(context_, decoder, nullptr) < 0) {
        error_ = "cannot open the decoder";
        Close();
        return false;
    }
    output_ = output;
    pendingDiscontinuity_ = true;
    nextStart_.reset();
    return true;
}

// Can be called repeatedly or after a partial Open, since the FFmpeg free functions accept null
// and clear the pointers. The format -1 matches no real frame.
void AudioDecoder::Close()
{
    feed_.Close();
    avcodec_free_context(&context_);
    swr_free(&swr_);
    av_channel_layout_uninit(&swrInLayout_);
    swrInRate_ = 0;
    swrInFormat_ = -1;
}

void AudioDecoder::Flush()
{
    if (!context_)
        return;
    feed_.Flush();
    if (swr_)
        swr_init(swr_);  // drops what the resampler held
    pendingDiscontinuity_ = true;
    nextStart_.reset();
}

void AudioDecoder::Feed(std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start, bool discontinuity,
                        const PcmSink& sink)
{
    if (!feed_.IsOpen())
        return;
    // The flush must precede the new bytes, or it would throw away their state as well.
    if (discontinuity)
        Flush();
    Count(feed_.Feed(bytes, start, [&](AVFrame* frame) { Output(*frame, sink); }));
}

void AudioDecoder::Drain(const PcmSink& sink)
{
    Count(feed_.Drain([&](AVFrame* frame) { Output(*frame, sink); }));
}

void AudioDecoder::Count(CodecFeed::Errors errors)
{
    dropped_ += errors.refusedPackets + errors.failedFrames;
}

// Rebuilds the resampler when a frame's rate, sample format or channel layout differs from the
// last, as can happen within a stream. After a failure swr_ is null, so the next frame tries
// again.
bool AudioDecoder::ConfigureResampler(const AVFrame& frame)
{
    if (swr_ && frame.sample_rate == swrInRate_ && frame.format == swrInFormat_ &&
        av_channel_layout_compare(&frame.ch_layout, &swrInLayout_) == 0)
        return true;
    swr_free(&swr_);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, output_.channels);
    const int rc = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, output_.sampleRate, const_cast<AVChannelLayout*>(&frame.ch_layout),
                                       static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(swr_) < 0) {
        swr_free(&swr_);
        return false;
    }
    swrInRate_ = frame.sample_rate;
    swrInFormat_ = frame.format;
    av_channel_layout_uninit(&swrInLayout_);
    // A deep copy is kept because the frame's layout does not outlive the frame.
    av_channel_layout_copy(&swrInLayout_, &frame.ch_layout);
    return true;
}

void AudioDecoder::Output(const AVFrame& frame, const PcmSink& sink)
{
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0 || !ConfigureResampler(frame)) {
        ++dropped_;
        return;
    }
    // An upper bound that includes samples the resampler still holds; only the count really
    // converted goes to the sink.
    const int capacity = swr_get_out_samples(swr_, frame.nb_samples);
    pcm_.resize(static_cast<std::size_t>(capacity > 0 ? capacity : 0) * static_cast<std::size_t>(output_.BlockAlign()));
    std::uint8_t* out[1] = {pcm_.data()};
    const int samples = swr_convert(swr_, out, capacity, const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    if (samples <= 0) {
        ++dropped_;
        return;
    }
    ++decoded_;
    REFERENCE_TIME start = frame.best_effort_timestamp;
    // A frame without a time continues where the last block stopped, or starts at 0 after Open or
    // Flush. In 100 ns units, 960 samples at 48000 Hz advance the time by 200000.
    if (start == AV_NOPTS_VALUE)
        start = nextStart_.value_or(0);
    const REFERENCE_TIME stop = start + av_rescale(samples, kUnitsPerSecond, output_.sampleRate);
    nextStart_ = stop;
    // Cleared only once a block is ready for the sink, so frames dropped earlier do not lose the
    // mark.
    const bool discontinuity = pendingDiscontinuity_;
    pendingDiscontinuity_ = false;
    // The span points into pcm_, which the next frame overwrites, so a sink must copy what it
    // wants to keep.
    sink(std::span<const std::uint8_t>(pcm_.data(), static_cast<std::size_t>(samples) * static_cast<std::size_t>(output_.BlockAlign())),
         start, stop, discontinuity);
}

}  // namespace platform::outside::media
