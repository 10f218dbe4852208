// Reading a program stream (MPEG-2) or system stream (MPEG-1) for playback, with FFmpeg's
// demultiplexer: its first video stream (MPEG-1/2) and first audio stream (MPEG audio or
// AC-3), access unit by access unit, with times on the stream's own axis (media time 0
// is the first time stamp of the file), and seeking to a time.
//
// The bytes come from a ByteSource, which may still grow (a time-shift file that a
// recording is writing): reads at its end then wait for more until the source stops
// growing or the reader is aborted. A damaged or cut stream ends early or loses packets;
// it never makes the reader read outside the source.
//
// Threads: one thread uses the reader at a time; Abort may be called from any thread.
#pragma once

#include "platform/core/WinTypes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct AVFormatContext;
struct AVIOContext;

namespace platform::outside::media {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads at most `count` bytes at `position`: how many (0 when none are there now), or
    // -1 on an error.
    virtual std::int64_t Read(std::int64_t position, std::uint8_t* buffer, std::int64_t count) = 0;
    // The bytes there now; `growing` says whether more may come.
    virtual std::int64_t Available(bool* growing) = 0;
    // Waits at most `timeout` for the source to hold more than `position` bytes (or to
    // stop growing); returns early when woken by Wake.
    virtual void WaitForMore(std::int64_t position, std::chrono::milliseconds timeout) = 0;
    virtual void Wake() = 0;
};

struct PsElementaryStream {
    int id = 0;  // the demultiplexer's stream id: 0x1E0... video, 0x1C0... audio, 0x80... AC-3
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    AVRational frameRate{0, 1};
    AVRational sampleAspect{0, 1};
    int sampleRate = 0;
    int channels = 0;
    std::int64_t bitRate = 0;
};

struct PsProgram {
    std::optional<PsElementaryStream> video;
    std::optional<PsElementaryStream> audio;
    bool mpeg1 = false;          // ISO 11172-1 packs
    std::int64_t startPts90 = 0;  // media time 0
};

class ProgramStreamReader {
public:
    enum class Kind { Video, Audio };
    struct Packet {
        Kind kind = Kind::Video;
        std::span<const std::uint8_t> data;  // valid until the next Next, Seek or Close
        std::optional<REFERENCE_TIME> time;  // media time of its presentation
        REFERENCE_TIME duration = 0;
        bool key = false;
    };
    enum class Result { Packet, End, Aborted, Error };

    explicit ProgramStreamReader(ByteSource& source);
    ~ProgramStreamReader();
    ProgramStreamReader(const ProgramStreamReader&) = delete;
    ProgramStreamReader& operator=(const ProgramStreamReader&) = delete;

    // Finds the streams in the first bytes; a growing source that holds too little for
    // that is waited for, at most `wait`. False (with LastError) when the bytes hold no
    // MPEG video or audio stream.
    bool Probe(std::chrono::milliseconds wait);
    const PsProgram& Program() const { return program_; }

    // The next access unit of the chosen streams. Waits at the end of a growing source.
    Result Next(Packet& packet);
    // Goes to the key picture at or before `mediaTime` (clamped into the stream, and to
    // its last picture, so a seek past the end shows that picture); the pictures from
    // there up to `mediaTime` come as preroll (Packet::time below it) and the audio starts
    // at `mediaTime`. Does not wait for a growing source. Returns the position it went
    // to (`mediaTime` as clamped), nullopt when it failed.
    std::optional<REFERENCE_TIME> Seek(REFERENCE_TIME mediaTime);
    // Media time of the last time stamp there is now (0 when none), recomputed only when
    // the source has grown.
    REFERENCE_TIME Duration();

    // Ends a waiting Next or Seek (they return Aborted) until ClearAbort.
    void Abort();
    void ClearAbort();

    const std::string& LastError() const { return error_; }

private:
    struct Io;
    bool OpenAt(std::int64_t position, bool waitForData);
    void CloseDemuxer();
    std::optional<std::int64_t> FindSeekStart(std::int64_t targetPts90);
    REFERENCE_TIME ToMediaTime(std::int64_t pts, AVRational timeBase) const;

    ByteSource& source_;
    PsProgram program_;
    std::unique_ptr<Io> io_;
    AVFormatContext* format_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::atomic<bool> aborted_{false};
    // Seek state: pictures before the first key picture are dropped, audio before `dropAudioBefore_`.
    bool waitForKey_ = false;
    std::optional<REFERENCE_TIME> dropAudioBefore_;
    std::mutex durationLock_;
    std::int64_t durationAt_ = -1;  // available bytes the cached duration was found for
    REFERENCE_TIME duration_ = 0;
    std::optional<REFERENCE_TIME> lastPicture_;  // media time of the last picture there is
    std::string error_;
};

}  // namespace platform::outside::media
