// CRecordPage: the second page of the video property sheet, exported by Skovera. The user
// chooses how analog TV is recorded: by the MPEG encoder with a quality (Good, Better, Best
// or a customized profile) or by a system video compressor. It reports Apply with
// WM_TV_APPLY_PAGE (wParam 1) and the owner copies its public members.
//
// Profiles: the fixed qualities are the sections GOOD, BETTER, BEST (GOOD_PAL... for 576-line
// video) of ini\RecordProfile.ini; the customized profiles are the ini file's CUSTOMIZED list
// followed by the user's own profiles from c:\QualityProfil.dat. The list is read once, at
// the first initialisation of the page's dialog, and the user's profiles are written back by
// replacing the file when the page is destroyed. A user-profile file that could not be read or
// was damaged (cut short, data after its records, a record whose user flag is not 1) is never
// deleted or cut short: a damaged one is said and kept as QualityProfil.dat.damaged when it is
// read, and the file itself stays as it is unless the user changed the profiles; one that
// cannot be read is moved aside under that name before changes are written.
//
// The owner sets m_nQuality, m_nEncoderType, m_nProfileIndex, m_nSystemCompressor and m_bPal
// before the sheet is shown; it reads m_bInitialized, m_nQuality, m_nEncoderType,
// m_nProfileIndex, m_nSystemCompressor, m_strCompressor, m_Profile and m_bChanged while it
// handles WM_TV_APPLY_PAGE or after the sheet has closed. UI thread.
#pragma once

#include "platform/core/Archive.h"
#include "platform/ui/PropertySheet.h"
#include "propsheet/QualityProfile.h"
#include "propsheet/VVideoSet.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CProfileDialog;

class CRecordPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 4000;

    using ProfileList = std::vector<std::unique_ptr<CQualityProfile>>;

    CRecordPage();
    // Saves the user's profiles when the dialog was initialised, then frees the list.
    ~CRecordPage() override;

    // Borrows both pointers for the page's lifetime (either may be null); debug line
    // "Set Parent HWND".
    void SetParent(VVideoSet* videoSet, CWnd* parent);
    using CWnd::SetParent;

    BOOL OnInitDialog() override;
    // Sends WM_TV_APPLY_PAGE (1, this) to the parent when the page changed since the last
    // Apply, then clears the changed flag.
    BOOL OnApply() override;

    // The user-profile file's contents: loading appends every record to the list and its name
    // to the customized-profile list (CArchiveException past the sound records, which stay);
    // storing writes the count and the records of the user's profiles.
    void Serialize(CArchive& ar);
    // Appends a new user profile with the default numbers. Returns 1.
    int CreateUserProfile();
    // The summary of a profile shown in the read-only edit ("\r\n" line breaks).
    std::string GetFormatMessage(CQualityProfile& profile);
    void AddCompNameToList();
    // Reads c:\QualityProfil.dat into the list (a damaged file: the records before the damage
    // kept, all as the user's profiles, a copy of the file kept and a box that says so).
    void LoadProfileToList();
    // Refills the customized-profile list from the profile list and selects m_nProfileIndex.
    void RefershControl();
    void EnableMpegControl(int enable);
    void EnabelSystemCompControl(int enable);
    // Runs the handler of m_nQuality.
    void OnRadioButtonClick();
    void OnRadioGood();
    void OnRadioBetter();
    void OnRadioBest();
    void OnRadioCustomized();
    void OnRadioMpeg();
    void OnRadioSystem();
    void OnSelchangeComboProfile();
    void OnSelchangeComboCompressor();
    void OnButtonProfiles();
    void OnButtonProperty();

    // The hidden copies of the display page's controls.
    void InitColorParam();
    void InitDataFormat();
    void InitOutputSize();
    void OnHScroll(UINT code, UINT position, CWnd* bar) override;
    void OnButtonDefault();
    void OnSelchangeComboOutputSize();
    void OnSelchangeComboDataFormat();

    // c:\QualityProfil.dat on this machine.
    static std::filesystem::path UserProfileFile();

    ProfileList m_ProfileList;                // ini customized profiles, then the user's
    std::vector<int> m_CompressorHasPage;     // per system compressor: has a configuration page
    int m_nProfileIndex = 0;                  // selected customized profile
    CQualityProfile m_Profile;                // the profile of the chosen quality
    int m_bInitialized = 0;                   // the dialog has been initialised
    int m_nSystemCompressor = 0;              // selected system compressor
    int m_bChanged = 0;                       // changed since the last Apply
    int m_bPal = 0;                           // 576-line video: the _PAL sections
    int m_nCurrentQuality = 0;                // the quality the radio handlers last applied
    int m_nQuality = 0;                       // radio group 4001: 0 Good .. 3 Customized
    int m_nEncoderType = 0;                   // radio group 4084: 0 MPEG, 1 SYSTEM
    std::string m_strCompressor;              // name of the selected system compressor

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    friend class CProfileDialog;

    // What became of c:\QualityProfil.dat when it was read.
    enum class UserFileState { NotRead, Absent, Read, Damaged, Unreadable };

    void MarkChanged();
    void ReadQuality(const char* section, const char* palSection, int quality);
    void LoadIniProfiles();
    void SaveUserProfiles();

    VVideoSet* m_pVideoSet = nullptr;
    CWnd* m_pParentWnd = nullptr;
    bool m_bProfilesLoaded = false;
    bool m_bProfilesEdited = false;           // the profile manager changed the list
    bool m_bDamagedCopyKept = false;          // a damaged file's copy was kept when it was read
    UserFileState m_UserFileState = UserFileState::NotRead;
    // The hidden colour controls' values.
    int m_nDefault[kColorPropertyCount] = {};
    int m_nSliderPos[kColorPropertyCount] = {};
    int m_nValue[kColorPropertyCount] = {};
    int m_nHiddenOutputSize = 0;
    int m_nHiddenDataFormat = 0;
};
