// The picture controls that the display page shows and the record page carries hidden: the
// colour sliders with their value edits and Default button, the output-size list and the
// data-format list. Shared by CDisplayPage and CRecordPage.
#pragma once

#include "platform/ui/Dialog.h"
#include "propsheet/VVideoSet.h"

#include <span>
#include <string>

class CComboBox;

namespace skovera {

struct ColorControl {
    LONG property;
    int slider;
    int edit;
    int label;
    const char* key;
    const char* builtIn;
};

// Indexed by property number.
inline constexpr ColorControl kColorControls[kColorPropertyCount] = {
    {kColorBrightness, 4032, 4054, 4043, "IDC_STATIC_BRIGHTNESS", "Brightness"},
    {kColorContrast, 4037, 4055, 4044, "IDC_STATIC_CONTRAST", "Contrast"},
    {kColorHue, 4038, 4039, 4045, "IDC_STATIC_HUE", "Hue"},
    {kColorSaturation, 4035, 4040, 4046, "IDC_STATIC_SATURATION", "Saturation"},
    {kColorSharpness, 4036, 4041, 4047, "IDC_STATIC_SHARPNESS", "Sharpness"},
};

inline constexpr int IDC_STATIC_COLOR = 4042;
inline constexpr int IDC_BUTTON_DEFAULT = 4053;
inline constexpr int IDC_STATIC_OUTPUT_SIZE = 4056;
inline constexpr int IDC_STATIC_FORMAT = 4057;
inline constexpr int IDC_COMBO_OUTPUT_SIZE = 4058;
inline constexpr int IDC_COMBO_DATA_FORMAT = 4059;

// Names handed out by VVideoSet are cut to what an ANSI buffer of this size holds.
inline constexpr size_t kAnsiNameBuffer = 256;

// A BSTR name as the pages keep it: Windows-1252 characters (others become '?'), at most
// 255 of them, in UTF-8. Frees the BSTR.
std::string TakeAnsiName(BSTR name);

// The property whose slider is `bar`, or -1.
int ColorPropertyOfSlider(CDialog& page, CWnd* bar);

// Fills the colour sliders for the properties 4, 3, 2, 1, 0. A property whose range cannot be
// read (the source does not have it, or the query failed) gets its slider, value edit and
// label disabled; the others get the range, the step as page size and the current value (the
// default when it cannot be read). `defaults` receives each property's default, `positions`
// the slider positions (0 for a disabled one).
void FillColorSliders(CDialog& page, VVideoSet& videoSet, int (&defaults)[kColorPropertyCount],
                      int (&positions)[kColorPropertyCount]);

// The data formats the source offers, in order, without `leftOut`.
void FillDataFormats(CComboBox& combo, VVideoSet& videoSet, std::span<const char* const> leftOut);

// Disables what needs a VVideoSet: the sliders, their value edits, the Default button and the
// data-format list.
void DisablePictureControls(CDialog& page);

// Exchanges the slider positions and the value edits.
void ExchangeColorControls(CDataExchange* pDX, int (&positions)[kColorPropertyCount], int (&values)[kColorPropertyCount]);

// The Default button: every enabled slider's property back to its default (SetColor, manual),
// the slider moved there.
void ApplyColorDefaults(CDialog& page, VVideoSet& videoSet, const int (&defaults)[kColorPropertyCount],
                        int (&positions)[kColorPropertyCount]);

}  // namespace skovera
