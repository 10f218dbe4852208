/*
 * Runs two settings pages, one for the working folder, capture split, snapshot format and display
 * options, the other for analog TV audio. Both follow the same path: OnInitDialog copies the
 * current settings into the controls and members, the click handlers note the choice and mark the
 * page modified, and OnApply writes the result to the globals and, on the directory page, to the
 * owner window. The settings themselves therefore stay as they were until Apply. Work that belongs
 * to the main window, such as resetting the DVB side, is posted to it as a message.
 */
#include "app/ui/SettingPages.h"

#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

namespace {

// ---- Templates ----

constexpr int kPageWidth = 380;
constexpr int kPageHeight = 300;
constexpr int kRowHeight = 24;
constexpr int kDropHeight = 120;
constexpr int kCheckHeight = 20;

// The folder edit is created disabled, so the user changes the path through Browse and OnBrowse is
// the place that tracks it.
const DialogTemplate& WorkingdirTemplate()
{
    static const DialogTemplate t = {
        "Directory", kPageWidth, kPageHeight, WS_CHILD, 0, {
            dlg::GroupBox("Working Directory", IDC_WORKING_DIRECTORY_FRAME, 10, 8, 360, 62),
            dlg::EditText(IDC_WORKING_DIRECTORY_EDIT, 22, 32, 250, kRowHeight, ES_AUTOHSCROLL | WS_BORDER | WS_DISABLED),
            dlg::PushButton("Browse", IDC_BUTTON_BROWSE, 280, 31, 80, 26),
            dlg::CheckBox("Capture Size Setting", IDC_CHECK_CAPTURE_SIZE, 14, 84, 200, kCheckHeight),
            dlg::LText("File spilt size", IDC_STATIC_SPILT_SIZE, 32, 114, 120, kCheckHeight),
            dlg::EditText(IDC_SPLIT_SIZE_EDIT, 160, 110, 80, kRowHeight),
            dlg::LText("MB", IDC_STATIC_MB, 248, 114, 40, kCheckHeight),
            dlg::LText("Snapshot picture format:", IDC_STATIC_PICFORMAT, 14, 152, 180, kCheckHeight),
            dlg::ComboBox(IDC_PICTURE_FORMAT_COMBO, 200, 148, 160, kDropHeight),
            dlg::LText("Full Screen Setting:", IDC_STATIC_SCREENSET, 14, 186, 180, kCheckHeight),
            dlg::ComboBox(IDC_FULL_SCREEN_COMBO, 200, 182, 160, kDropHeight),
            dlg::CheckBox("Always on top", IDC_ONTOP, 14, 224, 340, kCheckHeight),
            dlg::CheckBox("VGA hardware acceleration", IDC_USEHVA, 14, 252, 340, kCheckHeight),
        }};
    return t;
}

// WS_GROUP starts a new radio group. Mono and Auto both carry it, so picking Auto or Manual does
// not clear the chosen audio format.
constexpr DWORD kFirstRadio = BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;

const DialogTemplate& TVSettingTemplate()
{
    static const DialogTemplate t = {
        "TV Setting", kPageWidth, kPageHeight, WS_CHILD, 0, {
            dlg::GroupBox("Country Code", IDC_COUNTRY_CODE_FRAME, 10, 8, 360, 56),
            dlg::LText("Country Name:", IDC_COUNTRY_NAME_LABEL, 22, 32, 110, kCheckHeight),
            dlg::LText("", IDC_COUNTRY_NAME_TEXT, 140, 32, 220, kCheckHeight),
            dlg::GroupBox("TV Standard:", IDC_TV_STANDARD_FRAME, 10, 70, 360, 56),
            dlg::LText("Standard:", IDC_STANDARD_LABEL, 22, 94, 110, kCheckHeight),
            dlg::LText("", IDC_STANDARD_TEXT, 140, 94, 220, kCheckHeight),
            dlg::GroupBox("TV Audio setting", IDC_TV_AUDIO_SETTING_FRAME, 10, 132, 360, 102),
            dlg::RadioButton("Mono", IDC_RADIO_MONO, 22, 156, 100, kCheckHeight, kFirstRadio),
            dlg::RadioButton("Stereo", IDC_RADIO_STEREO, 22, 186, 100, kCheckHeight),
            dlg::GroupBox("Language", IDC_LANGUAGE_FRAME, 150, 146, 210, 80),
            dlg::RadioButton("Language A", IDC_RADIO_LANGUAGE_A, 162, 168, 190, kCheckHeight),
            dlg::RadioButton("Language B", IDC_RADIO_LANGUAGE_B, 162, 186, 190, kCheckHeight),
            dlg::RadioButton("Language C", IDC_RADIO_LANGUAGE_C, 162, 204, 190, kCheckHeight),
            dlg::GroupBox("Channels", IDC_CHANNELS_FRAME, 10, 240, 360, 50),
            dlg::RadioButton("Auto", IDC_RADIO_AUTO, 22, 262, 120, kCheckHeight, kFirstRadio),
            dlg::RadioButton("Manual", IDC_RADIO_MANUAL, 162, 262, 120, kCheckHeight),
        }};
    return t;
}

// The constructor calls this while initializing its base class, so the template is registered
// before CPropertyPage is given the id. The static makes the registration run once, however many
// pages are created.
UINT WorkingdirTemplateId()
{
    static const bool registered = RegisterDialogTemplate(kWorkingdirTemplate, WorkingdirTemplate());
    (void)registered;
    return kWorkingdirTemplate;
}

UINT TVSettingTemplateId()
{
    static const bool registered = RegisterDialogTemplate(kTVSettingTemplate, TVSettingTemplate());
    (void)registered;
    return kTVSettingTemplate;
}

// Ties a control to the key and the English text that are handed to PanelText for it.
struct PageText {
    int id;
    const char* key;
    const char* text;
};

// N is deduced from the table, so a row can be added without keeping a count in step.
template <std::size_t N>
void SetTexts(CWnd& page, const PageText (&texts)[N])
{
    for (const PageText& t : texts)
        page.SetDlgItemText(t.id, PanelText(t.key, t.text).c_str());
}

// ---- The directory page's settings ----

// "UIUseHVA": the outside decoder's hardware decoding, under HKCU.
constexpr const char* kDecoderKey = "Software\\Cyberlink\\Common\\CLVSD\\Pravix";
constexpr const char* kDecoderValue = "UIUseHVA";

constexpr std::int64_t kKBPerMB = 1024;
// On a volume without files of 4 GB and more a split file stays below 4096 MB.
constexpr std::int64_t kFatSplitLimitMB = 4096;
constexpr std::int64_t kFatSplitCapMB = 4095;
// 4095 * 1024 = 4,193,280 KB, the same value as recording::kFatSplitCapKB (0x3FFC00). The two must
// stay equal, or a size accepted here would be lowered again when RecordingSizeLimit runs.
constexpr DWORD kFatSplitCapKB = DWORD(kFatSplitCapMB * kKBPerMB);

// These are positions in the full-screen combo, so they must follow the order in which
// OnInitDialog adds its strings.
constexpr int kFullScreenOriginalRatio = 0;
constexpr int kFullScreenFitToScreen = 1;

std::string WarningCaption()
{
    return PanelText("IDS_WARNNING", "Warning...");
}

// The number the edit's text begins with (spaces, an optional sign, digits; 0 without digits),
// saturated far beyond any size the page takes.
std::int64_t LeadingNumber(std::string_view text)
{
    // Reading stops at the first character that does not fit: "700 MB" gives 700, "12.5" gives 12,
    // "-3" gives -3 and "abc" gives 0.
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    // A tenth of the maximum leaves room for one more step: the largest value below it, times 10
    // plus 9, still fits in 64 bits. Once the cap is reached, further digits are consumed without
    // changing the value, and negating it cannot overflow either.
    constexpr std::int64_t kSaturated = std::numeric_limits<std::int64_t>::max() / 10;
    std::int64_t value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        if (value < kSaturated)
            value = std::min(kSaturated, value * 10 + (text[at] - '0'));
    return negative ? -value : value;
}

// The TV standard bits and their texts.
struct StandardText {
    // A single bit of the standard, with the key and text that name it.
    int standard;
    const char* key;
    const char* text;
};
constexpr StandardText kStandardTexts[] = {
    {1, "IDC_STANDARD_MN", "Standard M/N"}, {2, "IDC_STANDARD_B", "Standard B"},
    {4, "IDC_STANDARD_GH", "Standard G/H"}, {8, "IDC_STANDARD_I", "Standard I"},
    {16, "IDC_STANDARD_DK", "Standard D/K"}, {32, "IDC_STANDARD_L", "Standard L"},
    {64, "IDC_STANDARD_L1", "Standard L1"},
};

// The radio of each format of kTvAudioFormats.
constexpr int kTvAudioRadios[kTvAudioFormatCount] = {IDC_RADIO_MONO, IDC_RADIO_STEREO, IDC_RADIO_LANGUAGE_A,
                                                     IDC_RADIO_LANGUAGE_B, IDC_RADIO_LANGUAGE_C};

// Translates a format into its radio by the shared index of kTvAudioFormats and kTvAudioRadios.
// The result is 0 for a format not in the table, which OnInitDialog takes as nothing to check.
int RadioOfFormat(int format)
{
    for (int i = 0; i < kTvAudioFormatCount; ++i)
        if (kTvAudioFormats[i] == format)
            return kTvAudioRadios[i];
    return 0;
}

}  // namespace

// ---- Shared helpers ---------------------------------------------------------------------------------

std::optional<std::int64_t> ParseSplitSizeMB(std::string_view text)
{
    const std::int64_t value = LeadingNumber(text);
    // The saturated value of a very long number is refused here as well, so the caller can
    // multiply what is returned without meeting an overflowed input.
    if (value < 0 || value > kMaxSplitSizeMB)
        return std::nullopt;
    // Zero becomes 1 MB, and so does an empty edit or text without leading digits, because
    // LeadingNumber gives 0 for them. A split size of 0 would reach the engine as a byte limit of
    // 0, which means no limit.
    return value == 0 ? 1 : value;
}

bool IsUsableWorkingFolder(const std::string& folder)
{
    // The path is later copied into g_szWorkDir. A length equal to the buffer size is refused too,
    // since the terminator needs the last byte.
    if (folder.empty() || folder.size() >= sizeof g_szWorkDir)
        return false;
    // With the error_code overload, a missing or unreachable folder is reported through ec instead
    // of an exception.
    std::error_code ec;
    const auto status = std::filesystem::status(folder, ec);
    if (ec || !std::filesystem::is_directory(status))
        return false;
    // A folder whose owner may not write it is the read-only kind, whoever runs the program.
    if ((status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
        return false;
    // The owner bits do not tell whether this process may write, for example in another user's
    // folder or on a read-only mount, so the system is asked too. Creating files in a folder takes
    // both write and search permission.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool BrowseForFolder(CWnd* owner, std::string& path)
{
    // The dialog works on a copy, so the caller's path is unchanged when the user cancels.
    std::string chosen = path;
    if (!platform::ui::BrowseForFolder(owner ? owner->GetSafeHwnd() : nullptr,
                                       PanelText("IDC_WORKING_DIRECTORY", "Working Directory"), chosen))
        return false;
    path = chosen;
    return true;
}

// The match is exact, so a value that combines bits, such as 3, gives an empty text, as does 0.
std::string TvStandardText(int standard)
{
    for (const StandardText& s : kStandardTexts)
        if (s.standard == standard)
            return PanelText(s.key, s.text);
    return {};
}

// ---- The directory page -------------------------------------------------------------------------------

CWorkingdir::CWorkingdir(CTVApplicationDlg* owner) : CPropertyPage(WorkingdirTemplateId()), m_pOwner(owner)
{
    MapControl(BN_CLICKED, IDC_BUTTON_BROWSE, &CWorkingdir::OnBrowse);
    MapControl(BN_CLICKED, IDC_ONTOP, &CWorkingdir::OnAlwaysOnTop);
    MapControl(BN_CLICKED, IDC_USEHVA, &CWorkingdir::OnHardwareAcceleration);
    MapControl(BN_CLICKED, IDC_CHECK_CAPTURE_SIZE, &CWorkingdir::OnCaptureSizeSetting);
    // The split size and the two combos need no change flag of their own: OnApply reads them back
    // from the controls on each run, so marking the page modified is enough.
    MapControl(EN_CHANGE, IDC_SPLIT_SIZE_EDIT, &CWorkingdir::OnChangeSetting);
    MapControl(CBN_SELCHANGE, IDC_PICTURE_FORMAT_COMBO, &CWorkingdir::OnChangeSetting);
    MapControl(CBN_SELCHANGE, IDC_FULL_SCREEN_COMBO, &CWorkingdir::OnChangeSetting);
}

// The two combo members must be attached to their controls before OnInitDialog fills them.
void CWorkingdir::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PICTURE_FORMAT_COMBO, m_PictureFormatCombo);
    DDX_Control(pDX, IDC_FULL_SCREEN_COMBO, m_FullScreenCombo);
}

bool CWorkingdir::Checked(int id) const
{
    return IsDlgButtonChecked(id) == BST_CHECKED;
}

BOOL CWorkingdir::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    static constexpr PageText kTexts[] = {
        {IDC_WORKING_DIRECTORY_FRAME, "IDC_WORKING_DIRECTORY", "Working Directory"},
        {IDC_BUTTON_BROWSE, "IDC_BUTTON_BROWSE", "Browse"},
        {IDC_ONTOP, "IDC_ONTOP", "Always on top"},
        {IDC_USEHVA, "IDC_USEHVA", "VGA hardware acceleration"},
        {IDC_CHECK_CAPTURE_SIZE, "IDC_CHECK_CAPTURE_SIZE", "Capture Size Setting"},
        {IDC_STATIC_SPILT_SIZE, "IDC_STATIC_SPILT_SIZE", "File spilt size"},
        {IDC_STATIC_MB, "IDC_STATIC_MB", "MB"},
        {IDC_STATIC_PICFORMAT, "IDC_STATIC_PICFORMAT", "Snapshot picture format:"},
        {IDC_STATIC_SCREENSET, "IDC_STATIC_SCREENSET", "Full Screen Setting:"},
    };
    SetTexts(*this, kTexts);
    // With the box hidden there is no click to set m_bHardwareChanged, so OnApply leaves the
    // decoding setting alone on such a board.
    if (g_bDualDvbBoard)
        if (CWnd* box = GetDlgItem(IDC_USEHVA))
            box->ShowWindow(SW_HIDE);

    m_strDirectory = g_szWorkDir;
    // The flags describe changes since the page was filled, so they start cleared together with
    // the fresh copy of the folder.
    m_bDirectoryChanged = m_bHardwareChanged = m_bOnTopChanged = false;
    SetDlgItemText(IDC_WORKING_DIRECTORY_EDIT, m_strDirectory.c_str());
    if (CWnd* edit = GetDlgItem(IDC_WORKING_DIRECTORY_EDIT))
        edit->EnableWindow(FALSE);

    // Without an owner the page still opens, showing plain defaults: not on top, no split, size 0
    // and BMP.
    const bool onTop = m_pOwner && m_pOwner->m_bOnTop;
    const bool split = m_pOwner && m_pOwner->m_bFileSplit;
    const DWORD splitKB = m_pOwner ? m_pOwner->m_dwFileSplitSizeKB : 0;
    const int pictureFormat = m_pOwner ? m_pOwner->m_nPictureFormat : kPictureFormatBmp;
    CheckDlgButton(IDC_ONTOP, onTop ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_USEHVA, g_bHardwareDecoding ? BST_CHECKED : BST_UNCHECKED);
    // The setting is kept in KB and shown in whole MB, rounded down: 1,048,576 KB shows as 1024,
    // and 1500 KB as 1.
    SetDlgItemText(IDC_SPLIT_SIZE_EDIT, platform::text::Format("%d", int(splitKB / kKBPerMB)).c_str());
    CheckDlgButton(IDC_CHECK_CAPTURE_SIZE, split ? BST_CHECKED : BST_UNCHECKED);
    if (CWnd* edit = GetDlgItem(IDC_SPLIT_SIZE_EDIT))
        edit->EnableWindow(split);

    m_PictureFormatCombo.ResetContent();
    m_PictureFormatCombo.AddString("BMP");
    m_PictureFormatCombo.AddString("JPG");
    // The picture format constants serve directly as combo positions, so BMP and JPG must be added
    // in the order of their values. A stored format other than JPG is shown as BMP.
    m_PictureFormatCombo.SetCurSel(pictureFormat == kPictureFormatJpg ? kPictureFormatJpg : kPictureFormatBmp);
    m_FullScreenCombo.ResetContent();
    m_FullScreenCombo.AddString(PanelText("IDC_ORIGINALRATIO", "Original Aspect Ratio").c_str());
    m_FullScreenCombo.AddString(PanelText("IDC_FITSCREEN", "Fit to Screen").c_str());
    m_FullScreenCombo.SetCurSel(g_bARMode ? kFullScreenOriginalRatio : kFullScreenFitToScreen);
    // Filling the controls is no change of the user's.
    SetModified(FALSE);
    return TRUE;
}

void CWorkingdir::OnBrowse()
{
    std::string chosen = m_strDirectory;
    if (!BrowseForFolder(this, chosen))
        return;
    m_strDirectory = chosen;
    SetDlgItemText(IDC_WORKING_DIRECTORY_EDIT, m_strDirectory.c_str());
    // Folder names are told apart by case on this system.
    m_bDirectoryChanged = m_strDirectory != g_szWorkDir;
    // Browsing back to the current working folder clears m_bDirectoryChanged but does not take
    // back the modified mark, which another control may have set.
    if (m_bDirectoryChanged)
        SetModified(TRUE);
}

void CWorkingdir::OnAlwaysOnTop()
{
    // The box is compared with the owner's setting, not with its previous state, so ticking and
    // unticking it ends with the flag false. Without an owner the setting counts as off.
    m_bOnTopChanged = Checked(IDC_ONTOP) != (m_pOwner && m_pOwner->m_bOnTop);
    if (m_bOnTopChanged)
        SetModified(TRUE);
}

void CWorkingdir::OnHardwareAcceleration()
{
    // The global is an integer, so it is reduced to true or false before the comparison. OnApply
    // depends on this flag to decide whether the decoder setting is written and a DVB reset is
    // posted.
    m_bHardwareChanged = Checked(IDC_USEHVA) != (g_bHardwareDecoding != 0);
    if (m_bHardwareChanged)
        SetModified(TRUE);
}

void CWorkingdir::OnCaptureSizeSetting()
{
    // The size can be edited only while splitting is ticked, but its text stays and ApplySplitSize
    // still reads and checks it when the box is clear.
    if (CWnd* edit = GetDlgItem(IDC_SPLIT_SIZE_EDIT))
        edit->EnableWindow(Checked(IDC_CHECK_CAPTURE_SIZE));
    SetModified(TRUE);
}

void CWorkingdir::OnChangeSetting()
{
    SetModified(TRUE);
}

void CWorkingdir::ApplyWorkingFolder()
{
    if (!m_bDirectoryChanged)
        return;
    // The flag is cleared before the check, so a refused folder is reported once and not again at
    // the next Apply.
    m_bDirectoryChanged = false;
    if (!IsUsableWorkingFolder(m_strDirectory)) {
        platform::DebugPrintf("CWorkingdir::OnApply(): \"%s\" cannot be the working folder", m_strDirectory.c_str());
        // Both the member and the edit go back to the folder still in use, so the page does not
        // show a path that was not taken.
        m_strDirectory = g_szWorkDir;
        SetDlgItemText(IDC_WORKING_DIRECTORY_EDIT, m_strDirectory.c_str());
        MessageBox(PanelText("IDS_INVALIDPATH_MSG", "Working directory is invalid or read-only!").c_str(),
                   WarningCaption().c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // IsUsableWorkingFolder has already limited the length to the buffer, so the path is copied
    // whole.
    platform::text::CopyToBuffer(g_szWorkDir, sizeof g_szWorkDir, m_strDirectory);
}

void CWorkingdir::ApplySplitSize()
{
    const std::string typed = GetDlgItemText(IDC_SPLIT_SIZE_EDIT);
    const std::optional<std::int64_t> sizeMB = ParseSplitSizeMB(typed);
    const bool split = Checked(IDC_CHECK_CAPTURE_SIZE);
    if (!m_pOwner)
        return;
    // The split switch is stored before the size is judged, so it takes effect even when the typed
    // size is refused below.
    m_pOwner->m_bFileSplit = split;
    if (!sizeMB) {
        // The setting is a signed 32-bit count of KB: a negative size or one past it would
        // record without a usable limit. The stored size stays and is shown again.
        SetDlgItemText(IDC_SPLIT_SIZE_EDIT,
                       platform::text::Format("%d", int(m_pOwner->m_dwFileSplitSizeKB / kKBPerMB)).c_str());
        const std::string text = platform::text::Format(
            "The file split size must be a number of MB from 1 to %lld!", static_cast<long long>(kMaxSplitSizeMB));
        MessageBox(text.c_str(), WarningCaption().c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // ParseSplitSizeMB has turned a typed 0 or a text without a number into 1, so the edit is
    // brought in line with what gets stored.
    if (LeadingNumber(typed) == 0)
        SetDlgItemText(IDC_SPLIT_SIZE_EDIT, "1");
    // The cap applies only while splitting is on. On a volume that is not NTFS, 5000 MB is then
    // stored as 4,193,280 KB and shown as 4095; with splitting off it is kept as 5,120,000 KB, and
    // RecordingSizeLimit lowers it if splitting is later turned on there.
    if (split && !IsNtfsDrive(g_szWorkDir) && *sizeMB >= kFatSplitLimitMB) {
        m_pOwner->m_dwFileSplitSizeKB = kFatSplitCapKB;
        SetDlgItemText(IDC_SPLIT_SIZE_EDIT, platform::text::Format("%d", int(kFatSplitCapMB)).c_str());
    } else {
        m_pOwner->m_dwFileSplitSizeKB = DWORD(*sizeMB * kKBPerMB);
    }
}

BOOL CWorkingdir::OnApply()
{
    // The folder goes first because ApplySplitSize asks for the file system of g_szWorkDir. In the
    // other order the split size would be checked against the volume of the old folder.
    ApplyWorkingFolder();

    const bool onTop = Checked(IDC_ONTOP);
    if (m_pOwner) {
        // The main window and the floating PIP window get the same place in the Z order; moving
        // just one of them could leave the PIP window behind a topmost main window. SWP_NOMOVE and
        // SWP_NOSIZE make the zero position and size ignored.
        const CWnd* place = onTop ? &CWnd::wndTopMost : &CWnd::wndNoTopMost;
        if (m_pOwner->m_hWnd)
            m_pOwner->SetWindowPos(place, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (m_pOwner->m_pPipFloatWindow && m_pOwner->m_pPipFloatWindow->m_hWnd)
            m_pOwner->m_pPipFloatWindow->SetWindowPos(place, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        m_pOwner->m_bOnTop = onTop;
        const int format = m_PictureFormatCombo.GetCurSel();
        // A combo without a selection reports a negative index, which must not be stored as a
        // format, so the earlier one is kept.
        if (format == kPictureFormatBmp || format == kPictureFormatJpg)
            m_pOwner->m_nPictureFormat = format;
    }
    m_bOnTopChanged = false;

    // This block runs only after a real change, because it posts a DVB reset to the main window,
    // which an unrelated Apply should not cause.
    if (m_bHardwareChanged) {
        g_bHardwareDecoding = Checked(IDC_USEHVA) ? 1 : 0;
        platform::RegKey decoder;
        // If the key cannot be opened, the new value still holds for the running program but is
        // not written to the registry.
        if (decoder.Create(platform::RegRoot::CurrentUser, kDecoderKey) == ERROR_SUCCESS)
            decoder.SetDword(kDecoderValue, DWORD(g_bHardwareDecoding));
        // The message is posted, not sent, so the rest of the settings are applied without waiting
        // for the reset to be handled.
        if (m_pOwner && m_pOwner->m_hWnd)
            m_pOwner->PostMessage(WM_TV_DVB_RESET, 0, 0);
        // Clearing the flag keeps a second Apply without another click from posting the reset
        // again.
        m_bHardwareChanged = false;
    }

    ApplySplitSize();
    // Any selection other than the first entry counts as fit to screen.
    g_bARMode = m_FullScreenCombo.GetCurSel() == kFullScreenOriginalRatio;
    return CPropertyPage::OnApply();
}

// ---- The TV-audio page -----------------------------------------------------------------------------------

CTVSetting::CTVSetting(CWnd* owner) : CPropertyPage(TVSettingTemplateId()), m_pOwner(owner)
{
    MapControl(BN_CLICKED, IDC_RADIO_MONO, &CTVSetting::OnMono);
    MapControl(BN_CLICKED, IDC_RADIO_STEREO, &CTVSetting::OnStereo);
    MapControl(BN_CLICKED, IDC_RADIO_LANGUAGE_A, &CTVSetting::OnLanguageA);
    MapControl(BN_CLICKED, IDC_RADIO_LANGUAGE_B, &CTVSetting::OnLanguageB);
    MapControl(BN_CLICKED, IDC_RADIO_LANGUAGE_C, &CTVSetting::OnLanguageC);
    MapControl(BN_CLICKED, IDC_RADIO_AUTO, &CTVSetting::OnAuto);
    MapControl(BN_CLICKED, IDC_RADIO_MANUAL, &CTVSetting::OnManual);
}

BOOL CTVSetting::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    static constexpr PageText kTexts[] = {
        {IDC_CHANNELS_FRAME, "IDC_CHANNELS", "Channels"},
        {IDC_TV_AUDIO_SETTING_FRAME, "IDC_TV_AUDIO_SETTING", "TV Audio setting"},
        {IDC_LANGUAGE_FRAME, "IDC_LANGUAGE", "Language"},
        {IDC_COUNTRY_CODE_FRAME, "IDC_COUNTRY_CODE", "Country Code"},
        {IDC_COUNTRY_NAME_LABEL, "IDC_COUNTY_NAME", "Country Name:"},
        {IDC_TV_STANDARD_FRAME, "IDC_TV_STANDARD", "TV Standard:"},
        {IDC_STANDARD_LABEL, "IDC_STANDARD", "Standard:"},
        {IDC_RADIO_LANGUAGE_A, "IDC_LANGUAGE_A", "Language A"},
        {IDC_RADIO_LANGUAGE_B, "IDC_LANGUAGE_B", "Language B"},
        {IDC_RADIO_LANGUAGE_C, "IDC_LANGUAGE_C", "Language C"},
    };
    SetTexts(*this, kTexts);
    // The text key is the country code plus one, written as a decimal number: code 0 looks up "1"
    // and code 85 looks up "86".
    SetDlgItemText(IDC_COUNTRY_NAME_TEXT, PanelText(std::to_string(g_nCountryCode + 1), "").c_str());
    SetDlgItemText(IDC_STANDARD_TEXT, TvStandardText(g_nTvStandard).c_str());

    // The selection starts as the current mode, so an Apply without a click on a format writes the
    // same mode back.
    m_nSelection = g_nTvAudioMode;
    if (g_bAnalogTvOn) {
        // m_bSupported must be filled before the page is initialized and runs parallel to
        // kTvAudioFormats: entry 0 enables Mono, entry 1 Stereo, then the three languages. While
        // analog TV is off, this step is skipped and no format is checked.
        for (int i = 0; i < kTvAudioFormatCount; ++i)
            if (CWnd* radio = GetDlgItem(kTvAudioRadios[i]))
                radio->EnableWindow(m_bSupported[std::size_t(i)]);
        // A mode outside kTvAudioFormats gives 0, and no radio is checked for it.
        if (const int radio = RadioOfFormat(g_nTvAudioMode))
            CheckRadioButton(IDC_RADIO_LANGUAGE_C, IDC_RADIO_LANGUAGE_B, radio);
    }
    m_bAuto = g_bTvAudioAuto;
    CheckRadioButton(IDC_RADIO_AUTO, IDC_RADIO_MANUAL, m_bAuto ? IDC_RADIO_AUTO : IDC_RADIO_MANUAL);
    // Both radios are hidden and disabled, so the user cannot reach them and OnApply normally
    // writes back the automatic setting read above.
    for (int id : {int(IDC_RADIO_AUTO), int(IDC_RADIO_MANUAL)}) {
        if (CWnd* radio = GetDlgItem(id)) {
            radio->ShowWindow(SW_HIDE);
            radio->EnableWindow(FALSE);
        }
    }
    return TRUE;
}

// The click handlers of all five formats end here. Returning to the current mode after trying
// another updates m_nSelection but does not withdraw the modified mark.
void CTVSetting::Select(int format)
{
    m_nSelection = format;
    if (format != g_nTvAudioMode)
        SetModified(TRUE);
}

void CTVSetting::SetAuto(int automatic)
{
    // While analog TV is off the choice is dropped at once, matching OnApply, which writes nothing
    // in that state.
    if (!g_bAnalogTvOn)
        return;
    m_bAuto = automatic;
    if (automatic != g_bTvAudioAuto)
        SetModified(TRUE);
}

void CTVSetting::OnMono()
{
    // The handlers use fixed positions in kTvAudioFormats: 0 Mono, 1 Stereo, 2 to 4 Languages A to
    // C. Reordering that table means changing these indices and kTvAudioRadios with it.
    Select(kTvAudioFormats[0]);
}

void CTVSetting::OnStereo()
{
    Select(kTvAudioFormats[1]);
}

void CTVSetting::OnLanguageA()
{
    Select(kTvAudioFormats[2]);
}

void CTVSetting::OnLanguageB()
{
    Select(kTvAudioFormats[3]);
}

void CTVSetting::OnLanguageC()
{
    Select(kTvAudioFormats[4]);
}

void CTVSetting::OnAuto()
{
    SetAuto(1);
}

void CTVSetting::OnManual()
{
    SetAuto(0);
}

BOOL CTVSetting::OnApply()
{
    // Both globals are written before the message is posted, since the message itself carries
    // neither the mode nor the automatic setting. With analog TV off, nothing is changed and just
    // the base class runs.
    if (g_bAnalogTvOn) {
        g_nTvAudioMode = m_nSelection;
        g_bTvAudioAuto = m_bAuto;
        if (m_pOwner && m_pOwner->m_hWnd)
            m_pOwner->PostMessage(WM_TV_AUDIO_APPLY, 0, 0);
    }
    return CPropertyPage::OnApply();
}
