/*
 * Encodes raw pictures as MPEG-1, MPEG-2 or MPEG-4 video at a fixed frame rate. Plan settles size,
 * rates and GOP from the input and the settings, and Open builds the encoder, the frame and the
 * scaler from that plan. Encode converts a picture into frame_ and sends it for as many frame
 * slots as its start time calls for, so that a slot number serves as the encoder's pts and
 * SlotTime turns it back into stream time. Packets reach the sink during Encode; Drain must run
 * before Close to get those the encoder still holds.
 */
#include "platform/outside/media/VideoEncoder.h"

#include "platform/outside/media/Deinterlace.h"
#include "platform/outside/media/MediaTime.h"

#include <algorithm>
#include <array>
#include <cmath>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::outside::media {

namespace {

// The frame rates MPEG-1 and MPEG-2 streams can signal; another rate cannot be written into their
// headers.
constexpr std::array<AVRational, 8> kMpegFrameRates = {{
    {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1},
}};
// Wide enough for a rounded 29.97 to match 30000/1001, and narrow enough that no value matches two
// rates: the closest pair, 23.976 and 24, lies 0.024 apart.
constexpr double kFrameRateTolerance = 0.01;
constexpr AVRational kFallbackFrameRate = {25, 1};
// Above this rate the long GOP is used: 15 pictures at 25 Hz and 18 at 29.97 Hz both last about
// 0.6 s.
constexpr double kFramesPerSecondForLongGop = 25.0;
constexpr int kShortGop = 15;
constexpr int kLongGop = 18;
// Ten seconds at 25 frames per second.
constexpr int kMpeg4KeyInterval = 250;
constexpr int kMaxGopLength = 300;
// A video CD: MPEG-1 at 352 x 240 (30 and 24 Hz families) or 352 x 288 (25 Hz), 1150 kbit/s.
constexpr int kVideoCdWidth = 352;
constexpr int kVideoCdHeight525 = 240;
constexpr int kVideoCdHeight625 = 288;
constexpr int kVideoCdBitRate = 1'150'000;
// Also the smallest buffer given to MPEG-1 and MPEG-2 streams that are not video CDs.
constexpr int kVideoCdBufferBits = 40 * 1024 * 8;
// Main profile at main level.
constexpr int kMainLevelWidth = 720;
constexpr int kMainLevelHeight = 576;
constexpr int kMainLevelBitRate = 15'000'000;
constexpr int kMainLevelBufferBits = 224 * 1024 * 8;
constexpr int kProfileMpeg2Main = 4;
constexpr int kLevelMpeg2Main = 8;
// One second: a time further than this from the expected slot counts as a jump, not as pictures to
// repeat or drop.
constexpr REFERENCE_TIME kLargestGap = kUnitsPerSecond;
// A variable bit rate may peak this far above its average.
constexpr int kVariablePeakPercent = 150;
constexpr int kNoSceneChangeKeys = 1'000'000'000;

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

AVCodecID CodecOf(VideoCodecKind kind)
{
    switch (kind) {
    case VideoCodecKind::Mpeg1: return AV_CODEC_ID_MPEG1VIDEO;
    case VideoCodecKind::Mpeg2: return AV_CODEC_ID_MPEG2VIDEO;
    case VideoCodecKind::Mpeg4: return AV_CODEC_ID_MPEG4;
    }
    return AV_CODEC_ID_NONE;
}

bool Valid(AVRational r)
{
    return r.num > 0 && r.den > 0;
}

// The nearest MPEG rate even when none is within the tolerance.
AVRational NearestMpegFrameRate(double fps)
{
    // On a tie the earlier, lower rate stays. An input of 15 frames per second gets 24000/1001,
    // the lowest in the table.
    AVRational best = kMpegFrameRates.front();
    for (const auto& r : kMpegFrameRates)
        if (std::fabs(av_q2d(r) - fps) < std::fabs(av_q2d(best) - fps))
            best = r;
    return best;
}

}  // namespace

// Rounded to whole units, so adding it up over many frames would drift; SlotTime works from the
// slot number instead. The rate must be valid, as Plan leaves it.
REFERENCE_TIME VideoOutputPlan::FrameDuration() const
{
    return av_rescale(kUnitsPerSecond, frameRate.den, frameRate.num);
}

std::optional<AVRational> StandardMpegFrameRate(double fps)
{
    for (const auto& r : kMpegFrameRates)
        if (std::fabs(av_q2d(r) - fps) <= kFrameRateTolerance)
            return r;
    return std::nullopt;
}

// Reads a pattern such as "IBBPBBP" in either case: length 7 and, as the longest run of B, bFrames
// 2. It is refused when it is empty, too long, has another letter, has no I, or has a longer run
// of B than maxB.
std::optional<GopShape> ParseGopStructure(std::string_view gop, int maxB)
{
    if (gop.empty() || gop.size() > static_cast<std::size_t>(kMaxGopLength))
        return std::nullopt;
    GopShape shape;
    shape.length = static_cast<int>(gop.size());
    int run = 0;
    bool intra = false;
    for (char c : gop) {
        if (c == 'B' || c == 'b') {
            shape.bFrames = std::max(shape.bFrames, ++run);
            continue;
        }
        if (c == 'I' || c == 'i')
            intra = true;
        else if (c != 'P' && c != 'p')
            return std::nullopt;
        run = 0;
    }
    if (!intra || shape.bFrames > maxB)
        return std::nullopt;
    return shape;
}

// Works from its arguments alone, so a plan can be had without opening an encoder. The frame rate
// is settled first, because the video CD height and the default GOP length depend on it.
std::optional<VideoOutputPlan> VideoEncoder::Plan(const RawVideoFormat& input, const VideoEncoderSettings& settings, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<VideoOutputPlan> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (input.width < 2 || input.height < 2)
        return fail("the picture has no size");
    if (input.pixelFormat == AV_PIX_FMT_NONE || !sws_isSupportedInput(input.pixelFormat))
        return fail("the picture layout cannot be converted");

    VideoOutputPlan plan;
    plan.codec = CodecOf(settings.codec);
    const bool mpeg4 = settings.codec == VideoCodecKind::Mpeg4;
    // A rate asked for must be one MPEG has, while the input's own rate is moved to the nearest:
    // asking for 15 fails, but a 15 Hz input is accepted and Encode fills the extra slots with
    // repeats. MPEG-4 takes either rate without the table.
    if (settings.frameRate > 0) {
        if (mpeg4) {
            plan.frameRate = av_d2q(settings.frameRate, 100000);
        } else if (auto r = StandardMpegFrameRate(settings.frameRate)) {
            plan.frameRate = *r;
        } else {
            return fail("MPEG-1 and MPEG-2 have no rate of " + std::to_string(settings.frameRate) + " frames per second");
        }
    } else if (Valid(input.frameRate)) {
        plan.frameRate = mpeg4 ? input.frameRate : NearestMpegFrameRate(av_q2d(input.frameRate));
    } else {
        plan.frameRate = kFallbackFrameRate;
    }

    // 4:2:0 pictures share one chroma sample between two columns and two rows, so an odd last
    // column or row is given up: 721 becomes 720. The size check above keeps the result at 2 or
    // more.
    plan.width = input.width & ~1;
    plan.height = input.height & ~1;
    plan.bitRate = settings.bitRate;
    plan.constantBitRate = settings.constantBitRate;
    // A video CD's size and bit rate replace whatever was asked for, and the scaler stretches the
    // picture to fit.
    if (settings.constrained && settings.codec == VideoCodecKind::Mpeg1) {
        plan.width = kVideoCdWidth;
        plan.height = av_cmp_q(plan.frameRate, AVRational{25, 1}) == 0 ? kVideoCdHeight625 : kVideoCdHeight525;
        plan.bitRate = kVideoCdBitRate;
        plan.constantBitRate = true;
    } else if (settings.constrained && settings.codec == VideoCodecKind::Mpeg2) {
        // Each limit applies by itself: 1920 x 1080 becomes 720 x 576. Both limits are even, so
        // the sizes stay even.
        plan.width = std::min(plan.width, kMainLevelWidth);
        plan.height = std::min(plan.height, kMainLevelHeight);
        plan.bitRate = std::min(plan.bitRate, kMainLevelBitRate);
    }
    if (mpeg4) {
        plan.gopLength = settings.gopLength > 0 ? settings.gopLength : kMpeg4KeyInterval;
        plan.maxBFrames = 0;  // one picture per chunk, as AVI files keep them
    } else {
        plan.gopLength = settings.gopLength > 0 ? settings.gopLength
                                                : (av_q2d(plan.frameRate) > kFramesPerSecondForLongGop ? kLongGop : kShortGop);
        plan.maxBFrames = std::clamp(settings.maxBFrames, 0, 2);
    }
    return plan;
}

VideoEncoder::VideoEncoder() = default;

VideoEncoder::~VideoEncoder()
{
    Close();
}

// Every failure leaves context_ null, and Encode then counts its pictures as dropped. error_
// survives the Close calls on the way out.
bool VideoEncoder::Open(const RawVideoFormat& input, const VideoEncoderSettings& settings)
{
    Close();
    error_.clear();
    auto plan = Plan(input, settings, &error_);
    if (!plan)
        return false;
    input_ = input;
    settings_ = settings;
    plan_ = *plan;

    const AVCodec* codec = avcodec_find_encoder(plan_.codec);
    if (!codec) {
        error_ = std::string("no encoder for ") + avcodec_get_name(plan_.codec);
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
    context_->width = plan_.width;
    context_->height = plan_.height;
    context_->pix_fmt = AV_PIX_FMT_YUV420P;
    context_->framerate = plan_.frameRate;
    // One tick is one frame, which lets SendFrame use the slot number as pts.
    context_->time_base = av_inv_q(plan_.frameRate);
    context_->bit_rate = plan_.bitRate;
    context_->gop_size = plan_.gopLength;
    context_->max_b_frames = plan_.maxBFrames;
    context_->sample_aspect_ratio = AVRational{1, 1};
    if (settings_.closedGop)
        context_->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    if (plan_.codec == AV_CODEC_ID_MPEG4) {
        context_->codec_tag = settings_.codecTag;
    } else {
        const bool videoCd = settings_.constrained && plan_.codec == AV_CODEC_ID_MPEG1VIDEO;
        // Half a second of data within the two limits: 4,000,000 bit/s gives 2,000,000 bits, cut
        // to 1,835,008, and 500,000 bit/s gives 250,000, raised to 327,680.
        const int bufferBits = videoCd ? kVideoCdBufferBits : std::clamp(plan_.bitRate / 2, kVideoCdBufferBits, kMainLevelBufferBits);
        context_->rc_buffer_size = bufferBits;
        if (plan_.constantBitRate) {
            // Equal minimum and maximum rates hold the stream at its average; the modelled decoder
            // buffer starts three quarters full.
            context_->rc_min_rate = plan_.bitRate;
            context_->rc_max_rate = plan_.bitRate;
            context_->rc_initial_buffer_occupancy = bufferBits * 3 / 4;
        } else {
            // Widened before multiplying: 15,000,000 x 150 is more than a 32-bit int holds.
            context_->rc_max_rate = static_cast<std::int64_t>(plan_.bitRate) * kVariablePeakPercent / 100;
        }
        if (settings_.constrained && plan_.codec == AV_CODEC_ID_MPEG2VIDEO) {
            context_->profile = kProfileMpeg2Main;
            context_->level = kLevelMpeg2Main;
            // The peak stays between the average and the level's limit: an average of 12,000,000
            // would peak at 18,000,000 and is held to 15,000,000.
            context_->rc_max_rate = std::min<std::int64_t>(std::max<std::int64_t>(context_->rc_max_rate, plan_.bitRate),
                                                           kMainLevelBitRate);
        }
    }
    // The GOP is kept as set: no extra key pictures at scene changes.
    av_opt_set_int(context_->priv_data, "sc_threshold", kNoSceneChangeKeys, 0);
    int rc = avcodec_open2(context_, codec, nullptr);
    if (rc < 0) {
        error_ = "cannot open the encoder: " + AvError(rc);
        Close();
        return false;
    }
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = plan_.width;
    frame_->height = plan_.height;
    // This one buffer is filled again for each picture; PrepareFrame replaces it while the encoder
    // still holds it.
    rc = av_frame_get_buffer(frame_, 0);
    if (rc < 0) {
        error_ = "out of memory";
        Close();
        return false;
    }
    // Changes size and pixel layout in one pass, from the input's full size to the planned one.
    scaler_ = sws_getContext(input_.width, input_.height, input_.pixelFormat, plan_.width, plan_.height, AV_PIX_FMT_YUV420P,
                             SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler_) {
        error_ = "cannot convert the picture layout";
        Close();
        return false;
    }
    // origin_ stays empty until the first picture with a start time sets it.
    origin_.reset();
    nextSlot_ = 0;
    return true;
}

void VideoEncoder::Close()
{
    // sws_freeContext accepts null but does not reset the pointer, so that is done by hand to keep
    // a second Close harmless.
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
}

// The least an input picture must hold. Planar layouts are counted without row padding; an unknown
// layout or a size FFmpeg refuses gives 0.
std::size_t VideoEncoder::InputPictureBytes() const
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(input_.pixelFormat);
    if (!d)
        return 0;
    if (d->flags & AV_PIX_FMT_FLAG_PLANAR) {
        const int size = av_image_get_buffer_size(input_.pixelFormat, input_.width, input_.height, 1);
        return size > 0 ? static_cast<std::size_t>(size) : 0;
    }
    // Packed rows are padded to four bytes, as bitmaps are.
    const int bits = av_get_bits_per_pixel(d);
    // A 24-bit row of 718 pixels has 2154 bytes and is counted as 2156.
    return static_cast<std::size_t>((input_.width * bits + 31) / 32 * 4) * static_cast<std::size_t>(input_.height);
}

bool VideoEncoder::PrepareFrame(std::span<const std::uint8_t> bytes)
{
    // A longer buffer is accepted and its tail ignored; a shorter one would make the scaler read
    // past the end.
    if (bytes.size() < InputPictureBytes())
        return false;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(input_.pixelFormat);
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    // The plane pointers are not const, but the input is only read through them.
    auto* base = const_cast<std::uint8_t*>(bytes.data());
    if (d->flags & AV_PIX_FMT_FLAG_PLANAR) {
        if (av_image_fill_arrays(planes, strides, base, input_.pixelFormat, input_.width, input_.height, 1) < 0)
            return false;
        // For layouts that store the two chroma planes in the other order; exchanging the pointers
        // avoids a copy.
        if (input_.swapChroma)
            std::swap(planes[1], planes[2]);
    } else {
        planes[0] = base;
        strides[0] = (input_.width * av_get_bits_per_pixel(d) + 31) / 32 * 4;
    }
    // Turning over is needed when just one of the two flags is set; a bottom-up input that is also
    // to be inverted is read as it lies.
    const bool flip = input_.bottomUp != settings_.invert;
    if (flip) {
        for (int p = 0; p < 4 && planes[p]; ++p) {
            // Chroma planes may have fewer rows. With 576 rows of 4:2:0 the luma pointer moves to
            // row 575 and the chroma pointers to row 287; the negative strides then walk upwards
            // without copying.
            const int shift = (p == 1 || p == 2) ? d->log2_chroma_h : 0;
            const int rows = AV_CEIL_RSHIFT(input_.height, shift);
            planes[p] += static_cast<std::ptrdiff_t>(strides[p]) * (rows - 1);
            strides[p] = -strides[p];
        }
    }
    // The encoder may still reference the last picture's buffer, for instance while it reorders B
    // pictures. This gives frame_ another buffer in that case, so it must come before the scaler
    // writes.
    if (av_frame_make_writable(frame_) < 0)
        return false;
    sws_scale(scaler_, planes, strides, 0, input_.height, frame_->data, frame_->linesize);
    if (settings_.deinterlace) {
        // Runs on the scaled picture, so it takes the planned sizes, halved for the two chroma
        // planes.
        FieldBlender blender;
        blender.Blend(frame_->data[0], frame_->linesize[0], static_cast<std::size_t>(plan_.width), plan_.height);
        for (int p = 1; p <= 2; ++p)
            blender.Blend(frame_->data[p], frame_->linesize[p], static_cast<std::size_t>(plan_.width / 2), plan_.height / 2);
    }
    return true;
}

// Rescales the whole slot number at once, so rounding does not build up: at 25 frames per second
// slot 50 is exactly two seconds after the origin.
REFERENCE_TIME VideoEncoder::SlotTime(std::int64_t slot) const
{
    return origin_.value_or(0) + av_rescale(slot, kUnitsPerSecond * plan_.frameRate.den, plan_.frameRate.num);
}

void VideoEncoder::Encode(std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start, bool discontinuity,
                          const PacketSink& sink)
{
    if (!context_ || !PrepareFrame(bytes)) {
        ++dropped_;
        return;
    }
    // A picture without a time takes the next slot, once; it is neither repeated nor dropped.
    if (!start) {
        SendFrame(nextSlot_++, sink);
        return;
    }
    const REFERENCE_TIME t = *start;
    const REFERENCE_TIME frame = plan_.FrameDuration();
    // After a jump the origin moves while slot numbers go on rising, as the encoder needs. At 25
    // Hz with slot 100 next, a picture at 60 s puts the origin at 56 s, so slot 100 falls on 60 s.
    // Without this, an hour's gap would be filled with 90,000 repeats.
    if (!origin_) {
        origin_ = t;
    } else if (discontinuity || t > SlotTime(nextSlot_) + kLargestGap || t < SlotTime(nextSlot_) - kLargestGap) {
        // Start the slots anew at this picture, keeping the stream's times increasing.
        origin_ = t - av_rescale(nextSlot_, kUnitsPerSecond * plan_.frameRate.den, plan_.frameRate.num);
    }
    // The picture fills each open slot up to half a frame past its time. At 25 Hz, with slot 1 (40
    // ms) next, a picture at 120 ms fills slots 1, 2 and 3 and counts two repeats; one at 130 ms
    // then finds slot 4 at 160 ms, beyond 150, and is dropped.
    int sent = 0;
    while (SlotTime(nextSlot_) <= t + frame / 2) {
        SendFrame(nextSlot_++, sink);
        ++sent;
    }
    if (sent == 0)
        ++dropped_;
    else
        repeated_ += static_cast<std::uint64_t>(sent - 1);
}

void VideoEncoder::SendFrame(std::int64_t slot, const PacketSink& sink)
{
    frame_->pts = slot;
    // NONE leaves the picture type to the encoder, which follows the GOP settings.
    frame_->pict_type = AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(context_, frame_) < 0)
        return;
    ++encoded_;
    // Taking out all finished packets now keeps the encoder ready for the next picture.
    ReceivePackets(sink);
}

void VideoEncoder::ReceivePackets(const PacketSink& sink)
{
    // Ends when the encoder wants more input, is fully drained or reports an error. One picture
    // may yield no packet or several, because B pictures make the encoder hold pictures back.
    while (avcodec_receive_packet(context_, packet_) == 0) {
        Packet p;
        // The span points into packet_, which is released after the call: a sink that keeps the
        // data must copy it.
        p.data = std::span<const std::uint8_t>(packet_->data, static_cast<std::size_t>(packet_->size));
        p.pts = SlotTime(packet_->pts);
        // With B pictures packets come in decoding order and the two times differ; without a dts
        // the pts stands for both.
        p.dts = packet_->dts != AV_NOPTS_VALUE ? SlotTime(packet_->dts) : p.pts;
        p.duration = plan_.FrameDuration();
        p.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        if (sink)
            sink(p);
        av_packet_unref(packet_);
    }
}

void VideoEncoder::Drain(const PacketSink& sink)
{
    if (!context_)
        return;
    // A null frame tells the encoder that the stream has ended, and it gives up what it held. It
    // takes no more pictures after that until Open builds a new one; a second Drain sends nothing.
    if (avcodec_send_frame(context_, nullptr) == 0)
        ReceivePackets(sink);
}

}  // namespace platform::outside::media
