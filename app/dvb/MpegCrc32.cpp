/*
 * Computes the CRC a byte at a time from a table that MakeTable fills during compilation. Update
 * folds one byte into the register, and both Calculate and the compile-time check against
 * kCheckValue start it from kInitialValue.
 */
#include "app/dvb/MpegCrc32.h"

#include <array>
#include <string_view>

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;
constexpr std::uint32_t kInitialValue = 0xFFFFFFFF;
constexpr std::uint32_t kTopBit = 0x80000000;
constexpr int kBitsPerByte = 8;
constexpr int kHighByteShift = 24;
constexpr std::size_t kTableSize = 256;

// The CRC register after shifting each possible top byte through the polynomial.
constexpr std::array<std::uint32_t, kTableSize> MakeTable()
{
    std::array<std::uint32_t, kTableSize> table{};
    for (std::size_t i = 0; i < kTableSize; ++i) {
        std::uint32_t crc = static_cast<std::uint32_t>(i) << kHighByteShift;
        for (int bit = 0; bit < kBitsPerByte; ++bit)
            crc = (crc & kTopBit) ? (crc << 1) ^ kPolynomial : crc << 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint32_t, kTableSize> kTable = MakeTable();

constexpr std::uint32_t kByteMask = 0xFF;

constexpr std::uint32_t Update(std::uint32_t crc, std::uint8_t byte)
{
    // The byte meets the register's top eight bits because the most significant bit goes first;
    // the table entry then stands for eight shifts. From 0xFFFFFFFF, byte 0xFF gives index 0 and
    // leaves 0xFFFFFF00.
    return (crc << kBitsPerByte) ^ kTable[((crc >> kHighByteShift) ^ byte) & kByteMask];
}

constexpr std::uint32_t CrcOfText(std::string_view text)
{
    std::uint32_t crc = kInitialValue;
    for (char c : text)
        crc = Update(crc, static_cast<std::uint8_t>(c));
    return crc;
}

static_assert(CrcOfText("123456789") == CMpegCrc32::kCheckValue);

}  // namespace

std::uint32_t CMpegCrc32::Calculate(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t crc = kInitialValue;
    // Null counts as empty input, whatever the length says.
    if (!data)
        return crc;
    for (std::size_t i = 0; i < length; ++i)
        crc = Update(crc, data[i]);
    return crc;
}
