/*
 * Turns PCM blocks of varying length into timed packets. Encode converts a block with the
 * resampler and either gives the result straight to the sink, when there is no encoder, or writes
 * it to the FIFO, from which EncodeFrames takes frame-sized pieces and ReceivePackets collects
 * what the encoder returns. Times come from two counts of output samples, samplesIn_ behind the
 * resampler and samplesSent_ behind the FIFO, mapped to graph time by origin_. Encode does nothing
 * before a successful Open, and Drain belongs at the end of the stream.
 */
#include "platform/outside/media/AudioFrameQueue.h"

#include "platform/outside/media/MediaTime.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace platform::outside::media {

namespace {
constexpr REFERENCE_TIME kLargestDrift = kUnitsPerSecond;
constexpr int kFifoFrames = 4;  // the FIFO starts with room for this many frames and grows
}  // namespace

AudioFrameQueue::~AudioFrameQueue()
{
    Close();
}

bool AudioFrameQueue::Open(const PcmInput& input, AVSampleFormat format, int sampleRate, int channels, AVCodecContext* encoder,
                           std::string& error)
{
    Close();
    context_ = encoder;
    input_ = input;
    format_ = format;
    sampleRate_ = sampleRate;
    channels_ = channels;
    if (context_) {
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        fifo_ = av_audio_fifo_alloc(format, channels, context_->frame_size * kFifoFrames);
        if (frame_) {
            frame_->format = format;
            frame_->nb_samples = context_->frame_size;
            av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
            frame_->sample_rate = sampleRate;
        }
        // av_frame_get_buffer sizes the sample memory from the format, sample count and layout set
        // above, so it has to come after them.
        if (!frame_ || !packet_ || !fifo_ || av_frame_get_buffer(frame_, 0) < 0) {
            error = "out of memory";
            Close();
            return false;
        }
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, channels);
    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, input.channels);
    const int rc = swr_alloc_set_opts2(&swr_, &outLayout, format, sampleRate, &inLayout,
                                       input.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16, input.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(swr_) < 0) {
        error = "cannot convert the input";
        Close();
        return false;
    }
    origin_.reset();
    samplesIn_ = 0;
    samplesSent_ = 0;
    return true;
}

void AudioFrameQueue::Close()
{
    swr_free(&swr_);
    if (fifo_) {
        av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
    }
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
}

int AudioFrameQueue::BytesPerSample() const
{
    return av_get_bytes_per_sample(format_);
}

REFERENCE_TIME AudioFrameQueue::TimeOfSample(std::int64_t sample) const
{
    // Rescaling the total count, not adding up rounded durations, keeps rounding errors from
    // piling up. At 48000 Hz sample 1152 lies 240000 units (24 ms) after the origin.
    return origin_.value_or(0) + av_rescale(sample, kUnitsPerSecond, sampleRate_);
}

void AudioFrameQueue::Encode(std::span<const std::uint8_t> pcm, std::optional<REFERENCE_TIME> start, bool discontinuity,
                             const PacketSink& sink)
{
    if (!swr_)
        return;
    const int blockAlign = input_.channels * input_.bitsPerSample / 8;
    // Whole sample groups only: 10 bytes of 16-bit stereo, 4 bytes a group, count as 2.
    const int samples = static_cast<int>(pcm.size() / static_cast<std::size_t>(blockAlign));
    if (samples <= 0)
        return;
    if (start) {
        const REFERENCE_TIME expected = TimeOfSample(samplesIn_);
        // The counter runs on and the origin moves instead, so that the next output sample falls
        // on the given start. With 48000 samples already produced at 48000 Hz and a start of
        // 30000000, the origin becomes 20000000.
        if (!origin_ || discontinuity || *start > expected + kLargestDrift || *start < expected - kLargestDrift)
            origin_ = *start - av_rescale(samplesIn_, kUnitsPerSecond, sampleRate_);
    } else if (!origin_) {
        origin_ = 0;
    }
    // An upper bound that includes samples the resampler still holds; the real count is what
    // swr_convert returns.
    const int capacity = swr_get_out_samples(swr_, samples);
    if (capacity <= 0)
        return;
    const bool planar = av_sample_fmt_is_planar(format_);
    // Planar formats need one buffer per channel, packed ones a single buffer with the channels
    // interleaved, hence the channel factor in planeBytes.
    const std::size_t planeCount = planar ? static_cast<std::size_t>(channels_) : 1;
    const std::size_t planeBytes = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(BytesPerSample()) *
                                   (planar ? 1 : static_cast<std::size_t>(channels_));
    planes_.resize(planeCount);
    std::vector<std::uint8_t*> out(planeCount);
    for (std::size_t i = 0; i < planeCount; ++i) {
        planes_[i].resize(planeBytes);
        out[i] = planes_[i].data();
    }
    const std::uint8_t* in[1] = {pcm.data()};
    const int produced = swr_convert(swr_, out.data(), capacity, in, samples);
    if (produced <= 0)
        return;
    // Plain PCM goes out from the first buffer alone, counted with all channels in it, so this
    // path relies on a packed format.
    if (!context_) {
        Packet p;
        p.data = std::span<const std::uint8_t>(planes_[0].data(), static_cast<std::size_t>(produced) *
                                                                     static_cast<std::size_t>(BytesPerSample()) *
                                                                     static_cast<std::size_t>(channels_));
        p.start = TimeOfSample(samplesIn_);
        p.stop = TimeOfSample(samplesIn_ + produced);
        samplesIn_ += produced;
        samplesSent_ = samplesIn_;
        if (sink)
            sink(p);
        return;
    }
    std::vector<void*> planes(out.begin(), out.end());
    av_audio_fifo_write(fifo_, planes.data(), produced);
    samplesIn_ += produced;
    EncodeFrames(false, sink);
}

void AudioFrameQueue::EncodeFrames(bool flushAll, const PacketSink& sink)
{
    const int frameSize = context_->frame_size;
    // With a frame size of 1152, 3000 queued samples make two frames and leave 696 for the next
    // call; when draining, those 696 go out with 456 samples of silence behind them.
    while (av_audio_fifo_size(fifo_) >= frameSize || (flushAll && av_audio_fifo_size(fifo_) > 0)) {
        // The encoder may still hold a reference to the buffer of the previous frame; this gives
        // the frame its own memory before it is overwritten.
        if (av_frame_make_writable(frame_) < 0)
            return;
        const int have = std::min(av_audio_fifo_size(fifo_), frameSize);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), have);
        if (have < frameSize)
            av_samples_set_silence(frame_->data, have, frameSize - have, channels_, format_);
        frame_->pts = samplesSent_;
        samplesSent_ += frameSize;
        if (avcodec_send_frame(context_, frame_) < 0)
            return;
        ++frames_;
        ReceivePackets(sink);
    }
}

void AudioFrameQueue::ReceivePackets(const PacketSink& sink)
{
    while (avcodec_receive_packet(context_, packet_) == 0) {
        Packet p;
        p.data = std::span<const std::uint8_t>(packet_->data, static_cast<std::size_t>(packet_->size));
        // A packet without a time stamp is taken to be the frame sent last, whose first sample is
        // one frame size before samplesSent_.
        const std::int64_t first = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : samplesSent_ - context_->frame_size;
        const std::int64_t length = packet_->duration > 0 ? packet_->duration : context_->frame_size;
        p.start = TimeOfSample(first);
        p.stop = TimeOfSample(first + length);
        if (sink)
            sink(p);
        av_packet_unref(packet_);
    }
}

void AudioFrameQueue::Drain(const PacketSink& sink)
{
    if (!context_)
        return;
    EncodeFrames(true, sink);
    // A null frame marks the end of the stream and makes the encoder give up what it holds. It
    // takes no frames after that, so new input needs a new Open.
    if (avcodec_send_frame(context_, nullptr) == 0)
        ReceivePackets(sink);
}

}  // namespace platform::outside::media
