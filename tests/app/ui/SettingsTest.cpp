// The settings under HKLM "Software\Norvalix Pravix": defaults for a fresh registry, what stored
// values read as, what SaveSettings writes back, the panel texts and the analog channel table.
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::RegRoot;
using pravix::testing::RegDword;
using pravix::testing::RegString;
using pravix::testing::SetRegDword;
using pravix::testing::SetRegString;

// Every registry check below works under this key of LocalMachine, and the file is read through
// the "AppDir" value stored there.
const std::string kKey(platform::paths::kProgramKey);

// Stores a 32-bit value. A negative setting is passed as its DWORD bit pattern, so DWORD(-2500)
// goes in as 4294964796 and has to be turned back into a signed number on load.
void SetValue(const std::string& name, DWORD value)
{
    SetRegDword(RegRoot::LocalMachine, kKey, name, value);
}

// The installed panel texts with another language id.
void SetLanguage(int language)
{
    // PrepareProgram has to run first, because the optional "AppDir" string is dereferenced
    // without a check.
    const auto ini = PanelTextPathFromAppDir(*RegString(RegRoot::LocalMachine, kKey, "AppDir"));
    ASSERT_FALSE(ini.empty());
    const auto bytes = platform::files::ReadAll(ini);
    ASSERT_TRUE(bytes);
    std::string text(bytes->begin(), bytes->end());
    const std::string key = "ID_LANGUAGE=";
    const auto at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    // The line break itself stays in place. When the key stands on the last line without one, end
    // is npos and replace stops at the end of the text.
    const auto end = text.find('\n', at);
    text.replace(at, end - at, key + std::to_string(language));
    ASSERT_TRUE(platform::files::WriteAtomically(ini, std::string_view(text)));
}

// A file that cannot be read gives an empty vector, so the callers' comparisons of size or content
// fail instead of dereferencing an empty optional.
std::vector<std::uint8_t> FileBytes(const std::filesystem::path& file)
{
    return platform::files::ReadAll(file).value_or(std::vector<std::uint8_t>{});
}

}  // namespace

TEST(Settings, FreshRegistryGivesTheDefaults)
{
    mainwindowtest::PrepareProgram();
    CTVApplicationDlg dialog;
    dialog.LoadSettings();
    EXPECT_EQ(g_nSource, SOURCE_DVB);
    EXPECT_EQ(dialog.m_nVolume, 0);
    EXPECT_EQ(g_nTvChannel, 2);
    // 0xA0000 is 655360, which in kilobytes is 640 MB.
    EXPECT_EQ(dialog.m_dwFileSplitSizeKB, 0xA0000u);
    EXPECT_EQ(g_nInputType, -1);
    EXPECT_EQ(dialog.m_nScanListPosT, -1);
    EXPECT_EQ(dialog.m_nScanListPosS, -1);
    EXPECT_EQ(dialog.m_nBandwidth, 8);
    EXPECT_TRUE(g_bARMode);
    EXPECT_EQ(dialog.m_nAVSVStandard, 32);
    EXPECT_EQ(g_nCountryCode, 226);  // ID_LANGUAGE 1 of the installed texts
    EXPECT_FALSE(dialog.m_bMute);
    EXPECT_EQ(std::string(g_szWorkDir), platform::paths::CurrentDirectory().string());
    EXPECT_EQ(dialog.m_strClickedName, "");

    // The local-oscillator table is written back at once.
    platform::RegKey key;
    ASSERT_EQ(key.Open(RegRoot::LocalMachine, kKey), ERROR_SUCCESS);
    const auto lof = key.QueryBinary("SAT Custom LOF");
    ASSERT_TRUE(lof);
    // Fifteen 32-bit values of four bytes each make the 60 bytes compared below.
    ASSERT_EQ(lof->size(), 60u);
    const std::uint32_t expected[15] = {10900000, 5150000, 10900000, 11300000, 11300000, 10900000, 5150000, 5150000,
                                        12500000, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(lof->data(), expected, sizeof expected), 0);
    // 12500000 occurs just once among the expected values, at index 8, so this ties the stored
    // order to the field of the third entry in memory.
    EXPECT_EQ(dialog.m_LofTable[2].switchKHz, 12500000);
}

TEST(Settings, StoredValuesAreReadWithTheirRulesAndClamps)
{
    struct Case {
        const char* name;
        DWORD stored;
        // Some settings land in globals and others in members of the dialog, so each case brings
        // its own reader, which takes the dialog whether it needs it or not.
        std::function<long(CTVApplicationDlg&)> read;
        long expected;
    };
    // Two patterns show here: limits and fallbacks. A split size of 100 is raised to 1024, and
    // volumes stay within -10000 to 0, so 500 becomes 0. Out of range choices such as source 9 or
    // country 300 give the default. Mute goes by the low byte alone: 0x101 is on and 0x100 is off.
    // A TV standard is stored as an index but held as a bit, so index 3 reads as 8.
    const Case cases[] = {
        {"InputType", 5, [](auto&) { return long(g_nInputType); }, -1},
        {"InputType", 1, [](auto&) { return long(g_nInputType); }, 1},
        {"FileSpiltSize", 100, [](auto& d) { return long(d.m_dwFileSplitSizeKB); }, 1024},
        {"FileSpiltSize", 2048, [](auto& d) { return long(d.m_dwFileSplitSizeKB); }, 2048},
        {"Volume", DWORD(-2500), [](auto& d) { return d.m_nVolume; }, -2500},
        {"Volume", DWORD(-65536), [](auto& d) { return d.m_nVolume; }, -10000},
        {"Volume", 500, [](auto& d) { return d.m_nVolume; }, 0},
        {"Source", 9, [](auto&) { return long(g_nSource); }, SOURCE_DVB},
        {"Source", SOURCE_FILE, [](auto&) { return long(g_nSource); }, SOURCE_FILE},
        {"TV Standard", 3, [](auto&) { return long(g_nTvStandard); }, 8},
        {"TV Standard", 0x103, [](auto&) { return long(g_nTvStandard); }, 8},  // low byte
        {"TV Standard", 7, [](auto&) { return long(g_nTvStandard); }, 0},      // other indexes: unchanged
        {"Mute", 0x101, [](auto& d) { return long(d.m_bMute); }, 1},
        {"Mute", 0x100, [](auto& d) { return long(d.m_bMute); }, 0},
        {"SATPosition", 9, [](auto& d) { return long(d.m_nSatPosition); }, 3},
        {"Country Code", 300, [](auto&) { return long(g_nCountryCode); }, 226},
        {"Country Code", 45, [](auto&) { return long(g_nCountryCode); }, 45},
        {"ARMode", 0, [](auto&) { return long(g_bARMode); }, 0},
        {"BandWidth", 7, [](auto& d) { return long(d.m_nBandwidth); }, 7},
        {"TVChannel", 21, [](auto&) { return long(g_nTvChannel); }, 21},
        {"ListStyle", 2, [](auto& d) { return long(d.m_nCategory); }, 2},
    };
    mainwindowtest::PrepareProgram();
    for (const Case& c : cases) {
        SetValue(c.name, c.stored);
        // The global outlives each dialog. Without this reset the case with index 7, which expects
        // the value to stay unchanged at 0, would see the 8 left by the case before it.
        g_nTvStandard = 0;
        CTVApplicationDlg dialog;
        dialog.LoadSettings();
        EXPECT_EQ(c.read(dialog), c.expected) << c.name << " = " << c.stored;
        platform::RegKey key;
        key.Open(RegRoot::LocalMachine, kKey);
        // Removes the value so that the next case loads with nothing but its own setting stored.
        key.DeleteValue(c.name);
    }
}

TEST(Settings, CountryFollowsTheLanguageAndAnUnknownLanguageStillGivesACountry)
{
    mainwindowtest::PrepareProgram();
    // No country code is stored here, so the language alone decides. Languages 12 and 0 have no
    // country of their own in this check and give 226, while the language number itself is kept as
    // read.
    for (const auto& [language, country] : {std::pair{3, 45}, std::pair{9, 57}, std::pair{12, 226}, std::pair{0, 226}}) {
        // The file has to be rewritten before LoadSettings, which takes the language from it.
        SetLanguage(language);
        CTVApplicationDlg dialog;
        dialog.LoadSettings();
        EXPECT_EQ(dialog.m_nLanguage, language);
        EXPECT_EQ(g_nCountryCode, country) << "ID_LANGUAGE " << language;
        EXPECT_GE(g_nCountryCode, 0);
        EXPECT_LT(g_nCountryCode, 244);
    }
}

TEST(Settings, PanelTextsComeFromTheInstalledFileOrAreBuiltIn)
{
    mainwindowtest::PrepareProgram();
    CTVApplicationDlg dialog;
    dialog.LoadPanelTextPath();
    ASSERT_FALSE(PanelTextPath().empty());
    // The fallback differs from the expected text, so a match proves that the text came from the
    // file.
    EXPECT_EQ(PanelText("IDS_WARNNING", "built in"), "Warnning...");
    // The expected text has a space where the fallback has a line break, so getting the fallback
    // back as passed would fail.
    EXPECT_EQ(PanelText("IDC_INIT_ERRORMSG", "Failed to initialise Application.\nProgram execution will be stopped now!!!"),
              "Failed to initialise Application. Program execution will be stopped now!!!");
    EXPECT_EQ(PanelText("NO_SUCH_KEY", "built in"), "built in");
    // Plain numbers are keys as well and lead to country names.
    EXPECT_EQ(PanelText("1", ""), "Afghanistan");
    EXPECT_EQ(PanelText("244", ""), "Russia(PAL_B)");

    // "AppDir" naming another executable: every text is the built-in one.
    const std::string appDir = *RegString(RegRoot::LocalMachine, kKey, "AppDir");
    // The ten characters cut off are the length of "Pravix.exe", so the folder stays the same and
    // only the program name changes.
    SetRegString(RegRoot::LocalMachine, kKey, "AppDir", appDir.substr(0, appDir.size() - 10) + "Other.exe");
    dialog.LoadPanelTextPath();
    EXPECT_TRUE(PanelTextPath().empty());
    EXPECT_EQ(PanelText("IDS_WARNNING", "built in"), "built in");
    EXPECT_EQ(dialog.m_nLanguage, 1);
    // A Windows-style value naming the program is understood too.
    EXPECT_FALSE(PanelTextPathFromAppDir(platform::paths::Home().string() + "\\Pravix.exe").empty());
    // A bare program name has no folder to look in, so the path is empty.
    EXPECT_TRUE(PanelTextPathFromAppDir("Pravix.exe").empty());
}

TEST(Settings, SaveWritesWhatLoadReadsBack)
{
    mainwindowtest::PrepareProgram();
    // A marker value: with DVB_System at 2, the save must put the current name under
    // "CurrentProgram" and leave this one as it is.
    SetRegString(RegRoot::LocalMachine, kKey, "DVBSCurrentProgram", "untouched");
    SetValue("DVB_System", 2);
    // Stored beforehand so that the later save with category -1 can be seen to keep the 2 rather
    // than overwrite it.
    SetValue("ListStyle", 2);
    {
        CTVApplicationDlg dialog;
        dialog.LoadSettings();
        dialog.m_strCurrentName = "Pravix Sport";
        dialog.m_nVolume = -1302;
        // Bit 8 is 1 shifted left by 3, so the registry must end up holding 3 and the next load
        // must turn it back into 8.
        g_nTvStandard = 8;
        dialog.m_nCategory = -1;  // nothing selected: not a category to come back to
        g_nInputType = 1;
        dialog.m_bMute = true;
        dialog.SaveSettings();
    }
    EXPECT_EQ(RegString(RegRoot::LocalMachine, kKey, "CurrentProgram"), "Pravix Sport");
    EXPECT_EQ(RegString(RegRoot::LocalMachine, kKey, "DVBSCurrentProgram"), "untouched");
    EXPECT_EQ(RegDword(RegRoot::LocalMachine, kKey, "DVB_System"), 2u);
    EXPECT_EQ(RegDword(RegRoot::LocalMachine, kKey, "TV Standard"), 3u) << "the index, not the bit";
    EXPECT_EQ(RegDword(RegRoot::LocalMachine, kKey, "ListStyle"), 2u);
    EXPECT_EQ(RegDword(RegRoot::LocalMachine, kKey, "Volume"), DWORD(-1302));
    EXPECT_EQ(RegDword(RegRoot::LocalMachine, kKey, "TV Standard2"), std::nullopt) << "written only when set";

    // Both globals still hold what the first dialog left, so they are cleared to make sure the
    // values checked below come from the registry.
    g_nTvStandard = 0;
    g_nInputType = -1;
    CTVApplicationDlg again;
    again.LoadSettings();
    EXPECT_EQ(g_nTvStandard, 8);
    EXPECT_EQ(again.m_nVolume, -1302);
    // The name saved from m_strCurrentName comes back in m_strClickedName, not in the member it
    // was saved from.
    EXPECT_EQ(again.m_strClickedName, "Pravix Sport");
    EXPECT_EQ(g_nInputType, 1);
    EXPECT_TRUE(again.m_bMute);
    EXPECT_EQ(again.m_nCategory, 2);
}

TEST(Settings, AnalogTableIsSavedInTheFolderOfTheStartEvenAfterAFileDialogMovedOn)
{
    mainwindowtest::PrepareProgram();
    // Taken before the current directory changes, since the table is expected here afterwards.
    const auto start = platform::paths::CurrentDirectory();
    // A table as the scan left it: two rows.
    AnalogChannelTableHeader header;
    header.rowCount = 2;
    AnalogChannelRecord rows[2];
    rows[0].channelNumber = 21;
    std::strcpy(rows[0].channelName, "CH_21");
    rows[0].enabled = 1;
    rows[1].channelNumber = 22;
    std::strcpy(rows[1].channelName, "CH_22");
    {
        std::ofstream out(start / "TV.dat", std::ios::binary);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        out.write(reinterpret_cast<const char*>(rows), sizeof rows);
    }
    CTVApplicationDlg dialog;
    ASSERT_TRUE(dialog.LoadTvChannels());
    ASSERT_EQ(dialog.m_AnalogChannels.size(), 2u);
    // Changes the table in memory only, so finding this flag in the file later proves that the
    // save rewrote it.
    dialog.m_AnalogChannels[1].enabled = 1;

    const auto elsewhere = pravix::testing::TempDir("elsewhere");
    ASSERT_TRUE(platform::paths::SetCurrentDirectory(elsewhere));
    dialog.SaveSettings();
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "TV.dat"));
    const auto bytes = FileBytes(start / "TV.dat");
    // A 12-byte header and two records of 80 bytes make 172 bytes.
    ASSERT_EQ(bytes.size(), 12u + 2 * 80u);
    AnalogChannelRecord saved;
    // Skips the header and the first record, so the copy starts at byte 92 with the second row.
    std::memcpy(&saved, bytes.data() + 12 + 80, sizeof saved);
    EXPECT_EQ(saved.channelNumber, 22);
    EXPECT_EQ(saved.enabled, 1);
    EXPECT_STREQ(saved.channelName, "CH_22");
}

// Names of TV.dat are Windows-1252 bytes: a 31-letter accented name is shown whole and every
// settings save writes the table back as it was read.
TEST(Settings, AnalogTableKeepsItsWindows1252NamesAcrossSaves)
{
    mainwindowtest::PrepareProgram();
    const auto file = platform::paths::CurrentDirectory() / "TV.dat";
    std::vector<std::uint8_t> original(12 + 2 * 80);
    // The pattern runs from 0x30 to 0x6F and is never zero, so a save that clears or drops bytes
    // outside the known fields shows up in the comparison.
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = std::uint8_t(0x30 + i % 0x40);  // the reserved stretches carry something
    // The middle number is the row count. The 7 and the 9 around it must survive the saves too.
    const std::int32_t header[3] = {7, 2, 9};
    std::memcpy(original.data(), header, sizeof header);
    // The literal is split after \xE7 because the following "a" is a hex digit and would otherwise
    // be read as part of the escape.
    const std::string name = "T\xE9l\xE9vision R\xE9gionale Fran\xE7" "aise\x80";  // 31 bytes
    ASSERT_EQ(name.size(), 31u);
    for (int row = 0; row < 2; ++row) {
        // Within a record the channel number is at byte 4, the name at byte 8 and the enabled flag
        // at byte 44. The 31-byte name with its terminator fills bytes 8 to 39, and after the
        // short name the pattern remains behind the terminator.
        std::uint8_t* r = original.data() + 12 + 80 * row;
        const std::int32_t number = 21 + row;
        std::memcpy(r + 4, &number, 4);
        const std::string& text = row == 0 ? name : std::string("CH_22");
        std::memcpy(r + 8, text.data(), text.size());
        r[8 + text.size()] = '\0';
        const std::int32_t enabled = 1;
        std::memcpy(r + 44, &enabled, 4);
    }
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the dialog loads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size()));

    CTVApplicationDlg dialog;
    ASSERT_TRUE(dialog.LoadTvChannels());
    ASSERT_EQ(dialog.m_AnalogChannels.size(), 2u);
    // The bytes are converted to UTF-8 for display, with 0x80 becoming the euro sign.
    EXPECT_EQ(dialog.m_AnalogChannels[0].ChannelName(), "Télévision Régionale Française€");
    // The second save would reveal a change that builds up from one write to the next.
    for (int save = 0; save < 2; ++save) {
        dialog.SaveSettings();
        const auto bytes = FileBytes(file);
        EXPECT_TRUE(bytes == original) << "save " << save;
    }
}

TEST(Settings, WithoutATableInMemoryAnExistingTableFileIsLeftAlone)
{
    mainwindowtest::PrepareProgram();
    const auto file = platform::paths::CurrentDirectory() / "TV.dat";
    // 92 bytes are the size of a header and one record, but every byte is 1, so any rewrite of the
    // file would be noticed.
    const std::string original(12 + 80, '\x01');
    {
        std::ofstream out(file, std::ios::binary);
        out << original;
    }
    CTVApplicationDlg dialog;
    // LoadTvChannels is not called before this, so the dialog has no rows, and saving must not
    // replace the file with an empty table.
    dialog.SaveSettings();
    const auto bytes = FileBytes(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), original);
}
