/*
 * Runs the settings page where the user picks a recording quality or a system compressor, and
 * keeps the profile list behind it. OnInitDialog fills m_ProfileList from the ini file, then from
 * the user-profile file; the list, the profile combo and m_nProfileIndex share one index order.
 * Picking a quality leaves its numbers in m_Profile and its summary in the edit box, and sets
 * m_bChanged. OnApply then sends the page to the window given to SetParent. The destructor writes
 * the user's profiles back if the page was initialised.
 */
#include "propsheet/RecordPage.h"

#include "common/DamagedFile.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "propsheet/PanelTexts.h"
#include "propsheet/PictureControls_p.h"
#include "propsheet/ProfileDialog.h"

#include <algorithm>
#include <system_error>

namespace {

using namespace skovera;

constexpr int IDC_STATIC_QUALITY = 4000;
constexpr int IDC_RADIO_GOOD = 4001;
constexpr int IDC_RADIO_BETTER = 4002;
constexpr int IDC_RADIO_BEST = 4003;
constexpr int IDC_RADIO_CUSTOMIZED = 4004;
constexpr int IDC_COMBO_PROFILE = 4005;
constexpr int IDC_BUTTON_PROFILES = 4006;
constexpr int IDC_EDIT_SUMMARY = 4007;
constexpr int IDC_BUTTON_PROPERTY = 4009;
constexpr int IDC_STATIC_COMPRESSOR = 4082;
constexpr int IDC_COMBO_COMPRESSOR = 4083;
constexpr int IDC_RADIO_MPEG = 4084;
constexpr int IDC_RADIO_SYSTEM = 4085;

// These are positions in the radio group that starts at IDC_RADIO_GOOD, because DDX_Radio stores
// the index of the checked button in m_nQuality: Good is 0, Customized is 3. Reordering the
// buttons in the template means changing these values too.
constexpr int kQualityGood = 0;
constexpr int kQualityBetter = 1;
constexpr int kQualityBest = 2;
constexpr int kQualityCustomized = 3;
// Position of SYSTEM in the second radio group, as DDX_Radio stores it in m_nEncoderType; MPEG is
// 0.
constexpr int kEncoderSystem = 1;

constexpr int kPageWidth = 380;
constexpr int kPageHeight = 300;
constexpr int kDropHeight = 160;

constexpr const char* kUserProfileFile = "c:\\QualityProfil.dat";

// The sizes of the hidden output-size list.
constexpr const char* kHiddenSizes[] = {"160x120", "176x144", "240x176", "240x180", "320x240", "352x240",
                                        "352x288", "640x240", "640x288", "640x480", "720x240", "720x480"};

// The picture controls the record page carries without showing them.
void AddHiddenPictureControls(DialogTemplate& d)
{
    // Without WS_VISIBLE the controls exist but are not drawn. They must still be created, since
    // DoDataExchange, the Init functions and the scroll handler look them up by id.
    constexpr DWORD kHidden = WS_CHILD;
    for (const ColorControl& c : kColorControls) {
        d.controls.push_back(dlg::Control(c.builtIn, c.label, "Static", kHidden | SS_LEFT, 0, 0, 10, 10));
        d.controls.push_back(dlg::Control("", c.slider, "msctls_trackbar32", kHidden | TBS_HORZ, 0, 0, 10, 10));
        d.controls.push_back(dlg::Control("", c.edit, "Edit", kHidden | ES_READONLY | ES_NUMBER, 0, 0, 10, 10));
    }
    d.controls.push_back(dlg::Control("Default", IDC_BUTTON_DEFAULT, "Button", kHidden | BS_PUSHBUTTON, 0, 0, 10, 10));
    d.controls.push_back(dlg::Control("", IDC_COMBO_OUTPUT_SIZE, "ComboBox", kHidden | CBS_DROPDOWNLIST, 0, 0, 10, 100));
    d.controls.push_back(dlg::Control("", IDC_COMBO_DATA_FORMAT, "ComboBox", kHidden | CBS_DROPDOWNLIST, 0, 0, 10, 100));
}

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// order of the controls matters: a radio group runs from one WS_GROUP control to the next, so the
// profile combo's WS_GROUP ends the quality group after Customized. Neither the profile combo nor
// the compressor combo has CBS_SORT, because their row numbers are used as indexes into
// m_ProfileList and m_CompressorHasPage.
const DialogTemplate& RecordTemplate()
{
    static const DialogTemplate t = [] {
        DialogTemplate d{"Record", kPageWidth, kPageHeight, WS_CHILD, 0, {}};
        d.controls = {
            dlg::GroupBox("Record Quality", IDC_STATIC_QUALITY, 10, 8, 360, 200),
            dlg::RadioButton("Good", IDC_RADIO_GOOD, 24, 30, 90, 22, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
            dlg::RadioButton("Better", IDC_RADIO_BETTER, 124, 30, 90, 22),
            dlg::RadioButton("Best", IDC_RADIO_BEST, 224, 30, 90, 22),
            dlg::RadioButton("Customized", IDC_RADIO_CUSTOMIZED, 24, 60, 100, 22),
            dlg::ComboBox(IDC_COMBO_PROFILE, 128, 58, 146, kDropHeight, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP),
            dlg::PushButton("Profiles...", IDC_BUTTON_PROFILES, 280, 57, 80, 26),
            dlg::EditText(IDC_EDIT_SUMMARY, 24, 92, 336, 106, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER),
            dlg::RadioButton("MPEG", IDC_RADIO_MPEG, 24, 216, 100, 22, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
            dlg::RadioButton("SYSTEM", IDC_RADIO_SYSTEM, 134, 216, 100, 22),
            dlg::LText("System Compressor:", IDC_STATIC_COMPRESSOR, 24, 246, 336, 20, WS_GROUP),
            dlg::ComboBox(IDC_COMBO_COMPRESSOR, 24, 268, 250, kDropHeight, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP),
            dlg::PushButton("Property", IDC_BUTTON_PROPERTY, 282, 267, 88, 26),
        };
        AddHiddenPictureControls(d);
        return d;
    }();
    return t;
}

void EnableItem(CWnd& page, int id, bool enable)
{
    if (CWnd* item = page.GetDlgItem(id))
        item->EnableWindow(enable);
}

void HideItem(CWnd& page, int id)
{
    if (CWnd* item = page.GetDlgItem(id))
        item->ShowWindow(SW_HIDE);
}

// The names carry their own line break, which is why GetFormatMessage adds none after the format.
// A type outside 0 to 4 gives an empty string instead of reading past the table.
const char* MpegTypeName(int type)
{
    static constexpr const char* kNames[] = {"MPEG1\r\n", "VCD\r\n", "MPEG2\r\n", "SVCD\r\n", "DVD\r\n"};
    return type >= 0 && type < int(std::size(kNames)) ? kNames[type] : "";
}

}  // namespace

CRecordPage::CRecordPage() : CPropertyPage(RecordTemplate())
{
    MapControl(BN_CLICKED, IDC_RADIO_GOOD, &CRecordPage::OnRadioGood);
    MapControl(BN_CLICKED, IDC_RADIO_BETTER, &CRecordPage::OnRadioBetter);
    MapControl(BN_CLICKED, IDC_RADIO_BEST, &CRecordPage::OnRadioBest);
    MapControl(BN_CLICKED, IDC_RADIO_CUSTOMIZED, &CRecordPage::OnRadioCustomized);
    MapControl(BN_CLICKED, IDC_RADIO_MPEG, &CRecordPage::OnRadioMpeg);
    MapControl(BN_CLICKED, IDC_RADIO_SYSTEM, &CRecordPage::OnRadioSystem);
    MapControl(CBN_SELCHANGE, IDC_COMBO_PROFILE, &CRecordPage::OnSelchangeComboProfile);
    MapControl(CBN_SELCHANGE, IDC_COMBO_COMPRESSOR, &CRecordPage::OnSelchangeComboCompressor);
    MapControl(BN_CLICKED, IDC_BUTTON_PROFILES, &CRecordPage::OnButtonProfiles);
    MapControl(BN_CLICKED, IDC_BUTTON_PROPERTY, &CRecordPage::OnButtonProperty);
    MapControl(BN_CLICKED, IDC_BUTTON_DEFAULT, &CRecordPage::OnButtonDefault);
    MapControl(CBN_SELCHANGE, IDC_COMBO_OUTPUT_SIZE, &CRecordPage::OnSelchangeComboOutputSize);
    MapControl(CBN_SELCHANGE, IDC_COMBO_DATA_FORMAT, &CRecordPage::OnSelchangeComboDataFormat);
}

// A page that was never opened has m_bInitialized 0 and leaves the profile file alone. Saving has
// to come before the list is cleared, since it writes from that list.
CRecordPage::~CRecordPage()
{
    if (m_bInitialized)
        SaveUserProfiles();
    m_ProfileList.clear();
}

// Loading and saving both get the path here, so they work on the same file.
std::filesystem::path CRecordPage::UserProfileFile()
{
    return platform::paths::Resolve(kUserProfileFile);
}

// Call this before the page's window is created: OnInitDialog uses m_pVideoSet to list
// compressors, data formats and color values. With a null video set the page still opens, with the
// compressor choice and the picture controls disabled.
void CRecordPage::SetParent(VVideoSet* videoSet, CWnd* parent)
{
    m_pVideoSet = videoSet;
    m_pParentWnd = parent;
    platform::OutputDebugString("Set Parent HWND");
}

// m_nQuality follows the radio buttons only when UpdateData(TRUE) runs. The click handlers record
// their choice in m_nCurrentQuality instead, and that is the value EnableMpegControl tests.
void CRecordPage::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Radio(pDX, IDC_RADIO_GOOD, m_nQuality);
    DDX_Radio(pDX, IDC_RADIO_MPEG, m_nEncoderType);
    DDX_CBStringExact(pDX, IDC_COMBO_COMPRESSOR, m_strCompressor);
    ExchangeColorControls(pDX, m_nSliderPos, m_nValue);
    DDX_CBIndex(pDX, IDC_COMBO_OUTPUT_SIZE, m_nHiddenOutputSize);
    DDX_CBIndex(pDX, IDC_COMBO_DATA_FORMAT, m_nHiddenDataFormat);
}

BOOL CRecordPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();

    // A hidden control still exists, so the code below can go on filling, selecting and enabling
    // it without asking about the switches.
    if (SwitchHides(kSwitchSystemCodec))
        for (int id : {IDC_COMBO_COMPRESSOR, IDC_STATIC_COMPRESSOR, IDC_RADIO_SYSTEM, IDC_BUTTON_PROPERTY})
            HideItem(*this, id);
    if (SwitchHides(kSwitchCustomized))
        for (int id : {IDC_RADIO_CUSTOMIZED, IDC_COMBO_PROFILE, IDC_BUTTON_PROFILES})
            HideItem(*this, id);

    UpdateData(TRUE);
    AddCompNameToList();
    InitOutputSize();
    InitDataFormat();
    InitColorParam();

    // The flag is tested twice because loading has two stages, and it is set only after the
    // second. The ini profiles come first, so they take the lowest indexes and the user's profiles
    // follow them. When the dialog is created again, neither source is read a second time, which
    // would double the entries.
    if (!m_bProfilesLoaded)
        LoadIniProfiles();
    m_bInitialized = 1;
    platform::OutputDebugString("IsSetting Ok");
    if (!m_bProfilesLoaded) {
        LoadProfileToList();
        m_bProfilesLoaded = true;
    } else {
        // The dialog is new but the list is not: show what the list holds.
        auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_PROFILE));
        for (const auto& profile : m_ProfileList)
            combo->AddString(profile->m_strName.c_str());
    }

    UpdateData(FALSE);
    // The selection must be set before OnRadioButtonClick, because with Customized chosen that
    // call ends in OnSelchangeComboProfile, which reads the combo's current row.
    static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_PROFILE))->SetCurSel(m_nProfileIndex);
    // Runs the handler of the stored quality as if it had been clicked, which loads m_Profile and
    // shows the summary. It also sets m_nCurrentQuality and the enabled state of the profile
    // controls, so the encoder-dependent enabling has to come after it.
    OnRadioButtonClick();
    platform::OutputDebugString("Successful");
    // Selected before EnabelSystemCompControl, which looks at the current row to decide whether
    // Property can be used.
    static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_COMPRESSOR))->SetCurSel(m_nSystemCompressor);
    if (m_nEncoderType == kEncoderSystem) {
        EnableMpegControl(FALSE);
        EnabelSystemCompControl(TRUE);
    } else {
        EnabelSystemCompControl(FALSE);
    }

    struct Text {
        int id;
        const char* key;
        const char* builtIn;
    };
    static constexpr Text kTexts[] = {
        {IDC_RADIO_MPEG, "IDC_RADIO_MPEG", "MPEG"},
        {IDC_RADIO_SYSTEM, "IDC_RADIO_SYSTEM", "SYSTEM"},
        {IDC_STATIC_COMPRESSOR, "IDC_STATIC_COMPRESSOR", "System Compressor:"},
        {IDC_BUTTON_PROPERTY, "IDC_BUTTON_PROPERTY", "Property"},
        {IDC_STATIC_QUALITY, "IDC_STATIC_Quality", "Record Quality"},
        {IDC_RADIO_GOOD, "IDC_RADIO_GOOD", "Good"},
        {IDC_RADIO_BETTER, "IDC_RADIO_BETTER", "Better"},
        {IDC_RADIO_BEST, "IDC_RADIO_BEST", "Best"},
        {IDC_RADIO_CUSTOMIZED, "IDC_RADIO_CUSTOMIZED", "Customized"},
        {IDC_BUTTON_PROFILES, "IDC_BUTTON_PROFILES", "Profiles..."},
    };
    for (const Text& t : kTexts)
        SetDlgItemText(t.id, PanelText(t.key, t.builtIn).c_str());
    return TRUE;
}

// Reads the sections named by the start name plus a number counting from 1: with the start name
// "USER" and a count of 3 they would be USER1, USER2 and USER3. A missing count reads as 0 and
// adds nothing. These profiles keep the user flag 0, so Serialize leaves them out of the user
// file.
void CRecordPage::LoadIniProfiles()
{
    const int count = m_Profile.GetNumberOfCustomized();
    std::string start;
    m_Profile.GetStartSectionName(start);
    platform::OutputDebugString("GetStartSectionName");
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_PROFILE));
    for (int i = 1; i <= count; ++i) {
        auto profile = std::make_unique<CQualityProfile>();
        profile->ReadQualityProfile((start + std::to_string(i)).c_str());
        if (combo)
            combo->AddString(profile->m_strName.c_str());
        m_ProfileList.push_back(std::move(profile));
    }
}

// Appends the user's profiles to the list and records in m_UserFileState how the file was found,
// which later decides whether SaveUserProfiles may replace it. Records read before an error stay
// in the list: if the file announces 3 and the third is cut off, two are kept and the message
// reports 2.
void CRecordPage::LoadProfileToList()
{
    static constexpr DamagedFileText kDamagedText{
        "IDS_DAMAGED_PROFILES_ERRORMSG", "The recording profile file {file} is damaged. {count} profile(s) could be read from it."};
    const std::filesystem::path file = UserProfileFile();
    if (!platform::files::Exists(file)) {
        m_UserFileState = UserFileState::Absent;
        return;
    }
    const auto bytes = platform::files::ReadAll(file);
    if (!bytes) {
        m_UserFileState = UserFileState::Unreadable;
        return;
    }
    // Everything from this index on came from the user file. The flag check and the count in the
    // message use it to leave the ini profiles out.
    const size_t before = m_ProfileList.size();
    bool damaged = false;
    CArchive ar(*bytes);
    try {
        Serialize(ar);
        // Bytes left over after the announced records also count as damage. A file with one
        // profile named "Home" has 4 bytes of count, 1 of name length, 4 of name and 56 of
        // numbers, 65 in all; a 66th byte ends up here.
        if (ar.Remaining() != 0)
            throw CArchiveException(CArchiveException::badIndex, "data after the last profile record");
    } catch (const CArchiveException& e) {
        damaged = true;
        platform::DebugPrintf("CRecordPage::LoadProfileToList(): %s at byte %zu", e.what(), ar.Position());
    }
    // Every record of this file is written with the user flag 1: another flag is a damaged or
    // foreign record. It stays in the list as the user's profile, so that nothing of the file is
    // dropped when the list is written back.
    for (size_t i = before; i < m_ProfileList.size(); ++i) {
        if (m_ProfileList[i]->m_bUserProfile != 1) {
            platform::DebugPrintf("CRecordPage::LoadProfileToList(): record %zu has the user flag %d", i - before,
                                  m_ProfileList[i]->m_bUserProfile);
            m_ProfileList[i]->m_bUserProfile = 1;
            damaged = true;
        }
    }
    if (!damaged) {
        m_UserFileState = UserFileState::Read;
        return;
    }
    m_UserFileState = UserFileState::Damaged;
    DamagedFileNotices notices(&PanelText);
    const std::string count = std::to_string(m_ProfileList.size() - before);
    // Remembers whether a copy now exists. If it does, SaveUserProfiles can write over the file;
    // if not, it must first move the file aside.
    m_bDamagedCopyKept =
        !notices.KeepAndSay(m_hWnd, file, *bytes, kDamagedText, {{"count", count}}).copy.empty();
}

// The stored form is a 32-bit count followed by that many profile records. Loading appends to
// m_ProfileList and does not clear it, so it is meant to run once per list.
void CRecordPage::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The count must use the same test as the loop that writes, or a later load would stop
        // early or run past the end. With 4 ini profiles and 2 of the user's, the count is 2.
        std::uint32_t count = 0;
        for (const auto& profile : m_ProfileList)
            count += profile->m_bUserProfile ? 1 : 0;
        ar << count;
        for (const auto& profile : m_ProfileList)
            if (profile->m_bUserProfile)
                profile->Serialize(ar);
        return;
    }
    std::uint32_t count = 0;
    ar >> count;
    // The combo exists only while the page has a window; without one the records go into the list
    // alone.
    auto* combo = m_hWnd ? static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_PROFILE)) : nullptr;
    // The count is not trusted: records are read until it is reached or the data ends.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto profile = std::make_unique<CQualityProfile>();
        // If this throws, the unfinished profile is destroyed here and reaches neither the combo
        // nor the list, so their indexes still match.
        profile->Serialize(ar);
        if (combo)
            combo->AddString(profile->m_strName.c_str());
        m_ProfileList.push_back(std::move(profile));
    }
}

// Writes the user's profiles, or removes the file when there are none.
void CRecordPage::SaveUserProfiles()
{
    // Until both sources are loaded the list may lack the user's profiles. Going on would then
    // find none and delete the file.
    if (!m_bProfilesLoaded)
        return;
    const std::filesystem::path file = UserProfileFile();
    std::error_code ec;
    const bool damaged = m_UserFileState == UserFileState::Damaged || m_UserFileState == UserFileState::Unreadable;
    if (damaged) {
        // What could not be read is not ours to overwrite; only the user's own changes replace
        // it, once a copy of it is kept (or it has been moved aside).
        if (!m_bProfilesEdited)
            return;
        if (!m_bDamagedCopyKept)
            std::filesystem::rename(file, platform::files::DamagedCopyName(file), ec);
        // ec is still clear when a copy was kept earlier, as no rename was tried. It is set only
        // when the rename failed, and then the file stays as it is and the changes are not
        // written.
        if (ec) {
            platform::DebugPrintf("CRecordPage: cannot keep the damaged %s aside: %s", file.string().c_str(),
                                  ec.message().c_str());
            return;
        }
    }
    const bool anyUserProfile = std::any_of(m_ProfileList.begin(), m_ProfileList.end(),
                                            [](const auto& p) { return p->m_bUserProfile != 0; });
    if (!anyUserProfile) {
        // A missing file is not an error for remove. The next load finds no file and takes the
        // Absent path.
        std::filesystem::remove(file, ec);
        return;
    }
    CArchive ar;
    Serialize(ar);
    std::string error;
    if (!platform::files::WriteAtomically(file, std::span<const std::uint8_t>(ar.StoredBytes()), &error))
        platform::DebugPrintf("CRecordPage: cannot write %s: %s", file.string().c_str(), error.c_str());
}

// The new profile has the constructor's defaults and the name "Profile". Flag 1 makes Serialize
// store it, and m_bProfilesEdited lets SaveUserProfiles replace a damaged file. The combo is not
// touched here; OnButtonProfiles refills it after the dialog closes.
int CRecordPage::CreateUserProfile()
{
    auto profile = std::make_unique<CQualityProfile>();
    profile->m_bUserProfile = 1;
    m_ProfileList.push_back(std::move(profile));
    m_bProfilesEdited = true;
    return 1;
}

// Lines end in \r\n because the text goes into a multiline edit control, which breaks lines only
// there. A profile with the default numbers shows the size as 640x480 and the video bit rate as
// 4000000.
std::string CRecordPage::GetFormatMessage(CQualityProfile& profile)
{
    std::string s;
    s += PanelText("IDC_STATIC_NAME", "Name") + ": " + profile.m_strName + "\r\n\r\n";
    s += PanelText("IDC_STATIC_AUDIO", "Audio") + ":\r\n";
    s += "  " + PanelText("IDC_STATIC_FORMAT", "Format") + ": MPEG1 Audio\r\n";
    s += "  " + PanelText("IDC_STATIC_SAMPLE_RATE", "Sample Rate") + ": " + std::to_string(profile.m_nSampleRate) + "\r\n";
    s += "  " + PanelText("IDC_STATIC_BIT_RATE", "Bit Rate") + ": " + std::to_string(profile.m_nAudioBitRate) + "\r\n\r\n";
    s += PanelText("IDC_STATIC_VIDEO", "Video") + ":\r\n";
    s += "  " + PanelText("IDC_STATIC_FORMAT", "Format") + ": " + MpegTypeName(profile.m_nMpegType);
    s += "  " + PanelText("IDC_STATIC_SIZE", "Size") + ": " + std::to_string(profile.m_nWidth) + "x" +
         std::to_string(profile.m_nHeight) + "\r\n";
    s += "  " + PanelText("IDC_STATIC_BIT_RATE", "Bit Rate") + ": " + std::to_string(profile.m_nBitRate) + "\r\n";
    return s;
}

// Fills the compressor combo and m_CompressorHasPage side by side, so that a row number indexes
// both.
void CRecordPage::AddCompNameToList()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_COMPRESSOR));
    m_CompressorHasPage.clear();
    if (!m_pVideoSet) {
        EnableItem(*this, IDC_COMBO_COMPRESSOR, false);
        EnableItem(*this, IDC_BUTTON_PROPERTY, false);
        return;
    }
    LONG count = 0;
    if (FAILED(m_pVideoSet->GetCompressCount(&count)))
        count = 0;
    for (int index = 0; index < count; ++index) {
        BSTR name = nullptr;
        int hasPage = 0;
        // A compressor whose name cannot be read is left out of both lists. If the second of three
        // fails, the third becomes row 1 and its flag is entry 1.
        if (FAILED(m_pVideoSet->GetCompressName(index, &name, &hasPage))) {
            SysFreeString(name);
            continue;
        }
        m_CompressorHasPage.push_back(hasPage);
        combo->AddString(TakeAnsiName(name).c_str());
    }
    combo->SetCurSel(m_nSystemCompressor);
}

// Emptying the combo also drops its selection, so the row is set again from m_nProfileIndex.
void CRecordPage::RefershControl()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_PROFILE));
    if (!combo)
        return;
    combo->ResetContent();
    for (const auto& profile : m_ProfileList)
        combo->AddString(profile->m_strName.c_str());
    combo->SetCurSel(m_nProfileIndex);
}

// The profile combo and its button are touched only when Customized is the current quality. For a
// fixed quality ReadQuality has already disabled them, and switching back to MPEG must not enable
// them.
void CRecordPage::EnableMpegControl(int enable)
{
    for (int id : {IDC_EDIT_SUMMARY, IDC_RADIO_GOOD, IDC_RADIO_BETTER, IDC_RADIO_BEST, IDC_RADIO_CUSTOMIZED})
        EnableItem(*this, id, enable != 0);
    if (m_nCurrentQuality == kQualityCustomized) {
        EnableItem(*this, IDC_COMBO_PROFILE, enable != 0);
        EnableItem(*this, IDC_BUTTON_PROFILES, enable != 0);
    }
}

// Property is enabled only if a compressor is selected and its entry in m_CompressorHasPage is
// nonzero. With no selection the row is CB_ERR (-1), which fails the range test before the vector
// is indexed.
void CRecordPage::EnabelSystemCompControl(int enable)
{
    // Without a VVideoSet there is no compressor to choose.
    EnableItem(*this, IDC_COMBO_COMPRESSOR, enable != 0 && m_pVideoSet);
    EnableItem(*this, IDC_STATIC_COMPRESSOR, enable != 0);
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_COMPRESSOR));
    const int selection = combo ? combo->GetCurSel() : CB_ERR;
    const bool hasPage = selection >= 0 && selection < int(m_CompressorHasPage.size()) && m_CompressorHasPage[size_t(selection)];
    EnableItem(*this, IDC_BUTTON_PROPERTY, enable != 0 && hasPage);
}

void CRecordPage::MarkChanged()
{
    m_bChanged = 1;
    SetModified(TRUE);
}

// Loads a fixed quality from the ini file straight into m_Profile, so its name is replaced as well
// and the summary can be made from m_Profile itself. m_bPal picks the section: Good reads GOOD_PAL
// when it is set, otherwise GOOD.
void CRecordPage::ReadQuality(const char* section, const char* palSection, int quality)
{
    m_Profile.ReadQualityProfile(m_bPal ? palSection : section);
    SetDlgItemText(IDC_EDIT_SUMMARY, GetFormatMessage(m_Profile).c_str());
    EnableItem(*this, IDC_COMBO_PROFILE, false);
    EnableItem(*this, IDC_BUTTON_PROFILES, false);
    m_nCurrentQuality = quality;
    MarkChanged();
}

void CRecordPage::OnRadioButtonClick()
{
    switch (m_nQuality) {
    case kQualityGood: OnRadioGood(); break;
    case kQualityBetter: OnRadioBetter(); break;
    case kQualityBest: OnRadioBest(); break;
    case kQualityCustomized: OnRadioCustomized(); break;
    default: break;
    }
}

void CRecordPage::OnRadioGood()
{
    ReadQuality("GOOD", "GOOD_PAL", kQualityGood);
}

void CRecordPage::OnRadioBetter()
{
    ReadQuality("BETTER", "BETTER_PAL", kQualityBetter);
}

void CRecordPage::OnRadioBest()
{
    ReadQuality("BEST", "BEST_PAL", kQualityBest);
}

// With no valid row in the combo, OnSelchangeComboProfile returns early and m_Profile keeps its
// previous numbers; Customized becomes the current quality all the same.
void CRecordPage::OnRadioCustomized()
{
    platform::OutputDebugString("OnradioCustomized");
    EnableItem(*this, IDC_COMBO_PROFILE, true);
    EnableItem(*this, IDC_BUTTON_PROFILES, true);
    OnSelchangeComboProfile();
    m_nCurrentQuality = kQualityCustomized;
    MarkChanged();
}

void CRecordPage::OnRadioMpeg()
{
    EnableMpegControl(TRUE);
    EnabelSystemCompControl(FALSE);
    MarkChanged();
}

void CRecordPage::OnRadioSystem()
{
    EnableMpegControl(FALSE);
    EnabelSystemCompControl(TRUE);
    MarkChanged();
}

void CRecordPage::OnSelchangeComboProfile()
{
    platform::OutputDebugString("OnSelchangeComboProfile");
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_PROFILE));
    const int selection = combo ? combo->GetCurSel() : CB_ERR;
    // Covers an empty combo or one with no selection (CB_ERR, -1), and keeps a row beyond the list
    // from being used as an index.
    if (selection < 0 || selection >= int(m_ProfileList.size()))
        return;
    m_nProfileIndex = selection;
    CQualityProfile& chosen = *m_ProfileList[size_t(selection)];
    // Made from the chosen profile and not from m_Profile, because the assignment below copies
    // only the numbers and m_Profile keeps its old name.
    SetDlgItemText(IDC_EDIT_SUMMARY, GetFormatMessage(chosen).c_str());
    // The assignment leaves m_Profile's ini path in place, which ReadQuality needs when the user
    // goes back to a fixed quality. It also sets m_Profile's user flag, even if the chosen profile
    // came from the ini file.
    m_Profile = chosen;
    MarkChanged();
}

void CRecordPage::OnSelchangeComboCompressor()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_COMPRESSOR));
    const int selection = combo ? combo->GetCurSel() : CB_ERR;
    // Choosing the same row again neither marks the page changed nor reads the controls.
    if (selection == m_nSystemCompressor)
        return;
    m_nSystemCompressor = selection;
    const bool hasPage = selection >= 0 && selection < int(m_CompressorHasPage.size()) && m_CompressorHasPage[size_t(selection)];
    EnableItem(*this, IDC_BUTTON_PROPERTY, hasPage);
    // Brings the chosen compressor's name into m_strCompressor through DoDataExchange.
    UpdateData(TRUE);
    MarkChanged();
}

void CRecordPage::OnButtonProperty()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_COMPRESSOR));
    const int selection = combo ? combo->GetCurSel() : CB_ERR;
    // A selection of 0 or more implies that the combo was found, so the pointer is valid in that
    // branch. With nothing selected the name becomes empty.
    m_strCompressor = selection >= 0 ? combo->GetLBText(selection) : std::string();
    if (m_pVideoSet)
        m_pVideoSet->SetCompressorConfig(m_hWnd, m_strCompressor.c_str());
}

void CRecordPage::OnButtonProfiles()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_PROFILE));
    // The dialog works on m_ProfileList itself, not on a copy, so its changes are already in the
    // list when DoModal returns.
    CProfileDialog dialog(this, &m_ProfileList, combo ? combo->GetCurSel() : CB_ERR, this);
    if (dialog.DoModal() == IDOK)
        m_nProfileIndex = dialog.m_nCurrentIndex;
    // The manager may have changed the list even when it was not closed with OK, so the
    // customized list is refilled from the list either way.
    RefershControl();
    // Reads the selected profile again, since its numbers may have been edited under the same
    // index, and makes Customized the current quality.
    OnRadioCustomized();
}

// ---- The hidden picture controls ---------------------------------------------------------------------

void CRecordPage::InitOutputSize()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_OUTPUT_SIZE));
    if (!combo)
        return;
    combo->ResetContent();
    for (const char* size : kHiddenSizes)
        combo->AddString(size);
    combo->SetCurSel(m_nHiddenOutputSize);
}

void CRecordPage::InitDataFormat()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_DATA_FORMAT));
    if (!combo || !m_pVideoSet) {
        DisablePictureControls(*this);
        return;
    }
    combo->ResetContent();
    FillDataFormats(*combo, *m_pVideoSet, {});
    combo->SetCurSel(m_nHiddenDataFormat);
}

// m_nValue holds the numbers shown beside the sliders. It is copied from the slider positions
// before UpdateData(FALSE) so that both show the same value.
void CRecordPage::InitColorParam()
{
    if (!m_pVideoSet) {
        DisablePictureControls(*this);
        return;
    }
    FillColorSliders(*this, *m_pVideoSet, m_nDefault, m_nSliderPos);
    for (int i = 0; i < kColorPropertyCount; ++i)
        m_nValue[i] = m_nSliderPos[i];
    UpdateData(FALSE);
}

void CRecordPage::OnHScroll(UINT code, UINT position, CWnd* bar)
{
    // The slider positions must be read first, as the code below takes the new value from
    // m_nSliderPos and not from the position argument.
    UpdateData(TRUE);
    const int property = ColorPropertyOfSlider(*this, bar);
    if (property >= 0) {
        m_nValue[property] = m_nSliderPos[property];
        // SB_PAGEUP to SB_THUMBTRACK are the codes 2 to 5, page steps and thumb movement. Other
        // codes, such as SB_ENDSCROLL (8), update the members but send nothing to the device.
        if (m_pVideoSet && code >= SB_PAGEUP && code <= SB_THUMBTRACK)
            m_pVideoSet->SetColor(property, m_nSliderPos[property], kColorFlagsManual);
    }
    UpdateData(FALSE);
    CPropertyPage::OnHScroll(code, position, bar);
}

void CRecordPage::OnButtonDefault()
{
    if (!m_pVideoSet)
        return;
    ApplyColorDefaults(*this, *m_pVideoSet, m_nDefault, m_nSliderPos);
    for (int i = 0; i < kColorPropertyCount; ++i)
        m_nValue[i] = m_nSliderPos[i];
    UpdateData(FALSE);
}

void CRecordPage::OnSelchangeComboOutputSize()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_OUTPUT_SIZE));
    m_nHiddenOutputSize = combo ? combo->GetCurSel() : CB_ERR;
}

void CRecordPage::OnSelchangeComboDataFormat()
{
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_COMBO_DATA_FORMAT));
    m_nHiddenDataFormat = combo ? combo->GetCurSel() : CB_ERR;
}

// The parent receives this page's address as LPARAM, and only if something was marked changed and
// its window exists. The changed flag is cleared in either case, so a second Apply sends nothing
// until a handler calls MarkChanged again.
BOOL CRecordPage::OnApply()
{
    if (m_bChanged && m_pParentWnd && m_pParentWnd->m_hWnd)
        platform::ui::SendMessage(m_pParentWnd->m_hWnd, WM_TV_APPLY_PAGE, 1, reinterpret_cast<LPARAM>(this));
    m_bChanged = 0;
    return CPropertyPage::OnApply();
}
