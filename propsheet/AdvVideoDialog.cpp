/*
 * Lets the user choose a frame rate, an encoder level and three on/off options in a dialog built
 * from an in-memory template. The starting values come from the object's members, so they must be
 * set before the dialog opens. OnInitDialog replaces the built-in texts, fills the lists and
 * selects the current entries. After that the two lists write their index to the members at each
 * selection change, while the check boxes go through DoDataExchange.
 */
#include "propsheet/AdvVideoDialog.h"

#include "platform/ui/Controls.h"
#include "propsheet/PanelTexts.h"

namespace {

using skovera::PanelText;

constexpr int IDC_STATIC_FRAME_INFO = 4110;
constexpr int IDC_STATIC_FRAME_RATE = 4111;
constexpr int IDC_STATIC_ENCODER_LEVEL = 4112;
constexpr int IDC_COMBO_FRAME_RATE = 4077;
constexpr int IDC_COMBO_ENCODER_LEVEL = 4078;
constexpr int IDC_CHECK_INVERT = 4079;
constexpr int IDC_CHECK_DEINTERLACE = 4080;
constexpr int IDC_CHECK_OFF_LINE = 4081;

// The chosen rate is kept as a list index, and the list sorts its entries as text. These strings
// are already in that order, so array and list positions agree; adding "12.00" would move every
// other index up by one.
constexpr const char* kFrameRates[] = {"23.97", "24.00", "25.00", "29.97", "30.00"};
constexpr int kEncoderLevels = 10;

const DialogTemplate& AdvVideoTemplate()
{
    constexpr DWORD kSortedList = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
    // Static, so the reference given to CDialog stays valid after this function returns.
    static const DialogTemplate t = {
        "VIDEO",
        330,
        190,
        DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            dlg::GroupBox("Frame Info", IDC_STATIC_FRAME_INFO, 10, 8, 310, 134),
            dlg::LText("Frame Rate", IDC_STATIC_FRAME_RATE, 24, 36, 110, 20),
            dlg::ComboBox(IDC_COMBO_FRAME_RATE, 140, 32, 166, 150, kSortedList),
            dlg::LText("Encoder Level", IDC_STATIC_ENCODER_LEVEL, 24, 70, 110, 20),
            dlg::ComboBox(IDC_COMBO_ENCODER_LEVEL, 140, 66, 166, 220, kSortedList),
            dlg::CheckBox("Invert", IDC_CHECK_INVERT, 24, 106, 90, 22),
            dlg::CheckBox("Deinterlace", IDC_CHECK_DEINTERLACE, 116, 106, 100, 22),
            dlg::CheckBox("Off Line", IDC_CHECK_OFF_LINE, 222, 106, 90, 22),
            dlg::DefPushButton("OK", IDOK, 140, 152, 85, 28),
            dlg::PushButton("Cancel", IDCANCEL, 235, 152, 85, 28),
        }};
    return t;
}

}  // namespace

CAdvVideoDialog::CAdvVideoDialog(CWnd* parent) : CDialog(AdvVideoTemplate(), parent)
{
    MapControl(CBN_SELCHANGE, IDC_COMBO_ENCODER_LEVEL, &CAdvVideoDialog::OnSelchangeComboEncoderLevel);
    MapControl(CBN_SELCHANGE, IDC_COMBO_FRAME_RATE, &CAdvVideoDialog::OnSelchangeComboFrameRate);
}

CAdvVideoDialog::~CAdvVideoDialog() = default;

void CAdvVideoDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_CHECK_INVERT, m_nInvert);
    DDX_Check(pDX, IDC_CHECK_DEINTERLACE, m_nDeinterlace);
    DDX_Check(pDX, IDC_CHECK_OFF_LINE, m_nOffLine);
}

BOOL CAdvVideoDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(PanelText("IDD_DIALOG_AD_VIDEO", "VIDEO"));
    struct Text {
        int id;
        const char* key;
        const char* builtIn;
    };
    // Each row gives a control, its text key and the built-in wording passed along with it.
    static constexpr Text kTexts[] = {
        {IDC_STATIC_FRAME_INFO, "IDC_STATIC_FRAME_INFO", "Frame Info"},
        {IDC_STATIC_FRAME_RATE, "IDC_STATIC_FRAME_RATE", "Frame Rate"},
        {IDC_STATIC_ENCODER_LEVEL, "IDC_STATIC_ENCODER_LEVEL", "Encoder Level"},
        {IDC_CHECK_INVERT, "IDC_CHECK_INVERT", "Invert"},
        {IDC_CHECK_DEINTERLACE, "IDC_CHECK_DEINTERLACE", "Deinterlace"},
        {IDC_CHECK_OFF_LINE, "IDC_CHECK_OFF_LINE", "Off Line"},
        {IDOK, "IDOK", "OK"},
        {IDCANCEL, "IDCANCEL", "Cancel"},
    };
    for (const Text& t : kTexts)
        SetDlgItemText(t.id, PanelText(t.key, t.builtIn).c_str());

    auto* levels = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_ENCODER_LEVEL));
    // The list is sorted, so the leading digit keeps row and level equal: 0 here, 1 to 8 from the
    // loop and 9 last. A replacement text for either end must begin with the same digit.
    levels->AddString(PanelText("IDC_ENCODER_LEVEL_LOW", "0---Fast,Low Quality").c_str());
    for (int level = 1; level < kEncoderLevels - 1; ++level)
        levels->AddString(std::to_string(level).c_str());
    levels->AddString(PanelText("IDC_ENCODER_LEVEL_HIGH", "9---Slow,Best Quality").c_str());
    // Selected only once the list is full, because the index refers to the final sorted order.
    levels->SetCurSel(m_nEncodeLevel);

    auto* rates = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_FRAME_RATE));
    for (const char* rate : kFrameRates)
        rates->AddString(rate);
    rates->SetCurSel(m_nFrameRate);

    // Read-only mode locks the five inputs; OK and Cancel stay usable.
    if (m_bReadOnly)
        for (int id : {IDC_COMBO_ENCODER_LEVEL, IDC_COMBO_FRAME_RATE, IDC_CHECK_INVERT, IDC_CHECK_DEINTERLACE, IDC_CHECK_OFF_LINE})
            GetDlgItem(id)->EnableWindow(FALSE);
    return TRUE;
}

void CAdvVideoDialog::OnSelchangeComboEncoderLevel()
{
    m_nEncodeLevel = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_ENCODER_LEVEL))->GetCurSel();
}

void CAdvVideoDialog::OnSelchangeComboFrameRate()
{
    m_nFrameRate = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_FRAME_RATE))->GetCurSel();
}
