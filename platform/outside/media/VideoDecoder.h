// MPEG-1/2 (and MPEG-4 part 2) video decoding with libavcodec: elementary-stream bytes in (as the demultiplexer
// delivers PES payloads, with the PTS of the picture that starts in them), pictures out
// with start and stop times.
//
// Pictures are handed out in display order. Until the first key frame after opening or a
// flush nothing is handed out, so no half-built picture reaches the screen. Pictures
// without a time stamp continue from the previous one by the frame duration.
//
// Hardware decoding (FFmpeg hwaccel: VA-API, VDPAU or CUDA, whichever the machine has) is
// tried when asked for; without a usable device the decoder runs in software. Hardware
// pictures are copied to memory before they are handed out.
//
// Thread-safety: one thread feeds (the streaming thread); the statistics may be read
// from any thread.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/outside/media/CodecFeed.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::outside::media {

struct VideoStreamInfo {
    int width = 0;
    int height = 0;
    AVRational sampleAspect = {0, 1};
    AVRational frameRate = {0, 1};
    int mpegVersion = 0;  // 1, 2 or 4
};

class VideoDecoder {
public:
    // Receives each picture; `frame` is valid during the call only (take a reference to keep it).
    using PictureSink = std::function<void(const AVFrame& frame, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity)>;

    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // `codec` is AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO or AV_CODEC_ID_MPEG4. Returns false (with
    // LastError) when no decoder could be opened.
    bool Open(AVCodecID codec, bool tryHardware);
    void Close();
    bool IsOpen() const { return context_ != nullptr; }

    // Feeds bytes; `start` is the PTS of the first picture that begins in them, if any.
    // A discontinuity drops what was buffered first (as Flush does).
    void Feed(std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start, bool discontinuity,
              const PictureSink& sink);
    // Hands out the pictures still held (end of stream).
    void Drain(const PictureSink& sink);
    // Forgets buffered bytes and pictures (seek, discontinuity); waits for a key frame.
    void Flush();

    bool HardwareInUse() const { return hardwareInUse_; }
    // The stream as the last picture showed it; kept after Close until the next Open.
    std::optional<VideoStreamInfo> StreamInfo() const;
    std::uint64_t PicturesDecoded() const { return decoded_.load(); }
    std::uint64_t PicturesDropped() const { return dropped_.load(); }
    void ResetStatistics();
    const std::string& LastError() const { return error_; }

private:
    void Count(CodecFeed::Errors errors);
    void Output(AVFrame* frame, const PictureSink& sink);
    REFERENCE_TIME FrameDuration(const AVFrame& frame) const;
    bool OpenHardware();

    AVCodecContext* context_ = nullptr;
    AVBufferRef* hwDevice_ = nullptr;
    CodecFeed feed_;
    AVFrame* swFrame_ = nullptr;
    bool hardwareInUse_ = false;
    bool waitForKeyFrame_ = true;
    bool pendingDiscontinuity_ = true;
    std::optional<REFERENCE_TIME> nextStart_;
    std::atomic<std::uint64_t> decoded_{0};
    std::atomic<std::uint64_t> dropped_{0};
    AVPixelFormat hwFormat_ = AV_PIX_FMT_NONE;
    mutable std::mutex infoMutex_;
    std::optional<VideoStreamInfo> info_;
    std::string error_;

    friend AVPixelFormat ChooseFormat(AVCodecContext* context, const AVPixelFormat* formats);
};

}  // namespace platform::outside::media
