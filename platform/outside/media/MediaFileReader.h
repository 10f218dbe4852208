// Media files read with libavformat and decoded with libavcodec, for the media file sources
// of playback: the first video stream as 32-bit RGB pictures (B,G,R,A bytes, bottom-up rows,
// as bitmaps are) and the first audio stream as 16-bit interleaved PCM (mono or stereo;
// more channels are mixed down), each unit stamped in media time (100 ns units, 0 is the
// file's first time stamp).
//
// The bytes come through a ByteInput: FFmpeg never opens a path or a URL itself, so neither
// the file's name nor a playlist or reference inside the file can make it read anything else.
//
// Open reads the headers and decodes the first unit of each stream before it answers, so a
// file that holds nothing playable is refused at once with the reason (empty, not a media
// file, damaged, unsupported). A stream that decodes nothing within the first packets is
// left out. Damage further in is skipped: the unit is dropped and reading goes on.
//
// A still (a picture file) is one picture with duration 0.
//
// Thread-safety: one thread calls Open, Next and Seek; Abort may be called from any thread
// and makes a waiting or later Next return Aborted until ClearAbort.
#pragma once

#include "platform/core/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFormatContext;
struct AVCodecContext;
struct AVIOContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace platform::outside::media {

// Where the reader's bytes come from. Read returns the bytes read (0 at the end, -1 on an
// error); Seek takes an absolute position; Size is -1 when unknown.
class ByteInput {
public:
    virtual ~ByteInput() = default;
    virtual std::int64_t Read(std::uint8_t* buffer, std::int64_t count) = 0;
    virtual bool Seek(std::int64_t position) = 0;
    virtual std::int64_t Size() = 0;
};

// A file opened for reading; null when it cannot be opened.
std::unique_ptr<ByteInput> OpenFileInput(const std::filesystem::path& file);
// Bytes in memory (kept by the caller for the life of the input).
std::unique_ptr<ByteInput> MemoryInput(std::span<const std::uint8_t> bytes);

enum class MediaOpenError {
    None,
    CannotOpen,     // the file cannot be opened or read
    Empty,          // zero bytes
    UnknownFormat,  // not a container or stream FFmpeg recognises
    NothingToPlay,  // a container without audio or video streams
    Unsupported,    // streams without a decoder, or pictures too large
    Damaged,        // recognised, but nothing in it decodes
};
const char* Describe(MediaOpenError error);

struct MediaFileInfo {
    bool hasVideo = false;
    int width = 0;
    int height = 0;
    AVRational pictureAspect{0, 1};  // display aspect of the picture; 0/1 when unknown
    REFERENCE_TIME frameTime = 0;
    bool hasAudio = false;
    int sampleRate = 0;
    int channels = 0;  // of the output: 1 or 2
    REFERENCE_TIME duration = 0;  // 0 for a still or when unknown
    bool still = false;
    std::string formatName;
};

struct MediaUnit {
    enum class Kind { Video, Audio };
    Kind kind = Kind::Video;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    std::vector<std::uint8_t> data;  // RGB32 rows bottom-up, or S16 interleaved samples
};

class MediaFileReader {
public:
    struct Limits {
        int maxSide = 8192;
        std::int64_t maxPixels = 4096 * 4096;
        int probePackets = 600;  // packets Open may read to find each stream's first unit
        int decoderThreads = 0;  // 0: as many as FFmpeg chooses
        int maxChannels = 16;    // an audio stream with more is refused
    };
    enum class Mode { Media, Still };
    enum class Result { Unit, End, Aborted };

    MediaFileReader();
    explicit MediaFileReader(const Limits& limits);
    ~MediaFileReader();
    MediaFileReader(const MediaFileReader&) = delete;
    MediaFileReader& operator=(const MediaFileReader&) = delete;

    // Takes the input. On failure everything is released and the reason returned.
    MediaOpenError Open(std::unique_ptr<ByteInput> input, Mode mode = Mode::Media);
    void Close();
    bool IsOpen() const { return format_ != nullptr; }
    const MediaFileInfo& Info() const { return info_; }
    // What went wrong last, for logs ("moov atom not found", "no decoder for ...").
    const std::string& LastError() const { return error_; }

    // The next unit in file order. Units that end before the last seek's position are
    // left out. End also after a read error.
    Result Next(MediaUnit& unit);
    // Goes to `position` (media time): reading restarts at the key frame at or before it.
    // False when the file cannot be repositioned (reading then goes on from the start).
    bool Seek(REFERENCE_TIME position);

    void Abort();
    void ClearAbort();
    bool Aborted() const { return abort_.load(); }

    // Units dropped because they did not decode or convert, since Open.
    std::uint64_t DroppedUnits() const { return dropped_; }

private:
    struct Decoder;

    MediaOpenError OpenFormat();
    MediaOpenError OpenStreams(Mode mode);
    MediaOpenError ProbeUnits();
    bool ReadPacket();
    void DecodePacket(Decoder& decoder, const AVPacket* packet);
    void OutputFrame(Decoder& decoder, AVFrame& frame);
    bool ConvertPicture(const AVFrame& frame, MediaUnit& unit);
    bool ConvertSound(const AVFrame& frame, MediaUnit& unit);
    REFERENCE_TIME UnitStart(Decoder& decoder, const AVFrame& frame);
    void FlushDecoders();
    bool Rewind();
    void ReleaseFormat();

    Limits limits_;
    std::unique_ptr<ByteInput> input_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    std::unique_ptr<Decoder> video_;
    std::unique_ptr<Decoder> audio_;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    int swrInRate_ = 0;
    int swrInFormat_ = -1;
    std::uint64_t swrInLayoutMask_ = 0;
    int swrInChannels_ = 0;

    MediaFileInfo info_;
    Mode mode_ = Mode::Media;
    REFERENCE_TIME startOffset_ = 0;
    REFERENCE_TIME skipBefore_ = 0;
    std::deque<MediaUnit> pending_;
    bool endOfFile_ = false;
    bool drained_ = false;
    bool stillDelivered_ = false;
    std::atomic<bool> abort_{false};
    std::uint64_t dropped_ = 0;
    std::string error_;
};

}  // namespace platform::outside::media
