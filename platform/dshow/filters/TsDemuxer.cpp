/*
 * Splits an MPEG-2 transport stream into units for a sink: batches of raw packets, PES payload and
 * sections, routed by PID through Map. Push cuts the bytes into packets, or hunts for the sync
 * byte after a loss; ProcessPacket then checks header and counter and feeds that PID's assemblers.
 * Half-built units and pending damage flags stay in PidState between calls, so input may be cut
 * anywhere. Units are views of internal buffers that are reused after OnUnit returns. No lock is
 * taken, so calls on one object must not overlap.
 */
#include "platform/dshow/filters/TsDemuxer.h"

#include "platform/dshow/filters/Crc32Mpeg2.h"

#include <algorithm>
#include <cstring>

namespace platform::dshow::demux {

namespace {

constexpr std::size_t kTsHeaderBytes = 4;
constexpr std::uint8_t kTransportErrorBit = 0x80;  // header byte 1
constexpr std::uint8_t kPayloadUnitStartBit = 0x40;  // header byte 1
constexpr std::uint8_t kPidHighMask = 0x1F;  // header byte 1
constexpr std::uint8_t kAdaptationFieldBit = 0x20;  // header byte 3
constexpr std::uint8_t kPayloadBit = 0x10;  // header byte 3
constexpr std::uint8_t kContinuityMask = 0x0F;  // header byte 3
constexpr std::uint8_t kDiscontinuityIndicatorBit = 0x80;  // adaptation field flags
constexpr std::uint8_t kRandomAccessIndicatorBit = 0x40;  // adaptation field flags

// Sync is found again where the sync byte repeats at this many packet strides.
constexpr std::size_t kResyncStrides = 3;
// Testing position i reads the bytes at i, i + 188 and i + 376, so a candidate needs 2 * 188 = 376
// bytes after it.
constexpr std::size_t kResyncLookaheadBytes = (kResyncStrides - 1) * kTsPacketBytes;

constexpr std::size_t kPesStartBytes = 6;  // start code prefix, stream_id, PES_packet_length
constexpr std::size_t kPesFixedHeaderBytes = 9;  // ... flags and PES_header_data_length
constexpr std::uint8_t kPtsDtsFlagsShift = 6;  // in PES header byte 7
constexpr std::uint8_t kPtsOnly = 2;
constexpr std::uint8_t kPtsAndDts = 3;
constexpr std::size_t kTimestampBytes = 5;
constexpr std::size_t kPesInitialCapacity = 64 * 1024;
// stream_id values whose PES carry no optional header (program stream map, padding,
// private stream 2, ECM, EMM, DSM-CC, H.222.1 type E, program stream directory).
constexpr std::array<std::uint8_t, 8> kStreamIdsWithoutHeader = {0xBC, 0xBE, 0xBF, 0xF0, 0xF1, 0xF2, 0xF8, 0xFF};

constexpr std::size_t kSectionHeaderBytes = 3;  // table_id and the 12-bit section_length
constexpr std::size_t kSectionLongHeaderBytes = 8;  // ... through last_section_number
constexpr std::size_t kCrcBytes = 4;
constexpr std::uint8_t kSectionSyntaxBit = 0x80;
constexpr std::uint8_t kSectionLengthHighMask = 0x0F;
constexpr std::uint8_t kStuffingByte = 0xFF;
// The time offset table is a short-form section that still ends in a CRC.
constexpr std::uint8_t kTableIdTimeOffset = 0x73;

// Packets that continue a PES add only these flags to it; the sync point flag counts just from the
// packet that starts the unit.
constexpr std::uint32_t kDamageFlags = kUnitDiscontinuity | kUnitCorrupt;

bool HasOptionalPesHeader(std::uint8_t streamId)
{
    return std::find(kStreamIdsWithoutHeader.begin(), kStreamIdsWithoutHeader.end(), streamId) ==
           kStreamIdsWithoutHeader.end();
}

// Joins the 33 bits from groups of 3, 8, 7, 8 and 7, leaving out the marker bits between them
// unchecked. The bytes 21 00 05 BF 21 (hex) give 4 << 14 = 65536, 191 << 7 = 24448 and 33 >> 1 =
// 16, together 90000, which is one second at 90 kHz.
std::int64_t ReadTimestamp(const std::uint8_t* p)
{
    return (std::int64_t(p[0] & 0x0E) << 29) | (std::int64_t(p[1]) << 22) | (std::int64_t(p[2] & 0xFE) << 14) |
           (std::int64_t(p[3]) << 7) | (std::int64_t(p[4]) >> 1);
}

// Done and Invalid both hold until the next unit start. After Invalid the bytes are kept only if a
// TransportPayload route wants them.
enum class PesHeader : std::uint8_t { Parsing, Done, Invalid };

struct Route {
    OutputId output = 0;
    Content content = Content::ElementaryStream;
};

}  // namespace

// Keeps PES payload buffers with their capacity for the next PID that needs one.
class TsDemuxer::BufferPool {
public:
    std::vector<std::uint8_t> Acquire()
    {
        if (free_.empty()) {
            std::vector<std::uint8_t> buffer;
            buffer.reserve(kPesInitialCapacity);
            return buffer;
        }
        std::vector<std::uint8_t> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
    }
    void Release(std::vector<std::uint8_t>&& buffer)
    {
        // clear() keeps the capacity, so a buffer that has grown for large pictures need not grow
        // again for the next PID.
        buffer.clear();
        free_.push_back(std::move(buffer));
    }

private:
    std::vector<std::vector<std::uint8_t>> free_;
};

// pidStates_ owns these objects and pids_ holds a plain pointer to each by PID, so the two must
// change together.
struct TsDemuxer::PidState {
    std::uint16_t pid = 0;
    std::array<Route, kMaxRoutesPerPid> routes{};
    std::size_t routeCount = 0;
    bool wantsPackets = false;
    bool wantsEs = false;
    bool wantsGathered = false;
    bool wantsSections = false;

    int lastCc = -1;  // -1: none seen since the last reset
    bool lastWasDuplicate = false;
    // Damage to report on the next unit of each kind that starts.
    std::uint32_t pesPending = 0;
    std::uint32_t sectionPending = 0;
    std::uint32_t packetPending = 0;

    // PES reassembly (elementary stream and gathered payload).
    bool hasPayloadBuffer = false;
    std::vector<std::uint8_t> payload;
    bool pesActive = false;
    PesHeader pesHeader = PesHeader::Parsing;
    std::array<std::uint8_t, kPesHeaderMaxBytes> header{};
    std::size_t headerFilled = 0;
    std::size_t headerNeeded = kPesStartBytes;
    std::size_t esOffset = 0;  // where the elementary stream starts in `payload`
    std::size_t pesExpected = 0;  // 6 + PES_packet_length; 0 when open-ended
    std::size_t pesSeen = 0;
    std::uint8_t streamId = 0;
    std::int64_t pts90k = kNoTimestamp;
    std::int64_t dts90k = kNoTimestamp;
    std::uint32_t pesFlags = 0;

    // Section reassembly.
    std::unique_ptr<std::array<std::uint8_t, kSectionMaxBytes>> section;
    bool sectionActive = false;
    std::size_t sectionFilled = 0;
    std::size_t sectionExpected = 0;  // 0 until the header is in
    std::uint32_t sectionFlags = 0;
};

struct TsDemuxer::OutputState {
    std::unique_ptr<std::uint8_t[]> batch;  // kTransportBatchPackets packets
    std::size_t packets = 0;
    std::uint16_t firstPid = 0;
    std::uint32_t flags = 0;
    bool listed = false;  // in batchesPending_
};

TsDemuxer::TsDemuxer(UnitSink& sink) : sink_(sink), pool_(std::make_unique<BufferPool>())
{
    // The listed flag keeps an output from being queued twice, so kMaxOutputs entries are enough
    // and the list does not reallocate while streaming.
    batchesPending_.reserve(kMaxOutputs);
}

// Defined here because the unique_ptr members need the complete nested types, which exist only in
// this file.
TsDemuxer::~TsDemuxer() = default;

TsDemuxer::OutputState& TsDemuxer::Output(OutputId output)
{
    if (!outputs_[output])
        outputs_[output] = std::make_unique<OutputState>();
    return *outputs_[output];
}

bool TsDemuxer::Map(std::uint16_t pid, OutputId output, Content content)
{
    if (pid > kMaxPid || output >= kMaxOutputs || static_cast<int>(content) > static_cast<int>(Content::TransportPayload))
        return false;
    PidState* state = pids_[pid];
    if (!state) {
        auto created = std::make_unique<PidState>();
        created->pid = pid;
        state = created.get();
        pidStates_.push_back(std::move(created));
        pids_[pid] = state;
    }
    auto* route = std::find_if(state->routes.begin(), state->routes.begin() + state->routeCount,
                               [&](const Route& r) { return r.output == output; });
    // Mapping an output again changes its content in place. Only a PID that existed before can be
    // full, so the refusal below leaves no PidState without a route.
    if (route == state->routes.begin() + state->routeCount) {
        if (state->routeCount == kMaxRoutesPerPid)
            return false;
        ++state->routeCount;
    }
    *route = Route{output, content};

    // Creating the state here lets AddTransportPacket and FlushBatch use outputs_[output] without
    // a null check. The batch memory is allocated only for outputs that take raw packets.
    OutputState& out = Output(output);
    if (content == Content::TransportPacket && !out.batch)
        out.batch = std::make_unique<std::uint8_t[]>(kTransportBatchPackets * kTsPacketBytes);
    RefreshPidNeeds(*state);
    // This restarts the PID for its other outputs too: a half-built PES or section is dropped, and
    // their next unit is flagged as a discontinuity.
    ResetPid(*state);
    return true;
}

bool TsDemuxer::Unmap(std::uint16_t pid, OutputId output)
{
    if (pid > kMaxPid)
        return false;
    PidState* state = pids_[pid];
    if (!state)
        return false;
    auto* end = state->routes.begin() + state->routeCount;
    auto* route = std::find_if(state->routes.begin(), end, [&](const Route& r) { return r.output == output; });
    if (route == end)
        return false;
    // Closes the gap so that the first routeCount entries stay the valid ones, as the delivery
    // loops expect.
    std::copy(route + 1, end, route);
    --state->routeCount;
    if (state->routeCount > 0) {
        RefreshPidNeeds(*state);
        ResetPid(*state);
        return true;
    }
    if (state->hasPayloadBuffer)
        pool_->Release(std::move(state->payload));
    // The table entry goes first, since the erase below destroys the state and ProcessPacket would
    // otherwise follow a dangling pointer.
    pids_[pid] = nullptr;
    std::erase_if(pidStates_, [&](const std::unique_ptr<PidState>& s) { return s.get() == state; });
    return true;
}

void TsDemuxer::UnmapOutput(OutputId output)
{
    // The PIDs are copied first because Unmap erases from pidStates_ and would invalidate an
    // iterator over it.
    std::vector<std::uint16_t> pids;
    for (const auto& state : pidStates_)
        pids.push_back(state->pid);
    for (std::uint16_t pid : pids)
        Unmap(pid, output);
    // Raw packets waiting for this output are dropped. It may still be queued in batchesPending_,
    // where FlushBatch passes over it because the batch is empty.
    if (output < kMaxOutputs && outputs_[output])
        outputs_[output]->packets = 0;
}

void TsDemuxer::UnmapAll()
{
    for (const auto& state : pidStates_)
        pids_[state->pid] = nullptr;
    pidStates_.clear();
    for (auto& out : outputs_)
        if (out)
            out->packets = 0;
}

void TsDemuxer::RefreshPidNeeds(PidState& state)
{
    state.wantsPackets = state.wantsEs = state.wantsGathered = state.wantsSections = false;
    for (std::size_t i = 0; i < state.routeCount; ++i) {
        switch (state.routes[i].content) {
        case Content::TransportPacket: state.wantsPackets = true; break;
        case Content::ElementaryStream: state.wantsEs = true; break;
        case Content::Mpeg2Psi: state.wantsSections = true; break;
        case Content::TransportPayload: state.wantsGathered = true; break;
        }
    }
    // One buffer serves both kinds: the gathered payload holds header and data, and the elementary
    // stream is the part of it from esOffset on.
    const bool needsPayload = state.wantsEs || state.wantsGathered;
    if (needsPayload && !state.hasPayloadBuffer) {
        state.payload = pool_->Acquire();
        state.hasPayloadBuffer = true;
    } else if (!needsPayload && state.hasPayloadBuffer) {
        pool_->Release(std::move(state.payload));
        // The vector was moved from, so it is given a known empty value before later calls to
        // clear() or size().
        state.payload = {};
        state.hasPayloadBuffer = false;
    }
    if (state.wantsSections && !state.section)
        state.section = std::make_unique<std::array<std::uint8_t, kSectionMaxBytes>>();
}

void TsDemuxer::ResetPid(PidState& state)
{
    state.lastCc = -1;
    state.lastWasDuplicate = false;
    // Whatever came before is unknown, so the first unit of each kind after a reset carries the
    // discontinuity flag.
    state.pesPending = state.sectionPending = state.packetPending = kUnitDiscontinuity;
    state.pesActive = false;
    state.payload.clear();
    state.sectionActive = false;
}

void TsDemuxer::Reset()
{
    inSync_ = true;
    carryBytes_ = 0;
    for (const auto& state : pidStates_)
        ResetPid(*state);
    for (auto& out : outputs_)
        if (out)
            out->packets = 0;
}

void TsDemuxer::EndOfStream()
{
    for (const auto& state : pidStates_) {
        // An open-ended PES has no later start to close it, so what has been gathered goes out
        // now. A partial section could not pass its length or CRC check and is dropped.
        if (state->pesActive) {
            DeliverPes(*state);
            state->pesActive = false;
        }
        state->sectionActive = false;
    }
    carryBytes_ = 0;
    FlushBatches();
}

// ---- Packet framing -----------------------------------------------------------------

void TsDemuxer::Push(std::span<const std::uint8_t> bytes)
{
    // Both helpers move bytes past what they took and may flip inSync_, so a single call can lose
    // sync, find it again and carry on with the rest.
    while (!bytes.empty()) {
        if (inSync_)
            PushInSync(bytes);
        else
            PushWhileLost(bytes);
    }
    // Raw packets do not wait for the next call, even in a batch that is not full. Only a partial
    // packet or the resync window is carried over.
    FlushBatches();
}

void TsDemuxer::PushInSync(std::span<const std::uint8_t>& bytes)
{
    if (carryBytes_ > 0) {
        // Completes the packet cut off by the previous call. With 100 bytes carried and 500
        // arriving, 88 are taken and the other 412 are parsed in place, without a copy.
        const std::size_t take = std::min(kTsPacketBytes - carryBytes_, bytes.size());
        std::memcpy(carry_.data() + carryBytes_, bytes.data(), take);
        carryBytes_ += take;
        bytes = bytes.subspan(take);
        if (carryBytes_ < kTsPacketBytes)
            return;
        if (carry_[0] != kTsSyncByte) {
            LoseSync();  // the carried bytes open the resync window
            return;
        }
        ProcessPacket(carry_.data());
        carryBytes_ = 0;
    }
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left >= kTsPacketBytes) {
        if (*p != kTsSyncByte) {
            // Leaves the span at the byte that failed, so that PushWhileLost starts its search
            // there. carry_ is empty at this point and becomes the window.
            bytes = {p, left};
            LoseSync();
            return;
        }
        ProcessPacket(p);
        p += kTsPacketBytes;
        left -= kTsPacketBytes;
    }
    // Fewer than 188 bytes remain. Their sync byte is not looked at until the packet is complete,
    // in the carry branch above.
    std::memcpy(carry_.data(), p, left);
    carryBytes_ = left;
    bytes = {};
}

// Collects bytes into the window and looks for a sync byte that repeats at packet
// strides. Each position is tested once; positions that cannot be a packet start are
// dropped, so the scan is bounded by the window whatever arrives.
void TsDemuxer::PushWhileLost(std::span<const std::uint8_t>& bytes)
{
    const std::size_t take = std::min(carry_.size() - carryBytes_, bytes.size());
    std::memcpy(carry_.data() + carryBytes_, bytes.data(), take);
    carryBytes_ += take;
    bytes = bytes.subspan(take);
    if (carryBytes_ <= kResyncLookaheadBytes)
        return;  // wait for more

    // With 400 bytes in the window, positions 0 to 23 can be tested; position 24 would need byte
    // 400, which has not arrived. If none fits, those 24 bytes are dropped and the last 376 are
    // kept, as they may still begin a packet.
    const std::size_t candidates = carryBytes_ - kResyncLookaheadBytes;
    for (std::size_t i = 0; i < candidates; ++i) {
        bool found = true;
        for (std::size_t stride = 0; stride < kResyncStrides && found; ++stride)
            found = carry_[i + stride * kTsPacketBytes] == kTsSyncByte;
        if (!found)
            continue;
        stats_.bytesSkipped += i;
        inSync_ = true;
        std::size_t at = i;
        // The window may hold more packets than the search looked at, so each sync byte is checked
        // before its packet is used. A remainder shorter than a packet moves to the front, where
        // PushInSync expects it.
        while (carryBytes_ - at >= kTsPacketBytes) {
            if (carry_[at] != kTsSyncByte) {
                std::memmove(carry_.data(), carry_.data() + at, carryBytes_ - at);
                carryBytes_ -= at;
                LoseSync();
                return;
            }
            ProcessPacket(carry_.data() + at);
            at += kTsPacketBytes;
        }
        std::memmove(carry_.data(), carry_.data() + at, carryBytes_ - at);
        carryBytes_ -= at;
        return;
    }
    stats_.bytesSkipped += candidates;
    std::memmove(carry_.data(), carry_.data() + candidates, kResyncLookaheadBytes);
    carryBytes_ = kResyncLookaheadBytes;
}

void TsDemuxer::LoseSync()
{
    ++stats_.syncLosses;
    inSync_ = false;
    // Whole packets went missing: every routed PID starts its next unit afresh.
    for (const auto& state : pidStates_) {
        // With no last counter value, the next packet is not also counted as a continuity error.
        // An open PES goes on with the flag set, while an open section is abandoned because a hole
        // would spoil it.
        state->lastCc = -1;
        state->pesPending |= kUnitDiscontinuity;
        state->sectionPending |= kUnitDiscontinuity;
        state->packetPending |= kUnitDiscontinuity;
        state->sectionActive = false;
        if (state->pesActive)
            state->pesFlags |= kUnitDiscontinuity;
    }
}

void TsDemuxer::ProcessPacket(const std::uint8_t* packet)
{
    ++stats_.packets;
    // The mask leaves 13 bits, so the index is at most 8191. Header bytes 0x41 0x00 give (1 << 8)
    // | 0 = PID 0x100, the 0x40 being the unit start bit.
    const std::uint16_t pid = static_cast<std::uint16_t>(((packet[1] & kPidHighMask) << 8) | packet[2]);
    PidState* state = pids_[pid];
    if (!state)
        return;

    std::uint32_t flags = 0;
    // A packet marked as damaged is still used; the flag lets the sink decide what to do with the
    // unit.
    if (packet[1] & kTransportErrorBit) {
        ++stats_.transportErrors;
        flags |= kUnitCorrupt;
    }
    bool hasPayload = (packet[3] & kPayloadBit) != 0;
    std::size_t offset = kTsHeaderBytes;
    if (packet[3] & kAdaptationFieldBit) {
        const std::size_t adaptationBytes = packet[4];
        if (adaptationBytes > 0) {
            if (packet[5] & kDiscontinuityIndicatorBit) {
                flags |= kUnitDiscontinuity;
                // Must come before the counter check below, which would otherwise report the
                // announced jump as an error.
                state->lastCc = -1;  // the counter may jump here
            }
            if (packet[5] & kRandomAccessIndicatorBit)
                flags |= kUnitSyncPoint;
        }
        // The length byte does not count itself: 0 puts the payload at byte 5, and 183 puts it at
        // 188, which is a legal empty payload. From 184 on the field would leave the packet, so
        // the payload is given up.
        offset += 1 + adaptationBytes;
        if (offset > kTsPacketBytes) {
            flags |= kUnitCorrupt;
            hasPayload = false;
        }
    }

    bool duplicate = false;
    // The counter advances only with payload, so packets holding just an adaptation field leave
    // lastCc alone.
    if (hasPayload) {
        const int cc = packet[3] & kContinuityMask;
        if (state->lastCc >= 0) {
            // A counter value may be repeated once. For 5, 5, 5 the second packet is a duplicate
            // and the third a continuity error; 15 followed by 0 is in order because the mask
            // wraps the sum.
            if (cc == state->lastCc && !state->lastWasDuplicate) {
                duplicate = true;  // sent twice on purpose; its payload counts once
            } else if (cc != ((state->lastCc + 1) & kContinuityMask)) {
                ++stats_.continuityErrors;
                flags |= kUnitDiscontinuity;
            }
        }
        state->lastWasDuplicate = duplicate;
        state->lastCc = cc;
    }

    // Raw packet routes are served before duplicates and packets without payload are filtered out,
    // so they receive those as well.
    if (state->wantsPackets) {
        for (std::size_t i = 0; i < state->routeCount; ++i)
            if (state->routes[i].content == Content::TransportPacket)
                AddTransportPacket(*state, state->routes[i].output, packet, flags);
    }
    if (!hasPayload || duplicate)
        return;
    const bool unitStart = (packet[1] & kPayloadUnitStartBit) != 0;
    const std::uint8_t* payload = packet + offset;
    const std::size_t size = kTsPacketBytes - offset;
    if (state->wantsEs || state->wantsGathered)
        FeedPes(*state, payload, size, unitStart, flags);
    if (state->wantsSections)
        FeedSections(*state, payload, size, unitStart, flags);
}

// ---- PES ----------------------------------------------------------------------------

void TsDemuxer::FeedPes(PidState& state, const std::uint8_t* data, std::size_t size, bool unitStart, std::uint32_t flags)
{
    if (unitStart) {
        if (state.pesActive)
            DeliverPes(state);  // an open-ended PES ends where the next one starts
        state.pesActive = true;
        state.pesHeader = PesHeader::Parsing;
        state.headerFilled = 0;
        state.headerNeeded = kPesStartBytes;
        state.esOffset = 0;
        state.pesExpected = 0;
        state.pesSeen = 0;
        state.streamId = 0;
        state.pts90k = state.dts90k = kNoTimestamp;
        // Takes over the damage noted while no PES was open, and clears it below so that it is
        // reported on one unit.
        state.pesFlags = state.pesPending | flags;
        state.pesPending = 0;
        state.payload.clear();
    } else if (!state.pesActive) {
        // No PES is open, as after a reset or once a bounded one is complete. Payload without a
        // start is dropped, but its damage is remembered for the next unit.
        state.pesPending |= flags & kDamageFlags;
        return;
    } else {
        state.pesFlags |= flags & kDamageFlags;
    }

    if (state.pesHeader == PesHeader::Parsing) {
        const std::uint8_t* before = data;
        ParsePesHeader(state, data, size);
        const auto headerBytes = static_cast<std::size_t>(data - before);
        state.pesSeen += headerBytes;
        if (state.wantsGathered) {
            // The header can be spread over several packets, so its bytes are added as they come.
            // esOffset is set once the last of them is in; without gathered routes the header is
            // not stored and esOffset stays 0.
            state.payload.insert(state.payload.end(), before, data);
            if (state.pesHeader == PesHeader::Done)
                state.esOffset = state.payload.size();
        }
        if (state.pesHeader == PesHeader::Parsing)
            return;
    }
    // Bytes past the declared length are cut off. The test guards the unsigned subtraction:
    // PES_packet_length 2 gives pesExpected 8, yet the fixed header has already used 9 bytes, so
    // the rest must be 0 and not wrap.
    if (state.pesExpected != 0)
        size = std::min(size, state.pesExpected > state.pesSeen ? state.pesExpected - state.pesSeen : std::size_t{0});
    if (size > 0 && (state.pesHeader == PesHeader::Done || state.wantsGathered)) {
        state.pesSeen += size;
        while (size > 0) {
            // Tested before adding and not after, so a PES that fills the buffer exactly still
            // goes out as one piece.
            if (state.payload.size() == kPesPayloadMaxBytes)
                DeliverPes(state);  // bounded memory: hand out the piece and go on
            const std::size_t take = std::min(size, kPesPayloadMaxBytes - state.payload.size());
            state.payload.insert(state.payload.end(), data, data + take);
            data += take;
            size -= take;
        }
    }
    // A known length lets the PES go out with its last byte instead of waiting for the next start.
    // PES_packet_length 100 is complete at 106 bytes.
    if (state.pesExpected != 0 && state.pesSeen >= state.pesExpected) {
        DeliverPes(state);
        state.pesActive = false;
    }
}

// Takes header bytes from the front of `data`; leaves `data` at the first byte after them.
void TsDemuxer::ParsePesHeader(PidState& state, const std::uint8_t*& data, std::size_t& size)
{
    // headerNeeded grows in steps, from 6 bytes to 9 and then to 9 + h[8], for example 14 with one
    // time stamp. When the packet runs out the function returns, and the next packet continues at
    // headerFilled.
    while (size > 0 && state.pesHeader == PesHeader::Parsing) {
        const std::size_t take = std::min(state.headerNeeded - state.headerFilled, size);
        std::memcpy(state.header.data() + state.headerFilled, data, take);
        state.headerFilled += take;
        data += take;
        size -= take;
        if (state.headerFilled < state.headerNeeded)
            return;
        const auto& h = state.header;
        if (state.headerNeeded == kPesStartBytes) {
            if (h[0] != 0 || h[1] != 0 || h[2] != 1) {
                ++stats_.pesErrors;
                state.pesHeader = PesHeader::Invalid;
                return;
            }
            state.streamId = h[3];
            const std::size_t length = (std::size_t(h[4]) << 8) | h[5];
            state.pesExpected = length ? kPesStartBytes + length : 0;
            if (!HasOptionalPesHeader(state.streamId)) {
                state.pesHeader = PesHeader::Done;
                return;
            }
            state.headerNeeded = kPesFixedHeaderBytes;
            continue;
        }
        // h[8] is at most 255, so the header array has to hold 9 + 255 = 264 bytes.
        if (state.headerNeeded == kPesFixedHeaderBytes && h[8] > 0) {
            state.headerNeeded = kPesFixedHeaderBytes + h[8];
            continue;
        }
        // The whole header is in.
        const std::size_t dataLength = h[8];
        // The declared length must cover the header itself. PES_packet_length 6 gives 12 bytes in
        // all, too few for a 14-byte header with one time stamp.
        if (state.pesExpected != 0 && state.pesExpected < kPesFixedHeaderBytes + dataLength) {
            ++stats_.pesErrors;
            state.pesHeader = PesHeader::Invalid;
            return;
        }
        // The top two bits of 0x80 give 2, a PTS alone, and those of 0xC0 give 3, a PTS with the
        // DTS five bytes later. A stamp is read only if the header data is long enough; otherwise
        // it stays kNoTimestamp.
        const std::uint8_t ptsDts = h[7] >> kPtsDtsFlagsShift;
        if ((ptsDts == kPtsOnly || ptsDts == kPtsAndDts) && dataLength >= kTimestampBytes)
            state.pts90k = ReadTimestamp(&h[kPesFixedHeaderBytes]);
        if (ptsDts == kPtsAndDts && dataLength >= 2 * kTimestampBytes)
            state.dts90k = ReadTimestamp(&h[kPesFixedHeaderBytes + kTimestampBytes]);
        state.pesHeader = PesHeader::Done;
    }
}

void TsDemuxer::DeliverPes(PidState& state)
{
    Unit unit;
    unit.pid = state.pid;
    unit.streamId = state.streamId;
    unit.pts90k = state.pts90k;
    unit.dts90k = state.dts90k;
    unit.flags = state.pesFlags;
    // The spans given to the sink point into payload, which is cleared below and written again, so
    // they hold only during OnUnit.
    const std::span<const std::uint8_t> all(state.payload);
    if (state.pesHeader == PesHeader::Done && all.size() > state.esOffset) {
        ++stats_.pesDelivered;
        unit.content = Content::ElementaryStream;
        unit.bytes = all.subspan(state.esOffset);
        for (std::size_t i = 0; i < state.routeCount; ++i)
            if (state.routes[i].content == Content::ElementaryStream)
                sink_.OnUnit(state.routes[i].output, unit);
    }
    if (state.wantsGathered && !all.empty()) {
        unit.content = Content::TransportPayload;
        unit.bytes = all;
        for (std::size_t i = 0; i < state.routeCount; ++i)
            if (state.routes[i].content == Content::TransportPayload)
                sink_.OnUnit(state.routes[i].output, unit);
    }
    // What follows (the rest of an oversized PES) has no header and no time stamp of its own.
    state.payload.clear();
    // pesHeader stays as it is, so a further piece of the same PES goes out whole from offset 0.
    // Clearing the flags keeps old damage from being reported again on that piece.
    state.esOffset = 0;
    state.pts90k = state.dts90k = kNoTimestamp;
    state.pesFlags = 0;
}

// ---- Sections -----------------------------------------------------------------------

void TsDemuxer::FeedSections(PidState& state, const std::uint8_t* data, std::size_t size, bool unitStart, std::uint32_t flags)
{
    if (flags & kUnitDiscontinuity) {
        // A section in progress has a hole; the next complete one reports the loss.
        state.sectionActive = false;
        state.sectionPending |= kUnitDiscontinuity;
    }
    if (!unitStart) {
        if (state.sectionActive) {
            state.sectionFlags |= flags & kUnitCorrupt;
            AppendSection(state, data, size);  // what follows the section's end is stuffing
        }
        return;
    }
    if (size == 0)
        return;
    // The pointer field counts the bytes that still belong to the previous section. With 10, the
    // next ten bytes finish that one and the new section starts right after them.
    const std::size_t pointer = data[0];
    ++data;
    --size;
    if (pointer > size) {
        ++stats_.sectionLengthErrors;
        state.sectionActive = false;
        return;
    }
    if (state.sectionActive) {
        state.sectionFlags |= flags & kUnitCorrupt;
        AppendSection(state, data, pointer);
        if (state.sectionActive) {
            // The next section starts before this one reached its length.
            ++stats_.sectionLengthErrors;
            state.sectionActive = false;
        }
    }
    data += pointer;
    size -= pointer;
    // Several short sections can follow one another in a packet. A stuffing byte where a table_id
    // would be means that the rest is filler.
    while (size > 0 && *data != kStuffingByte) {
        state.sectionActive = true;
        state.sectionFilled = 0;
        state.sectionExpected = 0;
        state.sectionFlags = state.sectionPending | (flags & kUnitCorrupt);
        state.sectionPending = 0;
        // This takes at least one byte while size is above 0, and all of them after a bad length,
        // so the loop always ends.
        const std::size_t used = AppendSection(state, data, size);
        data += used;
        size -= used;
        if (state.sectionActive)
            break;  // continues in the next packet
    }
}

// Returns how many bytes of `bytes` belong to the section in progress.
std::size_t TsDemuxer::AppendSection(PidState& state, const std::uint8_t* bytes, std::size_t size)
{
    auto& buffer = *state.section;
    std::size_t used = 0;
    // The total length is known only after three bytes, and these may be split between packets;
    // sectionExpected stays 0 until then.
    if (state.sectionExpected == 0) {
        const std::size_t take = std::min(kSectionHeaderBytes - state.sectionFilled, size);
        std::memcpy(buffer.data() + state.sectionFilled, bytes, take);
        state.sectionFilled += take;
        used = take;
        if (state.sectionFilled < kSectionHeaderBytes)
            return used;
        // Bytes 1 and 2 of 0xB0 0x0D give 3 + 13 = 16 in all. The syntax bit is set there, so at
        // least 8 + 4 = 12 are required, and 16 passes. The upper limit protects the fixed buffer.
        const std::size_t total =
            kSectionHeaderBytes + ((std::size_t(buffer[1] & kSectionLengthHighMask) << 8) | buffer[2]);
        const std::size_t minimum = (buffer[1] & kSectionSyntaxBit) ? kSectionLongHeaderBytes + kCrcBytes : kSectionHeaderBytes;
        if (total > kSectionMaxBytes || total < minimum) {
            // Where the next section would start is unknown: drop the rest of the packet.
            ++stats_.sectionLengthErrors;
            state.sectionActive = false;
            return size;
        }
        state.sectionExpected = total;
    }
    const std::size_t take = std::min(state.sectionExpected - state.sectionFilled, size - used);
    std::memcpy(buffer.data() + state.sectionFilled, bytes + used, take);
    state.sectionFilled += take;
    used += take;
    if (state.sectionFilled == state.sectionExpected)
        FinishSection(state);
    return used;
}

void TsDemuxer::FinishSection(PidState& state)
{
    state.sectionActive = false;
    const std::span<const std::uint8_t> section(state.section->data(), state.sectionExpected);
    // The CRC runs over the section including its own stored CRC, which gives 0 when the data is
    // intact. Short sections other than the time offset table carry none and go out unchecked.
    const bool hasCrc = (section[1] & kSectionSyntaxBit) || section[0] == kTableIdTimeOffset;
    if (hasCrc && Crc32Mpeg2(section) != 0) {
        ++stats_.sectionCrcErrors;
        return;
    }
    ++stats_.sectionsDelivered;
    Unit unit;
    unit.bytes = section;
    unit.pid = state.pid;
    unit.content = Content::Mpeg2Psi;
    unit.flags = state.sectionFlags;
    for (std::size_t i = 0; i < state.routeCount; ++i)
        if (state.routes[i].content == Content::Mpeg2Psi)
            sink_.OnUnit(state.routes[i].output, unit);
}

// ---- Whole packets --------------------------------------------------------------------

void TsDemuxer::AddTransportPacket(PidState& state, OutputId output, const std::uint8_t* packet, std::uint32_t flags)
{
    OutputState& out = *outputs_[output];
    if ((flags & kUnitDiscontinuity) && out.packets > 0)
        FlushBatch(output);  // the discontinuity flag belongs to the batch that starts here
    // A batch may mix PIDs routed to the same output. It bears the PID of its first packet and the
    // combined flags of its packets.
    if (out.packets == 0) {
        out.firstPid = state.pid;
        out.flags = state.packetPending;
        state.packetPending = 0;
    }
    out.flags |= flags;
    std::memcpy(out.batch.get() + out.packets * kTsPacketBytes, packet, kTsPacketBytes);
    ++out.packets;
    if (!out.listed) {
        out.listed = true;
        batchesPending_.push_back(output);
    }
    // A full batch goes out at once, which frees its memory for the next packet. The output stays
    // listed until FlushBatches, so it is not queued again.
    if (out.packets == kTransportBatchPackets)
        FlushBatch(output);
}

void TsDemuxer::FlushBatch(OutputId output)
{
    OutputState& out = *outputs_[output];
    if (out.packets == 0)
        return;
    Unit unit;
    unit.bytes = {out.batch.get(), out.packets * kTsPacketBytes};
    unit.pid = out.firstPid;
    unit.content = Content::TransportPacket;
    unit.flags = out.flags;
    // The count is reset before the sink is called, but unit.bytes already has its length. The
    // next packet overwrites the batch, so the sink must copy what it wants to keep.
    out.packets = 0;
    out.flags = 0;
    sink_.OnUnit(output, unit);
}

void TsDemuxer::FlushBatches()
{
    for (OutputId output : batchesPending_) {
        outputs_[output]->listed = false;
        FlushBatch(output);
    }
    batchesPending_.clear();
}

}  // namespace platform::dshow::demux
