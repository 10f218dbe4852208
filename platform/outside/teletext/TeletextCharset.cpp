/*
 * Turns teletext codes into Unicode text, either as letters or as block mosaics. Letters go
 * through G0Character, which swaps thirteen positions by national option. Mosaics go from code to
 * a six-bit cell mask in MosaicCells, then from mask to character in MosaicCharacter. ToUtf8
 * encodes either result. The functions share nothing but constant tables, so they need no lock and
 * no order of calls.
 */
#include "platform/outside/teletext/TeletextCharset.h"

#include <array>

namespace teletext {

namespace {

// The thirteen codes a national option replaces.
constexpr std::array<std::uint8_t, 13> kNationalPositions = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E,
                                                             0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// By NationalOption.
constexpr std::array<std::array<char32_t, 13>, 7> kNationalSubsets = {{
    // English
    {U'£', U'$', U'@', U'←', U'½', U'→', U'↑', U'#', U'—', U'¼', U'‖', U'¾', U'÷'},
    // French
    {U'é', U'ï', U'à', U'ë', U'ê', U'ù', U'î', U'#', U'è', U'â', U'ô', U'û', U'ç'},
    // Swedish, Finnish, Hungarian
    {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'_', U'é', U'ä', U'ö', U'å', U'ü'},
    // Czech, Slovak
    {U'#', U'ů', U'č', U'ť', U'ž', U'ý', U'í', U'ř', U'é', U'á', U'ě', U'ú', U'š'},
    // German
    {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'_', U'°', U'ä', U'ö', U'ü', U'ß'},
    // Portuguese, Spanish
    {U'ç', U'$', U'¡', U'á', U'é', U'í', U'ó', U'ú', U'¿', U'ü', U'ñ', U'è', U'à'},
    // Italian
    {U'£', U'$', U'é', U'°', U'ç', U'→', U'↑', U'#', U'ù', U'à', U'ò', U'è', U'ì'},
}};

constexpr std::uint8_t kFirstCharacter = 0x20;
constexpr std::uint8_t kSolidBlockCode = 0x7F;
constexpr char32_t kSolidBlock = U'■';
constexpr std::uint8_t kUppercaseBlockFirst = 0x40;  // 0x40..0x5F are letters in graphics mode
constexpr std::uint8_t kUppercaseBlockLast = 0x5F;

// The Unicode sextants skip the three patterns that have older block characters.
constexpr int kLeftColumn = 0b010101;
constexpr int kRightColumn = 0b101010;
constexpr int kAllCells = 0b111111;
constexpr char32_t kFirstSextant = 0x1FB00;

}  // namespace

char32_t G0Character(int nationalOption, std::uint8_t code)
{
    // Dropping the top bit first lets a byte that still carries parity map like its 7-bit code:
    // 0xC1 reads as 0x41, the letter A.
    code &= 0x7F;
    if (code < kFirstCharacter)
        return U' ';
    if (code == kSolidBlockCode)
        return kSolidBlock;
    // The table has seven rows, so option 7 falls back to row 0 like any value out of range. Code
    // 0x5B is position 3: Ä with option 4, ← with option 0.
    const int option = nationalOption >= 0 && nationalOption < static_cast<int>(kNationalSubsets.size()) ? nationalOption : 0;
    for (std::size_t i = 0; i < kNationalPositions.size(); ++i)
        if (kNationalPositions[i] == code)
            return kNationalSubsets[static_cast<std::size_t>(option)][i];
    return static_cast<char32_t>(code);
}

bool IsMosaic(std::uint8_t code)
{
    code &= 0x7F;
    return code >= kFirstCharacter && !(code >= kUppercaseBlockFirst && code <= kUppercaseBlockLast);
}

// Bit 5 is left out because it is set in both mosaic ranges and says nothing about the cells. Code
// 0x61 gives 0x01 | 0x20 = 0x21: top left and bottom right.
int MosaicCells(std::uint8_t code)
{
    // Bits 0..4 of the code are the first five cells; bit 6 is the sixth.
    return (code & 0x1F) | ((code & 0x40) >> 1);
}

char32_t MosaicCharacter(int cells)
{
    cells &= kAllCells;
    switch (cells) {
    case 0: return U' ';
    case kLeftColumn: return U'▌';
    case kRightColumn: return U'▐';
    case kAllCells: return U'█';
    default: break;
    }
    // The sextant block starts at pattern 1 and has no entry for the two half blocks, so the index
    // drops by one more for each of them passed. Cells 20 give index 19, cells 22 give 20, and
    // cells 62 give 59, the last sextant.
    const int index = cells - 1 - (cells > kLeftColumn ? 1 : 0) - (cells > kRightColumn ? 1 : 0);
    return kFirstSextant + static_cast<char32_t>(index);
}

// The lead byte holds the top bits and each following byte six more. U+00A3 becomes C2 A3, and the
// first sextant, U+1FB00, becomes F0 9F AC 80.
std::string ToUtf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace teletext
