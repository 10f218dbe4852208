// Small transport streams written byte by byte for the demultiplexer's tests: PES and
// sections cut into packets with correct continuity counters, and a recording sink.
#pragma once

#include "platform/dshow/filters/TsDemuxer.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace pravix::testing::ts {

using Bytes = std::vector<std::uint8_t>;
namespace demux = platform::dshow::demux;

// A PSI/SI section with its header and, for the long form, a correct CRC_32.
Bytes MakeSection(std::uint8_t tableId, std::uint16_t extension, std::uint8_t version, std::span<const std::uint8_t> body,
                  bool longForm = true);
// `count` bytes counting up from `seed`.
Bytes Pattern(std::size_t count, std::uint8_t seed = 0);
// A PES packet: start code, stream id, length (0 when `bounded` is false), optional
// header with PTS (and DTS), then `payload`.
Bytes MakePes(std::uint8_t streamId, std::span<const std::uint8_t> payload, std::optional<std::int64_t> pts90k,
              std::optional<std::int64_t> dts90k = std::nullopt, bool bounded = true);

struct PacketOptions {
    bool randomAccess = false;
    bool discontinuityIndicator = false;
    bool transportError = false;
};

class TsWriter {
public:
    // One packet; `payload` at most 184 bytes (182 with options), padded by adaptation-field stuffing.
    void Packet(std::uint16_t pid, bool unitStart, std::span<const std::uint8_t> payload, PacketOptions options = {});
    // A packet with an adaptation field and no payload (the counter does not advance).
    void AdaptationOnly(std::uint16_t pid);
    // A PES split over packets; the first carries `options`.
    void Pes(std::uint16_t pid, std::span<const std::uint8_t> pes, PacketOptions options = {});
    // Sections packed back to back and split over packets, each packet in which one starts
    // with a pointer field; the rest of the last packet is 0xFF stuffing.
    void Sections(std::uint16_t pid, const std::vector<Bytes>& sections);

    // Removes the last written packet (simulates a lost packet).
    void DropLastPacket();
    std::uint8_t NextCc(std::uint16_t pid) { return static_cast<std::uint8_t>(cc_[pid]++ & 0x0F); }

    const Bytes& bytes() const { return bytes_; }
    Bytes& bytes() { return bytes_; }
    std::size_t packets() const { return bytes_.size() / demux::kTsPacketBytes; }

private:
    Bytes bytes_;
    std::map<std::uint16_t, unsigned> cc_;
};

struct RecordedUnit {
    demux::OutputId output = 0;
    std::uint16_t pid = 0;
    demux::Content content = demux::Content::ElementaryStream;
    std::uint8_t streamId = 0;
    std::int64_t pts90k = demux::kNoTimestamp;
    std::int64_t dts90k = demux::kNoTimestamp;
    std::uint32_t flags = 0;
    Bytes bytes;
};

class RecordingSink final : public demux::UnitSink {
public:
    void OnUnit(demux::OutputId output, const demux::Unit& unit) override;
    std::vector<RecordedUnit> units;
    std::vector<RecordedUnit> For(demux::OutputId output) const;
    // The concatenated bytes of every unit of `output`.
    Bytes Joined(demux::OutputId output) const;
};

}  // namespace pravix::testing::ts
