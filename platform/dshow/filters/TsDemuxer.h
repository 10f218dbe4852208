// The transport-stream routing engine behind the MPEG-2 demultiplexer filter.
//
// Bytes of an MPEG-2 transport stream go in (in chunks of any size); units come out to a
// sink, per output: elementary-stream payload one PES at a time, PSI sections one at a
// time (reassembled across packets, CRC checked), or whole transport packets. Which PIDs
// go where is a routing table of PID -> (output, content) that the owner edits.
//
// The engine knows nothing of pins, samples or clocks: it is plain C++ so that the filter,
// the benchmark and the fuzz target drive the same code.
//
// Memory is fixed once the routing is set: a 8,192-entry PID table, per routed PID a fixed
// 4,096-byte section buffer and a fixed PES header buffer, PES payload in pooled buffers
// that keep their capacity, per output a fixed batch for transport packets. Nothing is
// allocated per packet after the first few PES have grown their buffers.
//
// Threading: not thread-safe. One thread pushes; the owner serialises routing changes
// with pushes.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::dshow::demux {

inline constexpr std::size_t kTsPacketBytes = 188;
inline constexpr std::uint8_t kTsSyncByte = 0x47;
inline constexpr std::size_t kPidCount = 8192;
inline constexpr std::uint16_t kMaxPid = 0x1FFF;
inline constexpr std::uint16_t kNullPid = 0x1FFF;
inline constexpr std::size_t kSectionMaxBytes = 4096;
// The fixed part of a PES header (9 bytes) plus the largest PES_header_data_length.
inline constexpr std::size_t kPesHeaderMaxBytes = 9 + 255;
// A PES payload larger than this is handed out in pieces so that memory stays bounded.
inline constexpr std::size_t kPesPayloadMaxBytes = 4u << 20;
// Transport packets for one output are handed out in batches of at most this many.
inline constexpr std::size_t kTransportBatchPackets = 64;
// How many outputs one PID can feed at once, and how many outputs the engine serves.
inline constexpr std::size_t kMaxRoutesPerPid = 4;
inline constexpr std::size_t kMaxOutputs = 64;

// A time stamp that the stream did not carry.
inline constexpr std::int64_t kNoTimestamp = INT64_MIN;

// What an output receives for a PID: the values of MEDIA_SAMPLE_CONTENT.
enum class Content : std::uint8_t {
    TransportPacket = 0,  // whole 188-byte packets (MEDIA_TRANSPORT_PACKET)
    ElementaryStream = 1,  // the payload of each PES (MEDIA_ELEMENTARY_STREAM)
    Mpeg2Psi = 2,  // PSI sections (MEDIA_MPEG2_PSI)
    TransportPayload = 3,  // the packets' payload as carried (MEDIA_TRANSPORT_PAYLOAD)
};

// Flags of a unit.
enum UnitFlag : std::uint32_t {
    kUnitDiscontinuity = 1u << 0,  // data was lost before this unit, or the stream says so
    kUnitSyncPoint = 1u << 1,  // the packet that started it carried the random-access flag
    kUnitCorrupt = 1u << 2,  // a packet of it had the transport-error flag set
};

using OutputId = std::uint16_t;

// One piece of routed data. `bytes` is valid only during the OnUnit call.
struct Unit {
    std::span<const std::uint8_t> bytes;
    std::uint16_t pid = 0;  // for transport batches: the PID of the first packet
    Content content = Content::ElementaryStream;
    std::uint8_t streamId = 0;  // PES stream_id; 0 for sections and packets
    std::int64_t pts90k = kNoTimestamp;  // 33-bit values as carried, 90 kHz
    std::int64_t dts90k = kNoTimestamp;
    std::uint32_t flags = 0;  // UnitFlag bits
};

class UnitSink {
public:
    // Called on the pushing thread, once per output that routes the unit's PID.
    virtual void OnUnit(OutputId output, const Unit& unit) = 0;

protected:
    ~UnitSink() = default;
};

struct DemuxStats {
    std::uint64_t packets = 0;  // whole packets seen in sync
    std::uint64_t syncLosses = 0;
    std::uint64_t bytesSkipped = 0;  // bytes thrown away while looking for sync
    std::uint64_t continuityErrors = 0;  // on routed PIDs
    std::uint64_t transportErrors = 0;  // packets of routed PIDs with the error flag
    std::uint64_t pesDelivered = 0;
    std::uint64_t pesErrors = 0;  // PES that did not start with a valid header
    std::uint64_t sectionsDelivered = 0;
    std::uint64_t sectionCrcErrors = 0;
    std::uint64_t sectionLengthErrors = 0;  // bad section_length or pointer_field
};

class TsDemuxer {
public:
    explicit TsDemuxer(UnitSink& sink);
    ~TsDemuxer();
    TsDemuxer(const TsDemuxer&) = delete;
    TsDemuxer& operator=(const TsDemuxer&) = delete;

    // Routes `pid` to `output` with `content`; routing it again to the same output changes
    // the content and starts the PID's reassembly afresh. False for a PID above 0x1FFF, an
    // output id past kMaxOutputs, or a PID that already feeds kMaxRoutesPerPid outputs.
    bool Map(std::uint16_t pid, OutputId output, Content content);
    // False when the PID was not routed to that output.
    bool Unmap(std::uint16_t pid, OutputId output);
    void UnmapOutput(OutputId output);
    void UnmapAll();

    // Feeds bytes; units are delivered before it returns. Transport batches collected during
    // the call are delivered at its end.
    void Push(std::span<const std::uint8_t> bytes);
    // Hands out what is still being assembled (open-ended PES, transport batches).
    void EndOfStream();
    // Forgets everything in flight: sync, partial packets, partial units and continuity
    // counters of every PID. The routing stays. For flushes, seeks and retunes.
    void Reset();

    const DemuxStats& Stats() const { return stats_; }
    void ClearStats() { stats_ = {}; }

private:
    struct PidState;
    struct OutputState;
    class BufferPool;

    void PushInSync(std::span<const std::uint8_t>& bytes);
    void PushWhileLost(std::span<const std::uint8_t>& bytes);
    void ProcessPacket(const std::uint8_t* packet);
    void LoseSync();
    void FeedPes(PidState& state, const std::uint8_t* payload, std::size_t size, bool unitStart, std::uint32_t flags);
    void ParsePesHeader(PidState& state, const std::uint8_t*& payload, std::size_t& size);
    void DeliverPes(PidState& state);
    void FeedSections(PidState& state, const std::uint8_t* payload, std::size_t size, bool unitStart, std::uint32_t flags);
    std::size_t AppendSection(PidState& state, const std::uint8_t* bytes, std::size_t size);
    void FinishSection(PidState& state);
    void AddTransportPacket(PidState& state, OutputId output, const std::uint8_t* packet, std::uint32_t flags);
    void FlushBatch(OutputId output);
    void FlushBatches();
    void ResetPid(PidState& state);
    void RefreshPidNeeds(PidState& state);
    OutputState& Output(OutputId output);

    UnitSink& sink_;
    std::array<PidState*, kPidCount> pids_{};
    std::vector<std::unique_ptr<PidState>> pidStates_;
    std::array<std::unique_ptr<OutputState>, kMaxOutputs> outputs_;
    std::vector<OutputId> batchesPending_;
    std::unique_ptr<BufferPool> pool_;

    bool inSync_ = true;
    std::array<std::uint8_t, kTsPacketBytes * 4> carry_{};  // partial packet, or the resync window
    std::size_t carryBytes_ = 0;
    DemuxStats stats_;
};

}  // namespace platform::dshow::demux
