/*
 * Builds a property sheet with General, System, Video and Audio tabs that edits one quality
 * profile. FillFrom copies a profile into page members, the dialogs edit those members through
 * data exchange, and TakeInto copies them back, so the profile stays untouched until TakeInto
 * runs. FillFrom and SetReadOnly belong before the sheet is shown, because the pages pick up
 * values and the read-only flag while they initialise. General and System share state through the
 * sheet pointer: a General radio sets the System page's MPEG type, and System enables its radios
 * by General's mode. Video and Audio hold list indices beside the real values and convert between
 * them when they save.
 */
#include "propsheet/VideoSheet.h"

#include "platform/ui/Controls.h"
#include "propsheet/AdvVideoDialog.h"
#include "propsheet/PanelTexts.h"

#include <iterator>

namespace {

using skovera::PanelText;

// General page.
constexpr int IDC_EDIT_NAME = 4066;
constexpr int IDC_EDIT_COMMENT = 4016;
constexpr int IDC_STATIC_NAME = 4104;
constexpr int IDC_STATIC_COMMENT = 4105;
constexpr int IDC_STATIC_MODE = 4106;
constexpr int IDC_RADIO_MPEG1 = 4064;
constexpr int IDC_RADIO_MPEG2 = 4065;
// System page (4064 and 4065 again, with 4067, 4069, 4068).
constexpr int IDC_RADIO_VCD = 4067;
constexpr int IDC_RADIO_DVD = 4068;
constexpr int IDC_RADIO_SVCD = 4069;
constexpr int IDC_STATIC_BITSTREAM = 4107;
constexpr int IDC_LIST_SPLIT = 4008;
constexpr int IDC_STATIC_SPLIT_SIZE = 4108;
constexpr int IDC_STATIC_MBYTES = 4109;
constexpr int IDC_BUTTON_ADVANCED = 4031;
// Video page.
constexpr int IDC_COMBO_VIDEO_FORMAT = 4061;
constexpr int IDC_COMBO_VIDEO_SIZE = 4062;
constexpr int IDC_EDIT_BIT_RATE = 4070;
constexpr int IDC_STATIC_BIT_RATE = 4071;
constexpr int IDC_STATIC_VIDEO_SETTING = 4113;
constexpr int IDC_STATIC_VIDEO_FORMAT = 4114;
constexpr int IDC_STATIC_WH = 4115;
constexpr int IDC_STATIC_KBITSEC = 4116;
// Audio page.
constexpr int IDC_STATIC_SAMPLE_RATE = 4072;
constexpr int IDC_COMBO_SAMPLE_RATE = 4073;
constexpr int IDC_COMBO_AUDIO_BIT_RATE = 4074;
constexpr int IDC_COMBO_CHANNEL = 4075;
constexpr int IDC_STATIC_AUDIO_SETTING = 4117;
constexpr int IDC_STATIC_KHZ = 4118;
// 0xFFFF is -1 in 16 bits, the customary id of a label that code does not address.
constexpr int IDC_STATIC_CHANNEL_LABEL = 0xFFFF;

// Two numberings meet here. The mode is the radio index on the General page (0 MPEG-1, 1 MPEG-2);
// the two General types are radio indices on the System page, where 0 and 1 are MPEG-1 kinds and 2
// to 4 are MPEG-2 kinds.
constexpr int kMpeg2Mode = 1;
constexpr int kMpeg1General = 0;
constexpr int kMpeg2General = 2;
// Both the value of m_nVideoFormat and the row of PAL in the format list; other values are treated
// as NTSC.
constexpr int kFormatPal = 1;

struct Size {
    int width;
    int height;
    const char* text;
};
// Row n of both tables is the same choice in the two formats, so an index survives a change of
// format. The rows must stay in ascending text order, because the list that shows them sorts its
// strings and its selection is used directly as the row number here.
constexpr Size kNtscSizes[] = {{320, 240, "320x240"}, {352, 240, "352x240"}, {640, 240, "640x240"}, {640, 480, "640x480"}, {720, 480, "720x480"}};
constexpr Size kPalSizes[] = {{320, 288, "320x288"}, {352, 288, "352x288"}, {640, 288, "640x288"}, {640, 576, "640x576"}, {720, 576, "720x576"}};
constexpr int kSizeCount = 5;

constexpr int kSampleRates[] = {44100, 48000};
constexpr int kChannels[] = {1, 2};
// The list shows these in table order, and m_nBitRateIndex is a position in this table; inserting
// a rate moves the indices after it.
constexpr int kAudioBitRates[] = {64000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 384000};
constexpr int kFallbackAudioBitRate = 224000;

constexpr int kPageWidth = 360;
constexpr int kPageHeight = 230;
// CBS_SORT makes a row number depend on the text, not on the order of the AddString calls.
constexpr DWORD kSortedDropList = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
// Without WS_VISIBLE the control exists but is not drawn, so lookups by id still find it.
constexpr DWORD kHidden = WS_CHILD;

struct Text {
    int id;
    const char* key;
    const char* builtIn;
};

// The array length is deduced, so a page can extend its text table without passing a count. The
// temporary string from PanelText lives until the SetDlgItemText call has returned.
template <size_t N>
void SetTexts(CWnd& page, const Text (&texts)[N])
{
    for (const Text& t : texts)
        page.SetDlgItemText(t.id, PanelText(t.key, t.builtIn).c_str());
}

// Ids that the page does not have are skipped.
void EnableItems(CWnd& page, std::initializer_list<int> ids, bool enable)
{
    for (int id : ids)
        if (CWnd* item = page.GetDlgItem(id))
            item->EnableWindow(enable);
}

// The cast is unchecked and the result may be null: pass the id of a combo box on this page, and
// call it only once the page's window exists.
CComboBox* Combo(CWnd& page, int id)
{
    return static_cast<CComboBox*>(page.GetDlgItem(id));
}

// The template is a function-local static, built at the first call and shared afterwards, so the
// returned reference stays valid. WS_GROUP on the first radio makes the two radios one group,
// which DDX_Radio needs to number them 0 and 1.
const DialogTemplate& GeneralTemplate()
{
    static const DialogTemplate t{
        "General", kPageWidth, kPageHeight, WS_CHILD, 0, {
            dlg::LText("Name", IDC_STATIC_NAME, 14, 18, 90, 20),
            dlg::EditText(IDC_EDIT_NAME, 110, 14, 236, 24),
            dlg::LText("Comment", IDC_STATIC_COMMENT, 14, 52, 90, 20),
            dlg::EditText(IDC_EDIT_COMMENT, 110, 48, 236, 80, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | WS_TABSTOP),
            dlg::GroupBox("Mode", IDC_STATIC_MODE, 14, 142, 332, 62),
            dlg::RadioButton("MPEG-1", IDC_RADIO_MPEG1, 34, 166, 120, 22, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
            dlg::RadioButton("MPEG-2", IDC_RADIO_MPEG2, 180, 166, 120, 22),
        }};
    return t;
}

// The hidden list box carries WS_GROUP to end the radio group that starts at MPEG-1. The radios'
// ids are not in ascending order, so their position in this template alone decides the type
// number: SVCD (4069) is 3 and DVD (4068) is 4.
const DialogTemplate& SystemTemplate()
{
    static const DialogTemplate t{
        "System", kPageWidth, kPageHeight, WS_CHILD, 0, {
            dlg::GroupBox("Bitstream mode", IDC_STATIC_BITSTREAM, 14, 10, 332, 168),
            // Radio order is MPEG type order: 0 MPEG-1, 1 VCD, 2 MPEG-2, 3 SVCD, 4 DVD.
            dlg::RadioButton("MPEG-1General", IDC_RADIO_MPEG1, 34, 34, 200, 22, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
            dlg::RadioButton("MPEG-1 VCD", IDC_RADIO_VCD, 34, 62, 200, 22),
            dlg::RadioButton("MPEG-2 General", IDC_RADIO_MPEG2, 34, 90, 200, 22),
            dlg::RadioButton("MPEG-2 SVCD", IDC_RADIO_SVCD, 34, 118, 200, 22),
            dlg::RadioButton("MPEG-2DVD", IDC_RADIO_DVD, 34, 146, 200, 22),
            dlg::Control("", IDC_LIST_SPLIT, "ListBox", kHidden | WS_BORDER | WS_GROUP, 130, 188, 60, 24),
            dlg::Control("File Split Size", IDC_STATIC_SPLIT_SIZE, "Static", kHidden | SS_LEFT, 14, 192, 110, 20),
            dlg::Control("MBytes", IDC_STATIC_MBYTES, "Static", kHidden | SS_LEFT, 200, 192, 60, 20),
            dlg::Control("Advanced...", IDC_BUTTON_ADVANCED, "Button", kHidden | BS_PUSHBUTTON, 256, 188, 90, 28),
        }};
    return t;
}

const DialogTemplate& VideoTemplate()
{
    static const DialogTemplate t{
        "Video", kPageWidth, kPageHeight, WS_CHILD, 0, {
            dlg::GroupBox("Video Setting", IDC_STATIC_VIDEO_SETTING, 14, 10, 332, 150),
            dlg::LText("VideoFormat", IDC_STATIC_VIDEO_FORMAT, 30, 38, 120, 20),
            dlg::ComboBox(IDC_COMBO_VIDEO_FORMAT, 160, 34, 170, 120, kSortedDropList),
            dlg::LText("Width x Height", IDC_STATIC_WH, 30, 74, 120, 20),
            dlg::ComboBox(IDC_COMBO_VIDEO_SIZE, 160, 70, 170, 180, kSortedDropList),
            dlg::LText("Bit Rate", IDC_STATIC_BIT_RATE, 30, 110, 120, 20),
            dlg::EditText(IDC_EDIT_BIT_RATE, 160, 106, 100, 24, ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
            dlg::LText("Kbit/sec", IDC_STATIC_KBITSEC, 266, 110, 70, 20),
            dlg::PushButton("Advanced...", IDC_BUTTON_ADVANCED, 246, 176, 100, 28),
        }};
    return t;
}

const DialogTemplate& AudioTemplate()
{
    // No CBS_SORT here, unlike the video lists: sorted as text, 112000 would come before 64000 and
    // the list rows would no longer match the value tables.
    constexpr DWORD kDropList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    static const DialogTemplate t{
        "Audio", kPageWidth, kPageHeight, WS_CHILD, 0, {
            dlg::GroupBox("Audio setting", IDC_STATIC_AUDIO_SETTING, 14, 10, 332, 150),
            dlg::LText("Sample Rate", IDC_STATIC_SAMPLE_RATE, 30, 38, 120, 20),
            dlg::ComboBox(IDC_COMBO_SAMPLE_RATE, 160, 34, 110, 100, kDropList),
            dlg::LText("kHz", IDC_STATIC_KHZ, 276, 38, 50, 20),
            dlg::LText("Channels", IDC_STATIC_CHANNEL_LABEL, 30, 74, 120, 20),
            dlg::ComboBox(IDC_COMBO_CHANNEL, 160, 70, 110, 100, kDropList),
            dlg::LText("Bit Rate", IDC_STATIC_BIT_RATE, 30, 110, 120, 20),
            dlg::ComboBox(IDC_COMBO_AUDIO_BIT_RATE, 160, 106, 110, 220, kDropList),
            dlg::Control("Advanced...", IDC_BUTTON_ADVANCED, "Button", kHidden | BS_PUSHBUTTON, 246, 176, 100, 28),
        }};
    return t;
}

}  // namespace

// ---- CGeneralPage ------------------------------------------------------------------------------------

CGeneralPage::CGeneralPage() : CPropertyPage(GeneralTemplate())
{
    MapControl(BN_CLICKED, IDC_RADIO_MPEG1, &CGeneralPage::OnRadioMpeg1);
    MapControl(BN_CLICKED, IDC_RADIO_MPEG2, &CGeneralPage::OnRadioMpeg2);
}

CGeneralPage::~CGeneralPage() = default;

void CGeneralPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_NAME, m_strName);
    DDX_Radio(pDX, IDC_RADIO_MPEG1, m_nMode);
}

BOOL CGeneralPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    static constexpr Text kTexts[] = {
        {IDC_STATIC_NAME, "IDC_STATIC_NAME", "Name"},
        {IDC_STATIC_COMMENT, "IDC_STATIC_COMMENT", "Comment"},
        {IDC_STATIC_MODE, "IDC_STATIC_MODE", "Mode"},
        {IDC_RADIO_MPEG1, "IDC_RADIO_MPEG1", "MPEG-1"},
        {IDC_RADIO_MPEG2, "IDC_RADIO_MPEG2", "MPEG-2"},
    };
    SetTexts(*this, kTexts);
    if (m_bReadOnly)
        EnableItems(*this, {IDC_RADIO_MPEG1, IDC_RADIO_MPEG2, IDC_EDIT_NAME, IDC_EDIT_COMMENT}, false);
    return TRUE;
}

// The mode is stored at the click, without waiting for data exchange, because
// CSystemPage::EnableModes reads it. The type is reset along with it so that the two pages agree:
// with DVD (4) chosen before, a click here leaves mode 0 and type 0.
void CGeneralPage::OnRadioMpeg1()
{
    m_nMode = 0;
    if (m_pSheet)
        m_pSheet->m_SystemPage.m_nMpegType = kMpeg1General;
}

// The counterpart for MPEG-2. It sets type 2 on each click, so an earlier choice of SVCD (3) or
// DVD (4) goes back to MPEG-2 General.
void CGeneralPage::OnRadioMpeg2()
{
    m_nMode = kMpeg2Mode;
    if (m_pSheet)
        m_pSheet->m_SystemPage.m_nMpegType = kMpeg2General;
}

// ---- CSystemPage -------------------------------------------------------------------------------------

CSystemPage::CSystemPage() : CPropertyPage(SystemTemplate()) {}

CSystemPage::~CSystemPage() = default;

void CSystemPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    // Names the first radio of the group; the value is the position within the group, not an
    // offset from the control id.
    DDX_Radio(pDX, IDC_RADIO_MPEG1, m_nMpegType);
}

BOOL CSystemPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    static constexpr Text kTexts[] = {
        {IDC_STATIC_BITSTREAM, "IDC_STATIC_BITSTREAM", "Bitstream mode"},
        {IDC_RADIO_MPEG1, "IDC_RADIO_MPEG1", "MPEG-1General"},
        {IDC_RADIO_VCD, "IDC_RADIO_VCD", "MPEG-1 VCD"},
        {IDC_RADIO_MPEG2, "IDC_RADIO_MPEG2", "MPEG-2 General"},
        {IDC_RADIO_SVCD, "IDC_RADIO_SVCD_1", "MPEG-2 SVCD"},
        {IDC_RADIO_DVD, "IDC_RADIO_DVD2", "MPEG-2DVD"},
        {IDC_STATIC_SPLIT_SIZE, "IDC_STATIC_SPLIT_SIZE", "File Split Size"},
        {IDC_STATIC_MBYTES, "IDC_STATIC_MBYTES", "MBytes"},
        {IDC_BUTTON_ADVANCED, "IDC_BUTTON_ADVANCED", "Advanced..."},
    };
    SetTexts(*this, kTexts);
    EnableModes();
    return TRUE;
}

// Runs at each activation, since the General page may have changed the mode while this page was
// hidden. Enabling the radios in OnInitDialog alone would leave them in the state of the first
// visit.
BOOL CSystemPage::OnSetActive()
{
    const BOOL result = CPropertyPage::OnSetActive();
    EnableModes();
    return result;
}

// Offers just the radios that fit the General page's mode: mode 1 enables types 2, 3 and 4 and
// disables 0 and 1, mode 0 the reverse. Without a sheet pointer the mode counts as MPEG-1.
// Read-only disables all five.
void CSystemPage::EnableModes()
{
    const bool mpeg2 = m_pSheet && m_pSheet->m_GeneralPage.m_nMode == kMpeg2Mode;
    EnableItems(*this, {IDC_RADIO_MPEG2, IDC_RADIO_SVCD, IDC_RADIO_DVD}, mpeg2 && !m_bReadOnly);
    EnableItems(*this, {IDC_RADIO_MPEG1, IDC_RADIO_VCD}, !mpeg2 && !m_bReadOnly);
}

// ---- CVideoPage --------------------------------------------------------------------------------------

CVideoPage::CVideoPage() : CPropertyPage(VideoTemplate())
{
    MapControl(CBN_SELCHANGE, IDC_COMBO_VIDEO_FORMAT, &CVideoPage::OnSelchangeComboVideoFormat);
    MapControl(BN_CLICKED, IDC_BUTTON_ADVANCED, &CVideoPage::OnButtonAdvanced);
}

CVideoPage::~CVideoPage() = default;

// Finds the table row for a size. The width decides, except for 640, which has two rows: 640x240
// and 640x288 give 2, 640x480 and 640x576 give 3. The format is not needed because both tables
// have the same widths in the same rows. An unlisted width gives row 0.
int CVideoPage::SizeIndexOf(int width, int height)
{
    switch (width) {
    case 320: return 0;
    case 352: return 1;
    case 640: return (height == 240 || height == 288) ? 2 : 3;
    case 720: return 4;
    default: return 0;
    }
}

// The reverse of SizeIndexOf: row 4 gives 720x576 for PAL and 720x480 otherwise. An index outside
// the table leaves width and height as the caller had them.
void CVideoPage::SizeOfIndex(int index, int videoFormat, int& width, int& height)
{
    if (index < 0 || index >= kSizeCount)
        return;
    const Size& size = (videoFormat == kFormatPal ? kPalSizes : kNtscSizes)[index];
    width = size.width;
    height = size.height;
}

void CVideoPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    // The lists are exchanged through local copies, because saving a list without a selection
    // yields -1, which must not reach the members.
    int format = m_nVideoFormat;
    int size = m_nSizeIndex;
    DDX_CBIndex(pDX, IDC_COMBO_VIDEO_FORMAT, format);
    DDX_CBIndex(pDX, IDC_COMBO_VIDEO_SIZE, size);
    DDX_Text(pDX, IDC_EDIT_BIT_RATE, m_nBitRate);
    if (pDX->m_bSaveAndValidate) {
        // A list without a selection leaves its value as it was.
        if (format >= 0)
            m_nVideoFormat = format;
        if (size >= 0) {
            m_nSizeIndex = size;
            // Uses m_nVideoFormat, so the format has to be stored first; otherwise a change from
            // NTSC to PAL would save row 3 as 640x480 instead of 640x576.
            SizeOfIndex(m_nSizeIndex, m_nVideoFormat, m_nWidth, m_nHeight);
        }
    }
}

// Refills the size list for the selected format and keeps the selected row, so 640x480 becomes
// 640x576 when the user changes to PAL. The members do not change here; they follow at the next
// save.
void CVideoPage::FillSizes()
{
    CComboBox* sizes = Combo(*this, IDC_COMBO_VIDEO_SIZE);
    // Read from the control, because m_nVideoFormat still holds the old format when the selection
    // has just changed.
    const int format = Combo(*this, IDC_COMBO_VIDEO_FORMAT)->GetCurSel();
    // Taken before ResetContent, which drops the selection. On the first fill the list is empty
    // and this is -1, which selects nothing.
    const int keep = sizes->GetCurSel();
    sizes->ResetContent();
    for (const Size& size : format == kFormatPal ? kPalSizes : kNtscSizes)
        sizes->AddString(size.text);
    sizes->SetCurSel(keep);
}

// The base call exchanges data while both lists are still empty, so its selections cannot take
// effect. The lists are therefore filled afterwards and the members are loaded a second time.
BOOL CVideoPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    static constexpr Text kTexts[] = {
        {IDC_STATIC_VIDEO_SETTING, "IDC_VIDEO_SETTING", "Video Setting"},
        {IDC_STATIC_VIDEO_FORMAT, "IDC_STATIC_VIDEO_FORMAT", "VideoFormat"},
        {IDC_STATIC_WH, "IDC_STATIC_WH", "Width x Height"},
        {IDC_STATIC_BIT_RATE, "IDC_STATIC_BIT_RATE", "Bit Rate"},
        {IDC_STATIC_KBITSEC, "IDC_STATIC_KBITSEC", "Kbit/sec"},
        {IDC_BUTTON_ADVANCED, "IDC_BUTTON_ADVANCED", "Advanced..."},
    };
    SetTexts(*this, kTexts);
    CComboBox* formats = Combo(*this, IDC_COMBO_VIDEO_FORMAT);
    // The list is sorted, so the displayed NTSC text has to sort before the PAL text for row 1 to
    // mean PAL.
    formats->AddString(PanelText("IDC_STATIC_NTSC", "NTSC").c_str());
    formats->AddString(PanelText("IDC_STATIC_PAL", "PAL").c_str());
    // Must come before FillSizes, which picks its table from this selection.
    formats->SetCurSel(m_nVideoFormat);
    FillSizes();
    // Selects m_nSizeIndex, which FillSizes could not do because the size list had no earlier
    // selection to keep.
    UpdateData(FALSE);
    if (m_bReadOnly)
        EnableItems(*this, {IDC_COMBO_VIDEO_FORMAT, IDC_COMBO_VIDEO_SIZE, IDC_EDIT_BIT_RATE}, false);
    return TRUE;
}

void CVideoPage::OnSelchangeComboVideoFormat()
{
    FillSizes();
}

// Lends the advanced values to a modal dialog and takes them back on OK; any other result leaves
// the page's members unchanged.
void CVideoPage::OnButtonAdvanced()
{
    CAdvVideoDialog dialog(this);
    // With neither a profile nor an earlier OK, the dialog keeps the values its own constructor
    // gave it.
    if (m_bProfileGiven || m_bAdvancedGiven) {
        dialog.m_nEncodeLevel = m_nEncodeLevel;
        dialog.m_nFrameRate = m_nFrameRate;
        dialog.m_nInvert = m_nInvert;
        dialog.m_nDeinterlace = m_nDeinterlace;
        dialog.m_nOffLine = m_nOffLine;
        dialog.m_bReadOnly = m_bReadOnly;
    }
    if (dialog.DoModal() != IDOK)
        return;
    m_nEncodeLevel = dialog.m_nEncodeLevel;
    m_nFrameRate = dialog.m_nFrameRate;
    m_nInvert = dialog.m_nInvert;
    m_nDeinterlace = dialog.m_nDeinterlace;
    m_nOffLine = dialog.m_nOffLine;
    // From now on the dialog opens with the values accepted here, even when no profile was loaded.
    m_bAdvancedGiven = 1;
}

// ---- CAudioPage --------------------------------------------------------------------------------------

CAudioPage::CAudioPage() : CPropertyPage(AudioTemplate()) {}

CAudioPage::~CAudioPage() = default;

// An index outside the table, such as -1 for no selection, gives 224000.
int CAudioPage::BitRateOfIndex(int index)
{
    return index >= 0 && index < int(std::size(kAudioBitRates)) ? kAudioBitRates[index] : kFallbackAudioBitRate;
}

// Stores the real values and looks up their list rows: 48000, 2 and 224000 give rows 1, 1 and 6. A
// value missing from its table leaves that index as it was, while the real value is still kept and
// is what TakeInto returns if the page is never opened.
void CAudioPage::SetValues(int sampleRate, int channel, int bitRate)
{
    m_nSampleRate = sampleRate;
    m_nChannel = channel;
    m_nAudioBitRate = bitRate;
    for (int i = 0; i < int(std::size(kSampleRates)); ++i)
        if (kSampleRates[i] == sampleRate)
            m_nSampleRateIndex = i;
    for (int i = 0; i < int(std::size(kChannels)); ++i)
        if (kChannels[i] == channel)
            m_nChannelIndex = i;
    for (int i = 0; i < int(std::size(kAudioBitRates)); ++i)
        if (kAudioBitRates[i] == bitRate)
            m_nBitRateIndex = i;
}

void CAudioPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_CBIndex(pDX, IDC_COMBO_SAMPLE_RATE, m_nSampleRateIndex);
    DDX_CBIndex(pDX, IDC_COMBO_CHANNEL, m_nChannelIndex);
    DDX_CBIndex(pDX, IDC_COMBO_AUDIO_BIT_RATE, m_nBitRateIndex);
}

// Here the base call comes after the lists are filled: it loads the indices into the controls, and
// an empty list could not select them. No second UpdateData is needed, unlike on the video page.
BOOL CAudioPage::OnInitDialog()
{
    static constexpr Text kTexts[] = {
        {IDC_STATIC_AUDIO_SETTING, "IDC_AUDIO_SETTING", "Audio setting"},
        {IDC_STATIC_SAMPLE_RATE, "IDC_STATIC_SAMPLE_RATE", "Sample Rate"},
        {IDC_STATIC_BIT_RATE, "IDC_STATIC_BIT_RATE", "Bit Rate"},
        {IDC_STATIC_KHZ, "IDC_STATIC_KHZ", "kHz"},
        {IDC_BUTTON_ADVANCED, "IDC_BUTTON_ADVANCED", "Advanced..."},
    };
    SetTexts(*this, kTexts);
    for (int rate : kSampleRates)
        Combo(*this, IDC_COMBO_SAMPLE_RATE)->AddString(std::to_string(rate).c_str());
    for (int channel : kChannels)
        Combo(*this, IDC_COMBO_CHANNEL)->AddString(std::to_string(channel).c_str());
    for (int rate : kAudioBitRates)
        Combo(*this, IDC_COMBO_AUDIO_BIT_RATE)->AddString(std::to_string(rate).c_str());
    CPropertyPage::OnInitDialog();
    if (m_bReadOnly)
        EnableItems(*this, {IDC_COMBO_SAMPLE_RATE, IDC_COMBO_CHANNEL, IDC_COMBO_AUDIO_BIT_RATE}, false);
    return TRUE;
}

// Turns the saved list indices into the real values when the user leaves the page or confirms the
// sheet. The base call comes first because it stores the controls' selections in the indices; if
// it refuses, the old values stay.
BOOL CAudioPage::OnKillActive()
{
    if (!CPropertyPage::OnKillActive())
        return FALSE;
    // Anything but row 1 counts as row 0, so a list without a selection gives 44100 and one
    // channel.
    m_nSampleRate = m_nSampleRateIndex == 1 ? kSampleRates[1] : kSampleRates[0];
    m_nChannel = m_nChannelIndex == 1 ? kChannels[1] : kChannels[0];
    m_nAudioBitRate = BitRateOfIndex(m_nBitRateIndex);
    return TRUE;
}

// ---- CVideoSheet -------------------------------------------------------------------------------------

CVideoSheet::CVideoSheet(CWnd* parent) : CPropertySheet(PanelText("IDC_VIDEO_SETTING", "Video Setting").c_str(), parent, 0)
{
    // Only these two pages look at each other's members; their handlers test the pointer for null,
    // so they also work without a sheet.
    m_GeneralPage.m_pSheet = this;
    m_SystemPage.m_pSheet = this;
    // The id is not a control id here but the position in both pages and m_strTitles, and the
    // order of this table is the tab order.
    const Text titles[] = {
        {0, "IDD_PAGE_GENERAL", "General"},
        {1, "IDD_PAGE_SYSTEM", "System"},
        {2, "IDD_PAGE_VIDEO", "Video"},
        {3, "IDD_PAGE_AUDIO", "Audio"},
    };
    CPropertyPage* pages[] = {&m_GeneralPage, &m_SystemPage, &m_VideoPage, &m_AudioPage};
    for (const Text& t : titles) {
        m_strTitles[t.id] = PanelText(t.key, t.builtIn);
        pages[t.id]->m_psp.dwFlags |= PSP_USETITLE;
        // Points into the sheet's own string, so m_strTitles must not be changed while the page
        // can still use its title.
        pages[t.id]->m_psp.pszTitle = m_strTitles[t.id].c_str();
        AddPage(pages[t.id]);
    }
}

// The window is destroyed while the page members still exist; they are destructed after this body,
// and their windows must be gone by then.
CVideoSheet::~CVideoSheet()
{
    if (m_hWnd)
        DestroyWindow();
}

// Writes members only, not controls. Pages that are already open would not show the new values
// until their next data exchange.
void CVideoSheet::FillFrom(const CQualityProfile& profile)
{
    m_GeneralPage.m_strName = profile.m_strName;
    // Types 2, 3 and 4 are MPEG-2: an SVCD profile (3) gives mode 1, a VCD profile (1) mode 0.
    m_GeneralPage.m_nMode = profile.m_nMpegType > 1 ? kMpeg2Mode : 0;
    m_SystemPage.m_nMpegType = profile.m_nMpegType;
    m_VideoPage.m_nVideoFormat = profile.m_nVideoFormat;
    m_VideoPage.m_nSizeIndex = CVideoPage::SizeIndexOf(profile.m_nWidth, profile.m_nHeight);
    // The exact size is kept beside its row, so a size that is not in the tables comes back
    // unchanged as long as the video page does not save.
    m_VideoPage.m_nWidth = profile.m_nWidth;
    m_VideoPage.m_nHeight = profile.m_nHeight;
    m_VideoPage.m_nBitRate = profile.m_nBitRate;
    m_VideoPage.m_nEncodeLevel = profile.m_nEncodeLevel;
    m_VideoPage.m_nFrameRate = profile.m_nFrameRate;
    m_VideoPage.m_nInvert = profile.m_nInvert;
    m_VideoPage.m_nDeinterlace = profile.m_nDeinterlace;
    m_VideoPage.m_nOffLine = profile.m_nOffLine;
    // Lets the Advanced dialog start from the profile's values instead of its own.
    m_VideoPage.m_bProfileGiven = 1;
    m_AudioPage.SetValues(profile.m_nSampleRate, profile.m_nChannel, profile.m_nAudioBitRate);
}

// Reads the members, not the controls, so call it after the sheet has been confirmed and the pages
// have saved. A page that was never opened returns what FillFrom gave it, apart from the MPEG
// type, which the General page's radios can also set. Profile fields not assigned here keep their
// values.
void CVideoSheet::TakeInto(CQualityProfile& profile) const
{
    profile.m_strName = m_GeneralPage.m_strName;
    profile.m_nMpegType = m_SystemPage.m_nMpegType;
    profile.m_nVideoFormat = m_VideoPage.m_nVideoFormat;
    profile.m_nWidth = m_VideoPage.m_nWidth;
    profile.m_nHeight = m_VideoPage.m_nHeight;
    profile.m_nBitRate = m_VideoPage.m_nBitRate;
    profile.m_nEncodeLevel = m_VideoPage.m_nEncodeLevel;
    profile.m_nFrameRate = m_VideoPage.m_nFrameRate;
    profile.m_nInvert = m_VideoPage.m_nInvert;
    profile.m_nDeinterlace = m_VideoPage.m_nDeinterlace;
    profile.m_nOffLine = m_VideoPage.m_nOffLine;
    profile.m_nSampleRate = m_AudioPage.m_nSampleRate;
    profile.m_nChannel = m_AudioPage.m_nChannel;
    profile.m_nAudioBitRate = m_AudioPage.m_nAudioBitRate;
}

// Sets flags that the pages apply when they initialise. Apart from the System page, which checks
// again at each activation, an open page does not react to a later change.
void CVideoSheet::SetReadOnly(bool readOnly)
{
    m_GeneralPage.m_bReadOnly = readOnly;
    m_SystemPage.m_bReadOnly = readOnly;
    m_VideoPage.m_bReadOnly = readOnly;
    m_AudioPage.m_bReadOnly = readOnly;
}
