/*
 * Turns one row of teletext codes into display cells, working left to right with a running state
 * of colours, size, flash, conceal and mosaic mode. Each position goes through three steps: set-at
 * attributes change the state, the cell is filled from it, then set-after attributes change it for
 * the next position. That order decides whether an attribute affects its own cell. State starts
 * afresh on every call, so rows do not influence each other.
 */
#include "platform/outside/teletext/TeletextAttributes.h"

#include "platform/outside/teletext/TeletextCharset.h"

#include <algorithm>

namespace teletext {

namespace {

enum Attribute : std::uint8_t {
    kAlphaFirst = 0x00,  // 0x00..0x07 alphanumeric colours
    kAlphaLast = 0x07,
    kFlash = 0x08,
    kSteady = 0x09,
    kEndBox = 0x0A,
    kStartBox = 0x0B,
    kNormalSize = 0x0C,
    kDoubleHeight = 0x0D,
    kDoubleWidth = 0x0E,
    kDoubleSize = 0x0F,
    kMosaicFirst = 0x10,  // 0x10..0x17 mosaic colours
    kMosaicLast = 0x17,
    kConceal = 0x18,
    kContiguous = 0x19,
    kSeparated = 0x1A,
    kEscape = 0x1B,
    kBlackBackground = 0x1C,
    kNewBackground = 0x1D,
    kHoldMosaics = 0x1E,
    kReleaseMosaics = 0x1F,
};

constexpr std::uint8_t kFirstCharacter = 0x20;

}  // namespace

RowCells LayoutRow(const std::array<std::uint8_t, kTeletextColumns>& row)
{
    RowCells cells;
    // The state at the start of every row.
    Colour foreground = kWhite;
    Colour background = kBlack;
    bool graphics = false;
    bool separated = false;
    bool doubleHeight = false;
    bool flash = false;
    bool conceal = false;
    bool hold = false;
    // The last mosaic shown, for hold mosaics.
    int heldCells = 0;
    bool heldSeparated = false;
    // Stays false until a mosaic has been shown, so hold has nothing to repeat before then.
    bool heldValid = false;

    for (std::size_t i = 0; i < row.size(); ++i) {
        // Drops the top bit, so codes with and without it are treated alike.
        const std::uint8_t code = row[i] & 0x7F;
        // Set-at attributes change the state before this position is shown.
        if (code < kFirstCharacter) {
            switch (code) {
            case kSteady: flash = false; break;
            case kNormalSize:
                // Only a real change of size drops the held mosaic; a repeated normal size keeps
                // it.
                if (doubleHeight)
                    heldValid = false;
                doubleHeight = false;
                break;
            case kConceal: conceal = true; break;
            case kContiguous: separated = false; break;
            case kSeparated: separated = true; break;
            case kBlackBackground: background = kBlack; break;
            // Copies the foreground as it stands now: 0x01 0x1D 0x07 leaves colour 7 text on a
            // colour 1 background.
            case kNewBackground: background = foreground; break;
            case kHoldMosaics: hold = true; break;
            // Box, double width and escape codes match no case here or below, so they leave the
            // state alone.
            default: break;
            }
        }

        Cell& cell = cells[i];
        cell.foreground = foreground;
        cell.background = background;
        cell.doubleHeight = doubleHeight;
        cell.flash = flash;
        cell.concealed = conceal;
        if (code >= kFirstCharacter) {
            cell.code = code;
            // In mosaic mode, codes that IsMosaic rejects stay characters and leave the held
            // mosaic untouched.
            if (graphics && IsMosaic(code)) {
                cell.mosaic = true;
                cell.mosaicCells = MosaicCells(code);
                cell.separated = separated;
                heldCells = cell.mosaicCells;
                heldSeparated = separated;
                heldValid = true;
            }
        } else if (graphics && hold && heldValid) {
            // An attribute's position repeats the last mosaic with the separation it had then, but
            // in the current colours. After a mosaic, 0x1E 0x12 fills both positions: hold acts at
            // once, while the new colour starts one cell later.
            cell.mosaic = true;
            cell.mosaicCells = heldCells;
            cell.separated = heldSeparated;
        }

        // Set-after attributes change the state for the positions that follow.
        if (code < kFirstCharacter) {
            // Either kind of colour code ends conceal, but only an alphanumeric one forgets the
            // held mosaic.
            if (code <= kAlphaLast) {
                foreground = static_cast<Colour>(code - kAlphaFirst);
                graphics = false;
                conceal = false;
                heldValid = false;
            } else if (code >= kMosaicFirst && code <= kMosaicLast) {
                foreground = static_cast<Colour>(code - kMosaicFirst);
                graphics = true;
                conceal = false;
            } else if (code == kFlash) {
                flash = true;
            } else if (code == kDoubleHeight || code == kDoubleSize) {
                // Double size is laid out as double height. A repeated code changes no size, so
                // the held mosaic survives it.
                if (!doubleHeight)
                    heldValid = false;
                doubleHeight = true;
            } else if (code == kReleaseMosaics) {
                // Released after the cell is filled, so this position can still show the held
                // mosaic.
                hold = false;
            }
        }
    }
    return cells;
}

bool HasDoubleHeight(const RowCells& cells)
{
    // A double-height space alone does not count; the mosaic flag makes a cell count whatever its
    // code.
    return std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.doubleHeight && (c.code != 0x20 || c.mosaic); });
}

}  // namespace teletext
