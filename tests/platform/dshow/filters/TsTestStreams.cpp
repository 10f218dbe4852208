/*
 * Writes transport stream packets by hand and records what a demultiplexer delivers from them.
 * MakeSection and MakePes build complete units, and TsWriter cuts those into fixed-size packets
 * appended to one byte buffer. All payload goes through Packet, which draws the continuity counter
 * for its PID, so the order of calls is the order and numbering of the stream. RecordingSink sits
 * at the other end and keeps copies of the units, so that a test can compare them with what was
 * written.
 */
#include "tests/platform/dshow/filters/TsTestStreams.h"

#include "platform/dshow/filters/Crc32Mpeg2.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace pravix::testing::ts {

namespace {
// A packet has 188 bytes, of which 4 are the fixed header.
constexpr std::size_t kPayloadBytes = 184;
constexpr std::size_t kSectionHeaderBytes = 3;
constexpr std::size_t kLongHeaderTail = 5;  // extension, version, section numbers
constexpr std::size_t kCrcBytes = 4;

// Spreads a 33-bit timestamp over five bytes as 3, 15 and 15 bits, each group followed by a marker
// bit set to 1. The first byte also carries `marker` in its upper half. For t = 90000 and marker 2
// the bytes are 21 00 05 BF 21 in hexadecimal.
void PutTimestamp(Bytes& out, std::uint8_t marker, std::int64_t t)
{
    out.push_back(static_cast<std::uint8_t>((marker << 4) | ((t >> 29) & 0x0E) | 1));
    out.push_back(static_cast<std::uint8_t>(t >> 22));
    out.push_back(static_cast<std::uint8_t>(((t >> 14) & 0xFE) | 1));
    out.push_back(static_cast<std::uint8_t>(t >> 7));
    out.push_back(static_cast<std::uint8_t>(((t << 1) & 0xFE) | 1));
}
}  // namespace

Bytes Pattern(std::size_t count, std::uint8_t seed)
{
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i);
    return b;
}

// Builds the section front to back, with the length worked out first because it precedes the data.
// The length counts everything after the third byte: a 10-byte body in long form gives 10 + 5 + 4
// = 19, and 22 bytes in total. In short form `extension` and `version` are ignored and no CRC is
// written.
Bytes MakeSection(std::uint8_t tableId, std::uint16_t extension, std::uint8_t version, std::span<const std::uint8_t> body,
                  bool longForm)
{
    Bytes s;
    const std::size_t length = body.size() + (longForm ? kLongHeaderTail + kCrcBytes : 0);
    s.push_back(tableId);
    s.push_back(static_cast<std::uint8_t>((longForm ? 0xB0 : 0x70) | ((length >> 8) & 0x0F)));
    s.push_back(static_cast<std::uint8_t>(length));
    if (longForm) {
        s.push_back(static_cast<std::uint8_t>(extension >> 8));
        s.push_back(static_cast<std::uint8_t>(extension));
        // The version sits in bits 1 to 5 and the lowest bit marks the section as current, so
        // version 3 gives 0xC7.
        s.push_back(static_cast<std::uint8_t>(0xC1 | ((version & 0x1F) << 1)));
        s.push_back(0);
        s.push_back(0);
    }
    s.insert(s.end(), body.begin(), body.end());
    if (longForm) {
        // The CRC covers everything from the table id to the end of the body, so it can be
        // computed only once the body is in place. It is stored with the high byte first.
        const std::uint32_t crc = platform::dshow::demux::Crc32Mpeg2(s);
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    if (s.size() != kSectionHeaderBytes + length)
        throw std::logic_error("section length");
    return s;
}

// A DTS is written only together with a PTS; `dts90k` on its own is ignored. The timestamps are
// encoded first, because the fixed start of the packet states how many header bytes follow it.
Bytes MakePes(std::uint8_t streamId, std::span<const std::uint8_t> payload, std::optional<std::int64_t> pts90k,
              std::optional<std::int64_t> dts90k, bool bounded)
{
    Bytes header;
    std::uint8_t ptsDts = 0;
    if (pts90k) {
        // The value serves twice: as the marker in front of the PTS and, shifted into the top two
        // bits, as the flags that say which timestamps are present. With both it is 3, which gives
        // the flag byte 0xC0.
        ptsDts = dts90k ? 3 : 2;
        PutTimestamp(header, ptsDts, *pts90k);
        if (dts90k)
            PutTimestamp(header, 1, *dts90k);
    }
    const std::uint8_t start[] = {0, 0, 1, streamId, 0, 0, 0x80, static_cast<std::uint8_t>(ptsDts << 6),
                                  static_cast<std::uint8_t>(header.size())};
    Bytes pes(std::size(start) + header.size() + payload.size());
    auto at = std::copy(std::begin(start), std::end(start), pes.begin());
    at = std::copy(header.begin(), header.end(), at);
    std::copy(payload.begin(), payload.end(), at);
    if (bounded) {
        // The length leaves out the six bytes up to and including the length field. A 100-byte
        // payload with a PTS makes 9 + 5 + 100 = 114 bytes, so 108 is written.
        const std::size_t length = pes.size() - 6;
        pes[4] = static_cast<std::uint8_t>(length >> 8);
        pes[5] = static_cast<std::uint8_t>(length);
    }
    return pes;
}

// Fills exactly one packet. A payload shorter than 184 bytes is pushed to the end of the packet by
// an adaptation field, since the payload itself cannot be padded in PES data. Each call advances
// the counter of the PID, and an oversized payload throws before anything is written.
void TsWriter::Packet(std::uint16_t pid, bool unitStart, std::span<const std::uint8_t> payload, PacketOptions options)
{
    const bool flags = options.randomAccess || options.discontinuityIndicator;
    // The flags need an adaptation field of at least two bytes, its length and the flag byte,
    // which leaves 182 for the payload.
    if (payload.size() > kPayloadBytes - (flags ? 2 : 0))
        throw std::logic_error("payload too large");
    const std::size_t start = bytes_.size();
    // The fill value doubles as the stuffing, so only the other bytes are set below. The pointer
    // is taken after the resize because growing the vector can move its storage.
    bytes_.resize(start + demux::kTsPacketBytes, 0xFF);
    std::uint8_t* p = bytes_.data() + start;
    const bool adaptation = flags || payload.size() < kPayloadBytes;
    p[0] = demux::kTsSyncByte;
    p[1] = static_cast<std::uint8_t>((options.transportError ? 0x80 : 0) | (unitStart ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>((adaptation ? 0x30 : 0x10) | NextCc(pid));
    std::size_t at = 4;
    if (adaptation) {
        // The length does not count its own byte. For a 100-byte payload it is 83, the payload
        // starts at 5 + 83 = 88 and ends at 188.
        const std::size_t length = kPayloadBytes - 1 - payload.size();
        p[4] = static_cast<std::uint8_t>(length);
        // A 183-byte payload leaves room for the length byte alone. Writing flags then would land
        // in the first payload byte's place.
        if (length > 0)
            p[5] = static_cast<std::uint8_t>((options.discontinuityIndicator ? 0x80 : 0) | (options.randomAccess ? 0x40 : 0));
        at = 5 + length;
    }
    std::copy(payload.begin(), payload.end(), p + at);
}

void TsWriter::AdaptationOnly(std::uint16_t pid)
{
    const std::size_t start = bytes_.size();
    bytes_.resize(start + demux::kTsPacketBytes, 0xFF);
    std::uint8_t* p = bytes_.data() + start;
    p[0] = demux::kTsSyncByte;
    p[1] = static_cast<std::uint8_t>(pid >> 8);
    p[2] = static_cast<std::uint8_t>(pid);
    // The map holds the counter for the next packet, so the last one used is one less: after three
    // packets the entry is 3 and 2 is repeated. A PID that has not been written yet gets 0.
    p[3] = static_cast<std::uint8_t>(0x20 | (cc_[pid] == 0 ? 0 : (cc_[pid] - 1) & 0x0F));
    // The adaptation field fills the packet: 4 header bytes, the length byte and 183 more.
    p[4] = 183;
    p[5] = 0;
}

void TsWriter::Pes(std::uint16_t pid, std::span<const std::uint8_t> pes, PacketOptions options)
{
    bool first = true;
    // The check of `first` makes an empty PES still produce one packet. A 400-byte PES without
    // options is cut into 184, 184 and 32 bytes.
    while (!pes.empty() || first) {
        const std::size_t room = kPayloadBytes - (first && (options.randomAccess || options.discontinuityIndicator) ? 2 : 0);
        const std::size_t take = std::min(room, pes.size());
        // The random access and discontinuity flags belong to the first packet alone, while a
        // transport error marks every packet of the unit.
        Packet(pid, first, pes.first(take), first ? options : PacketOptions{.transportError = options.transportError});
        pes = pes.subspan(take);
        first = false;
    }
}

// Joins the sections into one run of bytes and remembers where each begins, then cuts the run into
// packets. Sections of 100 and 200 bytes give a first packet with pointer 0 and 183 bytes, holding
// all of the first section and 83 bytes of the second, and a second packet with the remaining 117
// bytes and stuffing.
void TsWriter::Sections(std::uint16_t pid, const std::vector<Bytes>& sections)
{
    Bytes all;
    std::vector<std::size_t> starts;
    for (const Bytes& s : sections) {
        starts.push_back(all.size());
        all.insert(all.end(), s.begin(), s.end());
    }
    std::size_t at = 0;
    while (at < all.size()) {
        // A packet in which a section starts carries a pointer field to the first such start.
        auto next = std::lower_bound(starts.begin(), starts.end(), at);
        // The limit is 183 bytes, not 184, because the pointer field itself takes one byte of the
        // payload.
        const bool startsHere = next != starts.end() && *next < at + kPayloadBytes - 1;
        Bytes payload;
        std::size_t dataBytes = kPayloadBytes;
        if (startsHere) {
            // The pointer counts the bytes of an earlier section that come before the new one. If
            // a packet begins at offset 183 and the next section at 200, it is 17.
            payload.push_back(static_cast<std::uint8_t>(*next - at));
            dataBytes = kPayloadBytes - 1;
        } else if (next != starts.end() && *next == at + kPayloadBytes - 1) {
            // With 184 bytes the first byte of the next section would land in a packet that has no
            // pointer field. Stopping one byte short leaves a stuffing byte after the finished
            // section, and the next packet begins with pointer 0.
            dataBytes = kPayloadBytes - 1;  // the section after this one starts in the next packet
        }
        const std::size_t take = std::min(dataBytes, all.size() - at);
        payload.insert(payload.end(), all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + take));
        // Padding to the full size keeps Packet from adding an adaptation field, so the stuffing
        // follows the sections inside the payload.
        payload.resize(kPayloadBytes, 0xFF);
        Packet(pid, startsHere, payload);
        at += take;
    }
}

void TsWriter::DropLastPacket()
{
    // The continuity counter is not turned back, so the next packet on that PID shows the gap a
    // lost packet would leave. At least one packet must have been written.
    bytes_.resize(bytes_.size() - demux::kTsPacketBytes);
}

void RecordingSink::OnUnit(demux::OutputId output, const demux::Unit& unit)
{
    // The bytes are copied into a vector of their own, so the record does not depend on the
    // demultiplexer's buffer after the call.
    units.push_back(RecordedUnit{output, unit.pid, unit.content, unit.streamId, unit.pts90k, unit.dts90k, unit.flags,
                                 Bytes(unit.bytes.begin(), unit.bytes.end())});
}

std::vector<RecordedUnit> RecordingSink::For(demux::OutputId output) const
{
    std::vector<RecordedUnit> out;
    std::copy_if(units.begin(), units.end(), std::back_inserter(out), [&](const RecordedUnit& u) { return u.output == output; });
    return out;
}

Bytes RecordingSink::Joined(demux::OutputId output) const
{
    Bytes out;
    for (const RecordedUnit& u : units)
        if (u.output == output)
            out.insert(out.end(), u.bytes.begin(), u.bytes.end());
    return out;
}

}  // namespace pravix::testing::ts
