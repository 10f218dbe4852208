/*
 * Builds the Display property page and keeps its controls, its members and the capture source in
 * step. OnInitDialog finds the text file, labels the controls, fills both lists and the sliders,
 * and then copies the members to the screen. A slider move can go straight to VVideoSet, while a
 * new list choice is only stored and flagged through MarkChanged until OnApply tells the parent
 * window. SetParent has to run before the dialog is initialised, because the Init methods disable
 * the picture controls when m_pVideoSet is null.
 */
#include "propsheet/DisplayPage.h"

#include "common/Messages.h"
#include "platform/ui/Controls.h"
#include "propsheet/PanelTexts.h"
#include "propsheet/PictureControls_p.h"

namespace {

using namespace skovera;

constexpr int kPageWidth = 380;
constexpr int kPageHeight = 300;
// Five colour rows start at y = 32, 62, 92, 122 and 152. The last slider ends at 152 + 26 = 178,
// just above the Default button at 184, so a larger step or another row means moving the controls
// below.
constexpr int kColorRowTop = 32;
constexpr int kColorRowStep = 30;
constexpr int kDropHeight = 160;

// Formats the capture source offers that the page does not.
constexpr const char* kLeftOutFormats[] = {"Y41P", "YV12", "YVU9", "RGB32", "RGB555"};

// The output sizes, by line count; the second entry is not offered on a USB TV box.
constexpr const char* kSizes480[] = {"320x240", "640x240", "640x480", "720x480"};
// Must have as many entries as kSizes480, since InitOutputSize binds one reference to either
// array, and the same row order, since m_nOutputSize is only a row number.
constexpr const char* kSizes576[] = {"352x288", "640x288", "640x576", "720x576"};
constexpr int kHalfHeightSizeIndex = 1;

const DialogTemplate& DisplayTemplate()
{
    static const DialogTemplate t = [] {
        DialogTemplate d{"Display", kPageWidth, kPageHeight, WS_CHILD, 0, {}};
        d.controls.push_back(dlg::GroupBox("Color", IDC_STATIC_COLOR, 10, 8, 360, 212));
        for (int i = 0; i < kColorPropertyCount; ++i) {
            const ColorControl& c = kColorControls[i];
            const int y = kColorRowTop + i * kColorRowStep;
            d.controls.push_back(dlg::LText(c.builtIn, c.label, 22, y + 4, 85, 20));
            d.controls.push_back(dlg::Slider(c.slider, 110, y, 195, 26, TBS_HORZ | TBS_NOTICKS | WS_TABSTOP));
            d.controls.push_back(dlg::EditText(c.edit, 312, y + 2, 48, 22, ES_READONLY | ES_NUMBER | ES_RIGHT | WS_BORDER));
        }
        d.controls.push_back(dlg::PushButton("Default", IDC_BUTTON_DEFAULT, 280, 184, 80, 26));
        d.controls.push_back(dlg::LText("Output Size", IDC_STATIC_OUTPUT_SIZE, 14, 236, 100, 20));
        // For a combo box the height covers the dropped list as well, hence kDropHeight rather
        // than the height of one line.
        d.controls.push_back(dlg::ComboBox(IDC_COMBO_OUTPUT_SIZE, 120, 232, 160, kDropHeight));
        d.controls.push_back(dlg::LText("Data Format", IDC_STATIC_FORMAT, 14, 268, 100, 20));
        d.controls.push_back(dlg::ComboBox(IDC_COMBO_DATA_FORMAT, 120, 264, 160, kDropHeight));
        return d;
    }();
    return t;
}

}  // namespace

CDisplayPage::CDisplayPage() : CPropertyPage(DisplayTemplate())
{
    MapControl(CBN_SELCHANGE, IDC_COMBO_OUTPUT_SIZE, &CDisplayPage::OnSelchangeComboOutputSize);
    MapControl(CBN_SELCHANGE, IDC_COMBO_DATA_FORMAT, &CDisplayPage::OnSelchangeComboDataFormat);
    MapControl(BN_CLICKED, IDC_BUTTON_DEFAULT, &CDisplayPage::OnButtonDefault);
}

CDisplayPage::~CDisplayPage() = default;

void CDisplayPage::SetParent(VVideoSet* videoSet, CWnd* parent)
{
    m_pVideoSet = videoSet;
    m_pParentWnd = parent;
}

void CDisplayPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    ExchangeColorControls(pDX, m_nSliderPos, m_nValue);
    DDX_CBIndex(pDX, IDC_COMBO_OUTPUT_SIZE, m_nOutputSize);
    DDX_CBIndex(pDX, IDC_COMBO_DATA_FORMAT, m_nDataFormat);
}

BOOL CDisplayPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();

    // Has to precede the PanelText calls, which return the built-in texts while no path is set.
    FindPanelTextFile();
    for (const ColorControl& c : kColorControls)
        SetDlgItemText(c.label, PanelText(c.key, c.builtIn).c_str());
    SetDlgItemText(IDC_STATIC_COLOR, PanelText("IDC_STATIC_COLOR", "Color").c_str());
    SetDlgItemText(IDC_BUTTON_DEFAULT, PanelText("IDC_BUTTON_DEFAULT", "Default").c_str());
    SetDlgItemText(IDC_STATIC_OUTPUT_SIZE, PanelText("IDC_STATIC_OUTPUT_SIZE", "Output Size").c_str());
    SetDlgItemText(IDC_STATIC_FORMAT, PanelText("IDC_STATIC_FORMAT", "Data Format").c_str());

    if (SwitchHides(kSwitchDataFormat)) {
        GetDlgItem(IDC_COMBO_DATA_FORMAT)->ShowWindow(SW_HIDE);
        GetDlgItem(IDC_STATIC_FORMAT)->ShowWindow(SW_HIDE);
    }

    InitOutputSize();
    InitDataFormat();
    InitColorParam();
    for (int i = 0; i < kColorPropertyCount; ++i)
        m_nValue[i] = m_nSliderPos[i];

    UpdateData(FALSE);
    return TRUE;
}

void CDisplayPage::InitOutputSize()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_OUTPUT_SIZE));
    if (!combo)
        return;
    combo->ResetContent();
    const auto& sizes = m_bPal ? kSizes576 : kSizes480;
    for (int i = 0; i < int(std::size(sizes)); ++i) {
        // Skipping a row moves the later ones up: with m_bUsbBox set, row 1 is 640x480 instead of
        // 640x240, so m_nOutputSize has a meaning only together with m_bUsbBox and m_bPal.
        if (i == kHalfHeightSizeIndex && m_bUsbBox)
            continue;
        combo->AddString(sizes[i]);
    }
    combo->SetCurSel(m_nOutputSize);
}

void CDisplayPage::InitDataFormat()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_DATA_FORMAT));
    if (!combo || !m_pVideoSet) {
        DisablePictureControls(*this);
        return;
    }
    combo->ResetContent();
    FillDataFormats(*combo, *m_pVideoSet, kLeftOutFormats);
    combo->SetCurSel(m_nDataFormat);
    // The name is read back from the list after SetCurSel, so an m_nDataFormat beyond the last row
    // leaves no selection and an empty name.
    m_strDataFormat = combo->GetCurSel() >= 0 ? combo->GetLBText(combo->GetCurSel()) : std::string();
}

void CDisplayPage::InitColorParam()
{
    if (!m_pVideoSet) {
        DisablePictureControls(*this);
        return;
    }
    FillColorSliders(*this, *m_pVideoSet, m_nDefault, m_nSliderPos);
}

void CDisplayPage::MarkChanged()
{
    // m_bChanged decides whether OnApply notifies the parent; SetModified tells the sheet that
    // this page has something to apply.
    m_bChanged = 1;
    SetModified(TRUE);
}

void CDisplayPage::OnHScroll(UINT code, UINT position, CWnd* bar)
{
    // Pulls the new slider position into m_nSliderPos first; UpdateData(FALSE) below then writes
    // the matching number into the read-only edit.
    UpdateData(TRUE);
    const int property = ColorPropertyOfSlider(*this, bar);
    if (property >= 0) {
        m_nValue[property] = m_nSliderPos[property];
        // Passes codes 2 to 5, the page steps and the thumb messages, so the picture follows the
        // thumb while it is dragged.
        if (m_pVideoSet && code >= SB_PAGEUP && code <= SB_THUMBTRACK)
            m_pVideoSet->SetColor(property, m_nSliderPos[property], kColorFlagsManual);
    }
    UpdateData(FALSE);
    MarkChanged();
    CPropertyPage::OnHScroll(code, position, bar);
}

void CDisplayPage::OnSelchangeComboOutputSize()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_OUTPUT_SIZE));
    const int selection = combo ? combo->GetCurSel() : CB_ERR;
    // Choosing the same row again must not mark the page as changed.
    if (selection == m_nOutputSize)
        return;
    m_nOutputSize = selection;
    MarkChanged();
}

void CDisplayPage::OnSelchangeComboDataFormat()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_DATA_FORMAT));
    const int selection = combo ? combo->GetCurSel() : CB_ERR;
    if (selection == m_nDataFormat)
        return;
    m_nDataFormat = selection;
    m_strDataFormat = selection >= 0 ? combo->GetLBText(selection) : std::string();
    MarkChanged();
}

void CDisplayPage::OnButtonDefault()
{
    if (!m_pVideoSet)
        return;
    ApplyColorDefaults(*this, *m_pVideoSet, m_nDefault, m_nSliderPos);
    for (int i = 0; i < kColorPropertyCount; ++i)
        m_nValue[i] = m_nSliderPos[i];
    UpdateData(FALSE);
    MarkChanged();
}

BOOL CDisplayPage::OnApply()
{
    // SendMessage returns only after the parent has handled the message, so the owner can read the
    // members through the page pointer before m_bChanged is cleared.
    if (m_bChanged && m_pParentWnd && m_pParentWnd->m_hWnd)
        platform::ui::SendMessage(m_pParentWnd->m_hWnd, WM_TV_APPLY_PAGE, 0, reinterpret_cast<LPARAM>(this));
    m_bChanged = 0;
    return CPropertyPage::OnApply();
}
