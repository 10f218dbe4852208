/*
 * Walks the packs and packets of an MPEG program or system stream by their headers and turns the
 * presentation time stamps into stream limits and a length in seconds. ScanTimestamps is the one
 * parser; FindStreamTimes feeds it a window from the start and then growing windows from the end,
 * through the caller's read function, and AvailableSeconds works on that result. Nothing is kept
 * between calls, so a growing stream is measured afresh for the length passed in.
 */
#include "platform/outside/media/PsScan.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

namespace platform::outside::media {

namespace {

constexpr std::uint8_t kPackCode = 0xBA;
constexpr std::uint8_t kEndCode = 0xB9;
constexpr std::uint8_t kFirstPacketCode = 0xBB;  // system header and every stream id
constexpr std::size_t kMpeg2PackHeaderBytes = 14;
constexpr std::size_t kMpeg1PackHeaderBytes = 12;
constexpr std::size_t kPacketHeaderBytes = 6;
constexpr std::size_t kTimestampBytes = 5;
constexpr int kMaxMpeg1Stuffing = 16;
constexpr std::int64_t kStartWindow = 1 << 20;
constexpr std::int64_t kEndWindow = 512 << 10;
constexpr std::int64_t kLargestEndWindow = 8 << 20;
// How many time stamps near the start are looked at: enough to see past reordered pictures.
constexpr int kStartTimestamps = 32;
constexpr std::int64_t kTimestampWrap = std::int64_t(1) << 33;
constexpr std::int64_t kClock90kHz = 90000;
constexpr std::uint8_t kFirstVideoStreamId = 0xE0;
constexpr std::uint8_t kLastVideoStreamId = 0xEF;

bool StartCodeAt(std::span<const std::uint8_t> b, std::size_t i)
{
    return i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1;
}

// A 33-bit time stamp with its marker bits, or nullopt when a marker is missing.
std::optional<std::int64_t> ReadTimestamp(const std::uint8_t* p)
{
    if ((p[0] & 1) == 0 || (p[2] & 1) == 0 || (p[4] & 1) == 0)
        return std::nullopt;
    // The value is split 3, 8, 7, 8 and 7 bits around the markers. Bytes 21 00 05 BF 21 (hex) give
    // 2 << 15 = 65536, 191 << 7 = 24448 and 16, together 90000, one second.
    return (std::int64_t((p[0] >> 1) & 0x07) << 30) | (std::int64_t(p[1]) << 22) | (std::int64_t(p[2] >> 1) << 15) |
           (std::int64_t(p[3]) << 7) | std::int64_t(p[4] >> 1);
}

// The PTS in the header of a packet whose header bytes are [begin, limit).
std::optional<std::int64_t> PacketPts(const std::uint8_t* begin, const std::uint8_t* limit)
{
    if (begin >= limit)
        return std::nullopt;
    if ((begin[0] & 0xC0) == 0x80) {  // MPEG-2: flags, flags, header length
        if (limit - begin < 3 || (begin[1] & 0x80) == 0 || begin[2] < kTimestampBytes)
            return std::nullopt;
        // The declared header length may be larger than what the buffer still holds, so the bytes
        // themselves are checked too.
        if (limit - begin < static_cast<std::ptrdiff_t>(3 + kTimestampBytes))
            return std::nullopt;
        return ReadTimestamp(begin + 3);
    }
    // MPEG-1: stuffing, an optional buffer size, then the time stamps.
    const std::uint8_t* p = begin;
    for (int n = 0; p < limit && *p == 0xFF && n < kMaxMpeg1Stuffing; ++n)
        ++p;
    if (p < limit && (*p & 0xC0) == 0x40)
        p += 2;
    if (p >= limit)
        return std::nullopt;
    const std::uint8_t kind = *p & 0xF0;
    // 0x2 announces a PTS alone and 0x3 a PTS followed by a DTS; the PTS comes first in both, so
    // one read serves either.
    if ((kind != 0x20 && kind != 0x30) || limit - p < static_cast<std::ptrdiff_t>(kTimestampBytes))
        return std::nullopt;
    return ReadTimestamp(p);
}

}  // namespace

// Other ids, such as the system header or padding, are still stepped over by their length but
// never reported.
bool IsTimedStreamId(std::uint8_t id)
{
    return (id >= 0xC0 && id <= 0xEF) || id == 0xBD;
}

std::int64_t ScanTimestamps(std::span<const std::uint8_t> b, std::int64_t position,
                            const std::function<void(const PesTimestamp&)>& found)
{
    std::size_t i = 0;
    // Trails `i` and moves only past complete units, so bytes skipped while looking for a start
    // code don't advance the returned position.
    std::size_t whole = 0;
    while (i + 4 <= b.size()) {
        if (!StartCodeAt(b, i)) {
            ++i;
            continue;
        }
        const std::uint8_t code = b[i + 3];
        if (code == kPackCode) {
            if (i + 5 > b.size())
                break;
            std::size_t size = 0;
            if ((b[i + 4] & 0xC0) == 0x40) {
                if (i + kMpeg2PackHeaderBytes > b.size())
                    break;
                // The low three bits of the last fixed byte count the stuffing bytes that follow:
                // 0xFB gives 14 + 3 = 17.
                size = kMpeg2PackHeaderBytes + (b[i + 13] & 0x07);
            } else if ((b[i + 4] & 0xF0) == 0x20) {
                size = kMpeg1PackHeaderBytes;
            } else {
                // Neither pack layout fits, so this is taken for a chance match and the search
                // goes on one byte later.
                ++i;
                continue;
            }
            if (i + size > b.size())
                break;
            i += size;
            whole = i;
            continue;
        }
        if (code == kEndCode) {
            i += 4;
            whole = i;
            continue;
        }
        if (code < kFirstPacketCode) {
            ++i;  // a start code inside a packet's payload: not ours
            continue;
        }
        if (i + kPacketHeaderBytes > b.size())
            break;
        const std::size_t length = (std::size_t(b[i + 4]) << 8) | b[i + 5];
        const std::size_t end = i + kPacketHeaderBytes + length;
        if (IsTimedStreamId(code) && found) {
            const std::uint8_t* header = b.data() + i + kPacketHeaderBytes;
            // A packet cut off in its payload still reports its PTS, but `whole` stays before it;
            // a walk resumed at the returned position reports it again.
            const std::uint8_t* limit = b.data() + std::min(end, b.size());
            if (const auto pts = PacketPts(header, limit))
                found(PesTimestamp{position + static_cast<std::int64_t>(i), code, *pts});
        }
        if (end > b.size())
            break;
        // Jumping over the payload keeps start codes inside it from being examined. Even a length
        // of 0 moves six bytes on, so the loop always progresses.
        i = end;
        whole = i;
    }
    return position + static_cast<std::int64_t>(whole);
}

std::optional<StreamTimes> FindStreamTimes(const StreamReadFn& read, std::int64_t length)
{
    if (!read || length <= 0)
        return std::nullopt;
    std::vector<std::uint8_t> buffer;
    auto readRange = [&](std::int64_t from, std::int64_t count) -> std::span<const std::uint8_t> {
        // Each call reuses the buffer, so a returned span holds only until the next call.
        buffer.resize(static_cast<std::size_t>(count));
        const std::int64_t got = read(from, buffer.data(), count);
        // A negative result from `read` becomes an empty span, which the scan treats as no time
        // stamps.
        return std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(std::clamp<std::int64_t>(got, 0, count)));
    };

    std::optional<std::int64_t> first;
    int seen = 0;
    // The limit counts the stamps of all streams together. The minimum is taken because pictures
    // are stored in decoding order, where a later packet can have an earlier PTS.
    ScanTimestamps(readRange(0, std::min(length, kStartWindow)), 0, [&](const PesTimestamp& t) {
        if (seen++ < kStartTimestamps)
            first = first ? std::min(*first, t.pts90) : t.pts90;
    });
    if (!first)
        return std::nullopt;

    std::optional<std::int64_t> last;
    std::optional<std::int64_t> lastVideo;
    // The window doubles from 512 KiB to 8 MiB, at most five reads, until any time stamp turns up.
    // An audio stamp is enough to stop, so `lastVideo` can stay empty.
    for (std::int64_t window = kEndWindow; !last; window *= 2) {
        const std::int64_t from = std::max<std::int64_t>(0, length - window);
        ScanTimestamps(readRange(from, length - from), from, [&](const PesTimestamp& t) {
            std::int64_t pts = t.pts90;
            // Only a gap of more than half the range counts as a wrap. With a first PTS of
            // 8589930000, a PTS of 4000 becomes 8589938592, which is 8592 ticks later.
            if (pts < *first && *first - pts > kTimestampWrap / 2)
                pts += kTimestampWrap;
            last = last ? std::max(*last, pts) : pts;
            if (t.streamId >= kFirstVideoStreamId && t.streamId <= kLastVideoStreamId)
                lastVideo = lastVideo ? std::max(*lastVideo, pts) : pts;
        });
        if (from == 0 || window >= kLargestEndWindow)
            break;
    }
    // Without a stamp in the tail the last equals the first, which AvailableSeconds reports as 0.
    return StreamTimes{*first, last.value_or(*first), lastVideo};
}

int AvailableSeconds(const StreamReadFn& read, std::int64_t length)
{
    const auto times = FindStreamTimes(read, length);
    if (!times || times->lastPts90 <= times->firstPts90)
        return 0;
    return static_cast<int>(std::min<std::int64_t>((times->lastPts90 - times->firstPts90) / kClock90kHz, INT32_MAX));
}

bool EndsWithProgramEndCode(const StreamReadFn& read, std::int64_t length)
{
    constexpr std::uint8_t kEndCodeBytes[] = {0x00, 0x00, 0x01, kEndCode};
    constexpr std::int64_t kBytes = sizeof kEndCodeBytes;
    // Keeps the read position below from going negative.
    if (!read || length < kBytes)
        return false;
    std::uint8_t tail[kBytes] = {};
    return read(length - kBytes, tail, kBytes) == kBytes && std::equal(std::begin(tail), std::end(tail), std::begin(kEndCodeBytes));
}

}  // namespace platform::outside::media
