/*
 * Runs the colour sliders, their edits and the data-format list for whichever page passes itself
 * in, looping over kColorControls instead of naming each control. FillColorSliders asks the source
 * for ranges, defaults and current values and disables the sliders whose range it cannot get.
 * ApplyColorDefaults depends on that earlier pass: it uses the stored defaults and takes a
 * slider's enabled state as the sign that its property can be set. The caller owns the arrays,
 * which are indexed by property number.
 */
#include "propsheet/PictureControls_p.h"

#include "platform/core/Text.h"
#include "platform/ui/Controls.h"

namespace skovera {

namespace {

// The order the sliders are filled in.
constexpr LONG kInitOrder[] = {kColorSharpness, kColorSaturation, kColorHue, kColorContrast, kColorBrightness};

void EnableItem(CDialog& page, int id, bool enable)
{
    if (CWnd* item = page.GetDlgItem(id))
        item->EnableWindow(enable);
}

CSliderCtrl* Slider(CDialog& page, const ColorControl& c)
{
    return static_cast<CSliderCtrl*>(page.GetDlgItem(c.slider));
}

}  // namespace

std::string TakeAnsiName(BSTR name)
{
    std::string ansi = platform::text::Utf8ToCp1252(BstrToUtf8(name));
    SysFreeString(name);
    // The cut comes while each character is still one byte; in UTF-8 it could split a character. A
    // name of 300 characters keeps its first 255.
    if (ansi.size() > kAnsiNameBuffer - 1)
        ansi.resize(kAnsiNameBuffer - 1);
    return platform::text::Cp1252ToUtf8(ansi);
}

int ColorPropertyOfSlider(CDialog& page, CWnd* bar)
{
    // With a null handle ruled out here, a slider missing from the page, whose lookup gives null,
    // cannot match by accident.
    if (!bar || !bar->m_hWnd)
        return -1;
    for (const ColorControl& c : kColorControls)
        if (bar->m_hWnd == platform::ui::GetDlgItem(page.m_hWnd, c.slider))
            return int(c.property);
    return -1;
}

void FillColorSliders(CDialog& page, VVideoSet& videoSet, int (&defaults)[kColorPropertyCount],
                      int (&positions)[kColorPropertyCount])
{
    for (LONG property : kInitOrder) {
        const ColorControl& c = kColorControls[property];
        LONG min = 0, max = 0, step = 0, defaultValue = 0, flags = 0;
        const HRESULT hr = videoSet.GetColorRange(property, &min, &max, &step, &defaultValue, &flags);
        CSliderCtrl* slider = Slider(page, c);
        if (FAILED(hr)) {
            EnableItem(page, c.slider, false);
            EnableItem(page, c.edit, false);
            EnableItem(page, c.label, false);
            defaults[property] = 0;
            positions[property] = 0;
            if (slider) {
                slider->SetRange(0, 0);
                slider->SetPos(0);
            }
            continue;
        }
        defaults[property] = int(defaultValue);
        LONG value = defaultValue;
        LONG valueFlags = 0;
        // A failed call may already have written to value, so the default is put back.
        if (FAILED(videoSet.GetColor(property, &value, &valueFlags)))
            value = defaultValue;
        positions[property] = int(value);
        if (slider) {
            // The range goes first because the slider holds its position within it. GetPos then
            // gives the position really taken: a value of 300 in a range of 0 to 255 is stored as
            // 255.
            slider->SetRange(int(min), int(max));
            slider->SetPageSize(int(step));
            slider->SetPos(int(value));
            positions[property] = slider->GetPos();
        }
    }
}

void FillDataFormats(CComboBox& combo, VVideoSet& videoSet, std::span<const char* const> leftOut)
{
    int count = 0;
    int size = 0;
    if (FAILED(videoSet.GetNumberOfcapabilitied(&count, &size)))
        count = 0;
    for (int index = 0; index < count; ++index) {
        BSTR name = nullptr;
        if (FAILED(videoSet.GetVideoType(index, &name))) {
            // A failed call may still have set name; SysFreeString accepts null.
            SysFreeString(name);
            continue;
        }
        const std::string text = TakeAnsiName(name);
        bool skip = false;
        for (const char* left : leftOut)
            skip = skip || text == left;
        // Rows are not source indexes: if YV12 is the second of three formats and is left out, the
        // third one lands in row 1.
        if (!skip)
            combo.AddString(text.c_str());
    }
}

void DisablePictureControls(CDialog& page)
{
    for (const ColorControl& c : kColorControls) {
        EnableItem(page, c.slider, false);
        EnableItem(page, c.edit, false);
    }
    EnableItem(page, IDC_BUTTON_DEFAULT, false);
    EnableItem(page, IDC_COMBO_DATA_FORMAT, false);
}

void ExchangeColorControls(CDataExchange* pDX, int (&positions)[kColorPropertyCount], int (&values)[kColorPropertyCount])
{
    for (const ColorControl& c : kColorControls) {
        DDX_Slider(pDX, c.slider, positions[c.property]);
        DDX_Text(pDX, c.edit, values[c.property]);
    }
}

void ApplyColorDefaults(CDialog& page, VVideoSet& videoSet, const int (&defaults)[kColorPropertyCount],
                        int (&positions)[kColorPropertyCount])
{
    for (const ColorControl& c : kColorControls) {
        CSliderCtrl* slider = Slider(page, c);
        if (!slider || !slider->IsWindowEnabled())
            continue;
        videoSet.SetColor(c.property, defaults[c.property], kColorFlagsManual);
        slider->SetPos(defaults[c.property]);
        positions[c.property] = slider->GetPos();
    }
}

}  // namespace skovera
