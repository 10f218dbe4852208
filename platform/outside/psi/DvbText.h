// DVB text strings (EN 300 468 annex A) to UTF-8.
//
// The first byte may select a character table: 0x01-0x0B ISO/IEC 8859-5 to -15,
// 0x10 0x00 0x0N ISO/IEC 8859-N, 0x11 ISO/IEC 10646 (UCS-2), 0x12 KS X 1001, 0x13 GB 2312,
// 0x14 Big5, 0x15 UTF-8; without one the default table (ISO/IEC 6937 with the euro sign)
// applies. The control code "CR/LF" becomes "\r\n", the emphasis codes and other
// control codes are dropped, NUL bytes end nothing and are dropped, and bytes that do not
// decode become U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform::outside::psi {

std::string DecodeDvbText(std::span<const std::uint8_t> bytes);

// The character-table selector at the start of `bytes` (0, 1 or 3 bytes; 2 for 0x1F).
std::size_t DvbTextSelectorLength(std::span<const std::uint8_t> bytes);

}  // namespace platform::outside::psi
