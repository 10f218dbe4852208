// One PSI/SI section as it arrives from the demultiplexer's sections pin: the header
// fields, the payload between header and CRC, and the checks a section must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::outside::psi {

// Table ids this parser reads (ISO/IEC 13818-1 and EN 300 468).
inline constexpr std::uint8_t kTableIdPat = 0x00;
inline constexpr std::uint8_t kTableIdPmt = 0x02;
inline constexpr std::uint8_t kTableIdSdtActual = 0x42;
inline constexpr std::uint8_t kTableIdSdtOther = 0x46;
inline constexpr std::uint8_t kTableIdEitPfActual = 0x4E;
inline constexpr std::uint8_t kTableIdEitPfOther = 0x4F;
inline constexpr std::uint8_t kTableIdEitScheduleActualFirst = 0x50;
inline constexpr std::uint8_t kTableIdEitScheduleActualLast = 0x5F;
inline constexpr std::uint8_t kTableIdEitScheduleOtherFirst = 0x60;
inline constexpr std::uint8_t kTableIdEitScheduleOtherLast = 0x6F;
inline constexpr std::uint8_t kTableIdTdt = 0x70;
inline constexpr std::uint8_t kTableIdTot = 0x73;

// The PIDs that carry those tables.
inline constexpr std::uint16_t kPidPat = 0x0000;
inline constexpr std::uint16_t kPidSdt = 0x0011;
inline constexpr std::uint16_t kPidEit = 0x0012;
inline constexpr std::uint16_t kPidTdt = 0x0014;

inline constexpr std::size_t kShortHeaderBytes = 3;
inline constexpr std::size_t kLongHeaderBytes = 8;
inline constexpr std::size_t kCrcBytes = 4;
// The largest section: 4096 bytes including the 3-byte short header.
inline constexpr std::size_t kSectionMaxBytes = 4096;

enum class SectionError {
    None,
    TooShort,     // fewer bytes than a header, or than the section length says
    TooLong,      // a section length beyond the 4096-byte maximum
    BadLength,    // a long-form section too short for its header and CRC
    CrcMismatch,  // the CRC over the whole section is not zero
};
std::string_view ToString(SectionError e);

struct Section {
    std::uint8_t tableId = 0;
    bool syntaxIndicator = false;
    std::uint16_t sectionLength = 0;
    // Long form only (syntax indicator set).
    std::uint16_t tableIdExtension = 0;
    std::uint8_t version = 0;
    bool currentNext = false;
    std::uint8_t sectionNumber = 0;
    std::uint8_t lastSectionNumber = 0;
    std::uint32_t crc = 0;
    // Long form: the bytes after the 8-byte header and before the CRC.
    // Short form: the bytes after the 3-byte header (TDT, TOT: the TOT keeps its CRC out).
    std::span<const std::uint8_t> payload;
};

// Parses and checks a section held in `bytes` (trailing bytes beyond the section length
// are ignored, as sections pins may pad). The payload view points into `bytes`.
SectionError ParseSection(std::span<const std::uint8_t> bytes, Section& out);

// CRC-32/MPEG-2 over `bytes` (0 over a whole section means the CRC field is right).
std::uint32_t Crc32Mpeg2(std::span<const std::uint8_t> bytes);

}  // namespace platform::outside::psi
