// A constant-bit-rate MPEG-2 transport-stream multiplexer for a file that loops.
//
// Packet i leaves at i * 188 * 8 / bitrate seconds; every PCR is exactly that time (plus the
// first PCR), so PCRs agree with the packet positions and, because the file holds
// bitrate * duration / 1504 packets, the time stamps of the next pass are those of this one
// shifted by the loop duration. Sections are repeated from carousels; PES packets leave in
// decoding-time order once their ready time has come, and each must be complete before its
// deadline. Unused slots carry null packets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace muxgen {

inline constexpr std::size_t kTsPacketBytes = 188;
inline constexpr std::size_t kTsPayloadBytes = 184;
inline constexpr std::int64_t kClock27MHz = 27000000;
inline constexpr std::int64_t kClock90kHz = 90000;
inline constexpr std::int64_t kPcrPerPts = kClock27MHz / kClock90kHz;  // 300

using SectionList = std::vector<std::vector<std::uint8_t>>;

struct PesUnit {
    std::vector<std::uint8_t> bytes;  // the whole PES packet, or meaningless bytes when scrambled
    std::int64_t ready27 = 0;         // earliest send time, from the start of the file
    std::int64_t deadline27 = 0;      // its last byte must have left by then
    std::int64_t order = 0;           // decoding time; the lowest ready unit goes first
    bool randomAccess = false;        // sets random_access_indicator on its first packet
};

struct PesStream {
    std::uint16_t pid = 0;
    bool scrambled = false;  // transport_scrambling_control '10' on every packet with payload
    std::vector<PesUnit> units;  // in sending order
};

// Sections sent at `first27` and then every `period27` (0: once). `make` builds them for the
// time they are queued, so time tables carry the time of their own position.
struct Carousel {
    std::uint16_t pid = 0;
    std::int64_t first27 = 0;
    std::int64_t period27 = 0;
    std::function<SectionList(std::int64_t time27)> make;
};

struct MuxPlan {
    std::uint32_t bitrate = 0;
    std::int64_t packetCount = 0;
    std::int64_t firstPcr27 = 0;
    std::vector<PesStream> streams;
    std::vector<Carousel> carousels;
    std::vector<std::uint16_t> pcrPids;
};

struct MuxStats {
    std::int64_t nullPackets = 0;
    std::int64_t pcrCount = 0;
    std::int64_t maxPcrGap27 = 0;  // including the gap across the loop
    std::int64_t minLead27 = 0;    // smallest margin of a PES unit before its deadline
};

// Time of packet `index` from the start of the file, in 27 MHz ticks (rounded down).
std::int64_t PacketTime27(std::int64_t index, std::uint32_t bitrate);

// Fills `out` with plan.packetCount packets. Returns an empty string on success, else why the
// streams do not fit (a unit late for its deadline or left over at the end).
[[nodiscard]] std::string Multiplex(const MuxPlan& plan, std::vector<std::uint8_t>& out, MuxStats* stats = nullptr);

// A PES packet: stream id, PTS (and DTS when given), data_alignment_indicator set. With
// `headerDataLength` the optional header is padded with stuffing bytes to that length
// (teletext wants 0x24). PES_packet_length is 0 when the packet exceeds 65535 bytes.
std::vector<std::uint8_t> BuildPesPacket(std::uint8_t streamId, std::int64_t pts90k, std::int64_t dts90k,
                                         bool withDts, const std::vector<std::uint8_t>& payload,
                                         int headerDataLength = -1);

}  // namespace muxgen
