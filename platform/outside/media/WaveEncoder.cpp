/*
 * Describes PCM, Microsoft ADPCM and MP3 outputs as wave format blocks, reads such blocks back,
 * and encodes PCM input into them. WaveFormatBlock is the one place that decides which outputs
 * exist: WaveOutputOf rebuilds a block through it to check what it read, and Open refuses an
 * output for which it gives an empty block. Open sets up the libavcodec context where one is
 * needed and gives it to the frame queue, which then does the work behind Encode, Drain and Close.
 * Open must succeed before pictures of sound are sent, and Drain comes after the last Encode.
 */
#include "platform/outside/media/WaveEncoder.h"

#include "platform/dshow/Formats.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace platform::outside::media {

namespace {

constexpr int kAdpcmBitsPerSample = 4;
// MPEGLAYER3WAVEFORMAT after the WAVEFORMATEX.
constexpr WORD kMp3ExtraBytes = 12;
constexpr WORD kMpegLayer3IdMpeg = 1;
constexpr DWORD kMpegLayer3PaddingOff = 2;
constexpr WORD kMp3CodecDelay = 1393;
// One frame holds 1152 samples, and 1152 / 8 bits per byte is 144. At 128000 bit/s and 44100 Hz
// that gives 417 bytes, the fraction dropped.
constexpr int kMpeg1FrameBytesPerBit = 144;  // frame bytes = 144 x bit rate / sample rate

#pragma pack(push, 1)
// Copied byte for byte behind the WAVEFORMATEX, so the packing matters: 2 + 4 + 2 + 2 + 2 is 12
// bytes, while natural alignment would put padding before fdwFlags.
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
    // Plain PCM passes a null pointer with zero bytes, which must not reach memcpy.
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

// The codec fills in block size, samples per block and coefficient bytes only while it is being
// opened, so a short-lived context is opened just to read them. The extra bytes are copied out
// before the context that owns them is freed. A failed open leaves the result empty.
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
        // Bytes of one sample across the channels: 2 channels of 16 bits give 4, and at 32000 Hz
        // the next line then gives 128000 bytes per second.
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
        // Blocks per second times bytes per block, multiplied first to keep precision and in 64
        // bits so the product cannot overflow. A 1024-byte block of 1012 samples at 44100 Hz gives
        // 44622.
        wave.nAvgBytesPerSec = static_cast<DWORD>(static_cast<std::int64_t>(output.sampleRate) * layout->blockAlign /
                                                  layout->samplesPerBlock);
        wave.cbSize = static_cast<WORD>(layout->extra.size());
        return Block(wave, layout->extra.data(), layout->extra.size());
    }
    case WaveCodec::Mp3: {
        if (output.bitRate <= 0)
            return {};
        wave.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
        // A bit rate that is not a multiple of 8 loses its remainder here, so WaveOutputOf cannot
        // give back the exact value.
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

// Reads only the fields that tell outputs apart, then relies on the comparison at the end to
// reject everything else that differs.
std::optional<WaveOutput> WaveOutputOf(std::span<const std::uint8_t> formatBlock)
{
    if (formatBlock.size() < sizeof(WAVEFORMATEX))
        return std::nullopt;
    WAVEFORMATEX wave;
    // Copied rather than cast, because the span may start at an address not aligned for the
    // structure.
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
        // The compressed outputs keep the default of 16 here, not the block's own bit count, so
        // that the result compares equal to a WaveOutput built with defaults.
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
    // A byte-for-byte match is required: a block with other flags, another block size or trailing
    // bytes is refused even when its tag is known. For ADPCM this opens an encoder each time.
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
    frames_.Close();
}

// Any earlier stream is closed first, so a failed Open leaves the encoder closed, with the reason
// in error_.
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
    // PCM needs no codec: the queue gets a null context and only converts rate, channels and
    // sample format.
    if (output.codec == WaveCodec::Pcm)
        return frames_.Open(input, output.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16, output.sampleRate,
                            output.channels, nullptr, error_);
    const AVCodec* codec = avcodec_find_encoder(output.codec == WaveCodec::Mp3 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_ADPCM_MS);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context) {
        error_ = codec ? "out of memory" : "no encoder";
        return false;
    }
    // libmp3lame takes planar samples, adpcm_ms interleaved ones. The queue must convert to the
    // same format as the context, hence the shared variable.
    const AVSampleFormat format = output.codec == WaveCodec::Mp3 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    context->sample_fmt = format;
    context->sample_rate = output.sampleRate;
    av_channel_layout_default(&context->ch_layout, output.channels);
    context->bit_rate = output.bitRate;
    // One tick is one output sample, so timestamps in this base are sample counts.
    context->time_base = AVRational{1, output.sampleRate};
    // The queue cuts the sound into frames of a fixed size, so a codec that reports none is
    // refused. The context has not been handed over yet and must be freed here.
    if (avcodec_open2(context, codec, nullptr) < 0 || context->frame_size <= 0) {
        error_ = "cannot open the encoder";
        avcodec_free_context(&context);
        return false;
    }
    // Nothing here frees the context after this call, whatever it returns: it belongs to the queue
    // from now on.
    return frames_.Open(input, format, output.sampleRate, output.channels, context, error_);
}

void WaveEncoder::Encode(std::span<const std::uint8_t> pcm, std::optional<REFERENCE_TIME> start, bool discontinuity,
                         const PacketSink& sink)
{
    frames_.Encode(pcm, start, discontinuity, sink);
}

void WaveEncoder::Drain(const PacketSink& sink)
{
    frames_.Drain(sink);
}

}  // namespace platform::outside::media
