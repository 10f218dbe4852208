// The level-1 character sets of EN 300 706: the Latin G0 set with its national option
// subsets, and the block mosaics of the G1 set.
#pragma once

#include <cstdint>
#include <string>

namespace teletext {

// National option subsets of the Latin G0 set, by the header's C12..C14 (C12 in bit 0).
enum class NationalOption : int {
    English = 0,
    French = 1,
    Swedish = 2,        // Swedish, Finnish, Hungarian
    CzechSlovak = 3,
    German = 4,
    PortugueseSpanish = 5,
    Italian = 6,
    Unused = 7,         // shown as English
};

// The character of a 7-bit code 0x20..0x7F in the G0 set with the given national option
// (0..7; other values as English). Codes below 0x20 are spacing attributes: U+0020.
char32_t G0Character(int nationalOption, std::uint8_t code);

// A block mosaic: whether the code (0x20..0x3F, 0x60..0x7F) draws a mosaic in graphics
// mode, and its six cells (bit 0 top left, 1 top right, 2 middle left, 3 middle right,
// 4 bottom left, 5 bottom right).
bool IsMosaic(std::uint8_t code);
int MosaicCells(std::uint8_t code);
// The Unicode block-sextant character with those cells.
char32_t MosaicCharacter(int cells);

std::string ToUtf8(char32_t c);

}  // namespace teletext
