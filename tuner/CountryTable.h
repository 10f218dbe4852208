// CCountryTable: the tuner server's one fixed table of 244 country rows and their channel
// tables (CountryTableData.h), with a current row. It turns a channel into a frequency for
// the current row and input (antenna or cable), a row into its TV standard, and a dialling
// code into a row. The row index is the system's country number.
//
// Every lookup before a row is selected fails (or gives 0).
#pragma once

#include "tuner/CountryTableData.h"
#include "tuner/TunerTypes.h"

class CCountryTable {
public:
    virtual ~CCountryTable() = default;

    // false for an index above 243; else makes it current.
    bool SetRow(unsigned index);
    // The current row's accepted range for antenna or cable input (0 and 0 without a row).
    void GetMinMax(int* first, int* last, bool antenna) const;
    // false for a channel above the current row's last channel for that input (negative
    // channels, taken unsigned, too); else the table's entry, marks included. Channels below
    // the first give the table's filler.
    bool ChannelToFrequency(unsigned channel, int* hz, bool antenna) const;
    int Count() const { return static_cast<int>(country_data::kCountryCount); }
    // false for an index outside 0 to 243; else copies the name into `buffer` (at least 50 bytes).
    bool GetName(int index, char* buffer) const;
    // The TVStandard bit of the current row's standard code.
    TVStandard StandardToModeBits() const;
    int GetStandardCode() const;
    int GetDiallingCode() const;
    // Variant 0: the first row with the dialling code; variant 1: that code's second row (codes
    // 7, 39, 41, 61, 86, 352 only). Makes the row current; -1 (and the current row kept) when
    // there is none.
    int FindCountryByCode(int code, int variant);
    // The current row, or -1.
    int CurrentRow() const;

    static TVStandard ModeBitsOfStandardCode(int standardCode);

private:
    const country_data::CountryRow* row_ = nullptr;
};
