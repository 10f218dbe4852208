/*
 * Exercises the file-backed registry through RegKey handles: lookups, typed values, buffer sizes,
 * deletion, and recovery from damaged files. Several tests go past the API and read, write, link
 * or copy the file named by RegistryFilePath, to check what is really on disk. Those that plant a
 * file do so before their first RegKey call on that root, and empty the list of damage notes first
 * where they count notes. The last test runs a second process against the same store.
 */
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"

#include "tests/harness/Testing.h"

#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

using namespace platform;
using pravix::testing::RunTool;

namespace {
constexpr const char* kKey = "Software\\Norvalix Pravix";
}

TEST(Registry, MissingKeyAndValue)
{
    RegKey k;
    // Open does not create: a missing key is an error and the handle stays closed. Create below
    // makes the key.
    EXPECT_EQ(k.Open(RegRoot::LocalMachine, kKey), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(k.IsOpen());
    ASSERT_EQ(k.Create(RegRoot::LocalMachine, kKey), ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // A null buffer asks for the size only, and a missing value is still reported as missing, not
    // as size zero.
    EXPECT_EQ(k.QueryValue("Volume", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(k.QueryDword("Volume"));
}

TEST(Registry, ValuesRoundTripByTypeAndIgnoreCase)
{
    RegKey k;
    bool created = false;
    ASSERT_EQ(k.Create(RegRoot::LocalMachine, kKey, &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    // The zero at the start and the bytes above 0x7F show that binary data is kept by length, not
    // as text.
    const BYTE blob[] = {0, 1, 2, 0xFE, 0xFF};
    // Quotes, a line break and a non-ASCII letter would each upset a line-based text file if they
    // were not escaped or encoded on writing.
    ASSERT_EQ(k.SetString("AppTitle", "Pravix (DVB-Terrestrial) \"é\"\n"), ERROR_SUCCESS);
    // The top bit is set (-1000 when read as signed), so all 32 bits have to survive the round
    // trip.
    ASSERT_EQ(k.SetDword("Volume", 0xFFFFFC18), ERROR_SUCCESS);
    ASSERT_EQ(k.SetBinary("SAT Custom LOF", blob), ERROR_SUCCESS);
    // The empty name addresses the key's default value.
    ASSERT_EQ(k.SetString("", "default value"), ERROR_SUCCESS);

    // A fresh handle, keys and names in another case.
    RegKey again;
    ASSERT_EQ(again.Open(RegRoot::LocalMachine, "SOFTWARE\\norvalix pravix"), ERROR_SUCCESS);
    EXPECT_EQ(again.QueryString("apptitle"), "Pravix (DVB-Terrestrial) \"é\"\n");
    EXPECT_EQ(again.QueryDword("VOLUME"), 0xFFFFFC18u);
    EXPECT_EQ(again.QueryBinary("sat custom lof"), std::vector<BYTE>(std::begin(blob), std::end(blob)));
    EXPECT_EQ(again.QueryString(""), "default value");
    // Wrong type asked: no value.
    EXPECT_FALSE(again.QueryDword("AppTitle"));
    // The spelling of the first write is kept.
    ASSERT_EQ(again.SetDword("volume", 5), ERROR_SUCCESS);
    // AppTitle was written first and Volume second, so index 1 also shows that names are listed in
    // order of first writing and that a rewrite does not move them.
    EXPECT_EQ(again.ValueNames()[1], "Volume");
}

TEST(Registry, BufferSizeResults)
{
    RegKey k;
    ASSERT_EQ(k.Create(RegRoot::LocalMachine, kKey), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("AppTitle", "Pravix"), ERROR_SUCCESS);  // 6 characters

    // One value is asked for with different buffer sizes. "Pravix" needs 6 + 1 = 7 bytes, and 7
    // comes back in each case, so a caller told ERROR_MORE_DATA knows what to allocate.
    struct Case {
        bool withBuffer;
        DWORD size;
        LONG expected;
        DWORD sizeAfter;
    };
    const Case cases[] = {
        {false, 0, ERROR_SUCCESS, 7},     // size query counts the terminator
        {true, 260, ERROR_SUCCESS, 7},
        {true, 7, ERROR_SUCCESS, 7},
        {true, 6, ERROR_MORE_DATA, 7},    // no room for the terminator
        {true, 0, ERROR_MORE_DATA, 7},
    };
    for (const auto& c : cases) {
        char buffer[260];
        // Filled with a non-zero byte so that a terminator left unwritten makes the string
        // comparison fail.
        std::memset(buffer, 'x', sizeof buffer);
        DWORD type = 0;
        DWORD size = c.size;
        EXPECT_EQ(k.QueryValue("AppTitle", &type, c.withBuffer ? buffer : nullptr, &size), c.expected) << c.size;
        EXPECT_EQ(size, c.sizeAfter);
        // The type is reported even when the data does not fit.
        EXPECT_EQ(type, REG_SZ);
        if (c.expected == ERROR_SUCCESS && c.withBuffer) {
            EXPECT_STREQ(buffer, "Pravix");
        }
    }
    DWORD value = 0;
    DWORD small = 2;
    ASSERT_EQ(k.SetDword("Volume", 7), ERROR_SUCCESS);
    // The type pointer may be null. Two bytes cannot hold a DWORD, so the call fails and the size
    // is raised from 2 to 4.
    EXPECT_EQ(k.QueryValue("Volume", nullptr, &value, &small), ERROR_MORE_DATA);
    EXPECT_EQ(small, 4u);
    // A DWORD must be four bytes.
    EXPECT_EQ(k.SetValue("Bad", REG_DWORD, &value, 2), ERROR_INVALID_PARAMETER);
}

TEST(Registry, SubkeysDeleteAndClassesView)
{
    RegKey k;
    // Creating the nested path also creates its missing parents: the program key is opened below
    // without having been created by itself.
    ASSERT_EQ(k.Create(RegRoot::LocalMachine, std::string(kKey) + "\\Setting"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("Page_Customized", 1), ERROR_SUCCESS);
    RegKey program;
    ASSERT_EQ(program.Open(RegRoot::LocalMachine, kKey), ERROR_SUCCESS);
    EXPECT_EQ(program.SubKeyNames(), std::vector<std::string>{"Setting"});
    EXPECT_EQ(k.DeleteValue("page_customized"), ERROR_SUCCESS);
    EXPECT_EQ(k.DeleteValue("page_customized"), ERROR_FILE_NOT_FOUND);
    // Deleted through the parent while k is still open on the key, which sets up the next check.
    EXPECT_EQ(program.DeleteSubKeyTree("SETTING"), ERROR_SUCCESS);
    // The write must fail rather than bring the deleted key back.
    EXPECT_EQ(k.SetDword("x", 1), ERROR_KEY_DELETED);  // handle to a deleted key

    // HKCR is the classes part of HKLM.
    RegKey clsid;
    ASSERT_EQ(clsid.Create(RegRoot::ClassesRoot, "CLSID\\{X}"), ERROR_SUCCESS);
    RegKey viaMachine;
    EXPECT_EQ(viaMachine.Open(RegRoot::LocalMachine, "Software\\Classes\\CLSID\\{X}"), ERROR_SUCCESS);
    // HKCU is a store of its own.
    RegKey user;
    EXPECT_EQ(user.Open(RegRoot::CurrentUser, "Software\\Classes\\CLSID\\{X}"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, FileIsReadableTextAndReplacedAtomically)
{
    RegKey k;
    ASSERT_EQ(k.Create(RegRoot::CurrentUser, "Software\\Cyberlink\\Common\\CLVSD\\Pravix"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDword("UIUseHVA", 1), ERROR_SUCCESS);
    // Read straight from disk while the key is still open, so the write must have reached the file
    // by the time SetDword returned.
    std::ifstream in(RegistryFilePath(RegRoot::CurrentUser));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Software\\Cyberlink\\Common\\CLVSD\\Pravix]"), std::string::npos);
    // A DWORD is written as eight hex digits, padded with zeros.
    EXPECT_NE(text.find("\"UIUseHVA\"=dword:00000001"), std::string::npos);
    // No temporary files are left behind.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(RegistryFilePath(RegRoot::CurrentUser)).parent_path()))
        EXPECT_EQ(e.path().extension() == ".tmp", false) << e.path();
}

TEST(Registry, DamagedFileKeepsTheSoundPartsAndTheOriginal)
{
    const std::string file = RegistryFilePath(RegRoot::LocalMachine);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // One sound value is followed by four kinds of damage: a number that is not hex, a line that
    // is no value, a string without its closing quote and a key header without its bracket. Only
    // the bad lines may be lost, so Volume still reads as hex 10, which is 16.
    const std::string text = "[Software\\Norvalix Pravix]\n"
                             "\"Volume\"=dword:00000010\n"
                             "\"Broken\"=dword:xyz\n"
                             "garbage without a key\n"
                             "\"Title\"=sz:\"unterminated\n"
                             "[Software\\Norvalix Pravix\\VideoParam\n"
                             "\"Name\"=sz:\"ok\"\n";
    std::ofstream(file) << text;
    // Taking the notes empties the list, so the single note counted below can only come from this
    // file.
    files::TakeDamagedFileNotes();
    RegKey k;
    ASSERT_EQ(k.Open(RegRoot::LocalMachine, kKey), ERROR_SUCCESS);
    EXPECT_EQ(k.QueryDword("Volume"), 16u);
    EXPECT_FALSE(k.QueryDword("Broken"));
    EXPECT_TRUE(DebugLogContains("ignored"));
    // The copy is kept as soon as the damage is read, and handed on to be told.
    EXPECT_EQ(files::ReadAll(file + ".damaged"), std::vector<std::uint8_t>(text.begin(), text.end()));
    const auto notes = files::TakeDamagedFileNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].file, file);
    EXPECT_EQ(notes[0].copy, file + ".damaged");
    // This write replaces the damaged file with a sound one. The copy must still hold the original
    // bytes afterwards, since the dropped lines now exist nowhere else.
    ASSERT_EQ(k.SetDword("Mute", 1), ERROR_SUCCESS);
    EXPECT_EQ(files::ReadAll(file + ".damaged"), std::vector<std::uint8_t>(text.begin(), text.end()));
    RegKey again;
    ASSERT_EQ(again.Open(RegRoot::LocalMachine, kKey), ERROR_SUCCESS);
    EXPECT_EQ(again.QueryDword("Volume"), 16u);
    EXPECT_EQ(again.QueryDword("Mute"), 1u);
    EXPECT_TRUE(files::TakeDamagedFileNotes().empty()) << "the file written is sound";
}

// A file cut short loses its end however its last line reads: every line of a file the store
// writes ends with a line break, so a file without one at its end is kept and told.
TEST(Registry, AFileCutShortIsKeptAndTold)
{
    const std::string file = RegistryFilePath(RegRoot::LocalMachine);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // The text stops after four of the eight digits of Mute, with no line break. The Volume line
    // before it is whole and must still be read.
    const std::string text = "[Software\\Norvalix Pravix]\n\"Volume\"=dword:00000010\n\"Mute\"=dword:0000";
    std::ofstream(file) << text;
    files::TakeDamagedFileNotes();
    RegKey k;
    ASSERT_EQ(k.Open(RegRoot::LocalMachine, kKey), ERROR_SUCCESS);
    EXPECT_EQ(k.QueryDword("Volume"), 16u);
    EXPECT_EQ(files::ReadAll(file + ".damaged"), std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(files::TakeDamagedFileNotes().size(), 1u);
}

// A file that is there but cannot be read (a link to a disk that is not mounted) is told and
// never written over: nothing of it could be kept.
TEST(Registry, AFileThatCannotBeReadIsNotWrittenOver)
{
    const std::filesystem::path file = RegistryFilePath(RegRoot::CurrentUser);
    const std::filesystem::path elsewhere = pravix::testing::TempDir("unmounted") / "HKCU.reg";
    std::filesystem::create_directories(file.parent_path());
    // The link's target does not exist. The link itself is there, but a check that follows it
    // finds no file, so the store must not take this for a first start with an empty registry.
    std::filesystem::create_symlink(elsewhere, file);
    files::TakeDamagedFileNotes();
    RegKey k;
    // Create has to fail, because a new key would mean writing a file in place of the one that
    // could not be read.
    EXPECT_NE(k.Create(RegRoot::CurrentUser, "Software\\Pravix Test"), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    // Nothing may be created through the link either.
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    const auto notes = files::TakeDamagedFileNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].file, file);
    // The system's message for the failed read is passed on in the note.
    EXPECT_EQ(notes[0].readError, "No such file or directory");
}

TEST(Registry, ValuesOfTheRootKeyAreWrittenAndReadBack)
{
    RegKey root;
    // An empty path opens the root of the store itself, which can hold values like any other key.
    ASSERT_EQ(root.Create(RegRoot::CurrentUser, ""), ERROR_SUCCESS);
    ASSERT_EQ(root.SetString("Top", "at the root"), ERROR_SUCCESS);
    RegKey below;
    // A key below the root is written too, to show that root values and the values of a named key
    // stay apart in the file.
    ASSERT_EQ(below.Create(RegRoot::CurrentUser, "Below"), ERROR_SUCCESS);
    ASSERT_EQ(below.SetDword("Inside", 7), ERROR_SUCCESS);

    // The file as written, read by the store that has not seen it yet.
    std::filesystem::copy_file(RegistryFilePath(RegRoot::CurrentUser), RegistryFilePath(RegRoot::LocalMachine),
                               std::filesystem::copy_options::overwrite_existing);
    RegKey reread;
    ASSERT_EQ(reread.Open(RegRoot::LocalMachine, ""), ERROR_SUCCESS);
    EXPECT_EQ(reread.QueryString("Top"), "at the root");
    RegKey rereadBelow;
    ASSERT_EQ(rereadBelow.Open(RegRoot::LocalMachine, "Below"), ERROR_SUCCESS);
    EXPECT_EQ(rereadBelow.QueryDword("Inside"), 7u);
}

TEST(Registry, KeysNestNoDeeperThan512LevelsWhateverTheFileSays)
{
    const std::string file = RegistryFilePath(RegRoot::LocalMachine);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // Builds a header of 50000 levels: the first "a" and 49999 more. Code that recursed once per
    // level could run out of stack on it.
    std::string deep = "[a";
    for (int i = 1; i < 50000; ++i)
        deep += "\\a";
    {
        std::ofstream out(file);
        out << deep << "]\n\"Lost\"=dword:00000001\n"
            << "[Software\\Norvalix Pravix]\n\"Volume\"=dword:00000010\n";
    }
    RegKey k;
    ASSERT_EQ(k.Open(RegRoot::LocalMachine, kKey), ERROR_SUCCESS);
    // The key after the deep one is read as usual, so the refused header costs only its own
    // section.
    EXPECT_EQ(k.QueryDword("Volume"), 16u);
    EXPECT_TRUE(DebugLogContains("ignored"));
    ASSERT_EQ(k.SetDword("Mute", 1), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(file + ".damaged")) << "the deep key stays in the copy of the original";

    // One "a" and 511 more make exactly 512 levels, the deepest path that is accepted. One level
    // more is refused below and leaves the handle closed.
    std::string path = "a";
    for (int i = 1; i < 512; ++i)
        path += "\\a";
    RegKey deepest;
    EXPECT_EQ(deepest.Create(RegRoot::LocalMachine, path), ERROR_SUCCESS);
    RegKey tooDeep;
    EXPECT_EQ(tooDeep.Create(RegRoot::LocalMachine, path + "\\a"), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(tooDeep.IsOpen());
    // ClassesRoot maps to Software\Classes, so the same 512 levels would become 514 in the store.
    EXPECT_EQ(tooDeep.Create(RegRoot::ClassesRoot, path), ERROR_INVALID_PARAMETER) << "the classes view lies two levels down";
}

TEST(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    const auto helper = pravix::testing::BinDir() / "core_test_helper";
    // Stops here if the helper is absent, rather than failing later with sixty missing values.
    ASSERT_TRUE(std::filesystem::exists(helper));
    RegKey k;
    // The key exists before the second writer starts, so both only add values to it.
    ASSERT_EQ(k.Create(RegRoot::LocalMachine, "Software\\Test"), ERROR_SUCCESS);
    // RunTool waits for the helper, so it runs on its own thread while this one writes at the same
    // time.
    std::thread other([&] { RunTool(helper.string(), {"reg-write", "child", "60"}); });
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(k.SetDword("parent" + std::to_string(i), i), ERROR_SUCCESS);
    // The helper must have finished before its values are counted.
    other.join();
    RegKey check;
    ASSERT_EQ(check.Open(RegRoot::LocalMachine, "Software\\Test"), ERROR_SUCCESS);
    // The two writers use different names, so all 120 values must be there. A missing one would
    // mean that one process had saved an older state over the other's change.
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(check.QueryDword("parent" + std::to_string(i)), DWORD(i));
        EXPECT_EQ(check.QueryDword("child" + std::to_string(i)), DWORD(i));
    }
}
