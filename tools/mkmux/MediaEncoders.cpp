/*
 * Produces the elementary streams of a looped service in memory: MPEG-2 video from painted
 * pictures, and MP2 or AC-3 audio from a sine tone. Both paths open a libavcodec encoder, feed it
 * frame by frame through Encode, which collects finished packets after each frame, and flush it
 * with a null frame at the end. Encoders hold frames back, so units do not match the frame just
 * sent, and the number of units is checked only after the flush. On failure the functions return
 * nullopt with a message in `error`, and the smart pointers release the libav objects.
 */
#include "tools/mkmux/MediaEncoders.h"

#include "tools/mkmux/FramePainter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>
#include <numbers>

namespace muxgen {

namespace {

// At 25 pictures per second this gives an I-picture about every half second (12 / 25 = 0.48 s).
constexpr int kGopSize = 12;
constexpr int kBFrames = 2;
constexpr int kMpeg2MainLevelVbvBits = 1835008;  // MP@ML vbv_buffer_size
// A threshold this high keeps scene changes from inserting extra I-pictures and upsetting the
// regular GOP.
constexpr int kNoSceneCut = 1000000000;
constexpr int kFramesPerSecond = 25;
constexpr int kChannels = 2;
constexpr double kToneAmplitude = 0.25;  // -12 dBFS
// Audio frames encoded before and after the loop, so that the filter banks have settled
// and the kept frames see only the periodic tone.
constexpr int kAudioWarmupFrames = 4;

// The libav free functions take the address of the pointer in order to clear it; the by-value
// parameter supplies one.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

std::string AvError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Sends one frame (or the flush when null) and collects every packet that comes out.
int Encode(AVCodecContext* ctx, const AVFrame* frame, AVPacket* pkt, std::vector<EncodedUnit>& out)
{
    // The previous call read packets until the encoder asked for more, so it is ready to accept a
    // frame here.
    int ret = avcodec_send_frame(ctx, frame);
    if (ret < 0)
        return ret;
    for (;;) {
        ret = avcodec_receive_packet(ctx, pkt);
        // Neither code is a failure: EAGAIN means more input is needed, as with pictures held back
        // for B-frames, and EOF ends the flush.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return ret;
        EncodedUnit u;
        // Copies the bytes, because the same packet is emptied and used again for the next unit.
        u.data.assign(pkt->data, pkt->data + pkt->size);
        u.pts = pkt->pts;
        u.dts = pkt->dts;
        u.keyFrame = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        out.push_back(std::move(u));
        av_packet_unref(pkt);
    }
}

}  // namespace

// Units come back in coding order with pts and dts in pictures. With two B-pictures, displayed
// pictures 0 1 2 3 are coded as 0 3 1 2. params.frames must be at least 1, as the final check
// reads the first unit.
std::optional<EncodedStream> EncodeVideo(const VideoParams& params, std::string& error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) {
        error = "no MPEG-2 video encoder in libavcodec";
        return std::nullopt;
    }
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->width = kPictureWidth;
    ctx->height = kPictureHeight;
    ctx->time_base = AVRational{1, kFramesPerSecond};
    ctx->framerate = AVRational{kFramesPerSecond, 1};
    // 720 / 576 * 16 / 15 = 4 / 3.
    ctx->sample_aspect_ratio = AVRational{16, 15};  // 4:3 display
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = kGopSize;
    ctx->max_b_frames = kBFrames;
    // Closed GOPs do not refer to pictures of the preceding GOP, so the start of the loop decodes
    // correctly after its end.
    ctx->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    ctx->bit_rate = std::int64_t{params.bitrateKbps} * 1000;
    // Peaks may reach one and a half times the average: 4000 kbit/s allows 6000.
    ctx->rc_max_rate = ctx->bit_rate * 3 / 2;
    ctx->rc_buffer_size = kMpeg2MainLevelVbvBits;
    ctx->color_primaries = AVCOL_PRI_BT470BG;
    ctx->color_trc = AVCOL_TRC_GAMMA28;
    ctx->colorspace = AVCOL_SPC_BT470BG;
    ctx->thread_count = 1;  // deterministic output; services are encoded side by side instead
    // These options belong to the encoder's private part, hence the search in child objects, and
    // must be set before avcodec_open2.
    av_opt_set_int(ctx.get(), "sc_threshold", kNoSceneCut, AV_OPT_SEARCH_CHILDREN);
    av_opt_set(ctx.get(), "mpv_flags", "+strict_gop", AV_OPT_SEARCH_CHILDREN);
    if (int ret = avcodec_open2(ctx.get(), codec, nullptr); ret < 0) {
        error = "cannot open the MPEG-2 encoder: " + AvError(ret);
        return std::nullopt;
    }
    FramePtr frame(av_frame_alloc());
    // Format and size have to be known before av_frame_get_buffer can allocate the planes.
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        error = "out of memory for a video frame";
        return std::nullopt;
    }
    // RGB32 is a 32-bit value in native byte order in both libraries, so the painter's pixels need
    // no reordering.
    SwsPtr sws(sws_getContext(kPictureWidth, kPictureHeight, AV_PIX_FMT_RGB32, kPictureWidth, kPictureHeight,
                              AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    PacketPtr pkt(av_packet_alloc());
    if (!sws || !pkt) {
        error = "cannot set up the picture conversion";
        return std::nullopt;
    }
    // Gets the same frame count as the loop below, so that the motion closes exactly at its end.
    FramePainter painter(QString::fromStdString(params.serviceName), params.rgb, params.frames);
    EncodedStream stream;
    stream.units.reserve(static_cast<std::size_t>(params.frames));
    for (int i = 0; i < params.frames; ++i) {
        // The encoder may still refer to the buffers of an earlier picture it holds for
        // reordering. This call then provides new ones, so that picture is not overwritten.
        if (av_frame_make_writable(frame.get()) < 0) {
            error = "out of memory for a video frame";
            return std::nullopt;
        }
        // Valid only until the next Paint; the conversion below finishes with it in this
        // iteration.
        const QImage& img = painter.Paint(i);
        const std::uint8_t* src[1] = {img.constBits()};
        const int srcStride[1] = {static_cast<int>(img.bytesPerLine())};
        sws_scale(sws.get(), src, srcStride, 0, kPictureHeight, frame->data, frame->linesize);
        frame->pts = i;
        // Forces the loop to open with an I-picture; NONE leaves the other types to the encoder.
        frame->pict_type = i == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (int ret = Encode(ctx.get(), frame.get(), pkt.get(), stream.units); ret < 0) {
            error = "MPEG-2 encoding failed: " + AvError(ret);
            return std::nullopt;
        }
    }
    // Without the flush the last pictures, still waiting for reordering, would be missing.
    if (int ret = Encode(ctx.get(), nullptr, pkt.get(), stream.units); ret < 0) {
        error = "MPEG-2 encoding failed: " + AvError(ret);
        return std::nullopt;
    }
    if (stream.units.size() != static_cast<std::size_t>(params.frames) || !stream.units.front().keyFrame ||
        stream.units.front().pts != 0) {
        error = "the MPEG-2 encoder did not return one picture per frame starting with an I-picture";
        return std::nullopt;
    }
    return stream;
}

// Encodes some extra frames on either side of the loop and keeps the middle. The seam is smooth
// only if the tone completes whole cycles in params.frames frames, that is if toneHz * frames *
// samples per frame is a multiple of the sample rate.
std::optional<EncodedStream> EncodeAudio(const AudioParams& params, std::string& error)
{
    const bool mp2 = params.codec == AudioCodec::Mp2;
    const AVCodec* codec = avcodec_find_encoder(mp2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_AC3);
    if (!codec) {
        error = std::string("no ") + (mp2 ? "MP2" : "AC-3") + " encoder in libavcodec";
        return std::nullopt;
    }
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->sample_rate = kAudioSampleRate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&ctx->ch_layout, &stereo);
    // Takes the first format the encoder lists; the switch in the sample loop has to support it.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    ctx->bit_rate = std::int64_t{params.bitrateKbps} * 1000;
    ctx->time_base = AVRational{1, kAudioSampleRate};
    if (int ret = avcodec_open2(ctx.get(), codec, nullptr); ret < 0) {
        error = std::string("cannot open the ") + (mp2 ? "MP2" : "AC-3") + " encoder: " + AvError(ret);
        return std::nullopt;
    }
    // The encoder sets its frame size while opening, so it cannot be read earlier.
    const int frameSamples = ctx->frame_size;
    // Units are later numbered in frames, so a frame must have the length the constants state.
    if (frameSamples != (mp2 ? kMp2FrameSamples : kAc3FrameSamples)) {
        error = "unexpected audio frame size " + std::to_string(frameSamples);
        return std::nullopt;
    }
    FramePtr frame(av_frame_alloc());
    frame->format = ctx->sample_fmt;
    frame->nb_samples = frameSamples;
    frame->sample_rate = kAudioSampleRate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    PacketPtr pkt(av_packet_alloc());
    if (av_frame_get_buffer(frame.get(), 0) < 0 || !pkt) {
        error = "out of memory for an audio frame";
        return std::nullopt;
    }
    std::vector<EncodedUnit> all;
    // For 100 wanted frames 108 are encoded, and units 4 to 103 are kept.
    const int total = params.frames + 2 * kAudioWarmupFrames;
    const double step = 2 * std::numbers::pi * params.toneHz / kAudioSampleRate;
    const auto fmt = static_cast<AVSampleFormat>(ctx->sample_fmt);
    for (int f = 0; f < total; ++f) {
        if (av_frame_make_writable(frame.get()) < 0) {
            error = "out of memory for an audio frame";
            return std::nullopt;
        }
        for (int i = 0; i < frameSamples; ++i) {
            // Counts samples from the start of the warm-up and across frames, so the tone has no
            // jump at frame borders.
            const std::int64_t n = std::int64_t{f} * frameSamples + i;
            // The phase is reduced per sample index, so rounding does not drift over the loop.
            const double v = kToneAmplitude * std::sin(step * static_cast<double>(n));
            for (int ch = 0; ch < kChannels; ++ch) {
                // Interleaved formats keep both channels in data[0], so sample 3 of channel 1 is
                // at index 3 * 2 + 1 = 7; planar formats have one array per channel. Integer
                // samples peak at 8191, a quarter of full scale.
                switch (fmt) {
                case AV_SAMPLE_FMT_S16:
                    reinterpret_cast<std::int16_t*>(frame->data[0])[i * kChannels + ch] = static_cast<std::int16_t>(v * 32767);
                    break;
                case AV_SAMPLE_FMT_S16P:
                    reinterpret_cast<std::int16_t*>(frame->data[ch])[i] = static_cast<std::int16_t>(v * 32767);
                    break;
                case AV_SAMPLE_FMT_FLT:
                    reinterpret_cast<float*>(frame->data[0])[i * kChannels + ch] = static_cast<float>(v);
                    break;
                case AV_SAMPLE_FMT_FLTP:
                    reinterpret_cast<float*>(frame->data[ch])[i] = static_cast<float>(v);
                    break;
                default:
                    error = "unsupported sample format of the audio encoder";
                    return std::nullopt;
                }
            }
        }
        // In samples, matching the encoder's time base; the kept units are renumbered below.
        frame->pts = std::int64_t{f} * frameSamples;
        if (int ret = Encode(ctx.get(), frame.get(), pkt.get(), all); ret < 0) {
            error = "audio encoding failed: " + AvError(ret);
            return std::nullopt;
        }
    }
    if (int ret = Encode(ctx.get(), nullptr, pkt.get(), all); ret < 0) {
        error = "audio encoding failed: " + AvError(ret);
        return std::nullopt;
    }
    // The copy below reads up to index kAudioWarmupFrames + frames - 1, so this many units must
    // exist. Missing trailing warm-up frames do no harm.
    if (all.size() < static_cast<std::size_t>(params.frames + kAudioWarmupFrames)) {
        error = "the audio encoder returned too few frames";
        return std::nullopt;
    }
    EncodedStream stream;
    for (int f = 0; f < params.frames; ++f) {
        EncodedUnit u = std::move(all[static_cast<std::size_t>(kAudioWarmupFrames + f)]);
        // Replaces the sample-based times with frame numbers from 0, which drops the warm-up
        // offset. Audio frames are not reordered, so both times are equal.
        u.pts = u.dts = f;
        u.keyFrame = true;
        stream.units.push_back(std::move(u));
    }
    return stream;
}

}  // namespace muxgen
