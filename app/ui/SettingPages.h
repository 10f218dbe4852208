// The main program's pages of the settings sheet: the directory page CWorkingdir (template
// 172: working folder, recording split size, snapshot format, full-screen aspect, always on
// top, hardware decoding) and the TV-audio page CTVSetting (template 179: the analog TV sound
// format, with the country and standard the tuner runs on).
//
// Both pages change the main window's settings only in their OnApply; the settings reach the
// registry when the main window closes, except "UIUseHVA", which the directory page writes at
// once. UI thread.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/PropertySheet.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CTVApplicationDlg;

inline constexpr UINT kWorkingdirTemplate = 172;
inline constexpr UINT kTVSettingTemplate = 179;

enum WorkingdirControl : int {
    IDC_ONTOP = 1099,
    IDC_USEHVA = 1167,
    IDC_BUTTON_BROWSE = 1203,
    IDC_WORKING_DIRECTORY_EDIT = 1206,
    IDC_WORKING_DIRECTORY_FRAME = 1263,
    IDC_SPLIT_SIZE_EDIT = 1303,
    IDC_STATIC_SPILT_SIZE = 1304,
    IDC_STATIC_MB = 1305,
    IDC_CHECK_CAPTURE_SIZE = 1307,
    IDC_STATIC_PICFORMAT = 1318,
    IDC_PICTURE_FORMAT_COMBO = 1319,
    IDC_STATIC_SCREENSET = 1321,
    IDC_FULL_SCREEN_COMBO = 1322,
};

enum TVSettingControl : int {
    IDC_COUNTRY_NAME_TEXT = 1222,
    IDC_STANDARD_TEXT = 1226,
    IDC_RADIO_LANGUAGE_C = 1227,
    IDC_RADIO_MONO = 1228,
    IDC_RADIO_STEREO = 1229,
    IDC_RADIO_LANGUAGE_A = 1230,
    IDC_RADIO_LANGUAGE_B = 1231,
    IDC_TV_STANDARD_FRAME = 1251,
    IDC_COUNTRY_CODE_FRAME = 1254,
    IDC_COUNTRY_NAME_LABEL = 1255,
    IDC_STANDARD_LABEL = 1256,
    IDC_TV_AUDIO_SETTING_FRAME = 1257,
    IDC_CHANNELS_FRAME = 1258,
    IDC_LANGUAGE_FRAME = 1259,
    IDC_RADIO_AUTO = 1316,
    IDC_RADIO_MANUAL = 1317,
};

// The snapshot formats of the "PictureFormat" setting and the combo 1319.
inline constexpr int kPictureFormatBmp = 0;
inline constexpr int kPictureFormatJpg = 1;

// The largest split size the page takes, in MB: "FileSpiltSize" is a signed 32-bit count of KB.
inline constexpr std::int64_t kMaxSplitSizeMB = 2'097'151;

// What a typed split size becomes: the number (1 for none or 0), or nullopt for one the page
// refuses (negative, or past kMaxSplitSizeMB).
std::optional<std::int64_t> ParseSplitSizeMB(std::string_view text);

// Whether `folder` can be the working folder: it exists, is a folder, is not marked read-only
// (its owner may not write it) and this process may write into it.
bool IsUsableWorkingFolder(const std::string& folder);

// The shell's folder browser, titled "Working Directory": true and `path` set when the user
// chose a folder.
bool BrowseForFolder(CWnd* owner, std::string& path);

class CWorkingdir : public CPropertyPage {
public:
    explicit CWorkingdir(CTVApplicationDlg* owner = nullptr);

    void OnBrowse();
    void OnAlwaysOnTop();
    void OnHardwareAcceleration();
    void OnCaptureSizeSetting();
    void OnChangeSetting();
    BOOL OnApply() override;

    // The folder chosen with Browse (the working folder until then).
    std::string m_strDirectory;
    bool m_bDirectoryChanged = false;
    bool m_bHardwareChanged = false;
    bool m_bOnTopChanged = false;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void ApplyWorkingFolder();
    void ApplySplitSize();
    bool Checked(int id) const;

    CTVApplicationDlg* m_pOwner;
    CComboBox m_PictureFormatCombo;
    CComboBox m_FullScreenCombo;
};

// The TV audio formats (tagAFormatAudio values) the page offers, in radio order.
inline constexpr int kTvAudioFormats[] = {1, 2, 16, 32, 64};
inline constexpr int kTvAudioFormatCount = int(std::size(kTvAudioFormats));

class CTVSetting : public CPropertyPage {
public:
    explicit CTVSetting(CWnd* owner = nullptr);

    void OnMono();
    void OnStereo();
    void OnLanguageA();
    void OnLanguageB();
    void OnLanguageC();
    void OnAuto();
    void OnManual();
    BOOL OnApply() override;

    // Whether the tuner can play each format of kTvAudioFormats (the owner asks the tuner
    // before the sheet opens; all supported until then).
    std::array<bool, kTvAudioFormatCount> m_bSupported{true, true, true, true, true};
    // The selected format, and the page's copy of g_bTvAudioAuto.
    int m_nSelection = 0;
    int m_bAuto = 1;

protected:
    BOOL OnInitDialog() override;

private:
    void Select(int format);
    void SetAuto(int automatic);

    CWnd* m_pOwner;
};

// The page text of TV standard bit `standard` (1 "Standard M/N" ... 64 "Standard L1"); empty
// for 0 and for a value that is not one of the bits.
std::string TvStandardText(int standard);
