/*
 * Turns raw bytes into a Section. The three-byte short header gives the length, which is checked
 * against the section maximum and the buffer; then the syntax bit decides whether the long header
 * and CRC are expected. The long-form fields are read only after the CRC has matched, so a refused
 * section may show its table id, syntax flag and length but none of the others. The payload is a
 * view, so the caller's buffer must outlive its use.
 */
#include "platform/outside/psi/PsiSection.h"

extern "C" {
#include <libavutil/bswap.h>
#include <libavutil/crc.h>
}

namespace platform::outside::psi {

namespace {
constexpr std::uint8_t kSyntaxBit = 0x80;
constexpr std::uint16_t kSectionLengthMask = 0x0FFF;
constexpr std::uint8_t kVersionMask = 0x3E;
constexpr std::uint8_t kCurrentNextBit = 0x01;
// The TOT is a short-form section that still ends with a CRC.
constexpr bool ShortFormHasCrc(std::uint8_t tableId)
{
    return tableId == kTableIdTot;
}
}  // namespace

std::string_view ToString(SectionError e)
{
    switch (e) {
    case SectionError::None: return "ok";
    case SectionError::TooShort: return "section shorter than its length";
    case SectionError::TooLong: return "section longer than 4096 bytes";
    case SectionError::BadLength: return "section length too small for header and CRC";
    case SectionError::CrcMismatch: return "CRC error";
    }
    return "?";
}

std::uint32_t Crc32Mpeg2(std::span<const std::uint8_t> bytes)
{
    // libavutil's AV_CRC_32_IEEE table is the MSB-first 0x04C11DB7 table MPEG-2 uses;
    // av_crc hands its result back byte-swapped for such tables.
    static const AVCRC* table = av_crc_get_table(AV_CRC_32_IEEE);
    // Running the CRC over data that ends in its own CRC field yields 0, and a byte swap leaves 0
    // unchanged; the swap matters for callers that want the value itself.
    return av_bswap32(av_crc(table, 0xFFFFFFFFu, bytes.data(), bytes.size()));
}

SectionError ParseSection(std::span<const std::uint8_t> bytes, Section& out)
{
    // Clears fields left from an earlier parse, so a reused object never mixes two sections.
    out = Section{};
    if (bytes.size() < kShortHeaderBytes)
        return SectionError::TooShort;
    out.tableId = bytes[0];
    out.syntaxIndicator = (bytes[1] & kSyntaxBit) != 0;
    // Bytes 0xB0 0x0D give 0xB00D, masked to 13, so the section is 16 bytes long in total.
    out.sectionLength = static_cast<std::uint16_t>(((bytes[1] << 8) | bytes[2]) & kSectionLengthMask);
    const std::size_t total = kShortHeaderBytes + out.sectionLength;
    // Tested before the buffer size, so an oversized length reports TooLong even if bytes are
    // missing too. A length of 4093 still passes.
    if (total > kSectionMaxBytes)
        return SectionError::TooLong;
    if (total > bytes.size())
        return SectionError::TooShort;
    // Cuts off padding, which would otherwise enter the CRC.
    const auto section = bytes.first(total);

    if (!out.syntaxIndicator) {
        if (ShortFormHasCrc(out.tableId)) {
            // Keeps the unsigned subtraction for the payload size below from wrapping.
            if (total < kShortHeaderBytes + kCrcBytes)
                return SectionError::BadLength;
            if (Crc32Mpeg2(section) != 0)
                return SectionError::CrcMismatch;
            out.payload = section.subspan(kShortHeaderBytes, total - kShortHeaderBytes - kCrcBytes);
        } else {
            out.payload = section.subspan(kShortHeaderBytes);
        }
        return SectionError::None;
    }

    // The smallest long form has length 9: 12 bytes in total and an empty payload.
    if (total < kLongHeaderBytes + kCrcBytes)
        return SectionError::BadLength;
    if (Crc32Mpeg2(section) != 0)
        return SectionError::CrcMismatch;
    out.tableIdExtension = static_cast<std::uint16_t>((section[3] << 8) | section[4]);
    // A byte of 0xC3 gives version 1 with the current flag set.
    out.version = static_cast<std::uint8_t>((section[5] & kVersionMask) >> 1);
    out.currentNext = (section[5] & kCurrentNextBit) != 0;
    out.sectionNumber = section[6];
    out.lastSectionNumber = section[7];
    const std::size_t crcAt = total - kCrcBytes;
    out.crc = (std::uint32_t(section[crcAt]) << 24) | (std::uint32_t(section[crcAt + 1]) << 16) |
              (std::uint32_t(section[crcAt + 2]) << 8) | section[crcAt + 3];
    out.payload = section.subspan(kLongHeaderBytes, crcAt - kLongHeaderBytes);
    return SectionError::None;
}

}  // namespace platform::outside::psi
