// The user's files that the main window reads and later writes again: a channel list, the
// schedule file, the FM station list and the settings (registry) files that cannot be read
// whole are said in a box naming the file, kept beside it as "<name>.damaged" before anything is
// written over them, and what could be read is used; a file that is there but cannot be read is
// said and left alone. Renaming a file of the file list never replaces another file.
#include "app/scan/ChannelListFile.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/FMChannel.h"
#include "common/Messages.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindowtest;
namespace script = platform::ui::testing;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr const char* kKey = "Software\\Norvalix Pravix";

Bytes ReadBytes(const fs::path& file)
{
    return platform::files::ReadAll(file).value_or(Bytes{});
}

void WriteBytes(const fs::path& file, const Bytes& bytes)
{
    ASSERT_TRUE(platform::files::WriteAtomically(file, std::span<const std::uint8_t>(bytes)));
}

std::vector<std::string> ShownTexts()
{
    std::vector<std::string> texts;
    for (const auto& box : script::ShownMessageBoxes())
        texts.push_back(box.text);
    return texts;
}

std::vector<std::string> Rows(CTVApplicationDlg& dialog)
{
    std::vector<std::string> rows;
    for (int i = 0; i < dialog.m_ChannelList.GetItemCount(); ++i)
        rows.push_back(dialog.m_ChannelList.GetItemText(i, 0));
    return rows;
}

// The one box shown names the file, says `what`, and names the copy kept of it.
void ExpectDamagedFileBox(const fs::path& file, const std::string& what)
{
    const auto boxes = script::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(ShownTexts());
    const std::string& text = boxes.front().text;
    EXPECT_NE(text.find(file.string()), std::string::npos) << text;
    EXPECT_NE(text.find(what), std::string::npos) << text;
    EXPECT_NE(text.find("kept as " + platform::files::DamagedCopyName(file).string()), std::string::npos) << text;
}

class DamagedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
        script::ClearMessageBoxLog();
    }
    fs::path DefaultList() const { return platform::paths::ExeDir() / "default.lst"; }
};

}  // namespace

// Random bytes in place of the channel list: no picture, but a box that says why, and the file
// kept before the list is written again (here by a sort after another list was opened).
TEST_F(DamagedFiles, AChannelListThatCannotBeReadIsSaidAndKeptBeforeItIsWrittenOver)
{
    Bytes noise(3000);
    std::mt19937 random(7);
    for (auto& b : noise)
        b = std::uint8_t(random());
    WriteBytes(DefaultList(), noise);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitFor([&] { return !script::ShownMessageBoxes().empty() && !dialog.m_bUiBusy; }, kStartTimeoutMs));
        ExpectDamagedFileBox(DefaultList(), "is damaged or of another version");
        EXPECT_TRUE(dialog.m_DVBChannelArray.empty());
        EXPECT_EQ(ReadBytes(platform::files::DamagedCopyName(DefaultList())), noise);

        // Loading the same file again says nothing more.
        script::ClearMessageBoxLog();
        dialog.LoadChannelList(dialog.m_strDefaultList);
        EXPECT_TRUE(ShownTexts().empty());

        // A list is opened and sorted: the sort writes the default list, the copy stays.
        const auto other = pravix::testing::TempDir("lists") / "other.lst";
        ASSERT_TRUE(WriteChannelListFile(other, DVB_Terrestrial, DemoChannels()));
        script::QueueFileDialogAnswer(other.string());
        dialog.SendMessage(WM_COMMAND, ID_OPEN_CHANNEL_LIST, 0);
        dialog.SendMessage(WM_COMMAND, ID_SORT_BY_NAME, 0);
        EXPECT_EQ(ReadChannelListFile(DefaultList(), DVB_Terrestrial).records.size(), DemoChannels().size());
        EXPECT_EQ(ReadBytes(platform::files::DamagedCopyName(DefaultList())), noise);
    });
}

// Each way a list can fail to be read says so, with its own words.
TEST_F(DamagedFiles, EachKindOfUnusableListIsSaidAndKept)
{
    const Bytes sound = ChannelListFileBytes(DVB_Terrestrial, DemoChannels());
    auto withWord = [&](std::size_t at, std::int32_t value) {
        Bytes b = sound;
        std::memcpy(b.data() + at, &value, sizeof value);
        return b;
    };
    constexpr std::size_t kSystemAt = 32;
    constexpr std::size_t kVersionAt = 36;
    struct Case {
        const char* what;
        Bytes bytes;
        const char* said;
        std::size_t channels;
    };
    const Case cases[] = {
        {"an empty file", {}, "it ends before its header", 0},
        {"half a header", Bytes(sound.begin(), sound.begin() + 20), "it ends before its header", 0},
        {"version 17", withWord(kVersionAt, 17), "of another version (version 17)", 0},
        {"a satellite list", withWord(kSystemAt, DVB_Satellite), "a list for another DVB system", 0},
        {"the last record cut short", Bytes(sound.begin(), sound.end() - 100), "its last record is cut short",
         DemoChannels().size() - 1},
    };
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv, kStartTimeoutMs));
        const fs::path folder = pravix::testing::TempDir("lists");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const fs::path file = folder / (std::string(c.what) + ".lst");
            WriteBytes(file, c.bytes);
            script::ClearMessageBoxLog();
            script::QueueFileDialogAnswer(file.string());
            dialog.SendMessage(WM_COMMAND, ID_OPEN_CHANNEL_LIST, 0);
            ExpectDamagedFileBox(file, c.said);
            EXPECT_EQ(dialog.m_DVBChannelArray.size(), c.channels);
            EXPECT_EQ(ReadBytes(platform::files::DamagedCopyName(file)), c.bytes);
            EXPECT_EQ(ReadBytes(file), c.bytes) << "the file itself as it was";
        }
        // A list that is there but cannot be read is said; nothing can be kept of it.
        const fs::path folderList = folder / "a folder.lst";
        fs::create_directories(folderList);
        script::ClearMessageBoxLog();
        script::QueueFileDialogAnswer(folderList.string());
        dialog.SendMessage(WM_COMMAND, ID_OPEN_CHANNEL_LIST, 0);
        ASSERT_EQ(ShownTexts().size(), 1u);
        EXPECT_NE(ShownTexts()[0].find(folderList.string() + " cannot be read: Is a directory"), std::string::npos)
            << ShownTexts()[0];
        // A sound list says nothing.
        script::ClearMessageBoxLog();
        script::QueueFileDialogAnswer(DefaultList().string());
        dialog.SendMessage(WM_COMMAND, ID_OPEN_CHANNEL_LIST, 0);
        EXPECT_TRUE(ShownTexts().empty());
        EXPECT_EQ(dialog.m_DVBChannelArray.size(), DemoChannels().size());
    });
}

// recsche.dat whose count leaves out its last entry, or promises more than it holds: the box,
// the copy, the entries that could be read, and the copy still there after the list is saved.
TEST_F(DamagedFiles, ADamagedScheduleFileIsSaidAndKeptBeforeTheNextSaveWritesItAnew)
{
    std::vector<ScheduleRecord> entries(3);
    for (int i = 0; i < 3; ++i) {
        entries[std::size_t(i)].startTime = 2000000000 + i * 7200;
        entries[std::size_t(i)].durationMinutes = 30;
        entries[std::size_t(i)].SetFileName("entry" + std::to_string(i));
    }
    Bytes bytes = SerializeScheduleFile(entries);
    const std::int32_t count = 2;
    std::memcpy(bytes.data() + 4, &count, sizeof count);
    const fs::path file = platform::paths::CurrentDirectory() / kScheduleFileName;
    WriteBytes(file, bytes);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitFor([&] { return !script::ShownMessageBoxes().empty() && !dialog.m_bUiBusy; }, kStartTimeoutMs));
        ExpectDamagedFileBox(file, "The schedule file");
        EXPECT_EQ(g_ScheduleList.GetSize(), 2);
        EXPECT_EQ(ReadBytes(platform::files::DamagedCopyName(file)), bytes);
        g_ScheduleList.RemoveAt(0);
        ASSERT_EQ(g_ScheduleList.SaveToFile(), S_OK);
        EXPECT_EQ(ReadBytes(platform::files::DamagedCopyName(file)), bytes);
    });
}

// A schedule file that is there but cannot be read (a link to a disk that is not mounted) is not
// made anew over it at the start.
TEST_F(DamagedFiles, AScheduleFileThatCannotBeReadIsLeftAlone)
{
    const fs::path file = platform::paths::CurrentDirectory() / kScheduleFileName;
    const fs::path elsewhere = pravix::testing::TempDir("unmounted") / kScheduleFileName;
    fs::remove(file);
    fs::create_symlink(elsewhere, file);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitFor([&] { return !script::ShownMessageBoxes().empty() && !dialog.m_bUiBusy; }, kStartTimeoutMs));
        ASSERT_EQ(ShownTexts().size(), 1u);
        EXPECT_NE(ShownTexts()[0].find(file.string() + " cannot be read"), std::string::npos) << ShownTexts()[0];
        EXPECT_EQ(g_ScheduleList.SaveToFile(), E_FAIL) << "no path to write over";
    });
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(fs::read_symlink(file), elsewhere);
}

// FMChannels.lst counting three stations and holding two: listed, said and kept once, however
// often the list is filled again.
TEST_F(DamagedFiles, ADamagedStationListIsSaidOnceAndKept)
{
    UseMachine("usbbox");
    FMChannelRecord stations[2];
    stations[0].SetName("Pravix FM");
    stations[0].frequencyHz = 88'600'000;
    stations[1].SetName("Norvalix Radio");
    stations[1].frequencyHz = 98'500'000;
    stations[1].index = 1;
    Bytes bytes = FmChannelsFileBytes(stations);
    const std::int32_t count = 3;
    std::memcpy(bytes.data() + 40, &count, sizeof count);
    const fs::path file = platform::paths::CurrentDirectory() / kFmChannelsFileName;
    WriteBytes(file, bytes);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv, kStartTimeoutMs));
        script::ClearMessageBoxLog();
        g_nSource = SOURCE_FM;
        dialog.SwitchSource(unsigned(SOURCE_FM));
        EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"Pravix FM", "Norvalix Radio"}));
        ExpectDamagedFileBox(file, "The FM station list");
        EXPECT_EQ(ReadBytes(platform::files::DamagedCopyName(file)), bytes);
        script::ClearMessageBoxLog();
        dialog.FillChannelList();
        EXPECT_TRUE(ShownTexts().empty());
        g_nSource = SOURCE_DVB;
        dialog.SwitchSource(unsigned(SOURCE_DVB));
    });
}

// The settings file with a line that cannot be read and its last line cut: the settings that
// could be read are used, the box names the file and the copy, which holds the file as it was.
TEST_F(DamagedFiles, ADamagedSettingsFileIsSaidWhenTheSettingsAreRead)
{
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, kKey, "Volume", DWORD(-1500));
    const fs::path file = platform::RegistryFilePath(platform::RegRoot::LocalMachine);
    Bytes bytes = ReadBytes(file);
    const std::string damage = "\n[Software\\Norvalix Pravix]\ngarbage without a value\n\"Mute\"=dword:0000";
    bytes.insert(bytes.end(), damage.begin(), damage.end());
    WriteBytes(file, bytes);
    platform::files::TakeDamagedFileNotes();
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitFor([&] { return !script::ShownMessageBoxes().empty(); }, kStartTimeoutMs));
        ExpectDamagedFileBox(file, "The settings file");
        EXPECT_EQ(dialog.m_nVolume, -1500) << "what could be read is used";
        EXPECT_EQ(ReadBytes(platform::files::DamagedCopyName(file)), bytes);
    });
}

// A label edit in the file list that names another file of the folder refuses the rename and
// says so; both files stay as they were. A free name renames.
TEST_F(DamagedFiles, RenamingAFileNeverReplacesAnother)
{
    const fs::path work = pravix::testing::TempDir("work");
    pravix::testing::SetRegString(platform::RegRoot::LocalMachine, kKey, "WorkDir", work.string());
    std::ofstream(work / "01.mpg") << "the first recording";
    std::ofstream(work / "02.mpg") << "the second recording";
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv, kStartTimeoutMs));
        dialog.m_bFileMode = true;
        dialog.FillChannelList();
        auto rename = [&](const std::string& from, const std::string& to) {
            const auto rows = Rows(dialog);
            const auto row = std::find(rows.begin(), rows.end(), from);
            ASSERT_NE(row, rows.end()) << from;
            dialog.SelectListRow(int(row - rows.begin()));
            dialog.SendMessage(WM_COMMAND, ID_EDIT_ITEM_LABEL, 0);
            CEdit* edit = dialog.m_ChannelList.GetEditControl();
            ASSERT_NE(edit, nullptr);
            edit->SetWindowText(to.c_str());
            QTest::keyClick(edit->GetWidget(), Qt::Key_Return);
        };
        script::ClearMessageBoxLog();
        rename("01.mpg", "02.mpg");
        ASSERT_EQ(ShownTexts().size(), 1u);
        EXPECT_EQ(ShownTexts()[0], "A file named \"02.mpg\" is already in the working folder, so \"01.mpg\" keeps its name.");
        std::ifstream first(work / "01.mpg"), second(work / "02.mpg");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "the first recording");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), "the second recording");
        const auto rows = Rows(dialog);
        EXPECT_NE(std::find(rows.begin(), rows.end(), "01.mpg"), rows.end());

        script::ClearMessageBoxLog();
        rename("01.mpg", "03.mpg");
        EXPECT_TRUE(ShownTexts().empty());
        EXPECT_FALSE(fs::exists(work / "01.mpg"));
        std::ifstream third(work / "03.mpg");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(third), {}), "the first recording");
        dialog.m_bFileMode = false;
    });
}
