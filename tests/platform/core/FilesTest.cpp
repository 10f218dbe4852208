#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Process.h"
#include "platform/core/Profile.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include "tests/harness/ChildProcess.h"
#include "tests/harness/Testing.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {
void WriteFile(const fs::path& p, const std::string& content)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}
}  // namespace

TEST(Profile, ProfileStringRules)
{
    const fs::path ini = paths::Home() / "ini" / "PanelData.ini";
    WriteFile(ini,
              "; texts\n"
              "[PANEL_STRING]\n"
              "IDS_ABOUTBOX=&About Pravix ...\n"
              "  Quoted = \"  spaced  \"  \n"
              "Empty=\n"
              "Dup=first\n"
              "Dup=second\n"
              "[panel_btn]\n"
              "Count=12abc\n");
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        DWORD size;
        const char* expected;
    };
    const Case cases[] = {
        {"PANEL_STRING", "IDS_ABOUTBOX", "x", 260, "&About Pravix ..."},
        {"panel_string", "ids_aboutbox", "x", 260, "&About Pravix ..."},  // no case
        {"PANEL_STRING", "Quoted", "x", 260, "  spaced  "},
        {"PANEL_STRING", "Empty", "x", 260, ""},
        {"PANEL_STRING", "Dup", "x", 260, "first"},
        {"PANEL_STRING", "Missing", "default", 260, "default"},
        {"NO_SECTION", "IDS_ABOUTBOX", "default", 260, "default"},
        {"PANEL_STRING", "IDS_ABOUTBOX", "x", 7, "&About"},  // cut to size - 1
        {"PANEL_STRING", "IDS_ABOUTBOX", "x", 1, ""},
    };
    for (const auto& c : cases) {
        char buffer[260];
        const DWORD n = GetPrivateProfileString(c.section, c.key, c.def, buffer, c.size, ini);
        EXPECT_STREQ(buffer, c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(n, std::strlen(c.expected));
    }
    EXPECT_EQ(GetPrivateProfileInt("PANEL_BTN", "Count", 0, ini), 12u);
    EXPECT_EQ(GetPrivateProfileInt("PANEL_BTN", "Nothing", 7, ini), 7u);

    char buffer[16];
    EXPECT_EQ(GetPrivateProfileString("A", "B", "fallback", buffer, sizeof buffer, paths::Home() / "missing.ini"), 8u);
    EXPECT_STREQ(buffer, "fallback");
}

TEST(Profile, Windows1252FileAndTruncationOnCharacterBoundary)
{
    const fs::path ini = paths::Home() / "legacy.ini";
    WriteFile(ini, "[S]\nK=Gr\xFC\xDF" "e\n");  // "Grüße" in Windows-1252
    char buffer[260];
    GetPrivateProfileString("S", "K", "", buffer, sizeof buffer, ini);
    EXPECT_STREQ(buffer, "Grüße");
    // "Grü" is 4 bytes in UTF-8; a 5-byte buffer holds "Grü" but a 4-byte one only "Gr".
    GetPrivateProfileString("S", "K", "", buffer, 4, ini);
    EXPECT_STREQ(buffer, "Gr");
}

TEST(Profile, WriteIsAtomicAndReadable)
{
    const fs::path ini = paths::Home() / "ini" / "RecordProfile.ini";
    EXPECT_FALSE(WritePrivateProfileString("Profile1", "Name", "x", ini));  // no folder: like the original, no creation
    fs::create_directories(ini.parent_path());
    ASSERT_TRUE(WritePrivateProfileString("Profile1", "Name", "DVD quality", ini));
    ASSERT_TRUE(WritePrivateProfileString("Profile1", "Bitrate", "6000", ini));
    char buffer[64];
    GetPrivateProfileString("profile1", "name", "", buffer, sizeof buffer, ini);
    EXPECT_STREQ(buffer, "DVD quality");
    EXPECT_EQ(GetPrivateProfileInt("Profile1", "Bitrate", 0, ini), 6000u);
}

TEST(Profile, ValuesWithQuotesOrBlanksSurviveAnotherKeyBeingWritten)
{
    const fs::path ini = paths::Home() / "quotes.ini";
    WriteFile(ini,
              "[S]\n"
              "Quoted=\"\"inner\"\"\n"        // reads as "inner" with its quotes
              "Single='\"double\"'\n"           // reads as "double" with its quotes
              "Spaced=\"  padded  \"\n"         // reads as   padded   with its blanks
              "Plain=a \"b\" c\n"
              "Lone=\"\n");
    const IniFile before = IniFile::Load(ini);
    ASSERT_TRUE(WritePrivateProfileString("S", "Other", "1", ini));
    const IniFile after = IniFile::Load(ini);
    for (const char* key : {"Quoted", "Single", "Spaced", "Plain", "Lone"})
        EXPECT_EQ(after.Find("S", key), before.Find("S", key)) << key;
    EXPECT_EQ(after.GetString("S", "Quoted", ""), "\"inner\"");
    EXPECT_EQ(after.GetString("S", "Spaced", ""), "  padded  ");
}

// Every text lookup goes through the profile call: a file is read once, and again only when it
// has changed, however quickly after the last reading (a rewrite in place of the same size, in
// the same tick of the file's time stamp, included).
TEST(Profile, EachFileIsReadOnceUntilItChanges)
{
    const fs::path ini = paths::Home() / "ini" / "PanelData.ini";
    WriteFile(ini, "[PANEL_STRING]\nIDS_A=one\nno equals sign here\n");
    ClearDebugLines();
    char buffer[260];
    for (int i = 0; i < 200; ++i)
        GetPrivateProfileString("PANEL_STRING", "IDS_A", "", buffer, sizeof buffer, ini);
    EXPECT_STREQ(buffer, "one");
    int ignored = 0;
    for (const std::string& line : DebugLines())
        ignored += line.find("line 3 ignored") != std::string::npos;
    EXPECT_EQ(ignored, 1) << "the ignored line is read, and told, once";

    // Written in place, the same size, within the tick of the time stamp it had: the new text
    // is read.
    const auto stamped = fs::last_write_time(ini);
    {
        std::fstream out(ini, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(std::string_view("[PANEL_STRING]\nIDS_A=").size());
        out << "two";
    }
    fs::last_write_time(ini, stamped);
    GetPrivateProfileString("PANEL_STRING", "IDS_A", "", buffer, sizeof buffer, ini);
    EXPECT_STREQ(buffer, "two");
    EXPECT_EQ(GetPrivateProfileInt("PANEL_STRING", "Missing", 7, ini), 7u);

    // Gone: the built-in texts.
    fs::remove(ini);
    GetPrivateProfileString("PANEL_STRING", "IDS_A", "built in", buffer, sizeof buffer, ini);
    EXPECT_STREQ(buffer, "built in");
}

// Texts are looked up from several threads while the file is replaced: every lookup sees one whole
// version of the file.
TEST(Profile, LookupsFromSeveralThreadsSeeWholeVersionsOfTheFile)
{
    const fs::path ini = paths::Home() / "ini" / "PanelData.ini";
    WriteFile(ini, "[PANEL_STRING]\nIDS_A=one\n");
    constexpr int kThreads = 4;
    constexpr int kLookups = 300;
    std::atomic<int> wrong{0};
    std::atomic<int> running{kThreads};
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&] {
            char buffer[260];
            for (int i = 0; i < kLookups; ++i) {
                GetPrivateProfileString("PANEL_STRING", "IDS_A", "", buffer, sizeof buffer, ini);
                if (std::string_view(buffer) != "one" && std::string_view(buffer) != "two")
                    ++wrong;
            }
            --running;
        });
    }
    for (int version = 0; running > 0; ++version) {
        const std::string_view text = version % 2 ? "[PANEL_STRING]\nIDS_A=one\n" : "[PANEL_STRING]\nIDS_A=two\n";
        if (!files::WriteAtomically(ini, text)) {
            ADD_FAILURE() << "the file could not be replaced";
            break;
        }
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

// Places in a text are filled with values taken as they are: a value is never read as a place,
// and braces that name no place stay.
TEST(Text, PlaceholdersAreFilledOnceAndLiterally)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"The file {file} is kept as {copy}.", "The file a{copy}b is kept as c%s.d."},
        {"{file}{file}", "a{copy}ba{copy}b"},
        {"{unknown} {", "{unknown} {"},
        {"{file", "{file"},
        {"no places", "no places"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::FillPlaceholders(c.text, {{"file", "a{copy}b"}, {"copy", "c%s.d"}}), c.expected) << c.text;
}

TEST(Text, Windows1252Fields)
{
    char field[8];
    text::CopyToField(field, sizeof field, "Café Zürich");
    EXPECT_EQ(std::string(field, 7), "Caf\xE9 Z\xFC");
    EXPECT_EQ(field[7], '\0');
    EXPECT_EQ(text::FieldToUtf8(field, sizeof field), "Café Zü");
    // A field without a terminator is read to its end only.
    const char full[4] = {'A', 'B', 'C', 'D'};
    EXPECT_EQ(text::FieldToUtf8(full, sizeof full), "ABCD");
    EXPECT_EQ(text::Utf8ToCp1252("€ ✓"), "\x80 ?");
    EXPECT_EQ(text::Cp1252ToUtf8("\x80\x81"), "€\xC2\x81");
    EXPECT_EQ(text::Utf16ToUtf8(text::Utf8ToUtf16("Ünïcödé 😀")), "Ünïcödé 😀");
    // Every byte comes back from its way through UTF-8, the five unassigned ones too.
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte += static_cast<char>(b);
    EXPECT_EQ(text::Utf8ToCp1252(text::Cp1252ToUtf8(everyByte)), everyByte);
    EXPECT_EQ(text::Utf8ToCp1252("\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC2\x85"), "\x81\x8D\x8F\x90\x9D?");
    EXPECT_TRUE(text::EqualsNoCase("Software\\NORVALIX", "software\\norvalix"));
    EXPECT_LT(text::CompareNoCase("abc", "ABD"), 0);
}

TEST(Paths, PlacesMapIntoTheUsersFolder)
{
    const fs::path home = paths::Home();
    EXPECT_EQ(paths::CurrentDirectory(), home);
    EXPECT_EQ(paths::ExeDir(), home);
    EXPECT_EQ(paths::InstallDir(), home);  // no AppDir yet
    EXPECT_EQ(paths::Resolve("c:\\QualityProfil.dat"), home / "c" / "QualityProfil.dat");
    EXPECT_EQ(paths::Resolve("C:\\Rec\\a.mpg"), home / "c" / "Rec" / "a.mpg");
    EXPECT_EQ(paths::Resolve("recsche.dat"), home / "recsche.dat");
    EXPECT_EQ(paths::Resolve("/tmp/x/y.lst"), fs::path("/tmp/x/y.lst"));
    EXPECT_TRUE(fs::is_directory(paths::WindowsDir()));

    // Names are found without regard to case.
    WriteFile(home / "ini" / "PanelData.ini", "[A]\n");
    EXPECT_EQ(paths::Resolve("INI\\paneldata.INI"), home / "ini" / "PanelData.ini");

    // AppDir names the executable; its folder is the installation folder.
    fs::create_directories(home / "inst");
    RegKey k;
    ASSERT_EQ(k.Create(RegRoot::LocalMachine, paths::kProgramKey), ERROR_SUCCESS);
    k.SetString("AppDir", (home / "inst" / "Pravix.exe").string());
    EXPECT_EQ(paths::InstallDir(), home / "inst");

    // The current directory moves; later relative names follow it.
    ASSERT_TRUE(paths::SetCurrentDirectory(home / "inst"));
    EXPECT_EQ(paths::Resolve("TV.dat"), home / "inst" / "TV.dat");
    EXPECT_FALSE(paths::SetCurrentDirectory(home / "nowhere"));
}

TEST(Paths, OutsideNamesNeverLeaveTheirFolder)
{
    const fs::path folder = paths::Home() / "rec";
    struct Case {
        const char* name;
        bool allowed;
    };
    const Case cases[] = {
        {"News 20:00.mpg", false}, {"..", false},        {".", false},           {"", false},
        {"a/b.mpg", false},        {"..\\x.mpg", false}, {"c:evil.mpg", false},  {"ok name.mpg", true},
        {"..hidden.mpg", true},    {"Über.mpg", true},
    };
    for (const auto& c : cases) {
        auto p = paths::SafeJoin(folder, c.name);
        EXPECT_EQ(p.has_value(), c.allowed) << c.name;
        if (p) {
            EXPECT_EQ(p->parent_path(), folder);
        }
    }
    EXPECT_TRUE(paths::ResolveIn(folder, "MCE\\quitmce.cmd"));
    EXPECT_FALSE(paths::ResolveIn(folder, "MCE\\..\\..\\etc\\passwd"));
    EXPECT_FALSE(paths::ResolveIn(folder, "\\etc\\passwd"));
    EXPECT_FALSE(paths::ResolveIn(folder, "d:\\x"));
}

TEST(Paths, SeedCopiesMissingFilesOnly)
{
    const fs::path data = pravix::testing::TempDir("data");
    WriteFile(data / "seed" / "ini" / "PanelData.ini", "[PANEL_STRING]\nA=seeded\n");
    WriteFile(data / "seed" / "default.lst", "seeded");
    ::setenv("PRAVIX_DATA", data.c_str(), 1);
    WriteFile(paths::Home() / "default.lst", "user's own");
    EXPECT_TRUE(paths::SeedHome());
    std::ifstream in(paths::Home() / "default.lst");
    std::string s;
    std::getline(in, s);
    EXPECT_EQ(s, "user's own");
    EXPECT_TRUE(fs::exists(paths::Home() / "ini" / "PanelData.ini"));
    ::setenv("PRAVIX_DATA", (data / "none").c_str(), 1);
    EXPECT_FALSE(paths::SeedHome());
}

// The seed of a board: its own files (its channel lists) come before the common seed, whose
// files of the same name they replace; the user's copies win over both; a board without
// files of its own, or a name that would leave the boards' folder, gets the common seed.
TEST(Paths, SeedPutsTheBoardsOwnFilesFirst)
{
    const fs::path data = pravix::testing::TempDir("data");
    WriteFile(data / "seed" / "default.lst", "common");
    WriteFile(data / "seed" / "ini" / "PanelData.ini", "[PANEL_STRING]\n");
    WriteFile(data / "boards" / "dvbs" / "seed" / "default.lst", "dvbs");
    WriteFile(data / "boards" / "dvbs" / "seed" / "defaultDVB.lst", "dvbs satellite");
    WriteFile(data / "boards" / "dvbs" / "settings.json", "{}");
    WriteFile(data / "secret" / "seed" / "default.lst", "outside");
    const char* before = std::getenv("PRAVIX_DATA");
    const std::string saved = before ? before : "";
    const fs::path originalHome = paths::Home();
    ::setenv("PRAVIX_DATA", data.c_str(), 1);
    auto read = [](const fs::path& file) {
        std::ifstream in(file);
        std::string s;
        std::getline(in, s);
        return s;
    };
    struct Case {
        const char* board;
        const char* list;
    };
    for (const Case c : {Case{"dvbs", "dvbs"}, Case{"dual", "common"}, Case{"", "common"}, Case{"../secret", "common"},
                         Case{"..", "common"}}) {
        const fs::path home = pravix::testing::TempDir("home");
        paths::SetHome(home);
        EXPECT_TRUE(paths::SeedHome(c.board)) << c.board;
        EXPECT_EQ(read(home / "default.lst"), c.list) << c.board;
        EXPECT_TRUE(fs::exists(home / "ini" / "PanelData.ini")) << c.board;
        EXPECT_EQ(fs::exists(home / "defaultDVB.lst"), std::string(c.board) == "dvbs") << c.board;
        EXPECT_FALSE(fs::exists(home / "settings.json")) << c.board;
    }
    const fs::path home = pravix::testing::TempDir("home");
    paths::SetHome(home);
    WriteFile(home / "default.lst", "user's own");
    EXPECT_TRUE(paths::SeedHome("dvbs"));
    EXPECT_EQ(read(home / "default.lst"), "user's own");
    EXPECT_EQ(read(home / "defaultDVB.lst"), "dvbs satellite");
    paths::SetHome(originalHome);
    if (before)
        ::setenv("PRAVIX_DATA", saved.c_str(), 1);
    else
        ::unsetenv("PRAVIX_DATA");
}

TEST(Files, AtomicWriteLeavesTheOldFileOnFailure)
{
    const fs::path file = paths::Home() / "default.lst";
    ASSERT_TRUE(files::WriteAtomically(file, std::string_view("old")));
    ASSERT_TRUE(files::WriteAtomically(file, std::string_view("new")));
    EXPECT_EQ(*files::ReadAll(file), std::vector<std::uint8_t>({'n', 'e', 'w'}));
    std::string error;
    EXPECT_FALSE(files::WriteAtomically(paths::Home() / "no" / "such" / "dir" / "f", std::string_view("x"), &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(files::FreeBytes(paths::Home()));
    EXPECT_GT(*files::FreeBytes(paths::Home() / "not-yet-there.mpg"), 0u);
    EXPECT_EQ(files::FileSystemName(paths::Home()), "NTFS");  // large files allowed
}

TEST(Files, ReadingSomethingThatIsNoFileGivesNothing)
{
    const fs::path folder = paths::Home() / "QualityProfil.dat";
    fs::create_directories(folder / "inside");
    EXPECT_EQ(files::ReadAll(folder), std::nullopt);
    EXPECT_EQ(files::ReadAll(paths::Home() / "missing"), std::nullopt);
}

TEST(Process, StartsOnlyByFullPath)
{
    EXPECT_FALSE(StartProcess("ls", {}).started);  // no search path
    EXPECT_FALSE(StartProcess(paths::Home() / "missing.exe", {}).started);
    auto r = StartProcess("/bin/true", {}, {.wait = true});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);

    // An argument is never interpreted by a shell.
    const fs::path marker = paths::Home() / "marker";
    r = StartProcess("/bin/echo", {"; touch " + marker.string()}, {.wait = true});
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(fs::exists(marker));

    // A program of the installation folder, by name; a name may not leave the folder.
    WriteFile(paths::Home() / "MCE" / "quitmce.cmd", "#!/bin/sh\ntouch \"$PWD/ran\"\n");
    fs::permissions(paths::Home() / "MCE" / "quitmce.cmd", fs::perms::owner_all);
    r = StartProgramIn(paths::Home(), "MCE\\quitmce.cmd", {}, {.hidden = true, .wait = true});
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(fs::exists(paths::Home() / "ran"));
    EXPECT_FALSE(StartProgramIn(paths::Home(), "..\\..\\bin\\true", {}).started);
    EXPECT_FALSE(StartedProcesses().empty());
}

TEST(Files, AFileAnotherProcessWritesIsInUseUntilItsWriterLetsGo)
{
    const fs::path file = pravix::testing::TempDir("inuse") / "01.mpg";
    EXPECT_EQ(files::TryExclusiveRead(file), files::ExclusiveRead::CannotOpen) << "missing";

    const fs::path helper = pravix::testing::BinDir() / "core_test_helper";
    std::string line;
    {
        pravix::testing::ChildProcess writer;
        ASSERT_TRUE(writer.Start(helper, {"write-file", file.string()}, {.input = true}));
        ASSERT_TRUE(writer.ReadLine(line, 20000));
        ASSERT_EQ(line, "writing");
        EXPECT_EQ(files::TryExclusiveRead(file), files::ExclusiveRead::InUse);
        EXPECT_EQ(files::TryExclusiveRead(file), files::ExclusiveRead::InUse) << "the probe takes nothing away";

        // The writer closes the file: free again, and the probe leaves it free for the next one.
        writer.CloseInput();
        ASSERT_TRUE(writer.WaitForExit(20000));
        EXPECT_EQ(writer.ExitCode(), 0);
        EXPECT_EQ(files::TryExclusiveRead(file), files::ExclusiveRead::Ok);
        EXPECT_EQ(files::TryExclusiveRead(file), files::ExclusiveRead::Ok);
    }
    {
        // A writer that dies leaves no lock behind.
        pravix::testing::ChildProcess writer;
        ASSERT_TRUE(writer.Start(helper, {"write-file", file.string()}, {.input = true}));
        ASSERT_TRUE(writer.ReadLine(line, 20000));
        ASSERT_EQ(files::TryExclusiveRead(file), files::ExclusiveRead::InUse);
        writer.Kill();
        EXPECT_EQ(files::TryExclusiveRead(file), files::ExclusiveRead::Ok);
    }

    // In this process too: a second writer of the same file is refused.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(files::HoldWriterLock(fd));
    EXPECT_EQ(files::TryExclusiveRead(file), files::ExclusiveRead::InUse);
    const int second = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_FALSE(files::HoldWriterLock(second));
    ::close(second);
    ::close(fd);
    EXPECT_EQ(files::TryExclusiveRead(file), files::ExclusiveRead::Ok);
    EXPECT_EQ(files::TryExclusiveRead(file.parent_path()), files::ExclusiveRead::CannotOpen) << "a folder";
}
