/*
 * Opens a libavcodec MPEG Layer II encoder and feeds it PCM through a frame queue. Open checks the
 * input and the settings, moves the bit rate to one the tables here permit, opens the codec
 * context and hands it to frames_, which converts the samples, cuts them into frames and stamps
 * the packets. Encode and Drain only pass their arguments on to that queue, so nothing comes out
 * until Open has succeeded.
 */
#include "platform/outside/media/AudioEncoder.h"


#include <algorithm>
#include <array>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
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

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The sample rate picks the table: under 32000 Hz the MPEG-2 list alone decides, from 32000 Hz up
// the MPEG-1 list and then the channel count. At 48000 Hz, 32000 bit/s passes for one channel and
// fails for two.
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
        // The strict comparison keeps the first of two equally near rates. For 80000 in stereo at
        // 48000 Hz, 64000 and 96000 are both 16000 away, and 64000 stays because it is considered
        // first.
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
    // Frees the encoder of an earlier Open, so reopening needs no separate Close.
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
    output_ = settings;
    // Output() then reports the rate really used: 32000 asked for in stereo at 48000 Hz becomes
    // 64000.
    output_.bitRate = AllowedLayer2BitRate(settings.bitRate, settings.sampleRate, settings.channels);

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!codec) {
        error_ = "no Layer II encoder";
        return false;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) {
        error_ = "out of memory";
        return false;
    }
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    context->sample_rate = output_.sampleRate;
    av_channel_layout_default(&context->ch_layout, output_.channels);
    context->bit_rate = output_.bitRate;
    // One tick is one output sample, which is the unit the queue uses for the time stamps of its
    // frames.
    context->time_base = AVRational{1, output_.sampleRate};
    const int rc = avcodec_open2(context, codec, nullptr);
    if (rc < 0) {
        error_ = "cannot open the encoder: " + AvError(rc);
        avcodec_free_context(&context);
        return false;
    }
    // No free follows a failure here: the queue has taken the context, and its own Close releases
    // it when its Open fails.
    return frames_.Open(input, AV_SAMPLE_FMT_S16, output_.sampleRate, output_.channels, context, error_);
}

void AudioEncoder::Close()
{
    frames_.Close();
}

void AudioEncoder::Encode(std::span<const std::uint8_t> pcm, std::optional<REFERENCE_TIME> start, bool discontinuity,
                          const PacketSink& sink)
{
    frames_.Encode(pcm, start, discontinuity, sink);
}

void AudioEncoder::Drain(const PacketSink& sink)
{
    frames_.Drain(sink);
}

}  // namespace platform::outside::media
