// DVB teletext (EN 300 472 carrying EN 300 706 level 1 pages): the page carousel of a
// service turned into the data field of one PES packet per 40 ms.
#pragma once

#include "tools/mkmux/MuxDescription.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace muxgen {

inline constexpr std::uint8_t kTeletextDataIdentifier = 0x10;  // EBU data, EN 300 472
inline constexpr std::uint8_t kTeletextPesHeaderDataLength = 0x24;
inline constexpr std::size_t kTeletextDataUnitBytes = 46;  // id, length, 44 bytes
inline constexpr std::size_t kTeletextLineBytes = 42;      // address + 40 bytes, as on the VBI line

// Index 100, content pages 101..103 and a guide page 104 with three subpages.
std::vector<TeletextPage> DefaultTeletextPages(const Service& s);

// EN 300 706 building blocks, bytes as transmitted on the VBI line (LSB first).
std::uint8_t Hamming84(unsigned nibble);
std::uint8_t OddParity(char c);
std::array<std::uint8_t, kTeletextLineBytes> PageHeaderLine(int page, int subcode, const std::string& text32);
std::array<std::uint8_t, kTeletextLineBytes> TimeFillingHeaderLine(int magazine, const std::string& text32);
std::array<std::uint8_t, kTeletextLineBytes> RowLine(int page, int row, const std::string& text);

struct TeletextPayloads {
    int unitsPerPes = 0;
    // One entry per 40 ms period of the loop: data_identifier and the data units.
    std::vector<std::vector<std::uint8_t>> pes;
};

// Sends every page in turn (pages with subpages show the next subpage each round), in whole
// cycles spread evenly over the loop, and fills the rest with stuffing units. The header row shows the service name, page and the clock
// (`baseUtc` at the first period). Empty `error` on success.
TeletextPayloads BuildTeletextPayloads(const Service& s, int periods, std::int64_t baseUtc, std::string& error);

}  // namespace muxgen
