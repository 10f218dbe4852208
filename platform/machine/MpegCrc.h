// The CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, initial value all ones, no
// reflection, no final inversion). A section is intact when the CRC over all of it,
// its CRC field included, is zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace machine::mpeg {

inline constexpr std::uint32_t kCrcPolynomial = 0x04C11DB7u;

constexpr std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ kCrcPolynomial : (c << 1);
        table[i] = c;
    }
    return table;
}

inline constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

constexpr std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

inline std::uint32_t Crc32(std::span<const std::uint8_t> data)
{
    return Crc32(data.data(), data.size());
}

namespace detail {
constexpr std::uint8_t kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
}
static_assert(Crc32(detail::kCheckInput, sizeof detail::kCheckInput) == 0x0376E6E7u, "CRC-32/MPEG-2 check value");

}  // namespace machine::mpeg
