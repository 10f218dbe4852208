/*
 * Takes a transport stream apart in memory and decodes its tables, so tests can compare the result
 * with the description it was made from. Read walks the packets once, keeps continuity and clock
 * data per PID, and joins payloads into sections and PES packets through one assembly state per
 * PID. Faults in the stream are collected as text in the report rather than thrown. The table
 * parsers run afterwards on the bytes of a finished section; they check its table id and minimum
 * size but not its CRC, which is the caller's job through crcOk.
 */
#include "tests/tools/TsChecker.h"

#include <ctime>
#include <fstream>
#include <iterator>

namespace tscheck {

namespace {

constexpr std::uint8_t kTotTableId = 0x73;

// State of the section being gathered on one PID. `packet` is the index of the packet that holds
// its first byte, even when the section ends several packets later.
struct SectionAssembly {
    std::vector<std::uint8_t> buffer;
    bool active = false;
    std::int64_t packet = 0;
};

struct PesAssembly {
    bool active = false;
    Pes pes;
};

// Gives 0 while the length is still unknown, because the 12-bit field ends in the third byte. The
// field counts the bytes after itself, so B0 0D in bytes 1 and 2 means 3 + 13 = 16 bytes.
std::size_t SectionTotal(const std::vector<std::uint8_t>& b)
{
    return b.size() < 3 ? 0 : 3 + (((b[1] & 0x0F) << 8) | b[2]);
}

void FinishSection(Report& r, std::uint16_t pid, SectionAssembly& a)
{
    Section s;
    s.pid = pid;
    s.packet = a.packet;
    s.bytes = std::move(a.buffer);
    const bool longSyntax = (s.bytes[1] & 0x80) != 0;
    // Long-syntax sections end in a CRC. The TOT has one too although its syntax bit is clear, so
    // it is picked out by table id; other short sections, such as the TDT, keep crcChecked unset.
    if (longSyntax || s.bytes[0] == kTotTableId) {
        s.crcChecked = true;
        // Running the CRC over the section including its stored CRC leaves zero when they agree.
        s.crcOk = Crc32Mpeg2(s.bytes.data(), s.bytes.size()) == 0;
    }
    r.sections.push_back(std::move(s));
    a = SectionAssembly{};
}

// Feeds section bytes; `start` marks the first byte of a new section.
void FeedSection(Report& r, std::uint16_t pid, SectionAssembly& a, const std::uint8_t* p, std::size_t n, bool start,
                 std::int64_t packet)
{
    if (start) {
        if (a.active)
            r.errors.push_back("section on PID " + std::to_string(pid) + " cut short at packet " + std::to_string(packet));
        a = SectionAssembly{};
        a.active = true;
        a.packet = packet;
    }
    while (n > 0 && a.active) {
        a.buffer.push_back(*p++);
        --n;
        const std::size_t total = SectionTotal(a.buffer);
        // A total of 0 means the header is incomplete, so gathering goes on; this lets a header be
        // split between packets.
        if (total && a.buffer.size() == total) {
            FinishSection(r, pid, a);
            // Another section may follow in the same packet, unless stuffing does.
            if (n > 0 && *p != 0xFF) {
                // FinishSection has cleared the state, which would end the loop; setting it active
                // again lets the next section start at this byte. A 0xFF here is stuffing, and the
                // rest of the packet is ignored.
                a.active = true;
                a.packet = packet;
            }
        }
    }
}

// Joins the 33 bits of a PTS or DTS, which are split 3, 15 and 15 with a marker bit after each
// group. For 21 00 05 BF 21 the parts are 4 << 14 = 65536, 191 << 7 = 24448 and 0x21 >> 1 = 16,
// together 90000, one second at 90 kHz.
std::int64_t Timestamp(const std::uint8_t* p)
{
    return (std::int64_t{p[0] & 0x0E} << 29) | (std::int64_t{p[1]} << 22) | (std::int64_t{p[2] & 0xFE} << 14) |
           (std::int64_t{p[3]} << 7) | (p[4] >> 1);
}

void FinishPes(Report& r, std::uint16_t pid, PesAssembly& a)
{
    if (!a.active)
        return;
    Pes& pes = a.pes;
    const auto& h = pes.header;
    if (h.size() < 9 || h[0] != 0 || h[1] != 0 || h[2] != 1) {
        r.errors.push_back("PES on PID " + std::to_string(pid) + " without a start code");
    } else {
        pes.streamId = h[3];
        const std::size_t length = (h[4] << 8) | h[5];
        // The length field leaves out the six bytes up to and including itself. Zero means the
        // length is open, which video may use, so nothing is compared then.
        pes.declaredLength = length ? length + 6 : 0;
        if (pes.declaredLength && pes.declaredLength != pes.totalLength)
            r.errors.push_back("PES on PID " + std::to_string(pid) + " at packet " + std::to_string(pes.packet) +
                               " has length " + std::to_string(pes.totalLength) + ", declares " +
                               std::to_string(pes.declaredLength));
        const int flags = h[7] >> 6;
        if (flags & 2)
            pes.pts = Timestamp(&h[9]);
        // A DTS comes only together with a PTS, whose five bytes at offset 9 push it to offset 14.
        if (flags == 3)
            pes.dts = Timestamp(&h[14]);
    }
    r.pids[pid].pes.push_back(std::move(pes));
    a = PesAssembly{};
}

}  // namespace

// Works bit by bit, highest bit first, from an all-ones start and with no final inversion. That
// form is what makes a section with its own CRC appended come out as zero. Empty input returns
// 0xFFFFFFFF.
std::uint32_t Crc32Mpeg2(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = ((data[i] >> bit) & 1) != 0;
            const bool top = (crc & 0x80000000u) != 0;
            crc <<= 1;
            if (in != top)
                crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Report Read(const std::vector<std::uint8_t>& ts, const std::set<std::uint16_t>& sectionPids,
            const std::set<std::uint16_t>& pesPids, bool keepPayload)
{
    Report r;
    if (ts.size() % kPacket != 0)
        r.errors.push_back("file size is not a whole number of packets");
    // Rounds down, so a trailing partial packet is reported above but not read.
    r.packets = static_cast<std::int64_t>(ts.size() / kPacket);
    std::map<std::uint16_t, SectionAssembly> sections;
    std::map<std::uint16_t, PesAssembly> pes;
    for (std::int64_t i = 0; i < r.packets; ++i) {
        const std::uint8_t* p = ts.data() + i * kPacket;
        if (p[0] != 0x47) {
            // There is no search for the next sync byte; reading resumes one packet length further
            // on.
            r.errors.push_back("lost sync at packet " + std::to_string(i));
            continue;
        }
        const bool pusi = (p[1] & 0x40) != 0;
        const auto pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
        const int scrambling = p[3] >> 6;
        const int afc = (p[3] >> 4) & 3;
        const int cc = p[3] & 0x0F;
        PidInfo& info = r.pids[pid];
        ++info.packets;
        const bool hasPayload = (afc & 1) != 0;
        // Null packets are left out because their continuity counter has no defined value.
        if (pid != 0x1FFF) {
            if (info.lastCc >= 0) {
                // The counter advances modulo 16 with payload, so 15 is followed by 0, and stands
                // still without it. A repeated payload packet therefore counts as an error.
                const int expected = hasPayload ? (info.lastCc + 1) & 0x0F : info.lastCc;
                if (cc != expected)
                    ++info.ccErrors;
            } else {
                info.firstCc = cc;
            }
            // Taking over the value just seen makes one gap count as one error instead of
            // upsetting every later packet.
            info.lastCc = cc;
        }
        std::size_t at = 4;
        bool randomAccess = false;
        if (afc & 2) {
            const std::size_t len = p[4];
            // Four header bytes, the length byte and 183 more fill a packet of 188; with payload
            // the limit is 182, so at least one payload byte is left for the code below.
            if (len > (hasPayload ? 182u : 183u)) {
                r.errors.push_back("bad adaptation field length at packet " + std::to_string(i));
                continue;
            }
            // Length 0 is valid: the length byte itself serves as one byte of stuffing, and no
            // flags byte follows.
            if (len > 0) {
                const std::uint8_t flags = p[5];
                randomAccess = (flags & 0x40) != 0;
                if (flags & 0x10) {
                    const std::uint8_t* c = p + 6;
                    const std::int64_t base = (std::int64_t{c[0]} << 25) | (std::int64_t{c[1]} << 17) |
                                              (std::int64_t{c[2]} << 9) | (std::int64_t{c[3]} << 1) | (c[4] >> 7);
                    const std::int64_t ext = ((c[4] & 1) << 8) | c[5];
                    // The base runs at 90 kHz and the extension counts 0 to 299 at 27 MHz, so base
                    // 90000 with extension 0 gives 27000000, one second. The packet index is kept
                    // to set against the bitrate.
                    info.pcrs.push_back({i, base * 300 + ext});
                }
            }
            at = 5 + len;
        }
        if (!hasPayload)
            continue;
        ++info.payloadPackets;
        if (scrambling)
            ++info.scrambledPackets;
        const std::uint8_t* payload = p + at;
        const std::size_t n = kPacket - at;
        if (sectionPids.count(pid)) {
            auto& a = sections[pid];
            if (pusi) {
                const std::size_t pointer = payload[0];
                if (pointer + 1 > n) {
                    r.errors.push_back("bad pointer_field at packet " + std::to_string(i));
                    continue;
                }
                // The bytes before the pointer target still belong to the previous section and
                // must go in first. Starting the new section earlier would report the old one as
                // cut short.
                FeedSection(r, pid, a, payload + 1, pointer, false, i);
                FeedSection(r, pid, a, payload + 1 + pointer, n - 1 - pointer, true, i);
            } else {
                FeedSection(r, pid, a, payload, n, false, i);
            }
        } else if (pesPids.count(pid) && scrambling == 0) {
            auto& a = pes[pid];
            if (pusi) {
                // The start of a new PES packet closes the one before it, since a PES with an open
                // length has no other end mark.
                FinishPes(r, pid, a);
                a.active = true;
                a.pes.packet = i;
                a.pes.randomAccess = randomAccess;
            }
            // Payload ahead of the first PES start on this PID is the tail of something unseen and
            // is dropped.
            if (!a.active)
                continue;
            // Counts header and payload alike, whether or not the payload is kept, so it can be
            // checked against the declared length.
            a.pes.totalLength += n;
            // Header first (its length is known after 9 bytes), then payload.
            std::size_t k = 0;
            while (k < n) {
                auto& h = a.pes.header;
                // Worked out anew for each byte, because h[8] holds the size of the optional part
                // and is known only after nine bytes. With just a PTS, h[8] is 5 and the header
                // ends after 14 bytes. It may run across packets.
                const std::size_t headerLength = h.size() >= 9 ? 9 + h[8] : 9;
                if (h.size() < headerLength) {
                    h.push_back(payload[k++]);
                    continue;
                }
                if (keepPayload)
                    a.pes.payload.insert(a.pes.payload.end(), payload + k, payload + n);
                break;
            }
        }
    }
    // The last PES on each PID has no successor to close it, so it is finished here. Sections know
    // their own length, so one still active at this point is incomplete and becomes an error.
    for (auto& [pid, a] : pes)
        FinishPes(r, pid, a);
    for (const auto& [pid, a] : sections)
        if (a.active)
            r.errors.push_back("section on PID " + std::to_string(pid) + " cut off by the end of the file");
    return r;
}

// Converts a DVB string to UTF-8. A first byte below 0x20 selects a character table, and only 10
// 00 01, ISO 8859-1, is accepted; without a selector the text must be plain ASCII. Other input
// gives nullopt, while empty input gives an empty string.
std::optional<std::string> DvbText(const std::vector<std::uint8_t>& bytes)
{
    std::size_t from = 0;
    bool latin1 = false;
    if (!bytes.empty() && bytes[0] < 0x20) {
        if (bytes.size() < 3 || bytes[0] != 0x10 || bytes[1] != 0x00 || bytes[2] != 0x01)
            return std::nullopt;
        from = 3;
        latin1 = true;
    }
    std::string out;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const std::uint8_t c = bytes[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (latin1) {
            // Latin-1 values equal their Unicode code points, so two UTF-8 bytes suffice: 0xE9
            // becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            return std::nullopt;  // the default table's upper half is not used by the generator
        }
    }
    return out;
}

// Reads five bytes: a 16-bit Modified Julian Date, then hours, minutes and seconds in BCD. EB D2
// 12 00 00 is day 60370, which gives y1 = 124, m1 = 4 and day = 1, so 1 March 2024 at 12:00, or
// 1709294400.
std::int64_t MjdUtcToUnix(const std::uint8_t* p)
{
    const int mjd = (p[0] << 8) | p[1];
    // EN 300 468 annex C.
    const int y1 = static_cast<int>((mjd - 15078.2) / 365.25);
    const int m1 = static_cast<int>((mjd - 14956.1 - static_cast<int>(y1 * 365.25)) / 30.6001);
    const int day = mjd - 14956 - static_cast<int>(y1 * 365.25) - static_cast<int>(m1 * 30.6001);
    // The formula counts January and February as months 14 and 15... of the year before, so k
    // moves them into the next year and takes twelve months off.
    const int k = (m1 == 14 || m1 == 15) ? 1 : 0;
    std::tm tm{};
    tm.tm_year = y1 + k;
    tm.tm_mon = m1 - 1 - k * 12 - 1;
    tm.tm_mday = day;
    auto bcd = [](std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    tm.tm_hour = bcd(p[2]);
    tm.tm_min = bcd(p[3]);
    tm.tm_sec = bcd(p[4]);
    // timegm reads the fields as UTC; mktime would make the result depend on the machine's time
    // zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

// Each byte holds two decimal digits, so 01 30 00 is 3600 + 1800 = 5400 seconds.
int BcdDurationSeconds(const std::uint8_t* p)
{
    auto bcd = [](std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    return bcd(p[0]) * 3600 + bcd(p[1]) * 60 + bcd(p[2]);
}

// Splits a loop of tag, length and body. The caller must make sure that `length` bytes can be read
// at p, as bodies are checked against that length alone. A descriptor that would overrun it ends
// the loop, and those before it are still returned.
std::vector<Descriptor> Descriptors(const std::uint8_t* p, std::size_t length)
{
    std::vector<Descriptor> out;
    std::size_t i = 0;
    while (i + 2 <= length) {
        const std::size_t len = p[i + 1];
        if (i + 2 + len > length)
            break;
        out.push_back({p[i], std::vector<std::uint8_t>(p + i + 2, p + i + 2 + len)});
        i += 2 + len;
    }
    return out;
}

std::optional<Pmt> ParsePmt(const std::vector<std::uint8_t>& s)
{
    // Twelve bytes of fixed fields and four of CRC are the least a PMT can have.
    if (s.size() < 16 || s[0] != 0x02)
        return std::nullopt;
    Pmt pmt;
    pmt.programNumber = static_cast<std::uint16_t>((s[3] << 8) | s[4]);
    pmt.pcrPid = static_cast<std::uint16_t>(((s[8] & 0x1F) << 8) | s[9]);
    const std::size_t infoLength = ((s[10] & 0x0F) << 8) | s[11];
    pmt.programDescriptors = Descriptors(&s[12], infoLength);
    std::size_t i = 12 + infoLength;
    // Stops the stream loop before the CRC, which would otherwise be read as another entry.
    const std::size_t end = s.size() - 4;
    while (i + 5 <= end) {
        PmtStream st;
        st.type = s[i];
        st.pid = static_cast<std::uint16_t>(((s[i + 1] & 0x1F) << 8) | s[i + 2]);
        const std::size_t esLength = ((s[i + 3] & 0x0F) << 8) | s[i + 4];
        st.descriptors = Descriptors(&s[i + 5], esLength);
        pmt.streams.push_back(std::move(st));
        i += 5 + esLength;
    }
    return pmt;
}

// Accepts table id 0x42, the SDT of the actual stream. An empty result can mean another table or a
// table without services.
std::vector<SdtService> ParseSdt(const std::vector<std::uint8_t>& s)
{
    std::vector<SdtService> out;
    if (s.size() < 15 || s[0] != 0x42)
        return out;
    std::size_t i = 11;
    const std::size_t end = s.size() - 4;
    while (i + 5 <= end) {
        SdtService svc;
        svc.serviceId = static_cast<std::uint16_t>((s[i] << 8) | s[i + 1]);
        svc.scheduleFlag = (s[i + 2] & 0x02) != 0;
        svc.presentFollowingFlag = (s[i + 2] & 0x01) != 0;
        svc.running = s[i + 3] >> 5;
        svc.freeCa = (s[i + 3] & 0x10) != 0;
        const std::size_t len = ((s[i + 3] & 0x0F) << 8) | s[i + 4];
        for (const auto& d : Descriptors(&s[i + 5], len)) {
            if (d.tag != 0x48 || d.body.size() < 3)
                continue;
            svc.serviceType = d.body[0];
            const std::size_t pl = d.body[1];
            svc.provider = DvbText({d.body.begin() + 2, d.body.begin() + 2 + static_cast<long>(pl)}).value_or("?");
            // The name's length byte follows the provider text: with pl = 4 it is body[6], and the
            // name starts at body[7]. Text that cannot be decoded shows up as "?".
            const std::size_t nl = d.body[2 + pl];
            svc.name = DvbText({d.body.begin() + 3 + static_cast<long>(pl), d.body.begin() + 3 + static_cast<long>(pl + nl)})
                           .value_or("?");
        }
        out.push_back(std::move(svc));
        i += 5 + len;
    }
    return out;
}

std::optional<Nit> ParseNit(const std::vector<std::uint8_t>& s)
{
    if (s.size() < 16 || s[0] != 0x40)
        return std::nullopt;
    Nit nit;
    nit.networkId = static_cast<std::uint16_t>((s[3] << 8) | s[4]);
    const std::size_t netLength = ((s[8] & 0x0F) << 8) | s[9];
    for (const auto& d : Descriptors(&s[10], netLength))
        if (d.tag == 0x40)
            nit.networkName = DvbText(d.body).value_or("?");
    std::size_t i = 10 + netLength;
    const std::size_t loopLength = ((s[i] & 0x0F) << 8) | s[i + 1];
    i += 2;
    // This loop has its own length field after the network descriptors, so its end comes from
    // there and not from the section size.
    const std::size_t end = i + loopLength;
    while (i + 6 <= end) {
        NitTransport t;
        t.tsid = static_cast<std::uint16_t>((s[i] << 8) | s[i + 1]);
        t.onid = static_cast<std::uint16_t>((s[i + 2] << 8) | s[i + 3]);
        const std::size_t len = ((s[i + 4] & 0x0F) << 8) | s[i + 5];
        t.descriptors = Descriptors(&s[i + 6], len);
        nit.transports.push_back(std::move(t));
        i += 6 + len;
    }
    return nit;
}

// The id range covers present/following and schedule tables, for this stream and for others. Each
// event has 12 fixed bytes before its descriptors: id, five of start time, three of duration, and
// two with status and loop length.
std::optional<EitSection> ParseEit(const std::vector<std::uint8_t>& s)
{
    if (s.size() < 18 || s[0] < 0x4E || s[0] > 0x6F)
        return std::nullopt;
    EitSection e;
    e.tableId = s[0];
    e.serviceId = static_cast<std::uint16_t>((s[3] << 8) | s[4]);
    e.sectionNumber = s[6];
    e.lastSectionNumber = s[7];
    e.tsid = static_cast<std::uint16_t>((s[8] << 8) | s[9]);
    e.onid = static_cast<std::uint16_t>((s[10] << 8) | s[11]);
    e.segmentLastSectionNumber = s[12];
    e.lastTableId = s[13];
    std::size_t i = 14;
    const std::size_t end = s.size() - 4;
    while (i + 12 <= end) {
        EitEvent ev;
        ev.eventId = static_cast<std::uint16_t>((s[i] << 8) | s[i + 1]);
        ev.start = MjdUtcToUnix(&s[i + 2]);
        ev.duration = BcdDurationSeconds(&s[i + 7]);
        ev.running = s[i + 10] >> 5;
        ev.freeCa = (s[i + 10] & 0x10) != 0;
        const std::size_t len = ((s[i + 10] & 0x0F) << 8) | s[i + 11];
        std::vector<std::uint8_t> extended;
        bool extendedOk = true;
        for (const auto& d : Descriptors(&s[i + 12], len)) {
            if (d.tag == 0x4D && d.body.size() >= 5) {
                ev.language.assign(d.body.begin(), d.body.begin() + 3);
                const std::size_t nl = d.body[3];
                // The undecoded name is kept next to the text so that its encoding bytes can be
                // examined too.
                ev.rawName.assign(d.body.begin() + 4, d.body.begin() + 4 + static_cast<long>(nl));
                ev.name = DvbText(ev.rawName).value_or("?");
                const std::size_t tl = d.body[4 + nl];
                ev.text = DvbText({d.body.begin() + 5 + static_cast<long>(nl), d.body.begin() + 5 + static_cast<long>(nl + tl)})
                              .value_or("?");
            } else if (d.tag == 0x4E && d.body.size() >= 6) {
                const std::size_t items = d.body[4];
                const std::size_t tl = d.body[5 + items];
                // Skips the item list and takes the free text after it. Pieces are joined in the
                // order they appear; the descriptor numbers are not consulted.
                auto piece = DvbText({d.body.begin() + 6 + static_cast<long>(items),
                                      d.body.begin() + 6 + static_cast<long>(items + tl)});
                if (!piece)
                    extendedOk = false;
                else
                    ev.extendedText += *piece;
            } else if (d.tag == 0x54 && d.body.size() >= 2) {
                ev.content = d.body[0];
            }
        }
        // One undecodable piece turns the whole extended text into "?", so a partial text cannot
        // pass for a complete one.
        if (!extendedOk)
            ev.extendedText.assign(1, '?');
        e.events.push_back(std::move(ev));
        i += 12 + len;
    }
    return e;
}

}  // namespace tscheck
