#include "platform/outside/media/WaveEncoder.h"

#include "platform/dshow/Formats.h"
#include "platform/outside/media/MediaTime.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace platform::outside::media {

namespace {

constexpr REFERENCE_TIME kLargestDrift = kUnitsPerSecond;
constexpr int kAdpcmBitsPerSample = 4;
// MPEGLAYER3WAVEFORMAT after the WAVEFORMATEX.
constexpr WORD kMp3ExtraBytes = 12;
constexpr WORD kMpegLayer3IdMpeg = 1;
constexpr DWORD kMpegLayer3PaddingOff = 2;
constexpr WORD kMp3CodecDelay = 1393;
constexpr int kMpeg1FrameBytesPerBit = 144;  // frame bytes = 144 x bit rate / sample rate

#pragma pack(push, 1)
struct Mp3Extra {
    WORD wID = kMpegLayer3IdMpeg;
    DWORD fdwFlags = kMpegLayer3PaddingOff;
    WORD nBlockSize = 0;
    WORD nFramesPerBlock = 1;
    WORD nCodecDelay = kMp3CodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(Mp3Extra) == kMp3ExtraBytes);

std::vector<std::uint8_t> Block(const WAVEFORMATEX& wave, const void* extra, std::size_t extraBytes)
{
    std::vector<std::uint8_t> block(sizeof wave + extraBytes);
    std::memcpy(block.data(), &wave, sizeof wave);
    if (extraBytes)
        std::memcpy(block.data() + sizeof wave, extra, extraBytes);
    return block;
}

// An adpcm_ms context opened for the rate and channels, to read its block layout.
struct AdpcmLayout {
    int blockAlign = 0;
    int samplesPerBlock = 0;
    std::vector<std::uint8_t> extra;
};

std::optional<AdpcmLayout> AdpcmLayoutFor(int sampleRate, int channels)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_MS);
    if (!codec)
        return std::nullopt;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return std::nullopt;
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    context->sample_rate = sampleRate;
    av_channel_layout_default(&context->ch_layout, channels);
    std::optional<AdpcmLayout> layout;
    if (avcodec_open2(context, codec, nullptr) >= 0 && context->extradata && context->extradata_size > 0) {
        layout.emplace();
        layout->blockAlign = context->block_align;
        layout->samplesPerBlock = context->frame_size;
        layout->extra.assign(context->extradata, context->extradata + context->extradata_size);
    }
    avcodec_free_context(&context);
    return layout;
}

AVSampleFormat InputSampleFormat(const PcmInput& input)
{
    return input.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
}

}  // namespace

std::vector<std::uint8_t> WaveFormatBlock(const WaveOutput& output)
{
    if (output.sampleRate <= 0 || output.channels < 1 || output.channels > 2)
        return {};
    WAVEFORMATEX wave;
    wave.nChannels = static_cast<WORD>(output.channels);
    wave.nSamplesPerSec = static_cast<DWORD>(output.sampleRate);
    switch (output.codec) {
    case WaveCodec::Pcm:
        if (output.bitsPerSample != 8 && output.bitsPerSample != 16)
            return {};
        wave.wFormatTag = WAVE_FORMAT_PCM;
        wave.wBitsPerSample = static_cast<WORD>(output.bitsPerSample);
        wave.nBlockAlign = static_cast<WORD>(output.channels * output.bitsPerSample / 8);
        wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
        return Block(wave, nullptr, 0);
    case WaveCodec::MsAdpcm: {
        const auto layout = AdpcmLayoutFor(output.sampleRate, output.channels);
        if (!layout || layout->samplesPerBlock <= 0)
            return {};
        wave.wFormatTag = kWaveFormatMsAdpcm;
        wave.wBitsPerSample = kAdpcmBitsPerSample;
        wave.nBlockAlign = static_cast<WORD>(layout->blockAlign);
        wave.nAvgBytesPerSec = static_cast<DWORD>(static_cast<std::int64_t>(output.sampleRate) * layout->blockAlign /
                                                  layout->samplesPerBlock);
        wave.cbSize = static_cast<WORD>(layout->extra.size());
        return Block(wave, layout->extra.data(), layout->extra.size());
    }
    case WaveCodec::Mp3: {
        if (output.bitRate <= 0)
            return {};
        wave.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
        wave.nAvgBytesPerSec = static_cast<DWORD>(output.bitRate / 8);
        wave.nBlockAlign = 1;
        wave.cbSize = kMp3ExtraBytes;
        Mp3Extra extra;
        extra.nBlockSize = static_cast<WORD>(kMpeg1FrameBytesPerBit * output.bitRate / output.sampleRate);
        return Block(wave, &extra, sizeof extra);
    }
    }
    return {};
}

std::optional<WaveOutput> WaveOutputOf(std::span<const std::uint8_t> formatBlock)
{
    if (formatBlock.size() < sizeof(WAVEFORMATEX))
        return std::nullopt;
    WAVEFORMATEX wave;
    std::memcpy(&wave, formatBlock.data(), sizeof wave);
    WaveOutput out;
    out.sampleRate = static_cast<int>(wave.nSamplesPerSec);
    out.channels = wave.nChannels;
    switch (wave.wFormatTag) {
    case WAVE_FORMAT_PCM:
        out.codec = WaveCodec::Pcm;
        out.bitsPerSample = wave.wBitsPerSample;
        break;
    case kWaveFormatMsAdpcm:
        out.codec = WaveCodec::MsAdpcm;
        out.bitsPerSample = 16;
        break;
    case WAVE_FORMAT_MPEGLAYER3:
        out.codec = WaveCodec::Mp3;
        out.bitsPerSample = 16;
        out.bitRate = static_cast<int>(wave.nAvgBytesPerSec) * 8;
        break;
    default:
        return std::nullopt;
    }
    const auto block = WaveFormatBlock(out);
    if (block.size() != formatBlock.size() || !std::equal(block.begin(), block.end(), formatBlock.begin()))
        return std::nullopt;
    return out;
}

WaveEncoder::WaveEncoder() = default;

WaveEncoder::~WaveEncoder()
{
    Close();
}

void WaveEncoder::Close()
{
    swr_free(&swr_);
    if (fifo_) {
        av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
    }
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    open_ = false;
}

int WaveEncoder::OutputBytesPerSample() const
{
    return av_get_bytes_per_sample(static_cast<AVSampleFormat>(outputFormat_));
}

bool WaveEncoder::Open(const PcmInput& input, const WaveOutput& output)
{
    Close();
    error_.clear();
    if (input.sampleRate <= 0 || input.channels < 1 || input.channels > 8 || (input.bitsPerSample != 8 && input.bitsPerSample != 16)) {
        error_ = "the input is not 8- or 16-bit PCM";
        return false;
    }
    if (WaveFormatBlock(output).empty()) {
        error_ = "no such output";
        return false;
    }
    input_ = input;
    output_ = output;
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, output.channels);
    if (output.codec == WaveCodec::Pcm) {
        outputFormat_ = output.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    } else {
        const AVCodec* codec = avcodec_find_encoder(output.codec == WaveCodec::Mp3 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_ADPCM_MS);
        context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!context_ || !frame_ || !packet_) {
            error_ = codec ? "out of memory" : "no encoder";
            av_channel_layout_uninit(&outLayout);
            Close();
            return false;
        }
        outputFormat_ = output.codec == WaveCodec::Mp3 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
        context_->sample_fmt = static_cast<AVSampleFormat>(outputFormat_);
        context_->sample_rate = output.sampleRate;
        av_channel_layout_copy(&context_->ch_layout, &outLayout);
        context_->bit_rate = output.bitRate;
        context_->time_base = AVRational{1, output.sampleRate};
        if (avcodec_open2(context_, codec, nullptr) < 0 || context_->frame_size <= 0) {
            error_ = "cannot open the encoder";
            av_channel_layout_uninit(&outLayout);
            Close();
            return false;
        }
        fifo_ = av_audio_fifo_alloc(static_cast<AVSampleFormat>(outputFormat_), output.channels, context_->frame_size * 4);
        frame_->format = outputFormat_;
        frame_->nb_samples = context_->frame_size;
        av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
        frame_->sample_rate = output.sampleRate;
        if (!fifo_ || av_frame_get_buffer(frame_, 0) < 0) {
            error_ = "out of memory";
            av_channel_layout_uninit(&outLayout);
            Close();
            return false;
        }
    }
    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, input.channels);
    const int rc = swr_alloc_set_opts2(&swr_, &outLayout, static_cast<AVSampleFormat>(outputFormat_), output.sampleRate,
                                       &inLayout, InputSampleFormat(input), input.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(swr_) < 0) {
        error_ = "cannot convert the input";
        Close();
        return false;
    }
    origin_.reset();
    samplesIn_ = 0;
    samplesSent_ = 0;
    open_ = true;
    return true;
}

REFERENCE_TIME WaveEncoder::TimeOfSample(std::int64_t sample) const
{
    return origin_.value_or(0) + av_rescale(sample, kUnitsPerSecond, output_.sampleRate);
}

void WaveEncoder::Encode(std::span<const std::uint8_t> pcm, std::optional<REFERENCE_TIME> start, bool discontinuity,
                         const PacketSink& sink)
{
    if (!open_)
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
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(outputFormat_));
    const std::size_t planeCount = planar ? static_cast<std::size_t>(output_.channels) : 1;
    const std::size_t planeBytes = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(OutputBytesPerSample()) *
                                   (planar ? 1 : static_cast<std::size_t>(output_.channels));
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
    if (output_.codec == WaveCodec::Pcm) {
        Packet p;
        p.data = std::span<const std::uint8_t>(planes_[0].data(),
                                               static_cast<std::size_t>(produced) * static_cast<std::size_t>(OutputBytesPerSample()) *
                                                   static_cast<std::size_t>(output_.channels));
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

void WaveEncoder::EncodeFrames(bool flushAll, const PacketSink& sink)
{
    const int frameSize = context_->frame_size;
    while (av_audio_fifo_size(fifo_) >= frameSize || (flushAll && av_audio_fifo_size(fifo_) > 0)) {
        if (av_frame_make_writable(frame_) < 0)
            return;
        const int have = std::min(av_audio_fifo_size(fifo_), frameSize);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), have);
        if (have < frameSize)
            av_samples_set_silence(frame_->data, have, frameSize - have, output_.channels,
                                   static_cast<AVSampleFormat>(outputFormat_));
        frame_->pts = samplesSent_;
        samplesSent_ += frameSize;
        if (avcodec_send_frame(context_, frame_) < 0)
            return;
        ReceivePackets(sink);
    }
}

void WaveEncoder::ReceivePackets(const PacketSink& sink)
{
    while (avcodec_receive_packet(context_, packet_) == 0) {
        Packet p;
        p.data = std::span<const std::uint8_t>(packet_->data, static_cast<std::size_t>(packet_->size));
        const std::int64_t first = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : samplesSent_ - context_->frame_size;
        const std::int64_t length = packet_->duration > 0 ? packet_->duration : context_->frame_size;
        p.start = TimeOfSample(first);
        p.stop = TimeOfSample(first + length);
        if (sink)
            sink(p);
        av_packet_unref(packet_);
    }
}

void WaveEncoder::Drain(const PacketSink& sink)
{
    if (!open_ || !context_)
        return;
    EncodeFrames(true, sink);
    if (avcodec_send_frame(context_, nullptr) == 0)
        ReceivePackets(sink);
}

}  // namespace platform::outside::media
