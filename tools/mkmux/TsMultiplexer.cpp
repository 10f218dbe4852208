/*
 * Lays out a transport stream that is meant to be played in a loop, one packet slot at a time.
 * Multiplex checks the plan and runs a Muxer, which derives each slot's time from its index and
 * the bitrate and offers the slot in a strict order: forced PCR, pending section, ready PES data,
 * null packet. The senders share packet_, now_ and the continuity counters, so Run must set the
 * first two before calling them. The first problem found is kept as the returned text, while the
 * remaining slots are still filled. BuildPesPacket uses none of this state and only wraps a
 * payload in a PES header.
 */
#include "tools/mkmux/TsMultiplexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <queue>
#include <utility>
#include <limits>

namespace muxgen {

namespace {

constexpr std::uint8_t kSyncByte = 0x47;
constexpr std::uint16_t kNullPid = 0x1FFF;
constexpr std::size_t kPidCount = 8192;
// Multiplying by the packet index before dividing by the bitrate keeps rounding from adding up.
// The product fits 64 bits up to roughly 227 million packets.
constexpr std::int64_t kBitsPerPacketTimes27MHz = static_cast<std::int64_t>(kTsPacketBytes) * 8 * kClock27MHz;
// A PCR rides on a packet of its PID once this much time has passed since the last one,
// and gets a packet of its own when the gap would grow beyond the second limit; both well
// inside the 40 ms that DVB allows.
constexpr std::int64_t kPcrPiggyback27 = kClock27MHz / 50;        // 20 ms
constexpr std::int64_t kPcrForce27 = kClock27MHz * 35 / 1000;     // 35 ms
constexpr std::uint8_t kAfcPayload = 0x1;
constexpr std::uint8_t kAfcAdaptation = 0x2;
constexpr std::uint8_t kAfcBoth = 0x3;
constexpr std::uint8_t kScrambledEvenKey = 0x2;
constexpr std::uint8_t kAfRandomAccess = 0x40;
constexpr std::uint8_t kAfPcr = 0x10;
constexpr std::size_t kPcrAfBytes = 8;  // length, flags, 6 bytes of PCR
constexpr std::size_t kRaiAfBytes = 2;  // length, flags
constexpr std::uint8_t kStuffingByte = 0xFF;
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// The PID must fit 13 bits: it is not masked here, so a larger value would spill into the flag
// bits of p[1]. The counter is masked, so callers may pass a free-running byte.
void Header(std::uint8_t* p, std::uint16_t pid, bool pusi, std::uint8_t scrambling, std::uint8_t afc, std::uint8_t cc)
{
    p[0] = kSyncByte;
    p[1] = static_cast<std::uint8_t>((pusi ? 0x40 : 0x00) | (pid >> 8));
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>((scrambling << 6) | (afc << 4) | (cc & 0x0F));
}

// Splits the clock into a 33-bit base in 90 kHz units and a 9-bit remainder in 27 MHz ticks, with
// six reserved one bits (0x7E) between them. For example, 1000 ticks give base 3 and extension
// 100, so the last three bytes are 01 FE 64.
void WritePcr(std::uint8_t* p, std::int64_t pcr27)
{
    constexpr std::int64_t kPcrBaseModulo = std::int64_t{1} << 33;
    const std::int64_t base = (pcr27 / kPcrPerPts) % kPcrBaseModulo;
    const std::int64_t ext = pcr27 % kPcrPerPts;
    p[0] = static_cast<std::uint8_t>(base >> 25);
    p[1] = static_cast<std::uint8_t>(base >> 17);
    p[2] = static_cast<std::uint8_t>(base >> 9);
    p[3] = static_cast<std::uint8_t>(base >> 1);
    p[4] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    p[5] = static_cast<std::uint8_t>(ext);
}

// Writes an adaptation field of `total` bytes (length byte included) at p.
void AdaptationField(std::uint8_t* p, std::size_t total, bool randomAccess, bool pcr, std::int64_t pcr27)
{
    // A total of 0 means no field at all, and a total of 1 is a lone length byte of 0, which is
    // how exactly one byte gets padded. With a PCR the total must be at least kPcrAfBytes, or the
    // stuffing size below would underflow.
    if (total == 0)
        return;
    p[0] = static_cast<std::uint8_t>(total - 1);
    if (total == 1)
        return;
    p[1] = static_cast<std::uint8_t>((randomAccess ? kAfRandomAccess : 0) | (pcr ? kAfPcr : 0));
    std::size_t at = 2;
    if (pcr) {
        WritePcr(p + at, pcr27);
        at += 6;
    }
    std::memset(p + at, kStuffingByte, total - at);
}

// seq is the global order of queueing across all PIDs; SendSection uses it to serve the oldest
// section first.
struct QueuedSection {
    std::uint64_t seq = 0;
    std::vector<std::uint8_t> bytes;
};

// offset counts the bytes already sent of the front section only, and returns to 0 when that
// section is popped.
struct SectionQueue {
    std::uint16_t pid = 0;
    std::deque<QueuedSection> pending;
    std::size_t offset = 0;
};

// unit is the index of the PES packet being sent and offset the bytes of it already sent; offset 0
// therefore marks the start of a unit.
struct StreamState {
    std::size_t unit = 0;
    std::size_t offset = 0;
};

// first stays -1 until a PCR has been written; it is needed at the end to measure the gap from the
// last PCR across the loop point to the first one of the next pass.
struct PcrState {
    std::uint16_t pid = 0;
    std::int64_t last = 0;
    std::int64_t first = -1;
};

class Muxer {
public:
    Muxer(const MuxPlan& plan, std::vector<std::uint8_t>& out) : plan_(plan), out_(out)
    {
        // -1 marks a PID without a PES stream, so a PCR PID of that kind gets packets with only an
        // adaptation field.
        streamOfPid_.fill(-1);
        for (std::size_t s = 0; s < plan.streams.size(); ++s)
            streamOfPid_[plan.streams[s].pid] = static_cast<int>(s);
        states_.resize(plan.streams.size());
        // Starting 20 ms in the past makes a PCR due for piggybacking at time 0 but not yet
        // forced. If the PID has sent nothing by 15 ms, the 35 ms limit is reached and the PCR is
        // forced.
        for (std::uint16_t pid : plan.pcrPids)
            pcr_.push_back({pid, -kPcrPiggyback27, -1});  // the first PCR rides on the first packet
        for (std::size_t c = 0; c < plan.carousels.size(); ++c) {
            due_.push({plan.carousels[c].first27, c});
            QueueFor(plan.carousels[c].pid);
        }
        // The guard spans one slot per PCR PID plus two spare, for example four slots for two
        // PIDs, because each forced PCR takes a slot of its own.
        end27_ = PacketTime27(plan.packetCount, plan.bitrate);
        // Near the end, PCRs are forced early enough that the gap across the loop stays short.
        endGuard27_ = PacketTime27(static_cast<std::int64_t>(plan.pcrPids.size()) + 2, plan.bitrate);
    }

    std::string Run(MuxStats* stats)
    {
        out_.assign(static_cast<std::size_t>(plan_.packetCount) * kTsPacketBytes, 0);
        for (std::int64_t i = 0; i < plan_.packetCount; ++i) {
            index_ = i;
            now_ = PacketTime27(i, plan_.bitrate);
            packet_ = out_.data() + static_cast<std::size_t>(i) * kTsPacketBytes;
            QueueDueSections();
            // The short-circuit gives the slot to exactly one sender: each returns true only after
            // it has filled the packet.
            if (!SendForcedPcr() && !SendSection() && !SendPes())
                SendNull();
        }
        // Units can be left over without having missed a deadline in WritePes, which checks only
        // completed units, so leftovers are looked for here.
        for (std::size_t s = 0; s < plan_.streams.size(); ++s)
            if (states_[s].unit < plan_.streams[s].units.size() && error_.empty())
                error_ = std::to_string(plan_.streams[s].units.size() - states_[s].unit) + " PES packets of PID " +
                         std::to_string(plan_.streams[s].pid) +
                         " do not fit before the end of the loop; raise the bitrate or lower the streams' rates";
        for (const auto& q : queues_)
            if (!q.pending.empty() && error_.empty())
                error_ = "sections of PID " + std::to_string(q.pid) + " do not fit before the end of the loop";
        // Stats are filled in even when an error is returned. The lead is 0 if no PES packet was
        // completed, and the largest PCR gap also takes in the one across the loop point.
        if (stats) {
            stats_.minLead27 = minLead_ == kNever ? 0 : minLead_;
            for (const auto& p : pcr_)
                if (p.first >= 0)
                    stats_.maxPcrGap27 = std::max(stats_.maxPcrGap27, end27_ + p.first - p.last);
            *stats = stats_;
        }
        return error_;
    }

private:
    // The constructor creates the queue of every carousel, so queues_ does not grow during Run. A
    // push_back could invalidate references returned earlier.
    SectionQueue& QueueFor(std::uint16_t pid)
    {
        for (auto& q : queues_)
            if (q.pid == pid)
                return q;
        queues_.push_back({pid, {}, 0});
        return queues_.back();
    }

    void QueueDueSections()
    {
        // The sections are made for the nominal time `when`, and the next emission counts from it
        // too, so the rounding of slots to packet times does not accumulate as drift. A carousel
        // whose period is not positive is sent once.
        while (!due_.empty() && due_.top().first <= now_) {
            const auto [when, c] = due_.top();
            due_.pop();
            const Carousel& car = plan_.carousels[c];
            SectionQueue& q = QueueFor(car.pid);
            for (auto& s : car.make(when))
                q.pending.push_back({seq_++, std::move(s)});
            if (car.period27 > 0)
                due_.push({when + car.period27, c});
        }
    }

    bool Ready(std::size_t s) const
    {
        const auto& units = plan_.streams[s].units;
        return states_[s].unit < units.size() && units[states_[s].unit].ready27 <= now_;
    }

    // Handles one PCR PID per call, the first in plan order that needs it; others wait for the
    // next slot. If the PID's stream has data ready, the PCR travels with it, even ahead of units
    // with a lower order.
    bool SendForcedPcr()
    {
        for (auto& p : pcr_) {
            const bool overdue = now_ - p.last >= kPcrForce27;
            // Near the end, a fresh PCR is sent if the gap from the last one to the first of the
            // next pass would exceed 35 ms. Writing it moves p.last forward, which normally clears
            // the condition for this PID.
            const bool loopGap = end27_ - now_ <= endGuard27_ && p.first >= 0 && end27_ + p.first - p.last > kPcrForce27;
            if (!overdue && !loopGap)
                continue;
            const int s = streamOfPid_[p.pid];
            if (s >= 0 && Ready(static_cast<std::size_t>(s)))
                WritePes(static_cast<std::size_t>(s), &p);
            else
                WritePcrOnly(p);
            return true;
        }
        return false;
    }

    // A section once started keeps the lowest seq, so it is finished before another begins. Each
    // section starts in a new packet: one of 200 bytes puts 183 after the pointer_field, then 17
    // in a second packet followed by 167 stuffing bytes.
    bool SendSection()
    {
        SectionQueue* best = nullptr;
        for (auto& q : queues_)
            if (!q.pending.empty() && (!best || q.pending.front().seq < best->pending.front().seq))
                best = &q;
        if (!best)
            return false;
        const auto& bytes = best->pending.front().bytes;
        const bool pusi = best->offset == 0;
        Header(packet_, best->pid, pusi, 0, kAfcPayload, cc_[best->pid]++);
        std::size_t at = 4;
        if (pusi)
            packet_[at++] = 0;  // pointer_field: the section starts right away
        const std::size_t n = std::min(bytes.size() - best->offset, kTsPacketBytes - at);
        std::memcpy(packet_ + at, bytes.data() + best->offset, n);
        std::memset(packet_ + at + n, kStuffingByte, kTsPacketBytes - at - n);
        best->offset += n;
        if (best->offset == bytes.size()) {
            best->pending.pop_front();
            best->offset = 0;
        }
        return true;
    }

    // Among the streams whose current unit is ready, the lowest order wins and a tie goes to the
    // lower stream index. The choice is made anew for each packet, so units of different PIDs can
    // interleave.
    bool SendPes()
    {
        int best = -1;
        for (std::size_t s = 0; s < plan_.streams.size(); ++s) {
            if (!Ready(s))
                continue;
            const auto& unit = plan_.streams[s].units[states_[s].unit];
            if (best < 0) {
                best = static_cast<int>(s);
                continue;
            }
            const auto& bestUnit = plan_.streams[static_cast<std::size_t>(best)].units[states_[static_cast<std::size_t>(best)].unit];
            if (unit.order < bestUnit.order)
                best = static_cast<int>(s);
        }
        if (best < 0)
            return false;
        PcrState* pcr = nullptr;
        for (auto& p : pcr_)
            if (p.pid == plan_.streams[static_cast<std::size_t>(best)].pid && now_ - p.last >= kPcrPiggyback27)
                pcr = &p;
        WritePes(static_cast<std::size_t>(best), pcr);
        return true;
    }

    // Must run after the PCR is written, once per PCR, since both the 20 ms and the 35 ms tests
    // measure from p.last.
    void NotePcr(PcrState& p)
    {
        if (p.first < 0)
            p.first = now_;
        else
            stats_.maxPcrGap27 = std::max(stats_.maxPcrGap27, now_ - p.last);
        p.last = now_;
        ++stats_.pcrCount;
    }

    void WritePes(std::size_t s, PcrState* pcr)
    {
        const PesStream& stream = plan_.streams[s];
        StreamState& st = states_[s];
        const PesUnit& unit = stream.units[st.unit];
        const bool pusi = st.offset == 0;
        const bool rai = pusi && unit.randomAccess;
        const std::size_t afBase = pcr ? kPcrAfBytes : (rai ? kRaiAfBytes : 0);
        const std::size_t remaining = unit.bytes.size() - st.offset;
        const std::size_t space = kTsPayloadBytes - afBase;
        const std::size_t n = std::min(remaining, space);
        // Any shortfall in payload goes into the adaptation field, because a PES packet's tail
        // cannot be followed by loose padding. With 100 bytes left and no PCR the field takes 84
        // bytes; with a PCR the payload room is 176 and the field grows from 8 to 84.
        const std::size_t afTotal = afBase + (space - n);
        // The scrambled flag only sets the header bits; the unit's bytes are copied as they are.
        Header(packet_, stream.pid, pusi, stream.scrambled ? kScrambledEvenKey : 0, afTotal ? kAfcBoth : kAfcPayload,
               cc_[stream.pid]++);
        AdaptationField(packet_ + 4, afTotal, rai, pcr != nullptr, plan_.firstPcr27 + now_);
        std::memcpy(packet_ + 4 + afTotal, unit.bytes.data() + st.offset, n);
        if (pcr)
            NotePcr(*pcr);
        st.offset += n;
        if (st.offset == unit.bytes.size()) {
            const std::int64_t done = PacketTime27(index_ + 1, plan_.bitrate);
            // The unit counts as complete when its last packet ends, hence index_ + 1. The loop
            // end caps the deadline, and a margin of exactly 0 is still on time.
            const std::int64_t margin = std::min(unit.deadline27, end27_) - done;
            minLead_ = std::min(minLead_, margin);
            if (margin < 0 && error_.empty())
                error_ = "PID " + std::to_string(stream.pid) + " falls behind: a PES packet is complete " +
                         std::to_string(-margin / (kClock27MHz / 1000)) +
                         " ms after its deadline; raise the bitrate or lower the streams' rates";
            ++st.unit;
            st.offset = 0;
        }
    }

    // Used when the PID has no PES data ready; the adaptation field fills all the space after the
    // header.
    void WritePcrOnly(PcrState& p)
    {
        // No payload: the continuity counter stays at the last payload packet's value.
        Header(packet_, p.pid, false, 0, kAfcAdaptation, static_cast<std::uint8_t>(cc_[p.pid] - 1));
        AdaptationField(packet_ + 4, kTsPayloadBytes, false, true, plan_.firstPcr27 + now_);
        NotePcr(p);
    }

    void SendNull()
    {
        Header(packet_, kNullPid, false, 0, kAfcPayload, 0);
        std::memset(packet_ + 4, kStuffingByte, kTsPayloadBytes);
        ++stats_.nullPackets;
    }

    const MuxPlan& plan_;
    std::vector<std::uint8_t>& out_;
    std::array<int, kPidCount> streamOfPid_{};
    // Value for the next payload packet of each PID. It wraps at 256, a multiple of 16, so the low
    // four bits stay continuous.
    std::array<std::uint8_t, kPidCount> cc_{};
    std::vector<StreamState> states_;
    std::vector<PcrState> pcr_;
    std::vector<SectionQueue> queues_;
    // Next emission time of each carousel, earliest first (ties: lower index first).
    using Due = std::pair<std::int64_t, std::size_t>;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
    std::uint64_t seq_ = 0;
    std::int64_t end27_ = 0;
    std::int64_t endGuard27_ = 0;
    std::int64_t index_ = 0;
    std::int64_t now_ = 0;
    std::uint8_t* packet_ = nullptr;
    std::int64_t minLead_ = kNever;
    MuxStats stats_;
    std::string error_;
};

}  // namespace

// Start time of a packet in 27 MHz ticks, rounded down. At 40,608,000 bit/s each packet lasts
// exactly 1000 ticks. The bitrate must not be 0.
std::int64_t PacketTime27(std::int64_t index, std::uint32_t bitrate)
{
    return index * kBitsPerPacketTimes27MHz / bitrate;
}

std::string Multiplex(const MuxPlan& plan, std::vector<std::uint8_t>& out, MuxStats* stats)
{
    // This must come before the Muxer is built, as its constructor already divides by the bitrate.
    // `out` is left untouched in this case.
    if (plan.bitrate == 0 || plan.packetCount <= 0)
        return "empty multiplex";
    Muxer m(plan, out);
    return m.Run(stats);
}

// A negative headerDataLength means just the timestamps. Otherwise it must be at least 5, or 10
// with a DTS, and at most 255; the excess is stuffed. A value of 36 with only a PTS gives 31
// stuffing bytes and a 45-byte header.
std::vector<std::uint8_t> BuildPesPacket(std::uint8_t streamId, std::int64_t pts90k, std::int64_t dts90k, bool withDts,
                                         const std::vector<std::uint8_t>& payload, int headerDataLength)
{
    constexpr std::uint8_t kMarkerAlignedOriginal = 0x85;  // '10', data_alignment_indicator, original
    constexpr std::uint8_t kPtsOnly = 0x80, kPtsDts = 0xC0;
    constexpr std::uint8_t kPtsPrefixAlone = 0x2, kPtsPrefixWithDts = 0x3, kDtsPrefix = 0x1;
    constexpr std::size_t kMaxPesLength = 0xFFFF;
    constexpr std::int64_t kTimestampModulo = std::int64_t{1} << 33;

    // Spreads 33 bits over five bytes in groups of 3, 15 and 15, each closed by a marker bit of 1.
    // With prefix 2, a time of 90000 becomes 21 00 05 BF 21.
    auto timestamp = [](std::vector<std::uint8_t>& b, std::uint8_t prefix, std::int64_t ts) {
        ts %= kTimestampModulo;
        b.push_back(static_cast<std::uint8_t>((prefix << 4) | ((ts >> 29) & 0x0E) | 1));
        b.push_back(static_cast<std::uint8_t>(ts >> 22));
        b.push_back(static_cast<std::uint8_t>(((ts >> 14) & 0xFE) | 1));
        b.push_back(static_cast<std::uint8_t>(ts >> 7));
        b.push_back(static_cast<std::uint8_t>(((ts << 1) & 0xFE) | 1));
    };
    const std::size_t timestamps = withDts ? 10 : 5;
    const std::size_t optional = headerDataLength >= 0 ? static_cast<std::size_t>(headerDataLength) : timestamps;
    std::vector<std::uint8_t> b;
    b.reserve(9 + optional + payload.size());
    b.push_back(0x00);  // packet_start_code_prefix
    b.push_back(0x00);
    b.push_back(0x01);
    b.push_back(streamId);
    const std::size_t length = 3 + optional + payload.size();
    // The length counts the bytes after the field itself. Above 65535 it is sent as 0, meaning
    // unbounded, which MPEG-2 allows only for video in a transport stream.
    const std::size_t field = length > kMaxPesLength ? 0 : length;
    b.push_back(static_cast<std::uint8_t>(field >> 8));
    b.push_back(static_cast<std::uint8_t>(field));
    b.push_back(kMarkerAlignedOriginal);
    b.push_back(withDts ? kPtsDts : kPtsOnly);
    b.push_back(static_cast<std::uint8_t>(optional));
    timestamp(b, withDts ? kPtsPrefixWithDts : kPtsPrefixAlone, pts90k);
    if (withDts)
        timestamp(b, kDtsPrefix, dts90k);
    b.insert(b.end(), optional - timestamps, kStuffingByte);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

}  // namespace muxgen
