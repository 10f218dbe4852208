// CTVApplicationDlg: the settings under HKLM "Software\Norvalix Pravix" (read once at start-up,
// written at close), the panel-text path, and the analog channel table file TV.dat.
#include "app/ui/TVApplicationDlg.h"

#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace {

using platform::RegKey;
using platform::RegRoot;

// The size counts a terminating zero, so Cut keeps at most 259 bytes of a registry text.
constexpr std::size_t kRegistryTextBuffer = 260;
// The clicked channel name of a board with one DVB system is read into 100 bytes.
constexpr std::size_t kClickedNameBuffer = 100;

constexpr DWORD kDefaultBandwidthMHz = 8;
constexpr DWORD kDefaultTvChannel = 2;
// 0xA0000 is 655360 KB, or 640 MB.
constexpr DWORD kDefaultFileSplitSizeKB = 0xA0000;
constexpr DWORD kMinimumFileSplitSizeKB = 1024;
constexpr DWORD kDefaultAVSVStandard = 32;
// Country codes run from 0 to 243; ReadSettings replaces anything outside that range with the
// language's default.
constexpr int kCountryRows = 244;
constexpr int kFormatByChannelCountry = 224;
constexpr int kTvStandardIndexes = 7;  // indexes 0..6 stand for the standard bits 1..64

// "Country Code" by ID_LANGUAGE 1 to 9; any other language takes the first.
constexpr int kCountryByLanguage[] = {226, 209, 45, 82, 75, 110, 197, 219, 57};

// "SAT Custom LOF" default, in kHz: {high, low, switch} per satellite A-D, then an unused row.
constexpr LofRow kDefaultLofTable[kLofRowsStored] = {
    {10900000, 5150000, 10900000},
    {11300000, 11300000, 10900000},
    {5150000, 5150000, 12500000},
    {0, 0, 0},
    {0, 0, 0},
};
// Five rows of three 4-byte values make 60 bytes. The table goes to the registry as raw bytes, so
// a change of row count or field size would make ReadSettings reject values already stored.
static_assert(sizeof(kDefaultLofTable) == 60);

constexpr const char* kDecoderKey = "Software\\Cyberlink\\Common\\CLVSD\\Pravix";
constexpr const char* kDecoderFallbackKey = "Software\\Cyberlink";

// Shortens text to fit a buffer of the given size, terminator included: 100 leaves at most 99
// bytes. The size must be at least 1, because 0 - 1 wraps to the largest size_t and nothing would
// be cut.
std::string Cut(std::string text, std::size_t buffer)
{
    return std::string(platform::text::TruncateUtf8(text, buffer - 1));
}

// Keeps only the lowest 8 bits, so a stored 0x100 reads as 0, which is "off" for a flag. A missing
// value stays nullopt, leaving each caller to choose its own default.
std::optional<DWORD> LowByte(const RegKey& key, const char* name)
{
    const auto value = key.QueryDword(name);
    if (!value)
        return std::nullopt;
    return *value & 0xFF;
}

bool IsValidSource(DWORD source)
{
    // DWORD is unsigned, so the upper bound is enough: a stored -1 arrives as 0xFFFFFFFF and
    // fails.
    return source <= SOURCE_FM;
}

int DefaultCountryForLanguage(int language)
{
    // Languages count from 1 and the array from 0: language 3 gives entry 2, which is 45, while 0
    // or 10 falls through to 226.
    if (language >= 1 && language <= int(std::size(kCountryByLanguage)))
        return kCountryByLanguage[language - 1];
    return kCountryByLanguage[0];
}

}  // namespace

std::filesystem::path CTVApplicationDlg::DataFilePath(const char* name) const
{
    // The plain join is the fallback, so callers get a path either way; a returned path does not
    // prove that the file exists.
    if (const auto found = platform::paths::ResolveIn(m_strDataFolder, name))
        return *found;
    return m_strDataFolder / name;
}

void CTVApplicationDlg::LoadPanelTextPath()
{
    RegKey key;
    std::string appDir;
    if (key.Create(RegRoot::LocalMachine, platform::paths::kProgramKey) == ERROR_SUCCESS)
        appDir = Cut(key.QueryString("AppDir").value_or(""), kRegistryTextBuffer);
    // The path must be set before PanelTextInt is called, since the language comes from the panel
    // text. If the key cannot be opened, the path is still set, from an empty AppDir.
    SetPanelTextPath(PanelTextPathFromAppDir(appDir));
    m_nLanguage = PanelTextInt("ID_LANGUAGE", 1);
}

void CTVApplicationDlg::LoadSettings()
{
    // ReadSettings can return early, so the damage report is made here, after it, and runs in
    // either case.
    ReadSettings();
    SayDamagedSettingsFiles();
}

void CTVApplicationDlg::SayDamagedSettingsFiles()
{
    static constexpr DamagedFileText kText{"IDS_DAMAGED_SETTINGS_ERRORMSG",
                                           "The settings file {file} is damaged. The settings that could be read are "
                                           "used."};
    // Both stores matter because ReadSettings takes the program's values from HKLM and the decoder
    // flag from HKCU. Notes about other files are passed over in the loop below.
    const std::filesystem::path stores[] = {platform::RegistryFilePath(RegRoot::LocalMachine),
                                            platform::RegistryFilePath(RegRoot::CurrentUser)};
    for (const platform::files::DamagedFile& note : platform::files::TakeDamagedFileNotes())
        if (std::find(std::begin(stores), std::end(stores), note.file) != std::end(stores))
            m_DamagedFiles.Say(m_hWnd, note, kText);
}

void CTVApplicationDlg::ReadSettings()
{
    RegKey key;
    // Without the key no defaults are applied: the members and globals keep the values they had
    // before the call.
    if (key.Create(RegRoot::LocalMachine, platform::paths::kProgramKey) != ERROR_SUCCESS)
        return;

    // This has to come before the country is read, because m_nLanguage selects the default country
    // code.
    LoadPanelTextPath();

    const std::string workDir = key.QueryString("WorkDir").value_or(platform::paths::CurrentDirectory().string());
    platform::text::CopyToBuffer(g_szWorkDir, sizeof g_szWorkDir, workDir);

    // The raw number is kept for the satellite check below; it is validated only when g_nSource is
    // set.
    const DWORD savedSourceValue = key.QueryDword("Source").value_or(SOURCE_DVB);
    // Besides giving the answer, the lambda switches a dual board to its saved system. It must run
    // before the channel name, bandwidth and category are read, since each of them depends on the
    // result.
    const bool satelliteSystem = [&] {
        if (!g_bDualDvbBoard)
            return m_nDvbSystem == DVB_Satellite;
        // Only the two systems of the board are taken; anything else keeps the detected one.
        if (const auto system = LowByte(key, "DVB_System"); system && (*system == DVB_Terrestrial || *system == DVB_Satellite)) {
            m_nDvbSystem = static_cast<DVBSystemType>(*system);
            g_nDvbSystem = m_nDvbSystem;
            m_bDvbSatellite = m_nDvbSystem == DVB_Satellite && savedSourceValue == SOURCE_DVB;
        }
        return m_nDvbSystem == DVB_Satellite;
    }();

    if (g_bDualDvbBoard) {
        // Both names are kept, whichever system is active, so that SaveSettings can write both
        // back.
        m_strSavedSatName = Cut(key.QueryString("DVBSCurrentProgram").value_or(""), kRegistryTextBuffer);
        m_strSavedTerrName = Cut(key.QueryString("CurrentProgram").value_or(""), kRegistryTextBuffer);
        m_strClickedName = satelliteSystem ? m_strSavedSatName : m_strSavedTerrName;
    } else {
        m_strClickedName = Cut(key.QueryString("CurrentProgram").value_or(""), kClickedNameBuffer);
    }

    // The cast to int comes before the clamp: 0xFFFFFFFF becomes -1 and then 0, while 7 becomes 3.
    m_nSatPosition = std::clamp(int(key.QueryDword("SATPosition").value_or(0)), 0, 3);
    const auto lof = key.QueryBinary("SAT Custom LOF");
    // Only a blob of exactly the table's size is copied; a shorter one would be read past its end.
    // Otherwise the defaults are used and stored at once.
    if (lof && lof->size() == sizeof m_LofTable) {
        std::memcpy(m_LofTable, lof->data(), sizeof m_LofTable);
    } else {
        std::memcpy(m_LofTable, kDefaultLofTable, sizeof m_LofTable);
        key.SetBinary("SAT Custom LOF", std::span(reinterpret_cast<const BYTE*>(m_LofTable), sizeof m_LofTable));
    }
    // The volume is signed but stored as a DWORD, so it goes through int32_t first: 0xFFFFFFFF
    // means -1, not about 4 billion. The slider fraction below is derived from the clamped value.
    m_nVolume = std::clamp<long>(static_cast<std::int32_t>(key.QueryDword("Volume").value_or(0)), kVolumeSilent, kVolumeFull);
    m_fVolumeFraction = float(SliderPosFromVolume(m_nVolume)) / kVolumeSliderMax;
    m_nFmFrequency = static_cast<int>(key.QueryDword("FM").value_or(0));
    // On a satellite system m_nBandwidth keeps the value it already has.
    if (!satelliteSystem)
        m_nBandwidth = static_cast<int>(key.QueryDword("BandWidth").value_or(kDefaultBandwidthMHz));

    if (g_bDualDvbBoard) {
        m_nTerrCategory = static_cast<int>(key.QueryDword("ListStyle").value_or(0));
        m_nSatCategory = static_cast<int>(key.QueryDword("DVBSListStyle").value_or(0));
        m_nCategory = satelliteSystem ? m_nSatCategory : m_nTerrCategory;
    } else {
        // A board with one system has a single stored category, which is also copied to the member
        // of the active system.
        m_nCategory = static_cast<int>(key.QueryDword("ListStyle").value_or(0));
        (satelliteSystem ? m_nSatCategory : m_nTerrCategory) = m_nCategory;
    }

    const int country = static_cast<int>(key.QueryDword("Country Code").value_or(DefaultCountryForLanguage(m_nLanguage)));
    // A stored 243 is accepted; 244, or 0xFFFFFFFF read as -1, gives way to the language's
    // default.
    g_nCountryCode = (country >= 0 && country < kCountryRows) ? country : DefaultCountryForLanguage(m_nLanguage);
    // The registry holds an index and the global holds a bit: index 3 becomes 1 << 3 = 8. A
    // missing index, or one of 7 or more, leaves g_nTvStandard unchanged.
    if (const auto standard = LowByte(key, "TV Standard"); standard && *standard < DWORD(kTvStandardIndexes))
        g_nTvStandard = 1 << *standard;
    m_nTvStandard2 = static_cast<int>(key.QueryDword("TV Standard2").value_or(0));
    g_nTvChannel = static_cast<int>(key.QueryDword("TVChannel").value_or(kDefaultTvChannel));
    const DWORD inputType = key.QueryDword("InputType").value_or(DWORD(-1));
    // Anything but 0 or 1 becomes -1. SaveSettings writes that as 0xFFFFFFFF, which reads back as
    // -1.
    g_nInputType = (inputType == 0 || inputType == 1) ? int(inputType) : -1;
    m_nScanListPosT = static_cast<std::int32_t>(key.QueryDword("ScanListPosT").value_or(DWORD(-1)));
    m_nScanListPosS = static_cast<std::int32_t>(key.QueryDword("ScanListPosS").value_or(DWORD(-1)));
    m_bMute = LowByte(key, "Mute").value_or(0) != 0;
    m_bStartMuted = m_bMute;
    g_nSource = IsValidSource(savedSourceValue) ? int(savedSourceValue) : SOURCE_DVB;
    // A stored 0 or 500 is raised to 1024. The spelling of the value name must match the one in
    // SaveSettings, or the setting no longer carries over.
    m_dwFileSplitSizeKB = std::max(key.QueryDword("FileSpiltSize").value_or(kDefaultFileSplitSizeKB), kMinimumFileSplitSizeKB);
    m_bFileSplit = LowByte(key, "SetFileSpilt").value_or(0) != 0;
    // Unlike the other flags here, this one counts as on when the value is missing.
    g_bARMode = LowByte(key, "ARMode").value_or(1) != 0;
    m_bOnTop = LowByte(key, "OnTop").value_or(0) != 0;
    if (m_bOnTop && m_hWnd)
        SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_nPictureFormat = static_cast<int>(LowByte(key, "PictureFormat").value_or(0));
    m_nAVSVStandard = static_cast<int>(key.QueryDword("AVSVStandard").value_or(kDefaultAVSVStandard));
    key.Close();

    RegKey decoder;
    // The second key is tried only if the first cannot be opened; if both fail,
    // g_bHardwareDecoding keeps its value.
    if (decoder.Create(RegRoot::CurrentUser, kDecoderKey) != ERROR_SUCCESS)
        decoder.Create(RegRoot::CurrentUser, kDecoderFallbackKey);
    if (decoder.IsOpen())
        g_bHardwareDecoding = static_cast<int>(LowByte(decoder, "UIUseHVA").value_or(0));
}

void CTVApplicationDlg::SaveSettings()
{
    // The channel table is a file of its own, so it is written before the registry key is opened,
    // whose failure ends the function.
    SaveAnalogChannelTable();

    RegKey key;
    if (key.Create(RegRoot::LocalMachine, platform::paths::kProgramKey) != ERROR_SUCCESS)
        return;

    if (g_bDualDvbBoard) {
        key.SetString("CurrentProgram", m_strSavedTerrName);
        key.SetString("DVBSCurrentProgram", m_strSavedSatName);
    } else {
        // If there is no current name, the clicked name is stored instead. It starts out as the
        // name read at start-up, so a run that sets neither keeps the saved channel.
        key.SetString("CurrentProgram", m_strCurrentName.empty() ? m_strClickedName : m_strCurrentName);
    }
    key.SetString("WorkDir", g_szWorkDir);
    key.SetDword("SATPosition", DWORD(m_nSatPosition));
    key.SetBinary("SAT Custom LOF", std::span(reinterpret_cast<const BYTE*>(m_LofTable), sizeof m_LofTable));
    key.SetDword("Volume", static_cast<DWORD>(m_nVolume));
    key.SetDword("FM", DWORD(m_nFmFrequency));
    // A category of -1 (nothing selected) is not a category to come back to.
    if (g_bDualDvbBoard) {
        // Skipping the write leaves the category stored earlier in place.
        if (m_nTerrCategory >= 0)
            key.SetDword("ListStyle", DWORD(m_nTerrCategory));
        if (m_nSatCategory >= 0)
            key.SetDword("DVBSListStyle", DWORD(m_nSatCategory));
    } else if (m_nCategory >= 0) {
        key.SetDword("ListStyle", DWORD(m_nCategory));
    }
    key.SetDword("Country Code", DWORD(g_nCountryCode));
    // Written as the index the reader takes back, not as the standard's bit.
    for (int index = 0; index < kTvStandardIndexes; ++index)
        if (g_nTvStandard == (1 << index))
            key.SetDword("TV Standard", DWORD(index));
    if (m_nTvStandard2 != 0)
        key.SetDword("TV Standard2", DWORD(m_nTvStandard2));
    key.SetDword("InputType", static_cast<DWORD>(g_nInputType));
    key.SetDword("TVChannel", DWORD(g_nTvChannel));
    key.SetDword("BandWidth", DWORD(m_nBandwidth));
    key.SetDword("ScanListPosT", static_cast<DWORD>(m_nScanListPosT));
    key.SetDword("ScanListPosS", static_cast<DWORD>(m_nScanListPosS));
    key.SetDword("Mute", m_bMute ? 1 : 0);
    key.SetDword("Source", DWORD(g_nSource));
    key.SetDword("FileSpiltSize", m_dwFileSplitSizeKB);
    key.SetDword("SetFileSpilt", m_bFileSplit ? 1 : 0);
    key.SetDword("ARMode", g_bARMode ? 1 : 0);
    key.SetDword("OnTop", m_bOnTop ? 1 : 0);
    key.SetDword("PictureFormat", DWORD(m_nPictureFormat));
    if (g_bDualDvbBoard)
        key.SetDword("DVB_System", DWORD(m_nDvbSystem));
    // Under any other country, or without formats by channel, the stored value is left untouched.
    if (g_bTvFormatByChannel && g_nCountryCode == kFormatByChannelCountry)
        key.SetDword("AVSVStandard", DWORD(m_nAVSVStandard));
}

// Returns true only when a table was taken into memory. A missing, unreadable or unparsable file
// gives false without setting m_bAnalogTableLoaded, the flag that lets SaveAnalogChannelTable
// write.
bool CTVApplicationDlg::LoadTvChannels()
{
    static constexpr DamagedFileText kDamagedText{
        "IDS_DAMAGED_TVTABLE_ERRORMSG", "The analog channel table {file} is damaged. The channels that could be read are used."};
    const std::filesystem::path file = DataFilePath("TV.dat");
    std::string error;
    const auto bytes = platform::files::ReadAll(file, &error);
    if (!bytes) {
        // A table that is there but cannot be read is not written over at the end either.
        if (platform::files::Exists(file))
            m_DamagedFiles.SayUnreadable(m_hWnd, file, error);
        return false;
    }
    // What cannot be read stays in a copy of the file: the table written back at the end holds
    // only the rows that could be read.
    if (!bytes->empty() && !IsAnalogChannelTableIntact(*bytes))
        m_DamagedFiles.KeepAndSay(m_hWnd, file, *bytes, kDamagedText);
    // Parsing goes ahead even after damage was reported, to recover the rows that can still be
    // read.
    auto table = ReadAnalogChannelTable(*bytes);
    if (!table)
        return false;
    // The rows are kept as stored, names in Windows-1252 included, and written back so.
    m_AnalogTableHeader = table->header;
    m_AnalogChannels = std::move(table->rows);
    // Set only once header and rows are both in place, as the two are written back together.
    m_bAnalogTableLoaded = true;
    return true;
}

bool CTVApplicationDlg::SaveAnalogChannelTable()
{
    // Without a table in memory there is nothing of ours to write; an existing file stays.
    if (!m_bAnalogTableLoaded)
        return false;
    const auto bytes = AnalogChannelTableBytes(m_AnalogTableHeader, m_AnalogChannels);
    // The result goes to the caller; SaveSettings ignores it and goes on to the registry values.
    return platform::files::WriteAtomically(DataFilePath("TV.dat"), std::span<const std::uint8_t>(bytes));
}
