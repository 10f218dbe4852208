/*
 * Answers questions about one selected country from constant tables. SetRow or FindCountryByCode
 * points row_ at a table row, and the getters read through it, giving 0, -1 or false while it is
 * null. Name lookup and the standard-code mapping don't depend on the selection.
 */
#include "tuner/CountryTable.h"

#include <cstring>
#include <iterator>

namespace {

using country_data::kCountryCount;
using country_data::kCountryRows;

// TVStandard bit by standard code 1 to 19 (index 0 unused); 20 and any other: TVSTD_MN.
constexpr TVStandard kModeBitsByCode[] = {
    TVSTD_MN,                                         // (unused)
    TVSTD_MN, TVSTD_MN, TVSTD_MN,                     // NTSC M, NTSC M Japan, NTSC 4.43
    TVSTD_B,  TVSTD_DK, TVSTD_GH, TVSTD_GH, TVSTD_I,  // PAL B, D, G, H, I
    TVSTD_MN, TVSTD_MN, TVSTD_MN,                     // PAL M, N, 60
    TVSTD_B,  TVSTD_DK, TVSTD_GH, TVSTD_GH,           // SECAM B, D, G, H
    TVSTD_DK, TVSTD_DK, TVSTD_L,  TVSTD_L1,           // SECAM K, K1, L, L1
};

// The second row of the dialling codes that have one.
struct SecondVariant {
    int code;
    int row;
};
// `row` is a position in kCountryRows, so inserting or reordering rows there means updating these
// numbers.
constexpr SecondVariant kSecondVariants[] = {{7, 243}, {39, 232}, {41, 207}, {61, 48}, {86, 46}, {352, 242}};

}  // namespace

bool CCountryTable::SetRow(unsigned index)
{
    if (index >= kCountryCount)
        return false;
    // A rejected index returns earlier, so the previous selection survives.
    row_ = &kCountryRows[index];
    return true;
}

int CCountryTable::CurrentRow() const
{
    // Pointer subtraction yields the row index; it holds because row_ is only ever set to elements
    // of kCountryRows.
    return row_ ? static_cast<int>(row_ - kCountryRows) : -1;
}

void CCountryTable::GetMinMax(int* first, int* last, bool antenna) const
{
    if (first)
        *first = row_ ? (antenna ? row_->antennaFirst : row_->cableFirst) : 0;
    if (last)
        *last = row_ ? (antenna ? row_->antennaLast : row_->cableLast) : 0;
}

bool CCountryTable::ChannelToFrequency(unsigned channel, int* hz, bool antenna) const
{
    if (!row_ || !hz)
        return false;
    const unsigned last = static_cast<unsigned>(antenna ? row_->antennaLast : row_->cableLast);
    if (channel > last)
        return false;
    // The channel number itself is the index after the header words, not an offset from the first
    // channel: channel 5 reads word kTableHeaderWords + 5.
    const std::int32_t* table = antenna ? row_->antennaTable : row_->cableTable;
    *hz = table[country_data::kTableHeaderWords + channel];
    return true;
}

bool CCountryTable::GetName(int index, char* buffer) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= kCountryCount || !buffer)
        return false;
    // Copies the full fixed size whatever the name's length, so `buffer` must hold
    // kCountryNameBytes.
    std::memcpy(buffer, country_data::kCountryNames[index], country_data::kCountryNameBytes);
    return true;
}

TVStandard CCountryTable::ModeBitsOfStandardCode(int standardCode)
{
    // Code 8 gives TVSTD_I and 18 gives TVSTD_L; code 0, which GetStandardCode returns without a
    // row, falls back to TVSTD_MN.
    if (standardCode < 1 || standardCode >= static_cast<int>(std::size(kModeBitsByCode)))
        return TVSTD_MN;
    return kModeBitsByCode[standardCode];
}

TVStandard CCountryTable::StandardToModeBits() const
{
    return ModeBitsOfStandardCode(GetStandardCode());
}

int CCountryTable::GetStandardCode() const
{
    return row_ ? row_->standardCode : 0;
}

int CCountryTable::GetDiallingCode() const
{
    return row_ ? row_->diallingCode : 0;
}

int CCountryTable::FindCountryByCode(int code, int variant)
{
    if (variant != 0 && variant != 1)
        return -1;
    for (std::size_t i = 0; i < kCountryCount; ++i) {
        if (kCountryRows[i].diallingCode != code)
            continue;
        // Variant 0 takes the first row in table order with this code. For code 7, variant 1
        // selects row 243 instead.
        if (variant == 0) {
            row_ = &kCountryRows[i];
            return static_cast<int>(i);
        }
        for (const auto& v : kSecondVariants)
            if (v.code == code) {
                row_ = &kCountryRows[v.row];
                return v.row;
            }
        // The code exists but has no second row; the selection is left unchanged.
        return -1;
    }
    return -1;
}
