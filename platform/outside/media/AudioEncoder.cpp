#include "platform/outside/media/AudioEncoder.h"

#include "platform/outside/media/MediaTime.h"

#include <algorithm>
#include <array>
#include <cstdlib>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace platform::outside::media {

namespace {

constexpr std::array<int, 6> kLayer2SampleRates = {16000, 22050, 24000, 32000, 44100, 48000};
constexpr int kLowSampleRateLimit = 32000;  // below: MPEG-2 (half-rate) Layer II
constexpr std::array<int, 14> kMpeg1BitRates = {32000, 48000, 56000, 64000, 80000, 96000, 112000,
                                                128000, 160000, 192000, 224000, 256000, 320000, 384000};
constexpr std::array<int, 14> kMpeg2BitRates = {8000, 16000, 24000, 32000, 40000, 48000, 56000,
                                                64000, 80000, 96000, 112000, 128000, 144000, 160000};
constexpr int kMaxSingleChannelBitRate = 192000;
constexpr std::array<int, 4> kStereoForbidden = {32000, 48000, 56000, 80000};
constexpr REFERENCE_TIME kLargestDrift = kUnitsPerSecond;

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool Allowed(int rate, int sampleRate, int channels)
{
    if (sampleRate < kLowSampleRateLimit)
        return std::find(kMpeg2BitRates.begin(), kMpeg2BitRates.end(), rate) != kMpeg2BitRates.end();
    if (std::find(kMpeg1BitRates.begin(), kMpeg1BitRates.end(), rate) == kMpeg1BitRates.end())
        return false;
    if (channels == 1)
        return rate <= kMaxSingleChannelBitRate;
    return std::find(kStereoForbidden.begin(), kStereoForbidden.end(), rate) == kStereoForbidden.end();
}

}  // namespace

bool IsLayer2SampleRate(int samplesPerSecond)
{
    return std::find(kLayer2SampleRates.begin(), kLayer2SampleRates.end(), samplesPerSecond) != kLayer2SampleRates.end();
}

bool IsLayer2BitRate(int bitsPerSecond)
{
    return std::find(kMpeg1BitRates.begin(), kMpeg1BitRates.end(), bitsPerSecond) != kMpeg1BitRates.end() ||
           std::find(kMpeg2BitRates.begin(), kMpeg2BitRates.end(), bitsPerSecond) != kMpeg2BitRates.end();
}

int AllowedLayer2BitRate(int bitsPerSecond, int sampleRate, int channels)
{
    if (Allowed(bitsPerSecond, sampleRate, channels))
        return bitsPerSecond;
    int best = 0;
    auto consider = [&](int rate) {
        if (Allowed(rate, sampleRate, channels) && (best == 0 || std::abs(rate - bitsPerSecond) < std::abs(best - bitsPerSecond)))
            best = rate;
    };
    for (int r : kMpeg1BitRates)
        consider(r);
    for (int r : kMpeg2BitRates)
        consider(r);
    return best;
}

AudioEncoder::AudioEncoder() = default;

AudioEncoder::~AudioEncoder()
{
    Close();
}

bool AudioEncoder::Open(const PcmInput& input, const AudioEncoderSettings& settings)
{
    Close();
    error_.clear();
    if (input.sampleRate <= 0 || input.channels < 1 || input.channels > 8 || (input.bitsPerSample != 8 && input.bitsPerSample != 16)) {
        error_ = "the input is not 8- or 16-bit PCM";
        return false;
    }
    if (!IsLayer2SampleRate(settings.sampleRate) || settings.channels < 1 || settings.channels > 2) {
        error_ = "Layer II has no such rate or channel count";
        return false;
    }
    input_ = input;
    output_ = settings;
    output_.bitRate = AllowedLayer2BitRate(settings.bitRate, settings.sampleRate, settings.channels);

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!codec) {
        error_ = "no Layer II encoder";
        return false;
    }
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!context_ || !frame_ || !packet_) {
        error_ = "out of memory";
        Close();
        return false;
    }
    context_->sample_fmt = AV_SAMPLE_FMT_S16;
    context_->sample_rate = output_.sampleRate;
    av_channel_layout_default(&context_->ch_layout, output_.channels);
    context_->bit_rate = output_.bitRate;
    context_->time_base = AVRational{1, output_.sampleRate};
    int rc = avcodec_open2(context_, codec, nullptr);
    if (rc < 0) {
        error_ = "cannot open the encoder: " + AvError(rc);
        Close();
        return false;
    }
    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, input_.channels);
    rc = swr_alloc_set_opts2(&swr_, &context_->ch_layout, AV_SAMPLE_FMT_S16, output_.sampleRate, &inLayout,
                             input_.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16, input_.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || swr_init(swr_) < 0) {
        error_ = "cannot convert the input";
        Close();
        return false;
    }
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, output_.channels, context_->frame_size * 4);
    frame_->format = AV_SAMPLE_FMT_S16;
    frame_->nb_samples = context_->frame_size;
    av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
    frame_->sample_rate = output_.sampleRate;
    if (!fifo_ || av_frame_get_buffer(frame_, 0) < 0) {
        error_ = "out of memory";
        Close();
        return false;
    }
    origin_.reset();
    samplesIn_ = 0;
    samplesSent_ = 0;
    return true;
}

void AudioEncoder::Close()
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

REFERENCE_TIME AudioEncoder::TimeOfSample(std::int64_t sample) const
{
    return origin_.value_or(0) + av_rescale(sample, kUnitsPerSecond, output_.sampleRate);
}

void AudioEncoder::Encode(std::span<const std::uint8_t> pcm, std::optional<REFERENCE_TIME> start, bool discontinuity,
                          const PacketSink& sink)
{
    if (!context_)
        return;
    const int blockAlign = input_.channels * input_.bitsPerSample / 8;
    const int samples = static_cast<int>(pcm.size() / static_cast<std::size_t>(blockAlign));
    if (samples <= 0)
        return;
    if (start) {
        const REFERENCE_TIME expected = TimeOfSample(samplesIn_);
        if (!origin_ || discontinuity || *start > expected + kLargestDrift || *start < expected - kLargestDrift)
            origin_ = *start - av_rescale(samplesIn_, kUnitsPerSecond, output_.sampleRate);
    } else if (!origin_) {
        origin_ = 0;
    }
    const int capacity = swr_get_out_samples(swr_, samples);
    if (capacity <= 0)
        return;
    converted_.resize(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(output_.channels) * sizeof(std::int16_t));
    std::uint8_t* out[1] = {converted_.data()};
    const std::uint8_t* in[1] = {pcm.data()};
    const int produced = swr_convert(swr_, out, capacity, in, samples);
    if (produced <= 0)
        return;
    void* planes[1] = {converted_.data()};
    av_audio_fifo_write(fifo_, planes, produced);
    samplesIn_ += produced;
    EncodeFrames(false, sink);
}

void AudioEncoder::EncodeFrames(bool flushAll, const PacketSink& sink)
{
    const int frameSize = context_->frame_size;
    while (av_audio_fifo_size(fifo_) >= frameSize || (flushAll && av_audio_fifo_size(fifo_) > 0)) {
        if (av_frame_make_writable(frame_) < 0)
            return;
        const int have = std::min(av_audio_fifo_size(fifo_), frameSize);
        void* planes[1] = {frame_->data[0]};
        av_audio_fifo_read(fifo_, planes, have);
        if (have < frameSize)
            av_samples_set_silence(frame_->data, have, frameSize - have, output_.channels, AV_SAMPLE_FMT_S16);
        frame_->pts = samplesSent_;
        samplesSent_ += frameSize;
        if (avcodec_send_frame(context_, frame_) < 0)
            return;
        ++frames_;
        ReceivePackets(sink);
    }
}

void AudioEncoder::ReceivePackets(const PacketSink& sink)
{
    while (avcodec_receive_packet(context_, packet_) == 0) {
        Packet p;
        p.data = std::span<const std::uint8_t>(packet_->data, static_cast<std::size_t>(packet_->size));
        const std::int64_t first = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : samplesSent_ - context_->frame_size;
        p.start = TimeOfSample(first);
        p.stop = TimeOfSample(first + context_->frame_size);
        if (sink)
            sink(p);
        av_packet_unref(packet_);
    }
}

void AudioEncoder::Drain(const PacketSink& sink)
{
    if (!context_)
        return;
    EncodeFrames(true, sink);
    if (avcodec_send_frame(context_, nullptr) == 0)
        ReceivePackets(sink);
}

}  // namespace platform::outside::media
