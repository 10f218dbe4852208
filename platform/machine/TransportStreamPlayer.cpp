/*
 * Plays a recorded transport stream as an endless live broadcast, with the whole file held in
 * memory. Open scans the packets once into an Index, derives a due time for each packet from the
 * PCRs, and then calls Start to fix the steady and wall clock origins. Packets are addressed by a
 * running number that counts on across passes: divided by the packets in the file it gives the
 * pass, and the remainder is the place in the file. ReadDue and SkipToNow advance next_, and
 * EmitPacket copies a packet out. Table times are rewritten in the first pass too, while
 * continuity counters, PCRs and PTS/DTS change only from the second pass on. The bytes in the
 * Index stay as loaded; patched packets live in overlay_ and eitPackets_.
 */
#include "platform/machine/TransportStreamPlayer.h"

#include "platform/core/Clock.h"
#include "platform/core/Files.h"
#include "platform/core/Text.h"
#include "platform/machine/DvbTime.h"
#include "platform/dshow/filters/Crc32Mpeg2.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <fstream>
#include <sstream>

namespace machine {

namespace {

namespace fs = std::filesystem;

// A PID has 13 bits, so tables of this size can be indexed with any PidOf result without a range
// check.
constexpr std::size_t kPidCount = 8192;
constexpr std::uint16_t kNullPid = 0x1FFF;
constexpr std::uint16_t kLastReservedPid = 0x1F;  // PIDs 0..0x1F carry tables only
constexpr std::uint16_t kEitPid = 0x12;
constexpr std::uint16_t kTimePid = 0x14;
constexpr std::uint8_t kTdtTableId = 0x70;
constexpr std::uint8_t kTotTableId = 0x73;
constexpr std::uint8_t kFirstEitTableId = 0x4E;
constexpr std::uint8_t kLastEitTableId = 0x6F;
constexpr std::size_t kSectionHeaderBytes = 3;
constexpr std::size_t kMaxSectionBytes = 4096;
constexpr std::size_t kCrcBytes = 4;
constexpr std::size_t kUtcTimeOffset = 3;  // TDT and TOT: the time follows the 3-byte header
constexpr std::size_t kUtcTimeBytes = 5;
constexpr std::size_t kEitHeaderBytes = 14;
// An EIT event starts with a 2-byte id, a 5-byte start time, a 3-byte duration and 2 bytes that
// end in the 12-bit descriptor length.
constexpr std::size_t kEitEventHeaderBytes = 12;
constexpr std::size_t kEitEventStartOffset = 2;
constexpr std::size_t kSyncCheckPackets = 5;
// A PCR is a 33-bit base times 300 plus an extension, so in 27 MHz ticks it wraps after
// 2,576,980,377,600, about 26.5 hours.
constexpr std::int64_t kPcrWrap = (std::int64_t(1) << 33) * 300;
constexpr std::int64_t kPtsWrap = std::int64_t(1) << 33;
constexpr std::int64_t kPcrTicksPerPts = kPcrHz / kPtsHz;
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kNanosPerSecond = 1000000000;

// Stream ids of PES packets without the optional header (no PTS/DTS to shift).
constexpr std::uint8_t kPesWithoutHeader[] = {0xBC, 0xBE, 0xBF, 0xF0, 0xF1, 0xF2, 0xF8, 0xFF};

std::uint16_t PidOf(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
}
bool PayloadStart(const std::uint8_t* p)
{
    return (p[1] & 0x40) != 0;
}
bool HasAdaptation(const std::uint8_t* p)
{
    return (p[3] & 0x20) != 0;
}
bool HasPayload(const std::uint8_t* p)
{
    return (p[3] & 0x10) != 0;
}
bool Scrambled(const std::uint8_t* p)
{
    return (p[3] & 0xC0) != 0;
}
// Offset of the payload within the packet, or kTsPacketSize when there is none.
std::size_t PayloadOffset(const std::uint8_t* p)
{
    if (!HasPayload(p))
        return kTsPacketSize;
    std::size_t offset = 4;
    // The length byte p[4] does not count itself, hence the extra 1: a length of 7 puts the
    // payload at 4 + 1 + 7 = 12. A damaged length such as 255 would point past the packet, so the
    // result is capped and callers see "no payload".
    if (HasAdaptation(p))
        offset += 1 + p[4];
    return std::min(offset, kTsPacketSize);
}
bool HasPcr(const std::uint8_t* p)
{
    // The flags byte and the six PCR bytes need an adaptation length of at least 7. With a shorter
    // one p[5] or the PCR bytes would belong to the payload.
    return HasAdaptation(p) && p[4] >= 7 && (p[5] & 0x10) != 0;
}
std::int64_t ReadPcr(const std::uint8_t* p)
{
    const std::uint8_t* a = p + 6;
    const std::int64_t base = (std::int64_t(a[0]) << 25) | (std::int64_t(a[1]) << 17) | (std::int64_t(a[2]) << 9) |
                              (std::int64_t(a[3]) << 1) | (a[4] >> 7);
    const std::int64_t ext = ((a[4] & 1) << 8) | a[5];
    return base * 300 + ext;
}
void WritePcr(std::uint8_t* p, std::int64_t pcr)
{
    const std::int64_t base = pcr / 300;
    const std::int64_t ext = pcr % 300;
    std::uint8_t* a = p + 6;
    a[0] = static_cast<std::uint8_t>(base >> 25);
    a[1] = static_cast<std::uint8_t>(base >> 17);
    a[2] = static_cast<std::uint8_t>(base >> 9);
    a[3] = static_cast<std::uint8_t>(base >> 1);
    // Bit 7 is the lowest bit of the base and bit 0 the highest bit of the extension. The mask
    // 0x7E keeps the six reserved bits between them.
    a[4] = static_cast<std::uint8_t>(((base & 1) << 7) | (a[4] & 0x7E) | ((ext >> 8) & 1));
    a[5] = static_cast<std::uint8_t>(ext & 0xFF);
}
std::int64_t ReadTimestamp(const std::uint8_t* t)
{
    // The 33 bits are split 3 + 8 + 7 + 8 + 7, with a marker bit after the first, second and last
    // group that the shifts drop.
    return (std::int64_t((t[0] >> 1) & 0x07) << 30) | (std::int64_t(t[1]) << 22) | (std::int64_t(t[2] >> 1) << 15) |
           (std::int64_t(t[3]) << 7) | (t[4] >> 1);
}
void WriteTimestamp(std::uint8_t* t, std::int64_t v)
{
    // The mask 0xF1 keeps the 4-bit prefix, which tells PTS from DTS, and the marker bit. The
    // markers in t[2] and t[4] are set again below.
    t[0] = static_cast<std::uint8_t>((t[0] & 0xF1) | (((v >> 30) & 0x07) << 1));
    t[1] = static_cast<std::uint8_t>(v >> 22);
    t[2] = static_cast<std::uint8_t>((((v >> 15) & 0x7F) << 1) | 1);
    t[3] = static_cast<std::uint8_t>(v >> 7);
    t[4] = static_cast<std::uint8_t>(((v & 0x7F) << 1) | 1);
}
std::int64_t Mod(std::int64_t v, std::int64_t m)
{
    // In C++ the remainder takes the sign of v, so a negative one is lifted into 0..m-1.
    v %= m;
    return v < 0 ? v + m : v;
}
// (a * b) mod m for non-negative values, without overflow.
std::int64_t MulMod(std::uint64_t a, std::int64_t b, std::int64_t m)
{
    // The pass number times the loop length can outgrow 64 bits, so the product is formed in 128
    // bits before it is reduced.
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::int64_t>(static_cast<Wide>(a) * static_cast<Wide>(b) % static_cast<Wide>(m));
}

// A table section of the file: where its bytes lie (they may cross packets).
struct SectionSite {
    std::uint8_t tableId = 0;
    // Packet that holds the first byte of the section. It decides when a clock section is patched
    // and which due time it shows.
    std::uint32_t firstPacket = 0;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> spans;  // file offset, byte count
    std::size_t size = 0;
};

// Collects the sections of one PID as the packets go by.
class SectionCollector {
public:
    // Keeps a reference, so the vector must outlive the collector. Each PID needs its own
    // collector, because an unfinished section is carried over from packet to packet.
    explicit SectionCollector(std::vector<SectionSite>& out) : out_(out) {}

    void Packet(const std::uint8_t* bytes, std::uint32_t packetIndex, std::uint32_t packetOffset)
    {
        std::size_t pos = PayloadOffset(bytes);
        if (pos >= kTsPacketSize)
            return;
        if (PayloadStart(bytes)) {
            // The pointer byte counts the bytes here that still belong to the section begun
            // earlier. With a pointer of 20, those 20 bytes finish the old section and a new one
            // starts right behind them.
            const std::size_t pointer = bytes[pos];
            ++pos;
            if (pos + pointer > kTsPacketSize) {
                Reset();
                return;
            }
            if (active_)
                Take(bytes, pos, pos + pointer, packetOffset);
            // A section still open at this point was cut short. It is dropped, since the bytes
            // that follow belong to a new section.
            Reset();
            pos += pointer;
            // Several short sections can follow each other in one packet. A 0xFF in place of a
            // table id marks the rest as stuffing.
            while (pos < kTsPacketSize && bytes[pos] != 0xFF) {
                Begin(packetIndex);
                pos = Take(bytes, pos, kTsPacketSize, packetOffset);
                if (active_)
                    break;  // continues in the next packet
            }
        } else if (active_) {
            // Without a payload start, the bytes count only if a section is open. Otherwise there
            // is no way to tell where a section begins, and they are passed over.
            Take(bytes, pos, kTsPacketSize, packetOffset);
        }
    }

private:
    void Begin(std::uint32_t packetIndex)
    {
        active_ = true;
        site_ = SectionSite{};
        site_.firstPacket = packetIndex;
        header_.clear();
        needed_ = 0;
    }
    void Reset()
    {
        active_ = false;
        header_.clear();
    }
    // Takes bytes [from, to) into the current section; returns where it stopped.
    std::size_t Take(const std::uint8_t* bytes, std::size_t from, std::size_t to, std::uint32_t packetOffset)
    {
        std::size_t pos = from;
        while (pos < to && active_) {
            // While needed_ is 0 the length is not yet known. The header is gathered byte by byte
            // because it may itself be split between two packets.
            if (needed_ == 0) {
                header_.push_back(bytes[pos]);
                AddSpan(packetOffset + static_cast<std::uint32_t>(pos), 1);
                ++pos;
                if (header_.size() == kSectionHeaderBytes) {
                    // The 12-bit length counts the bytes after the header. For 0x70 0x70 0x05 it
                    // is 5, so needed_ becomes 8.
                    const std::size_t length = ((header_[1] & 0x0F) << 8) | header_[2];
                    needed_ = kSectionHeaderBytes + length;
                    site_.tableId = header_[0];
                    // A length of up to 4093 fits the limit of 4096 bytes; 4094 and 4095 are
                    // rejected.
                    if (needed_ > kMaxSectionBytes) {
                        Reset();
                        break;
                    }
                }
                continue;
            }
            // site_.size already includes the three header bytes, just as needed_ does, so the
            // difference is what is still to come.
            const std::size_t want = needed_ - site_.size;
            const std::size_t n = std::min(want, to - pos);
            AddSpan(packetOffset + static_cast<std::uint32_t>(pos), static_cast<std::uint16_t>(n));
            pos += n;
            if (site_.size == needed_) {
                out_.push_back(site_);
                Reset();
            }
        }
        return pos;
    }
    void AddSpan(std::uint32_t offset, std::uint16_t count)
    {
        // Neighbouring bytes grow the last span. Bytes from two packets are never adjacent, as a
        // packet header lies between them, so a span stays within one packet. The patching code
        // relies on this when it copies a span into a single packet buffer.
        if (!site_.spans.empty() && site_.spans.back().first + site_.spans.back().second == offset)
            site_.spans.back().second = static_cast<std::uint16_t>(site_.spans.back().second + count);
        else
            site_.spans.emplace_back(offset, count);
        site_.size += count;
    }

    std::vector<SectionSite>& out_;
    SectionSite site_;
    std::vector<std::uint8_t> header_;
    std::size_t needed_ = 0;
    bool active_ = false;
};

}  // namespace

// What Open learns about the file. The playing methods only read it, which is what lets each pass
// start again from the same bytes.
struct TransportStreamPlayer::Index {
    fs::path file;
    std::vector<std::uint8_t> bytes;
    std::uint32_t packets = 0;
    std::vector<std::int64_t> offset27;  // due time of each packet within a pass
    std::int64_t loop27 = 0;
    std::int64_t loop90k = 0;
    // How far each PID's continuity counter moves in one pass, modulo 16.
    std::array<std::uint8_t, kPidCount> ccDelta{};
    std::bitset<kPidCount> pesPids;
    std::vector<SectionSite> eitSections;
    std::vector<SectionSite> clockSections;
    std::vector<std::vector<std::size_t>> clockSectionsAt;  // by first packet
    // UTC in Unix seconds that belongs to the first packet of the file. When it is empty, event
    // times are left as recorded.
    std::optional<std::int64_t> baseTime;

    const std::uint8_t* Packet(std::uint32_t i) const { return bytes.data() + std::size_t(i) * kTsPacketSize; }

    std::vector<std::uint8_t> Gather(const SectionSite& s) const
    {
        std::vector<std::uint8_t> out;
        out.reserve(s.size);
        // The offsets count from the first synced packet, not from the start of the file on disk,
        // and the spans are in section order.
        for (auto [offset, count] : s.spans)
            out.insert(out.end(), bytes.begin() + offset, bytes.begin() + offset + count);
        return out;
    }
};

std::optional<StreamSidecar> ReadStreamSidecar(const fs::path& tsFile)
{
    fs::path sidecar = tsFile;
    // The suffix is appended, not exchanged: "a.ts" has the sidecar "a.ts.json".
    sidecar += ".json";
    std::ifstream in(sidecar, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, bad JSON gives a discarded value. That is no object, so a broken
    // sidecar is treated like a missing one.
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    StreamSidecar s;
    auto number = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number())
            return std::nullopt;
        return it->get<std::int64_t>();
    };
    // The exact tick count wins over milliseconds, which are used only when no positive tick count
    // is given.
    if (auto ticks = number("loopDuration27MHz"); ticks && *ticks > 0)
        s.loopDuration27MHz = *ticks;
    else if (auto ms = number("loopDurationMs"); ms && *ms > 0)
        s.loopDuration27MHz = *ms * (kPcrHz / 1000);
    if (auto t = number("baseTimeUnix"))
        s.baseTimeUtc = *t;
    if (auto b = number("bitrate"); b && *b > 0)
        s.bitrate = static_cast<std::uint64_t>(*b);
    return s;
}

// Defined here because Index is a complete type only in this file, and destroying one requires the
// complete type.
TransportStreamPlayer::TransportStreamPlayer() = default;
TransportStreamPlayer::~TransportStreamPlayer() = default;

std::unique_ptr<TransportStreamPlayer> TransportStreamPlayer::Open(const fs::path& file, std::string* error)
{
    auto fail = [&](std::string why) -> std::unique_ptr<TransportStreamPlayer> {
        if (error)
            *error = file.string() + ": " + why;
        return nullptr;
    };
    auto data = platform::files::ReadAll(file);
    if (!data)
        return fail("cannot read the file");

    // Find the first offset from which the sync byte repeats every packet.
    std::size_t start = 0;
    const std::size_t checkBytes = kSyncCheckPackets * kTsPacketSize;
    // Stray bytes before the first packet are allowed, up to one packet length. Five sync bytes in
    // a row are required, or as many as a shorter file has room for, because a single match could
    // be payload data.
    for (; start < kTsPacketSize && start < data->size(); ++start) {
        bool ok = true;
        for (std::size_t k = start; k < data->size() && k < start + checkBytes; k += kTsPacketSize)
            ok = ok && (*data)[k] == kTsSyncByte;
        if (ok)
            break;
    }
    // This also catches the empty file, and one with less than a full packet after the sync
    // offset.
    if (start >= kTsPacketSize || data->size() - start < kTsPacketSize)
        return fail("no transport-stream packets found");

    auto index = std::make_unique<Index>();
    index->file = file;
    // A partial packet at the end is dropped: 1000 bytes with the first sync at 10 leave 990,
    // which is 5 packets of 188 and 50 unused bytes.
    const std::size_t packets = (data->size() - start) / kTsPacketSize;
    index->bytes.assign(data->begin() + static_cast<std::ptrdiff_t>(start),
                        data->begin() + static_cast<std::ptrdiff_t>(start + packets * kTsPacketSize));
    index->packets = static_cast<std::uint32_t>(packets);

    // One pass over the packets: sync, PCRs, continuity counters, PES PIDs, table sections.
    std::vector<std::vector<std::pair<std::uint32_t, std::int64_t>>> pcrs(kPidCount);
    std::array<int, kPidCount> firstCc;
    std::array<int, kPidCount> lastCc;
    // -1 marks a PID that has not yet carried a payload, since 0 is a valid counter value.
    firstCc.fill(-1);
    lastCc.fill(-1);
    SectionCollector eit(index->eitSections);
    SectionCollector clock(index->clockSections);
    for (std::uint32_t i = 0; i < index->packets; ++i) {
        const std::uint8_t* p = index->Packet(i);
        // Every packet must be in sync, because from here on a packet is found by its index times
        // the packet size.
        if (p[0] != kTsSyncByte)
            return fail(platform::text::Format("lost sync at packet %u", i));
        const std::uint16_t pid = PidOf(p);
        if (pid == kNullPid)
            continue;
        if (HasPcr(p))
            pcrs[pid].emplace_back(i, ReadPcr(p));
        // Only packets with payload advance the continuity counter, so the others must not set the
        // first or last value.
        if (HasPayload(p)) {
            const int cc = p[3] & 0x0F;
            if (firstCc[pid] < 0)
                firstCc[pid] = cc;
            lastCc[pid] = cc;
            if (pid > kLastReservedPid && PayloadStart(p) && !Scrambled(p)) {
                const std::size_t off = PayloadOffset(p);
                // PIDs above the reserved range can carry tables as well. The start code 00 00 01
                // shows that this one carries PES, whose time stamps EmitPacket shifts.
                if (off + 3 <= kTsPacketSize && p[off] == 0 && p[off + 1] == 0 && p[off + 2] == 1)
                    index->pesPids.set(pid);
            }
        }
        const std::uint32_t offset = i * static_cast<std::uint32_t>(kTsPacketSize);
        if (pid == kEitPid)
            eit.Packet(p, i, offset);
        else if (pid == kTimePid)
            clock.Packet(p, i, offset);
    }
    // The next pass has to begin one after the last counter of this one. With first 3 and last 9
    // the delta is 7, so the next pass starts at 10.
    for (std::size_t pid = 0; pid < kPidCount; ++pid)
        if (firstCc[pid] >= 0)
            index->ccDelta[pid] = static_cast<std::uint8_t>((lastCc[pid] + 1 - firstCc[pid]) & 0x0F);

    // Pace by the PID with the most PCRs.
    std::size_t pcrPid = 0;
    // The comparison is strict, so with equal counts the lowest PID wins.
    for (std::size_t pid = 1; pid < kPidCount; ++pid)
        if (pcrs[pid].size() > pcrs[pcrPid].size())
            pcrPid = pid;
    auto anchors = pcrs[pcrPid];
    if (anchors.size() < 2)
        return fail("the stream carries fewer than two PCRs and cannot be paced");
    // A PCR below its predecessor is taken as a wrap. The predecessor may already have been
    // raised, so a value can need the wrap added more than once.
    for (std::size_t k = 1; k < anchors.size(); ++k) {
        while (anchors[k].second < anchors[k - 1].second)
            anchors[k].second += kPcrWrap;
    }
    const std::int64_t spanTicks = anchors.back().second - anchors.front().second;
    const std::int64_t spanPackets = anchors.back().first - anchors.front().first;
    // Equal PCRs would give a loop of zero length, and the loop length is a divisor later on.
    if (spanTicks <= 0 || spanPackets <= 0)
        return fail("the PCRs do not advance");

    auto sidecar = ReadStreamSidecar(file);
    // A duration in the sidecar wins. Otherwise the PCR span is scaled to the whole file:
    // 2,700,000 ticks between packets 10 and 90 of 100 packets give 2,700,000 * 100 / 80 =
    // 3,375,000 ticks, or 125 ms.
    if (sidecar && sidecar->loopDuration27MHz && *sidecar->loopDuration27MHz > 0)
        index->loop27 = *sidecar->loopDuration27MHz;
    else
        index->loop27 = (spanTicks * static_cast<std::int64_t>(packets) + spanPackets / 2) / spanPackets;
    index->loop90k = (index->loop27 + kPcrTicksPerPts / 2) / kPcrTicksPerPts;

    // Due time of every packet: linear between PCRs, the last PCR joined to the first PCR
    // of the next pass.
    anchors.emplace_back(anchors.front().first + index->packets, anchors.front().second + index->loop27);
    auto timeAt = [&](std::int64_t j) {
        std::int64_t shift = 0;
        // Packets before the first PCR lie on the stretch that joins two passes, so they are
        // looked up one pass later and moved back by a loop. In the 100-packet example, with the
        // first PCR at 0, packet 0 is read as packet 100: 3,037,500 - 3,375,000 = -337,500 ticks.
        if (j < anchors.front().first) {
            j += index->packets;
            shift = -index->loop27;
        }
        auto it = std::upper_bound(anchors.begin(), anchors.end(), j,
                                   [](std::int64_t v, const auto& a) { return v < static_cast<std::int64_t>(a.first); });
        // These two guards keep both it and it - 1 inside anchors for the interpolation.
        if (it == anchors.begin())
            it = anchors.begin() + 1;
        if (it == anchors.end())
            it = anchors.end() - 1;
        const auto& b = *it;
        const auto& a = *(it - 1);
        const std::int64_t di = static_cast<std::int64_t>(b.first) - static_cast<std::int64_t>(a.first);
        const std::int64_t t = a.second + (b.second - a.second) * (j - static_cast<std::int64_t>(a.first)) / di;
        return t + shift;
    };
    index->offset27.resize(index->packets);
    const std::int64_t t0 = timeAt(0);
    for (std::uint32_t i = 0; i < index->packets; ++i) {
        // Subtracting the time of packet 0 makes each pass start at 0. In the example packet 10
        // then gets 337,500 ticks, or 12.5 ms.
        std::int64_t t = timeAt(i) - t0;
        // A sidecar loop shorter than the PCR span would make times run backwards near the end.
        // This and the clamp keep them from falling and below the loop length, so no packet is due
        // after the start of the next pass. ReadDue and SkipToNow depend on that order.
        if (i > 0)
            t = std::max(t, index->offset27[i - 1]);
        index->offset27[i] = std::clamp<std::int64_t>(t, 0, index->loop27 - 1);
    }

    // Clock sections and the stream's base time.
    index->clockSectionsAt.resize(index->packets);
    for (std::size_t s = 0; s < index->clockSections.size(); ++s) {
        const auto& site = index->clockSections[s];
        if ((site.tableId == kTdtTableId || site.tableId == kTotTableId) && site.size >= kUtcTimeOffset + kUtcTimeBytes)
            index->clockSectionsAt[site.firstPacket].push_back(s);
    }
    if (sidecar && sidecar->baseTimeUtc) {
        index->baseTime = sidecar->baseTimeUtc;
    } else {
        for (const auto& site : index->clockSections) {
            if (site.size < kUtcTimeOffset + kUtcTimeBytes)
                continue;
            auto bytes = index->Gather(site);
            if (auto t = dvbtime::Decode(bytes.data() + kUtcTimeOffset)) {
                // The time is carried back to the first packet: a section due 12 s into the pass
                // that says 12:00:30 gives a base of 12:00:18.
                index->baseTime = *t - index->offset27[site.firstPacket] / kPcrHz;
                break;
            }
        }
    }

    std::unique_ptr<TransportStreamPlayer> player(new TransportStreamPlayer());
    player->index_ = std::move(index);
    // The clocks are read only after the scan, so the time spent loading does not make packets
    // overdue.
    player->Start();
    return player;
}

void TransportStreamPlayer::Start()
{
    auto& clock = platform::CurrentClock();
    // The steady clock paces the packets and the wall clock supplies the times in the tables. Both
    // are read together so that a due time can be turned into wall time.
    startSteady_ = clock.Steady();
    startWall_ = clock.Now();
    next_ = 0;
    // Forces PreparePass before the next packet. eitPackets_ can stay, because it depends only on
    // the file and on eitShiftSeconds_.
    preparedPass_.reset();
    overlay_.clear();
}

std::uint64_t TransportStreamPlayer::PacketsPerLoop() const
{
    return index_->packets;
}

std::chrono::nanoseconds TransportStreamPlayer::LoopDuration() const
{
    // 27 ticks are 1000 ns, so 3,375,000 ticks give 125,000,000 ns.
    return std::chrono::nanoseconds(index_->loop27 * 1000 / 27);
}

double TransportStreamPlayer::BitRate() const
{
    return static_cast<double>(index_->packets) * kTsPacketSize * 8 * kPcrHz / static_cast<double>(index_->loop27);
}

std::optional<std::int64_t> TransportStreamPlayer::BaseTimeUtc() const
{
    return index_->baseTime;
}

const fs::path& TransportStreamPlayer::File() const
{
    return index_->file;
}

std::chrono::steady_clock::time_point TransportStreamPlayer::DueTime(std::uint64_t packet) const
{
    // The pass adds whole loops to the packet's offset. The result never falls as the packet
    // number rises.
    const std::uint64_t pass = packet / index_->packets;
    const std::uint32_t i = static_cast<std::uint32_t>(packet % index_->packets);
    const std::int64_t ticks = static_cast<std::int64_t>(pass) * index_->loop27 + index_->offset27[i];
    // 27 MHz ticks to nanoseconds without overflow for any realistic running time.
    const std::int64_t seconds = ticks / kPcrHz;
    const std::int64_t nanos = seconds * kNanosPerSecond + (ticks % kPcrHz) * 1000 / 27;
    return startSteady_ + std::chrono::nanoseconds(nanos);
}

std::size_t TransportStreamPlayer::ReadDue(std::vector<std::uint8_t>& out, std::size_t maxPackets)
{
    // The time is read once, so the packets to send are fixed even if sending takes a while. Due
    // packets beyond maxPackets wait for the next call.
    const auto now = platform::CurrentClock().Steady();
    std::size_t count = 0;
    while (count < maxPackets && DueTime(next_) <= now) {
        const std::size_t at = out.size();
        out.resize(at + kTsPacketSize);
        // The pointer is taken after the resize, which may have moved the buffer.
        EmitPacket(next_, out.data() + at);
        ++next_;
        ++count;
    }
    return count;
}

std::size_t TransportStreamPlayer::SkipToNow()
{
    const auto now = platform::CurrentClock().Steady();
    if (DueTime(next_) > now)
        return 0;
    // Find the first packet still in the future: whole passes first, then within the pass.
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - startSteady_).count();
    const std::int64_t loopNs = LoopDuration().count();
    // Whole passes are skipped by division, so only the last pass is walked packet by packet. With
    // a 125 ms loop of 100 packets spaced 1.25 ms and 300 ms elapsed, this starts at packet 200
    // and stops at 241, as 240 is due exactly now.
    std::uint64_t pass = loopNs > 0 ? static_cast<std::uint64_t>(elapsed / loopNs) : 0;
    std::uint64_t target = pass * index_->packets;
    // Never steps back to packets that have already been sent or dropped.
    if (target < next_)
        target = next_;
    while (DueTime(target) <= now)
        ++target;
    const std::size_t dropped = static_cast<std::size_t>(target - next_);
    next_ = target;
    return dropped;
}

std::chrono::nanoseconds TransportStreamPlayer::TimeToNextPacket() const
{
    const auto now = platform::CurrentClock().Steady();
    const auto due = DueTime(next_);
    return due <= now ? std::chrono::nanoseconds(0) : std::chrono::duration_cast<std::chrono::nanoseconds>(due - now);
}

void TransportStreamPlayer::PreparePass(std::uint64_t pass)
{
    preparedPass_ = pass;
    // The clock patches belong to one pass and show its times, so they must not survive into the
    // next.
    overlay_.clear();
    if (!index_->baseTime)
        return;
    // Event times move with the pass's start, in whole minutes.
    const auto passStartNs = std::chrono::duration_cast<std::chrono::nanoseconds>(LoopDuration() * static_cast<std::int64_t>(pass));
    // The time comes from the pass number, not from the current clock, so reading late does not
    // change what the tables say.
    const auto wall = startWall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(passStartNs);
    const std::int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count();
    const std::int64_t delta = nowSeconds - *index_->baseTime;
    // Half a minute is added away from zero because the division cuts towards zero: 100 s becomes
    // 2 minutes, and -100 s becomes -2.
    const std::int64_t minutes = (delta >= 0 ? delta + kSecondsPerMinute / 2 : delta - kSecondsPerMinute / 2) / kSecondsPerMinute;
    const std::int64_t shift = minutes * kSecondsPerMinute;
    // While the rounded shift is the same, the patched EIT packets of an earlier pass still fit
    // and are used again.
    if (eitShiftSeconds_ == shift)
        return;
    eitShiftSeconds_ = shift;
    eitPackets_.clear();
    for (const auto& site : index_->eitSections) {
        if (site.tableId < kFirstEitTableId || site.tableId > kLastEitTableId || site.size < kEitHeaderBytes + kCrcBytes)
            continue;
        auto section = index_->Gather(site);
        // Run over a whole section including its stored CRC, the checksum is 0 when the section is
        // intact.
        if (platform::dshow::demux::Crc32Mpeg2(section) != 0)
            continue;  // damaged in the file: leave it as it is
        const std::size_t end = section.size() - kCrcBytes;
        std::size_t pos = kEitHeaderBytes;
        bool wellFormed = true;
        while (pos < end) {
            if (pos + kEitEventHeaderBytes > end) {
                wellFormed = false;
                break;
            }
            std::uint8_t* start = section.data() + pos + kEitEventStartOffset;
            // A start time that Decode cannot read, such as an undefined one, stays as it is.
            if (auto t = dvbtime::Decode(start))
                dvbtime::Encode(*t + shift, start);
            const std::size_t descriptors = ((section[pos + 10] & 0x0F) << 8) | section[pos + 11];
            pos += kEitEventHeaderBytes + descriptors;
        }
        // The events must end exactly at the CRC. If they do not, the edits are dropped with this
        // copy and the section plays as recorded.
        if (!wellFormed || pos != end)
            continue;
        const std::uint32_t crc = platform::dshow::demux::Crc32Mpeg2(std::span<const std::uint8_t>(section.data(), end));
        section[end] = static_cast<std::uint8_t>(crc >> 24);
        section[end + 1] = static_cast<std::uint8_t>(crc >> 16);
        section[end + 2] = static_cast<std::uint8_t>(crc >> 8);
        section[end + 3] = static_cast<std::uint8_t>(crc);
        std::size_t k = 0;
        for (auto [offset, count] : site.spans) {
            const std::uint32_t packet = offset / kTsPacketSize;
            // One packet can hold parts of several sections. A copy already patched for one of
            // them is used again, so the earlier changes are kept.
            auto [it, inserted] = eitPackets_.try_emplace(packet);
            if (inserted)
                it->second.assign(index_->Packet(packet), index_->Packet(packet) + kTsPacketSize);
            std::memcpy(it->second.data() + (offset - packet * kTsPacketSize), section.data() + k, count);
            k += count;
        }
    }
}

void TransportStreamPlayer::PatchClockSection(std::size_t sectionIndex, std::uint64_t pass)
{
    const auto& site = index_->clockSections[sectionIndex];
    auto section = index_->Gather(site);
    // A TOT ends in a CRC and a TDT does not. A damaged TOT is left alone, since a fresh CRC would
    // make it look intact.
    if (site.tableId == kTotTableId && (section.size() < kUtcTimeOffset + kUtcTimeBytes + kCrcBytes || platform::dshow::demux::Crc32Mpeg2(section) != 0))
        return;
    const std::uint64_t packet = pass * index_->packets + site.firstPacket;
    // The section shows the moment its first packet is due, so the announced time follows the
    // pacing and not the moment of the call.
    const auto dueNs = std::chrono::duration_cast<std::chrono::nanoseconds>(DueTime(packet) - startSteady_);
    const auto wall = startWall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(dueNs);
    const std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(wall.time_since_epoch()).count();
    dvbtime::Encode(seconds, section.data() + kUtcTimeOffset);
    if (site.tableId == kTotTableId) {
        const std::size_t end = section.size() - kCrcBytes;
        const std::uint32_t crc = platform::dshow::demux::Crc32Mpeg2(std::span<const std::uint8_t>(section.data(), end));
        section[end] = static_cast<std::uint8_t>(crc >> 24);
        section[end + 1] = static_cast<std::uint8_t>(crc >> 16);
        section[end + 2] = static_cast<std::uint8_t>(crc >> 8);
        section[end + 3] = static_cast<std::uint8_t>(crc);
    }
    std::size_t k = 0;
    for (auto [offset, count] : site.spans) {
        const std::uint32_t p = offset / kTsPacketSize;
        // Patching happens when the first packet of the section is sent, so the copies for its
        // later packets are ready before their turn.
        auto [it, inserted] = overlay_.try_emplace(p);
        if (inserted)
            it->second.assign(index_->Packet(p), index_->Packet(p) + kTsPacketSize);
        std::memcpy(it->second.data() + (offset - p * kTsPacketSize), section.data() + k, count);
        k += count;
    }
}

void TransportStreamPlayer::EmitPacket(std::uint64_t packet, std::uint8_t* out)
{
    const std::uint64_t pass = packet / index_->packets;
    const std::uint32_t i = static_cast<std::uint32_t>(packet % index_->packets);
    // An empty preparedPass_ differs from any pass, so the first packet after Start also gets
    // here.
    if (preparedPass_ != pass)
        PreparePass(pass);
    // This must run before the lookup below, which finds the patched copy in overlay_.
    for (std::size_t s : index_->clockSectionsAt[i])
        PatchClockSection(s, pass);

    const std::uint8_t* source = index_->Packet(i);
    // EIT and clock sections come from different PIDs, so a packet is in at most one of the two
    // maps.
    if (auto it = overlay_.find(i); it != overlay_.end())
        source = it->second.data();
    else if (auto e = eitPackets_.find(i); e != eitPackets_.end())
        source = e->second.data();
    std::memcpy(out, source, kTsPacketSize);
    // In the first pass the recorded counters and time stamps are already continuous with
    // themselves.
    if (pass == 0)
        return;

    const std::uint16_t pid = PidOf(out);
    if (pid == kNullPid)
        return;
    // Continuity counters go on from the previous pass.
    const std::uint8_t ccShift = static_cast<std::uint8_t>((pass * index_->ccDelta[pid]) & 0x0F);
    // With a delta of 7, pass 2 shifts by 14, so counter 3 becomes 17 & 15 = 1. Packets without
    // payload shift equally and keep their relation to their neighbours. The upper four bits stay
    // untouched.
    out[3] = static_cast<std::uint8_t>((out[3] & 0xF0) | ((out[3] + ccShift) & 0x0F));
    // Time stamps move by whole loop periods.
    if (HasPcr(out))
        WritePcr(out, Mod(ReadPcr(out) + MulMod(pass, index_->loop27, kPcrWrap), kPcrWrap));
    if (index_->pesPids.test(pid) && PayloadStart(out) && !Scrambled(out)) {
        const std::size_t off = PayloadOffset(out);
        constexpr std::size_t kPesFlagsOffset = 7;
        constexpr std::size_t kPtsOffset = 9;
        constexpr std::size_t kTimestampBytes = 5;
        if (off + kPtsOffset > kTsPacketSize || out[off] != 0 || out[off + 1] != 0 || out[off + 2] != 1)
            return;
        const std::uint8_t streamId = out[off + 3];
        // In these streams the payload data starts where others have their flags, so writing time
        // stamps would damage it.
        for (std::uint8_t id : kPesWithoutHeader)
            if (streamId == id)
                return;
        // 2 means a PTS alone and 3 a PTS followed by a DTS. Both move by the same amount, which
        // keeps the distance between decoding and display.
        const int ptsDts = out[off + kPesFlagsOffset] >> 6;
        const std::int64_t shift = MulMod(pass, index_->loop90k, kPtsWrap);
        std::uint8_t* t = out + off + kPtsOffset;
        // The bounds check keeps the five bytes inside this packet; out has no room beyond it.
        if ((ptsDts & 2) && off + kPtsOffset + kTimestampBytes <= kTsPacketSize)
            WriteTimestamp(t, Mod(ReadTimestamp(t) + shift, kPtsWrap));
        if (ptsDts == 3 && off + kPtsOffset + 2 * kTimestampBytes <= kTsPacketSize)
            WriteTimestamp(t + kTimestampBytes, Mod(ReadTimestamp(t + kTimestampBytes) + shift, kPtsWrap));
    }
}

}  // namespace machine
