// CRC-32/MPEG-2, the checksum that ends every long-form PSI/SI section.
//
// Polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final XOR. A section
// with a correct CRC_32 field has a CRC of zero when the checksum runs over the whole
// section, CRC field included. The table is built once, at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::dshow::demux {

inline constexpr std::uint32_t kCrc32Mpeg2Polynomial = 0x04C11DB7u;
inline constexpr std::uint32_t kCrc32Mpeg2Initial = 0xFFFFFFFFu;
// The catalogue check value: the CRC of the nine ASCII digits "123456789".
inline constexpr std::uint32_t kCrc32Mpeg2Check = 0x0376E6E7u;

namespace crc_detail {
constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ kCrc32Mpeg2Polynomial : crc << 1;
        table[byte] = crc;
    }
    return table;
}
}  // namespace crc_detail

inline constexpr std::array<std::uint32_t, 256> kCrc32Mpeg2Table = crc_detail::MakeTable();

// Continues `crc` over `bytes`; start with kCrc32Mpeg2Initial.
constexpr std::uint32_t Crc32Mpeg2(std::span<const std::uint8_t> bytes, std::uint32_t crc = kCrc32Mpeg2Initial)
{
    for (std::uint8_t b : bytes)
        crc = (crc << 8) ^ kCrc32Mpeg2Table[((crc >> 24) ^ b) & 0xFFu];
    return crc;
}

constexpr std::uint32_t Crc32Mpeg2(std::string_view text, std::uint32_t crc = kCrc32Mpeg2Initial)
{
    for (char c : text)
        crc = (crc << 8) ^ kCrc32Mpeg2Table[((crc >> 24) ^ static_cast<std::uint8_t>(c)) & 0xFFu];
    return crc;
}

static_assert(Crc32Mpeg2(std::string_view("123456789")) == kCrc32Mpeg2Check,
              "CRC-32/MPEG-2 table does not reproduce the check value");

}  // namespace platform::dshow::demux
