// Time stamps of a program stream (MPEG-2) or system stream (MPEG-1) without demultiplexing
// it: the packs and packets of a byte range are walked by their headers, and the PTS of
// every audio or video packet is reported with its position. A range may start or end in
// the middle of a packet: the walk resynchronises on the next start code, and a header cut
// off at the end is left alone. Lengths are checked against what is there before they are
// used, so any bytes can be given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace platform::outside::media {

struct PesTimestamp {
    std::int64_t position = 0;  // of the packet's start code in the stream
    std::uint8_t streamId = 0;  // 0xC0-0xDF audio, 0xE0-0xEF video, 0xBD private stream 1
    std::int64_t pts90 = 0;     // 33 bits, 90 kHz
};

// Calls `found` for each time-stamped packet that starts in `bytes` (which begin at
// `position` in the stream). Returns the position after the last whole packet or pack
// header walked (where a walk of the following bytes would carry on).
std::int64_t ScanTimestamps(std::span<const std::uint8_t> bytes, std::int64_t position,
                            const std::function<void(const PesTimestamp&)>& found);

// Reads bytes of the stream: at most `count` at `position` into `buffer`; how many (0 at the end).
using StreamReadFn = std::function<std::int64_t(std::int64_t position, std::uint8_t* buffer, std::int64_t count)>;

struct StreamTimes {
    std::int64_t firstPts90 = 0;  // the earliest PTS near the start
    std::int64_t lastPts90 = 0;   // the latest PTS near the end
    std::optional<std::int64_t> lastVideoPts90;  // the latest PTS of a video stream near the end
};
// The time stamps at both ends of a stream of `length` bytes: the first is the smallest
// PTS of the first packets of each stream near the start, the last the largest near the
// end. nullopt when no time stamp is found. The 33-bit wrap is taken into account once.
std::optional<StreamTimes> FindStreamTimes(const StreamReadFn& read, std::int64_t length);

// Whole seconds from the first to the last time stamp of a stream of `length` bytes,
// rounded down; 0 when it holds none (what a time-shift source reports as available).
int AvailableSeconds(const StreamReadFn& read, std::int64_t length);
// Whether the stream's last four bytes are the program end code (a finished recording).
bool EndsWithProgramEndCode(const StreamReadFn& read, std::int64_t length);

// Is `id` a stream whose packets carry time stamps for us (audio, video, private stream 1)?
bool IsTimedStreamId(std::uint8_t id);

}  // namespace platform::outside::media
