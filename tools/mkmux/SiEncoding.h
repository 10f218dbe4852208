// Byte-level encodings of MPEG-2 and DVB service information: CRC-32/MPEG-2, the DVB text
// coding, MJD/BCD times and a big-endian writer with section framing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace muxgen {

// CRC-32/MPEG-2: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final xor.
namespace crc_detail {
constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        table[i] = c;
    }
    return table;
}
inline constexpr auto kTable = MakeTable();
}  // namespace crc_detail

constexpr std::uint32_t Crc32Mpeg(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0xFFFFFFFFu)
{
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ crc_detail::kTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}
inline std::uint32_t Crc32Mpeg(std::span<const std::uint8_t> data)
{
    return Crc32Mpeg(data.data(), data.size());
}

// DVB text (EN 300 468 annex A): plain ASCII goes out with no prefix (the default table
// agrees with ASCII there); anything else as ISO/IEC 8859-1 with the prefix 0x10 0x00 0x01.
// Input is UTF-8; nullopt when a character has no Latin-1 form.
std::optional<std::vector<std::uint8_t>> EncodeDvbText(const std::string& utf8);
// UTF-8 to Latin-1 bytes without a prefix; nullopt when not representable.
std::optional<std::string> Utf8ToLatin1(const std::string& utf8);
std::string Latin1ToUtf8(const std::string& latin1);
inline constexpr std::array<std::uint8_t, 3> kLatin1Prefix = {0x10, 0x00, 0x01};

// Seconds since 1970 to the 40-bit MJD + BCD hh:mm:ss field, and a BCD hh:mm:ss duration.
std::uint64_t EncodeMjdUtc(std::int64_t unixSeconds);
std::uint32_t EncodeBcdDuration(int seconds);  // 24 bits
std::uint8_t ToBcd(int value);                 // 0..99
inline constexpr std::int64_t kMjdOfUnixEpoch = 40587;
inline constexpr std::int64_t kSecondsPerDay = 86400;

// "2024-03-01T12:00:00Z" <-> seconds since 1970 (UTC only).
std::optional<std::int64_t> ParseUtc(const std::string& text);
std::string FormatUtc(std::int64_t unixSeconds);

// Appends big-endian fields to a byte vector.
class ByteWriter {
public:
    void U8(unsigned v) { bytes_.push_back(static_cast<std::uint8_t>(v)); }
    void U16(unsigned v)
    {
        U8(v >> 8);
        U8(v);
    }
    void U24(std::uint32_t v)
    {
        U8(v >> 16);
        U16(v & 0xFFFF);
    }
    void U32(std::uint32_t v)
    {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void U40(std::uint64_t v)
    {
        U8(static_cast<unsigned>(v >> 32));
        U32(static_cast<std::uint32_t>(v));
    }
    void Bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    void Text(const std::string& s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    std::size_t Size() const { return bytes_.size(); }
    // Reserves a 16-bit field to fill later with PatchLength (12-bit length, top bits kept).
    std::size_t Mark() const { return bytes_.size(); }
    void PatchU16(std::size_t at, unsigned v)
    {
        bytes_[at] = static_cast<std::uint8_t>(v >> 8);
        bytes_[at + 1] = static_cast<std::uint8_t>(v);
    }
    void PatchU8(std::size_t at, unsigned v) { bytes_[at] = static_cast<std::uint8_t>(v); }
    std::vector<std::uint8_t>& Data() { return bytes_; }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A section with the long syntax (section_syntax_indicator 1): header written by Begin,
// section_length and CRC_32 by Finish.
class LongSection {
public:
    LongSection(std::uint8_t tableId, std::uint16_t tableIdExtension, std::uint8_t version,
                std::uint8_t sectionNumber, std::uint8_t lastSectionNumber);
    ByteWriter& Body() { return w_; }
    std::vector<std::uint8_t> Finish();

private:
    ByteWriter w_;
};

// A 12-bit length field with four leading reserved bits set, as most loops use.
inline constexpr unsigned kReservedLengthBits = 0xF000;
inline constexpr std::size_t kMaxPsiSectionBytes = 1024;  // PAT, PMT, CAT, NIT, SDT, TOT
inline constexpr std::size_t kMaxEitSectionBytes = 4096;
inline constexpr std::size_t kCrcBytes = 4;

}  // namespace muxgen
