/*
 * Cuts an elementary stream into packets with FFmpeg's parser and decodes them, passing every
 * frame to a sink during the call. Feed and Drain run the parser, Decode sends one packet and
 * Receive empties the codec before the next is sent. The codec context is borrowed from the
 * caller, while the parser, packet, frame and padded input copy are owned here.
 */
#include "platform/outside/media/CodecFeed.h"

#include <cstring>

namespace platform::outside::media {

CodecFeed::~CodecFeed()
{
    Close();
}

bool CodecFeed::Open(AVCodecContext* context, AVCodecID codec)
{
    Close();
    context_ = context;
    codec_ = codec;
    parser_ = av_parser_init(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (context_ && parser_ && packet_ && frame_)
        return true;
    Close();
    return false;
}

void CodecFeed::Close()
{
    if (parser_)
        av_parser_close(parser_);
    parser_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    context_ = nullptr;
}

void CodecFeed::Flush()
{
    if (!context_)
        return;
    avcodec_flush_buffers(context_);
    if (parser_)
        av_parser_close(parser_);
    // The parser is replaced because it offers no way to clear its partial packet. If none can be
    // made, IsOpen turns false and Feed does nothing.
    parser_ = av_parser_init(codec_);
}

CodecFeed::Errors CodecFeed::Feed(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> start,
                                  const FrameSink& sink)
{
    Errors errors;
    if (!IsOpen())
        return errors;
    // FFmpeg's bit readers may read a little past the end of their input, which the caller's span
    // does not allow for; hence the copy with zeroed bytes behind it.
    padded_.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), bytes.data(), bytes.size());
    std::memset(padded_.data() + bytes.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    const std::uint8_t* data = padded_.data();
    int left = static_cast<int>(bytes.size());
    std::int64_t pts = start ? *start : AV_NOPTS_VALUE;
    while (left > 0) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser_, context_, &out, &outSize, data, left, pts, AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        data += used;
        left -= used;
        // The time stamp is offered once; repeating it would give later packets of the same input
        // the same time.
        pts = AV_NOPTS_VALUE;
        if (outSize > 0)
            Decode(out, outSize, parser_->pts, sink, errors);
    }
    return errors;
}

CodecFeed::Errors CodecFeed::Drain(const FrameSink& sink)
{
    Errors errors;
    if (!IsOpen())
        return errors;
    std::uint8_t* out = nullptr;
    int outSize = 0;
    // Empty input tells the parser that no more follows, so it releases the packet whose end it
    // was still waiting for.
    av_parser_parse2(parser_, context_, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0)
        Decode(out, outSize, parser_->pts, sink, errors);
    avcodec_send_packet(context_, nullptr);
    Receive(sink, errors);
    // After the null packet the codec refuses input until it is flushed.
    avcodec_flush_buffers(context_);
    return errors;
}

void CodecFeed::Decode(const std::uint8_t* data, int size, std::int64_t pts, const FrameSink& sink, Errors& errors)
{
    av_packet_unref(packet_);
    packet_->data = const_cast<std::uint8_t*>(data);
    packet_->size = size;
    packet_->pts = pts;
    packet_->dts = AV_NOPTS_VALUE;
    const int rc = avcodec_send_packet(context_, packet_);
    // The packet only borrowed these bytes from the parser or padded_, so no pointer to them is
    // kept after sending.
    packet_->data = nullptr;
    packet_->size = 0;
    if (rc < 0 && rc != AVERROR(EAGAIN)) {
        ++errors.refusedPackets;
        return;
    }
    Receive(sink, errors);
}

void CodecFeed::Receive(const FrameSink& sink, Errors& errors)
{
    for (;;) {
        const int rc = avcodec_receive_frame(context_, frame_);
        if (rc < 0) {
            if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
                ++errors.failedFrames;
            return;
        }
        sink(frame_);
        av_frame_unref(frame_);
    }
}

}  // namespace platform::outside::media
