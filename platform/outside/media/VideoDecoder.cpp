/*
 * Turns compressed video bytes into timed pictures. Open sets up a codec context, with a hardware
 * device if one works, and hands it to feed_; Feed and Drain then push data through feed_, which
 * calls Output for each decoded frame. Output holds back frames until a key frame, copies hardware
 * frames to memory, works out start and stop times and calls the sink. Flush and Open put the
 * key-frame wait, the discontinuity mark and the running time back to their starting state.
 */
#include "platform/outside/media/VideoDecoder.h"

#include "platform/core/Debug.h"
#include "platform/outside/media/MediaTime.h"

#include <array>
#include <cstring>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace platform::outside::media {

namespace {

// Software decoding runs slice-threaded: as fast as frame threads here, without their
// extra latency of a frame per thread (live pictures must not arrive late).
constexpr int kSoftwareThreads = 0;  // as many as the machine has
// Stands in when the stream has not told its rate, so that a duration can still be computed.
constexpr AVRational kDefaultFrameRate = {25, 1};
// Tried in this order; the first type that the codec supports and whose device opens is used.
constexpr std::array<AVHWDeviceType, 3> kHardwareDevices = {AV_HWDEVICE_TYPE_VAAPI, AV_HWDEVICE_TYPE_VDPAU, AV_HWDEVICE_TYPE_CUDA};

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// libavcodec calls this with the formats it can produce for the stream, ended by AV_PIX_FMT_NONE.
// The hardware format wins if it is offered and a device is open; otherwise the first format
// without the HWACCEL flag is taken. AV_PIX_FMT_NONE comes back when the list holds neither.
AVPixelFormat ChooseFormat(AVCodecContext* context, const AVPixelFormat* formats)
{
    auto* self = static_cast<VideoDecoder*>(context->opaque);
    AVPixelFormat software = AV_PIX_FMT_NONE;
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (self && *f == self->hwFormat_ && self->hwDevice_)
            return *f;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
        if (software == AV_PIX_FMT_NONE && d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL))
            software = *f;
    }
    // The hardware path cannot take this stream: decode in software.
    if (self)
        self->hardwareInUse_ = false;
    return software;
}

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder()
{
    Close();
}

// Needs context_ allocated but not yet opened, because the device must be attached before
// avcodec_open2. For each device type it walks the codec's configurations until one accepts a
// device context; if the device cannot be created, the next type is tried.
bool VideoDecoder::OpenHardware()
{
    const AVCodec* codec = context_->codec;
    for (AVHWDeviceType type : kHardwareDevices) {
        for (int i = 0;; ++i) {
            const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
            if (!config)
                break;
            if (config->device_type != type || !(config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
                continue;
            AVBufferRef* device = nullptr;
            if (av_hwdevice_ctx_create(&device, type, nullptr, nullptr, 0) < 0)
                break;
            hwDevice_ = device;
            hwFormat_ = config->pix_fmt;
            // The context gets a reference of its own: avcodec_free_context releases that one, and
            // Close releases hwDevice_ separately.
            context_->hw_device_ctx = av_buffer_ref(device);
            platform::DebugPrintf("CyberLink DTV Video Decoder: hardware decoding through %s", av_hwdevice_get_type_name(type));
            return true;
        }
    }
    return false;
}

// Closes any earlier stream first, so it can be called again at will. Options are set before
// avcodec_open2, which reads them.
bool VideoDecoder::Open(AVCodecID codec, bool tryHardware)
{
    Close();
    const AVCodec* decoder = avcodec_find_decoder(codec);
    if (!decoder) {
        error_ = "no decoder for this stream";
        return false;
    }
    context_ = avcodec_alloc_context3(decoder);
    swFrame_ = av_frame_alloc();
    if (!feed_.Open(context_, codec) || !swFrame_) {
        error_ = "out of memory";
        Close();
        return false;
    }
    // Packet times are in graph units, so Output can use frame time stamps without rescaling.
    context_->pkt_timebase = kGraphTimeBase;
    context_->opaque = this;
    context_->get_format = ChooseFormat;
    hardwareInUse_ = tryHardware && OpenHardware();
    if (tryHardware && !hardwareInUse_)
        platform::OutputDebugString("CyberLink DTV Video Decoder: no hardware decoding on this machine; decoding in software");
    if (!hardwareInUse_) {
        context_->thread_type = FF_THREAD_SLICE;
        context_->thread_count = kSoftwareThreads;
    }
    int rc = avcodec_open2(context_, decoder, nullptr);
    if (rc < 0 && hardwareInUse_) {
        // The device exists but the decoder cannot use it: software instead.
        Close();
        // This recurses once at most: with tryHardware false, hardwareInUse_ stays false and the
        // branch above is not taken again.
        return Open(codec, false);
    }
    if (rc < 0) {
        error_ = "cannot open the decoder: " + AvError(rc);
        Close();
        return false;
    }
    waitForKeyFrame_ = true;
    pendingDiscontinuity_ = true;
    nextStart_.reset();
    std::scoped_lock lock(infoMutex_);
    info_.reset();
    return true;
}

// feed_ lets go of the context before it is freed. The FFmpeg free functions accept null and reset
// the pointers, so Close also works on a half-opened or closed decoder. error_, info_ and the
// statistics are kept.
void VideoDecoder::Close()
{
    feed_.Close();
    avcodec_free_context(&context_);
    av_frame_free(&swFrame_);
    av_buffer_unref(&hwDevice_);
    hwFormat_ = AV_PIX_FMT_NONE;
    hardwareInUse_ = false;
}

void VideoDecoder::Flush()
{
    if (!context_)
        return;
    feed_.Flush();
    waitForKeyFrame_ = true;
    pendingDiscontinuity_ = true;
    nextStart_.reset();
}

void VideoDecoder::Feed(std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start, bool discontinuity,
                        const PictureSink& sink)
{
    if (!feed_.IsOpen())
        return;
    // The flush must come before the new bytes go in, or they would be joined to data from before
    // the break.
    if (discontinuity)
        Flush();
    Count(feed_.Feed(bytes, start, [&](AVFrame* frame) { Output(frame, sink); }));
}

void VideoDecoder::Drain(const PictureSink& sink)
{
    if (!feed_.IsOpen())
        return;
    Count(feed_.Drain([&](AVFrame* frame) { Output(frame, sink); }));
    // Pictures decoded after a drain are again held back until a key frame.
    waitForKeyFrame_ = true;
}

void VideoDecoder::Count(CodecFeed::Errors errors)
{
    // Pictures count as dropped when the codec refused their packet; decoding errors met
    // while collecting pictures do not.
    dropped_ += errors.refusedPackets;
}

// At 25 frames per second a plain picture lasts 1/25 x 2/2 = 40 ms; with repeat_pict 1 it lasts
// 1/25 x 3/2 = 60 ms.
REFERENCE_TIME VideoDecoder::FrameDuration(const AVFrame& frame) const
{
    AVRational rate = context_->framerate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = kDefaultFrameRate;
    // repeat_pict counts extra fields: each adds half a frame.
    const AVRational frameTime = av_mul_q(av_inv_q(rate), AVRational{2 + frame.repeat_pict, 2});
    return av_rescale_q(1, frameTime, kGraphTimeBase);
}

void VideoDecoder::Output(AVFrame* frame, const PictureSink& sink)
{
    if (waitForKeyFrame_) {
        if (!frame->key_frame) {
            ++dropped_;
            return;
        }
        waitForKeyFrame_ = false;
    }
    AVFrame* picture = frame;
    if (hwDevice_ && frame->format == hwFormat_) {
        // Dropping the old buffer makes the transfer allocate a new one, so a picture the sink
        // still references is not overwritten.
        av_frame_unref(swFrame_);
        if (av_hwframe_transfer_data(swFrame_, frame, 0) < 0) {
            ++dropped_;
            return;
        }
        // The transfer copies pixels only; the sample aspect ratio read below comes with the
        // properties.
        av_frame_copy_props(swFrame_, frame);
        picture = swFrame_;
    }
    const REFERENCE_TIME duration = FrameDuration(*frame);
    REFERENCE_TIME start = frame->best_effort_timestamp;
    // A picture without a time follows the last one: after a 40 ms picture at 1000 ms it starts at
    // 1040 ms. The first after a flush starts at 0.
    if (start == AV_NOPTS_VALUE)
        start = nextStart_.value_or(0);
    nextStart_ = start + duration;
    ++decoded_;
    {
        // The block ends before the sink is called, so the sink may call StreamInfo without
        // deadlock.
        std::scoped_lock lock(infoMutex_);
        VideoStreamInfo info;
        info.width = picture->width;
        info.height = picture->height;
        info.sampleAspect = picture->sample_aspect_ratio;
        info.frameRate = context_->framerate;
        info.mpegVersion = context_->codec_id == AV_CODEC_ID_MPEG1VIDEO ? 1 : (context_->codec_id == AV_CODEC_ID_MPEG4 ? 4 : 2);
        info_ = info;
    }
    // The mark goes to the first picture handed out after a flush; frames dropped above leave it
    // pending.
    const bool discontinuity = pendingDiscontinuity_;
    pendingDiscontinuity_ = false;
    sink(*picture, start, start + duration, discontinuity);
}

std::optional<VideoStreamInfo> VideoDecoder::StreamInfo() const
{
    std::scoped_lock lock(infoMutex_);
    return info_;
}

// The counters are cleared one after the other, so a reader on another thread may see only the
// first at zero.
void VideoDecoder::ResetStatistics()
{
    decoded_ = 0;
    dropped_ = 0;
}

}  // namespace platform::outside::media
