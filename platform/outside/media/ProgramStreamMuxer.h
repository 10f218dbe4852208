// An MPEG-2 program stream multiplexer for live recording: MPEG video, MPEG audio and
// AC-3 elementary streams in, packs out as soon as each access unit is complete, so
// nothing waits in the multiplexer when recording stops.
//
// Each pack holds one PES packet of at most 2048 bytes in all; the first pack carries the
// system header. Video pictures carry PTS and a DTS derived from the picture order
// (assuming at most two consecutive B pictures, then kept increasing); audio frames carry
// PTS, interpolated when the input gives none. Time stamps are shifted so that the
// earliest input time becomes one second; the SCR runs 0.5 s ahead of the decoding times.
// AC-3 goes into private stream 1 with its sub-stream header, as DVD players and FFmpeg
// read it.
//
// Output goes to the writer in order, with the byte offset of each piece (always the
// end of the previous one). Once the writer fails, nothing more is written.
//
// Thread-safety: Feed may be called from several threads (one per input); the writer is
// called with the multiplexer's lock held.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::outside::media {

enum class PsStreamKind { MpegVideo, MpegAudio, Ac3Audio };

class ProgramStreamMuxer {
public:
    using Writer = std::function<bool(std::span<const std::uint8_t> bytes, std::int64_t offset)>;

    explicit ProgramStreamMuxer(Writer writer);
    ~ProgramStreamMuxer();
    ProgramStreamMuxer(const ProgramStreamMuxer&) = delete;
    ProgramStreamMuxer& operator=(const ProgramStreamMuxer&) = delete;

    // Declares a stream; all streams are declared before the first Feed. Returns its index.
    int AddStream(PsStreamKind kind);
    // Elementary-stream bytes of a stream, with the PTS (graph time) of the first access
    // unit that starts in them. A discontinuity drops a partly received access unit.
    void Feed(int stream, std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> pts, bool discontinuity);
    // Writes the program end code. Further feeds are ignored.
    void Finish();

    std::int64_t BytesWritten() const;
    bool Failed() const;
    // The span of presentation times written (first to last end), in graph units.
    std::optional<REFERENCE_TIME> DurationWritten() const;

private:
    struct Stream {
        PsStreamKind kind;
        std::uint8_t streamId;
        AVCodecContext* context = nullptr;
        AVCodecParserContext* parser = nullptr;
        std::optional<std::int64_t> lastPts90;
        std::optional<std::int64_t> lastDts90;
        std::int64_t lastDuration90 = 0;
        std::int64_t firstPts90 = -1;
        std::int64_t endPts90 = -1;
    };

    static std::int64_t UnitDuration90(const Stream& s);
    void WriteAccessUnit(Stream& s, const std::uint8_t* data, int size, std::int64_t ptsGraph, std::int64_t duration90);
    void WritePack(const Stream& s, std::span<const std::uint8_t> payload, std::optional<std::int64_t> pts90,
                   std::optional<std::int64_t> dts90, bool firstOfUnit);
    std::int64_t ToStreamTime90(std::int64_t graphTime);
    bool Emit(std::span<const std::uint8_t> bytes);

    Writer writer_;
    mutable std::mutex mutex_;
    std::vector<Stream> streams_;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> pack_;
    std::optional<REFERENCE_TIME> base_;
    std::int64_t scr90_ = 0;
    std::int64_t offset_ = 0;
    bool systemHeaderWritten_ = false;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace platform::outside::media
