// A program stream multiplexer for live recording: MPEG video, MPEG audio and AC-3
// elementary streams in, packs out as soon as each access unit is complete, so nothing
// waits in the multiplexer when recording stops.
//
// The layout (PsLayout) chooses MPEG-2 program-stream packs (ISO 13818-1, the default) or
// MPEG-1 system-stream packs (ISO 11172-1), and whether packs are at most 2048 bytes or
// all exactly one sector long (2324 bytes on a video CD or super VCD, 2048 on a DVD; the
// rest of a pack is filled with stuffing or a padding packet). Each pack holds one PES
// packet; the first pack also carries the system header. Video pictures carry PTS and a DTS derived from the picture order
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

enum class PsLayout { Mpeg1System, Mpeg1VideoCd, Mpeg2Program, Mpeg2SuperVcd, Mpeg2Dvd };

struct PsLayoutTraits {
    bool mpeg1;              // ISO 11172-1 packs and packets
    std::size_t packBytes;   // the largest pack, or the size of every pack when fixed
    bool fixedPackSize;
};
PsLayoutTraits TraitsOf(PsLayout layout);

class ProgramStreamMuxer {
public:
    using Writer = std::function<bool(std::span<const std::uint8_t> bytes, std::int64_t offset)>;

    explicit ProgramStreamMuxer(Writer writer);
    ~ProgramStreamMuxer();
    ProgramStreamMuxer(const ProgramStreamMuxer&) = delete;
    ProgramStreamMuxer& operator=(const ProgramStreamMuxer&) = delete;

    // The layout and the multiplex rate the packs announce (bits per second, 0: 10.08
    // Mbit/s); both are set before the first Feed.
    void SetLayout(PsLayout layout);
    void SetMuxRate(std::uint32_t bitsPerSecond);
    // The most bytes the program may take (0: no limit). A pack that would take it past
    // the limit (with the end code) is not written: the program ends there with its end
    // code and VolumeFull() turns true; later feeds are ignored.
    void SetVolumeLimit(std::int64_t bytes);
    // Declares a stream; all streams are declared before the first Feed. Returns its index.
    int AddStream(PsStreamKind kind);
    // Elementary-stream bytes of a stream, with the PTS (graph time) of the first access
    // unit that starts in them. A discontinuity drops a partly received access unit.
    void Feed(int stream, std::span<const std::uint8_t> bytes, std::optional<REFERENCE_TIME> pts, bool discontinuity);
    // Writes the program end code. Further feeds are ignored.
    void Finish();

    std::int64_t BytesWritten() const;
    bool Failed() const;
    bool VolumeFull() const;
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
    // Bytes of everything in a pack but the payload: pack header, the system header while
    // it is due, the packet header with its time stamps and the AC-3 sub-stream header.
    std::size_t PackOverhead(const Stream& s, bool timestamps, bool dts) const;
    std::size_t SystemHeaderBytes() const;
    void PutPackHeader(std::size_t stuffing);
    void PutSystemHeader();
    void PutPadding(std::size_t bytes);
    std::int64_t ToStreamTime90(std::int64_t graphTime);
    bool Emit(std::span<const std::uint8_t> bytes);
    bool Halted() const { return failed_ || volumeFull_; }
    void WriteEndCode();

    Writer writer_;
    mutable std::mutex mutex_;
    PsLayoutTraits layout_ = TraitsOf(PsLayout::Mpeg2Program);
    std::uint32_t muxRate_;  // units of 50 bytes per second
    std::vector<Stream> streams_;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> pack_;
    std::optional<REFERENCE_TIME> base_;
    std::int64_t scr90_ = 0;
    std::int64_t offset_ = 0;
    bool systemHeaderWritten_ = false;
    bool failed_ = false;
    bool finished_ = false;
    bool volumeFull_ = false;
    std::int64_t volumeLimit_ = 0;
};

}  // namespace platform::outside::media
