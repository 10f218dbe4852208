// The level-1 spacing attributes of a teletext row (EN 300 706, 12.2): what each of the 40
// character positions shows once the colour, mosaic, size, conceal, background and hold
// codes before it are applied. Attributes marked "set-after" take effect from the next
// position, the others at their own; a position holding an attribute shows a space, or the
// held mosaic while hold mosaics is on.
#pragma once

#include "platform/outside/TeletextRendererApi.h"

#include <array>
#include <cstdint>

namespace teletext {

enum Colour : std::uint8_t { kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite };

struct Cell {
    std::uint8_t code = 0x20;       // the character shown (0x20 for attributes)
    Colour foreground = kWhite;
    Colour background = kBlack;
    bool mosaic = false;            // draws the block mosaic `mosaicCells`
    int mosaicCells = 0;
    bool separated = false;         // separated mosaics
    bool doubleHeight = false;
    bool flash = false;
    bool concealed = false;
};

using RowCells = std::array<Cell, kTeletextColumns>;

RowCells LayoutRow(const std::array<std::uint8_t, kTeletextColumns>& row);
// True when a row has double-height characters (the row below it is then not shown).
bool HasDoubleHeight(const RowCells& cells);

}  // namespace teletext
