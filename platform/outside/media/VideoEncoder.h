// Video encoding with libavcodec: uncompressed pictures as capture pins deliver them in,
// MPEG-1, MPEG-2 or MPEG-4 part 2 access units out, with their presentation and decoding
// times.
//
// Pictures are converted (libswscale) to the encoder's 4:2:0 layout at the output size,
// turned upside down when asked, and optionally deinterlaced by blending the two fields.
// The output runs at its own frame rate: pictures are repeated or dropped by their start
// times to fill its slots (a gap of more than a second starts the slots anew instead of
// filling it); pictures without times take one slot each.
//
// Thread-safety: one thread at a time (the streaming thread); Plan may be called from any.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct SwsContext;

namespace platform::outside::media {

enum class VideoCodecKind { Mpeg1, Mpeg2, Mpeg4 };

// An uncompressed picture layout as a capture pin describes it.
struct RawVideoFormat {
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    bool bottomUp = false;      // rows stored last row first (RGB bitmaps)
    bool swapChroma = false;    // planar V before U (YV12, YVU9)
    AVRational frameRate{0, 1};  // as the pin says, {0, 1} when it does not
};

struct VideoEncoderSettings {
    VideoCodecKind codec = VideoCodecKind::Mpeg2;
    std::uint32_t codecTag = 0;  // MPEG-4 only: the four-character code written in the stream
    int bitRate = 4'000'000;     // bits per second
    double frameRate = 0;        // frames per second; 0: the input's
    int gopLength = 0;           // pictures; 0: 15 up to 25 frames per second, 18 above
    int maxBFrames = 2;
    bool closedGop = false;
    bool constantBitRate = false;
    bool constrained = false;    // MPEG-1: a video CD stream; MPEG-2: main profile at main level
    bool invert = false;
    bool deinterlace = false;
};

// What the encoder will write for an input and settings.
struct VideoOutputPlan {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    AVRational frameRate{25, 1};
    int bitRate = 0;
    int gopLength = 0;
    int maxBFrames = 0;
    bool constantBitRate = false;
    REFERENCE_TIME FrameDuration() const;
};

// The MPEG-1/2 frame rate nearest to `fps` (within 0.01), or nullopt.
std::optional<AVRational> StandardMpegFrameRate(double fps);
// Reads a GOP structure ("BBIBBPBBP..."): its length and longest run of B; nullopt when
// it holds other letters, no I, or more than `maxB` B pictures in a row.
struct GopShape {
    int length = 0;
    int bFrames = 0;
};
std::optional<GopShape> ParseGopStructure(std::string_view gop, int maxB);

class VideoEncoder {
public:
    struct Packet {
        std::span<const std::uint8_t> data;
        REFERENCE_TIME pts = 0;
        REFERENCE_TIME dts = 0;
        REFERENCE_TIME duration = 0;
        bool key = false;
    };
    using PacketSink = std::function<void(const Packet& packet)>;

    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // nullopt (with `error`) when the input cannot be encoded with these settings.
    static std::optional<VideoOutputPlan> Plan(const RawVideoFormat& input, const VideoEncoderSettings& settings,
                                               std::string* error = nullptr);

    bool Open(const RawVideoFormat& input, const VideoEncoderSettings& settings);
    void Close();
    bool IsOpen() const { return context_ != nullptr; }
    const VideoOutputPlan& Output() const { return plan_; }
    const std::string& LastError() const { return error_; }

    // The bytes of one picture of the input layout.
    std::size_t InputPictureBytes() const;
    // Encodes one picture (`bytes` holds at least InputPictureBytes()).
    void Encode(std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> start, bool discontinuity,
                const PacketSink& sink);
    // Hands out the pictures the encoder still holds.
    void Drain(const PacketSink& sink);

    std::uint64_t PicturesEncoded() const { return encoded_; }
    std::uint64_t PicturesRepeated() const { return repeated_; }
    std::uint64_t PicturesDropped() const { return dropped_; }

private:
    bool PrepareFrame(std::span<const std::uint8_t> bytes);
    void SendFrame(std::int64_t slot, const PacketSink& sink);
    void ReceivePackets(const PacketSink& sink);
    REFERENCE_TIME SlotTime(std::int64_t slot) const;

    RawVideoFormat input_;
    VideoEncoderSettings settings_;
    VideoOutputPlan plan_;
    AVCodecContext* context_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::optional<REFERENCE_TIME> origin_;  // graph time of slot 0
    std::int64_t nextSlot_ = 0;
    std::uint64_t encoded_ = 0;
    std::uint64_t repeated_ = 0;
    std::uint64_t dropped_ = 0;
    std::string error_;
};

}  // namespace platform::outside::media
