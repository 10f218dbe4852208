// Builds PSI/SI sections for tests: long-form sections with a correct CRC, and the
// PAT, PMT, SDT, EIT and TDT bodies the parser reads.
#pragma once

#include "platform/outside/psi/PsiSection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace outside_test {

using Bytes = std::vector<std::uint8_t>;

// Appends numbers with the high byte first, as PSI and SI tables store them. U8 keeps only the low
// 8 bits, so the wider calls can pass a shifted value without masking: U16(0x1234) adds 12 34.
struct Writer {
    Bytes b;
    void U8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void U16(unsigned v) { U8(v >> 8); U8(v); }
    void U24(std::uint32_t v) { U8(v >> 16); U16(v & 0xFFFF); }
    // Split as 8 + 16 + 16 bits: 0x0102030405 becomes 01, 0203, 0405.
    void U40(std::uint64_t v) { U8(static_cast<unsigned>(v >> 32)); U16(static_cast<unsigned>(v >> 16) & 0xFFFF); U16(static_cast<unsigned>(v) & 0xFFFF); }
    void Raw(const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }
    void Text(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
};

// Wraps a table body in the long header and the CRC. The length field has 12 bits and is not
// checked, so a body may have at most 4086 bytes before it runs into the flag bits.
inline Bytes LongSection(std::uint8_t tableId, std::uint16_t extension, std::uint8_t version, std::uint8_t number,
                         std::uint8_t last, const Bytes& body, bool privateBit = false)
{
    Writer w;
    w.U8(tableId);
    // Counts what follows the length field: 5 header bytes, the body and 4 CRC bytes. A body of 8
    // gives 17, and a section of 20 bytes in all.
    const std::size_t length = 5 + body.size() + 4;
    w.U16(0x8000 | (privateBit ? 0x4000 : 0) | 0x3000 | static_cast<unsigned>(length));
    w.U16(extension);
    // Reserved bits, the version in five bits, and the current flag: version 3 gives 0xC7.
    w.U8(0xC0 | (version << 1) | 1);
    w.U8(number);
    w.U8(last);
    w.Raw(body);
    // Taken over everything from the table id on, before the CRC itself is appended.
    const std::uint32_t crc = platform::outside::psi::Crc32Mpeg2(w.b);
    w.U16(crc >> 16);
    w.U16(crc & 0xFFFF);
    return w.b;
}

struct PatProgram {
    std::uint16_t number;
    std::uint16_t pid;
};
inline Bytes Pat(std::uint16_t tsid, std::uint8_t version, const std::vector<PatProgram>& programs, std::uint8_t number = 0,
                 std::uint8_t last = 0)
{
    Writer w;
    for (const auto& p : programs) {
        w.U16(p.number);
        // The three reserved bits sit above a 13-bit PID: 0x100 is written as 0xE100.
        w.U16(0xE000 | p.pid);
    }
    return LongSection(0x00, tsid, version, number, last, w.b);
}

struct PmtStream {
    std::uint8_t type;
    std::uint16_t pid;
    Bytes descriptors;
};
inline Bytes Pmt(std::uint16_t program, std::uint8_t version, std::uint16_t pcrPid, const std::vector<PmtStream>& streams)
{
    Writer w;
    w.U16(0xE000 | pcrPid);
    // A program info length of 0, so the streams follow at once.
    w.U16(0xF000);
    for (const auto& s : streams) {
        w.U8(s.type);
        w.U16(0xE000 | s.pid);
        w.U16(0xF000 | static_cast<unsigned>(s.descriptors.size()));
        w.Raw(s.descriptors);
    }
    return LongSection(0x02, program, version, 0, 0, w.b);
}

// The length is a single byte, so the body must not exceed 255 bytes.
inline Bytes Descriptor(std::uint8_t tag, const Bytes& body)
{
    Bytes d;
    d.reserve(2 + body.size());
    d.push_back(tag);
    d.push_back(static_cast<std::uint8_t>(body.size()));
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

struct SdtService {
    std::uint16_t id;
    Bytes provider;  // raw DVB text
    Bytes name;
    bool scrambled = false;
    std::uint8_t type = 0x01;
};
inline Bytes Sdt(std::uint16_t tsid, std::uint16_t onid, std::uint8_t version, const std::vector<SdtService>& services,
                 std::uint8_t number = 0, std::uint8_t last = 0)
{
    Writer w;
    w.U16(onid);
    w.U8(0xFF);
    for (const auto& s : services) {
        Writer d;
        d.U8(s.type);
        d.U8(static_cast<unsigned>(s.provider.size()));
        d.Raw(s.provider);
        d.U8(static_cast<unsigned>(s.name.size()));
        d.Raw(s.name);
        const Bytes desc = Descriptor(0x48, d.b);
        w.U16(s.id);
        w.U8(0xFC);
        // Running status 4 in the top three bits, then the scrambled flag, then a 12-bit length: a
        // scrambled service with 20 descriptor bytes gives 0x9014.
        w.U16((4u << 13) | (s.scrambled ? 0x1000 : 0) | static_cast<unsigned>(desc.size()));
        w.Raw(desc);
    }
    return LongSection(0x42, tsid, version, number, last, w.b);
}

inline Bytes Ascii(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Takes 0 to 99, one decimal digit per half byte: 45 becomes 0x45.
inline std::uint8_t Bcd(int v)
{
    return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}
// 40-bit MJD + BCD from seconds since 1970.
inline std::uint64_t MjdUtc(std::int64_t unixSeconds)
{
    // Day 40587 of the Modified Julian Date is 1 January 1970. For 90061 seconds the day is 40588
    // and the time 01:01:01, giving 0x9E8C010101. Times before 1970 are not handled.
    const std::int64_t days = unixSeconds / 86400;
    const std::int64_t s = unixSeconds % 86400;
    const std::uint64_t mjd = static_cast<std::uint64_t>(days + 40587);
    return (mjd << 24) | (std::uint64_t(Bcd(static_cast<int>(s / 3600))) << 16) | (std::uint64_t(Bcd(static_cast<int>(s / 60 % 60))) << 8) |
           Bcd(static_cast<int>(s % 60));
}
// Hours, minutes and seconds take one byte each: 5400 seconds gives 0x013000.
inline std::uint32_t BcdDuration(int seconds)
{
    return (std::uint32_t(Bcd(seconds / 3600)) << 16) | (std::uint32_t(Bcd(seconds / 60 % 60)) << 8) | Bcd(seconds % 60);
}

// The extra descriptors must already be encoded; they follow the short event descriptor as they
// are.
struct EitEvent {
    std::uint16_t id;
    std::int64_t startUtc;
    int durationSeconds;
    Bytes name;
    Bytes text;
    Bytes extraDescriptors;
};
// The language must be three letters, as no length is written for it. That leaves 250 bytes for
// name and text together.
inline Bytes ShortEvent(const Bytes& name, const Bytes& text, const std::string& lang = "eng")
{
    Writer d;
    d.Text(lang);
    d.U8(static_cast<unsigned>(name.size()));
    d.Raw(name);
    d.U8(static_cast<unsigned>(text.size()));
    d.Raw(text);
    return Descriptor(0x4D, d.b);
}
inline Bytes ExtendedEvent(int number, int last, const Bytes& text, const std::string& lang = "eng")
{
    Writer d;
    // Both numbers share a byte, four bits each: number 1 with last 2 gives 0x12.
    d.U8(static_cast<unsigned>((number << 4) | last));
    d.Text(lang);
    d.U8(0);  // no items
    d.U8(static_cast<unsigned>(text.size()));
    d.Raw(text);
    return Descriptor(0x4E, d.b);
}
inline Bytes Eit(std::uint8_t tableId, std::uint16_t sid, std::uint16_t tsid, std::uint16_t onid, std::uint8_t version,
                 std::uint8_t number, std::uint8_t last, std::uint8_t segmentLast, std::uint8_t lastTableId,
                 const std::vector<EitEvent>& events)
{
    Writer w;
    w.U16(tsid);
    w.U16(onid);
    w.U8(segmentLast);
    w.U8(lastTableId);
    for (const auto& e : events) {
        Bytes desc = ShortEvent(e.name, e.text);
        desc.insert(desc.end(), e.extraDescriptors.begin(), e.extraDescriptors.end());
        w.U16(e.id);
        w.U40(MjdUtc(e.startUtc));
        w.U24(BcdDuration(e.durationSeconds));
        w.U16((4u << 13) | static_cast<unsigned>(desc.size()));
        w.Raw(desc);
    }
    // The service id travels in the header's extension field, while the transport stream id is in
    // the body.
    return LongSection(tableId, sid, version, number, last, w.b);
}

inline Bytes Tdt(std::int64_t unixSeconds)
{
    Writer w;
    w.U8(0x70);
    // The syntax bit is clear and the length is 5, just the time. This short form has no version,
    // section number or CRC, so LongSection is not used.
    w.U16(0x7005);
    w.U40(MjdUtc(unixSeconds));
    return w.b;
}

}  // namespace outside_test
