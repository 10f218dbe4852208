/*
 * Fills the tuning combo boxes from constant tables, one table for each box, through a shared
 * template. Callers can use a selected index directly as the tuning value, so the order of each
 * table is part of its meaning.
 */
#include "app/scan/DvbChoiceTexts.h"

#include "app/ui/PanelText.h"

#include <iterator>
#include <string>

namespace {

struct Choice {
    const char* key;  // null: a fixed text
    const char* text;
};

constexpr Choice kNotDefined{"IDC_NOT_DEFINED", "Not Defined"};

// Entries count from 0: 64QAM is at index 3, 1024QAM at 19 and QPSK at 20. A new entry in the
// middle would shift the values after it.
constexpr Choice kModulations[] = {
    kNotDefined,           {"IDC_16QAM", "16QAM"},     {"IDC_32QAM", "32QAM"},     {"IDC_64QAM", "64QAM"},
    {"IDC_80QAM", "80QAM"},   {"IDC_96QAM", "96QAM"},     {"IDC_112QAM", "112QAM"},   {"IDC_128QAM", "128QAM"},
    {"IDC_160QAM", "160QAM"}, {"IDC_192QAM", "192QAM"},   {"IDC_224QAM", "224QAM"},   {"IDC_256QAM", "256QAM"},
    {"IDC_320QAM", "320QAM"}, {"IDC_384QAM", "384QAM"},   {"IDC_448QAM", "448QAM"},   {"IDC_512QAM", "512QAM"},
    {"IDC_640QAM", "640QAM"}, {"IDC_768QAM", "768QAM"},   {"IDC_896QAM", "896QAM"},   {"IDC_1024QAM", "1024QAM"},
    {"IDC_QPSK", "QPSK"},     {"IDC_BPSK", "BPSK"},       {"IDC_OQPSK", "OQPSK"},
};
// Catches an added or lost entry, but not two that changed places.
static_assert(std::size(kModulations) == 23);

constexpr Choice kFecRates[] = {
    kNotDefined,    {nullptr, "1/2"}, {nullptr, "2/3"},  {nullptr, "3/4"}, {nullptr, "3/5"},
    {nullptr, "4/5"}, {nullptr, "5/6"}, {nullptr, "5/11"}, {nullptr, "7/8"},
};

constexpr Choice kPolarisations[] = {
    kNotDefined,
    {"IDC_HORIZONTAL", "Horizontal"},
    {"IDC_VERTICAL", "Vertical"},
    {"IDC_LEFT_CIRCULAR", "Left Circular"},
    {"IDC_RIGHT_CIRCULAR", "Right Circular"},
};

constexpr Choice kInversions[] = {
    kNotDefined,
    {"IDC_AUTOMATIC", "Automatic"},
    {"IDC_NORMAL", "Normal"},
    {"IDC_INVERTED_IQ", "Inverted I/Q"},
};

template <std::size_t N>
void Fill(CComboBox& combo, const Choice (&choices)[N])
{
    // Emptied first, so that filling a box again does not double its entries. The box must not
    // sort them, or index and value would part.
    combo.ResetContent();
    for (const Choice& c : choices) {
        const std::string text = c.key ? PanelText(c.key, c.text) : std::string(c.text);
        combo.AddString(text.c_str());
    }
}

}  // namespace

void FillModulationCombo(CComboBox& combo)
{
    Fill(combo, kModulations);
}

void FillFecCombo(CComboBox& combo)
{
    Fill(combo, kFecRates);
}

void FillPolarisationCombo(CComboBox& combo)
{
    Fill(combo, kPolarisations);
}

void FillInversionCombo(CComboBox& combo)
{
    Fill(combo, kInversions);
}
