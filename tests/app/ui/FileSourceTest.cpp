// The file source on the demo board, driven like a user: the switch from DVB to the file list and
// back, playing files of the working folder with pause, stop, seeks and volume on the file player,
// the end of a file, pictures, the "Explorer..." row, and files that cannot be played (a message,
// and the program goes on).
#include "app/dvb/FilePlayerGraph.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Paths.h"
#include "platform/ui/Shell.h"
#include "platform/ui/UiTesting.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

using namespace mainwindowtest;
namespace fs = std::filesystem;
namespace script = platform::ui::testing;

namespace {

constexpr LONGLONG kSecond = 10'000'000;
const std::string kKey(platform::paths::kProgramKey);

void Ffmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = pravix::testing::RunTool("ffmpeg", all, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

LONGLONG ProbeDuration(const fs::path& file)
{
    const auto r = pravix::testing::RunTool("ffprobe", {"-v", "error", "-of", "json", "-show_format", file.string()});
    const auto j = nlohmann::json::parse(r.out, nullptr, false);
    if (!j.contains("format"))
        return -1;
    return LONGLONG(std::llround(std::stod(j["format"]["duration"].get<std::string>()) * kSecond));
}

int RowOf(CTVApplicationDlg& dialog, const std::string& name)
{
    for (int row = 0; row < dialog.m_ChannelList.GetItemCount(); ++row)
        if (dialog.m_ChannelList.GetItemText(row, 0) == name)
            return row;
    return -1;
}

// The average colour of a picture's middle.
QColor MiddleColour(const QImage& image)
{
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; y += 4)
        for (int x = image.width() / 4; x < image.width() * 3 / 4; x += 4) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

bool Near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class FileSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
        work_ = pravix::testing::TempDir("work");
        pravix::testing::SetRegString(platform::RegRoot::LocalMachine, kKey, "WorkDir", work_.string());
    }
    // A recording-like MPEG file of `seconds` painted in `colour` (0xRRGGBB) with a tone.
    fs::path MakeMpeg(const std::string& name, int seconds, const std::string& colour)
    {
        const fs::path file = work_ / name;
        const std::string d = std::to_string(seconds);
        Ffmpeg({"-f", "lavfi", "-i", "color=c=0x" + colour + ":s=720x576:r=25:d=" + d, "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v", "mpeg2video", "-g", "12", "-b:v", "2M",
                "-c:a", "mp2", "-f", "vob", file.string()});
        return file;
    }
    void EnterFileSource(CTVApplicationDlg& dialog)
    {
        g_nSource = SOURCE_FILE;
        dialog.SwitchSource(SOURCE_FILE);
        ASSERT_TRUE(dialog.m_bFileMode);
        ASSERT_FALSE(dialog.m_bDvbOn);
    }
    fs::path work_;
};

}  // namespace

TEST_F(FileSource, PlaysARecordingWithPauseSeeksStopAndVolumeThenGoesBackToDvb)
{
    const fs::path file = MakeMpeg("01.mpg", 12, "3366CC");
    const LONGLONG probed = ProbeDuration(file);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv)) << pravix::testing::DebugLogText();
        EnterFileSource(dialog);
        ASSERT_NE(dialog.m_pFilePlayer, nullptr);
        EXPECT_EQ(dialog.m_ChannelList.GetItemText(0, 0), "Explorer...");
        const int row = RowOf(dialog, "01.mpg");
        ASSERT_GT(row, 0);

        ClickRow(dialog, row);
        CFilePlayerGraph& player = *dialog.m_pFilePlayer;
        ASSERT_EQ(player.State(), CFilePlayerGraph::kRunning) << pravix::testing::DebugLogText();
        EXPECT_EQ(dialog.m_nPlayState, kPlayPlaying);
        EXPECT_NEAR(double(dialog.m_llDuration), double(probed), double(kSecond / 10));
        // The file's picture, in its colour, in the video window; the DVB engine is halted.
        EXPECT_TRUE(WaitFor([] { return Near(MiddleColour(VideoPicture()), QColor(0x33, 0x66, 0xCC)); }))
            << MiddleColour(VideoPicture()).name().toStdString();
        // The position timer follows the player and the time text shows position and duration.
        ASSERT_TRUE(WaitFor([&] { return dialog.m_llPosition >= kSecond; }));
        // (The duration's whole seconds: the file lasts a little under or over 12 s.)
        const std::string& text = dialog.m_strTimeText;
        EXPECT_TRUE(text.size() == 13 && text.rfind("00:0", 0) == 0 &&
                    (text.substr(5) == " / 00:11" || text.substr(5) == " / 00:12"))
            << text;

        // The file being played is not offered for deletion and is not deleted.
        dialog.SelectListRow(row);
        dialog.OnDeleteFile();
        EXPECT_TRUE(fs::exists(file));

        Command(dialog, TVCMD_MUTE);
        EXPECT_EQ(player.Volume(), -10000);
        Command(dialog, TVCMD_MUTE);
        EXPECT_EQ(player.Volume(), dialog.m_nVolume);

        Command(dialog, TVCMD_PLAY_PAUSE);
        EXPECT_EQ(player.State(), CFilePlayerGraph::kPaused);
        EXPECT_EQ(dialog.m_nPlayState, kPlayPaused);
        LONGLONG before = 0, stop = 0;
        ASSERT_TRUE(dialog.ReadFilePositions(&before, &stop));
        Command(dialog, TVCMD_FORWARD);
        LONGLONG after = 0;
        ASSERT_TRUE(dialog.ReadFilePositions(&after, &stop));
        EXPECT_NEAR(double(after - before), double(5 * kSecond), double(kSecond / 2));
        Command(dialog, TVCMD_REWIND);
        ASSERT_TRUE(dialog.ReadFilePositions(&after, &stop));
        EXPECT_NEAR(double(after), double(before), double(kSecond / 2));
        Command(dialog, TVCMD_PLAY_PAUSE);
        EXPECT_EQ(player.State(), CFilePlayerGraph::kRunning);

        Command(dialog, TVCMD_STOP);
        EXPECT_EQ(player.State(), CFilePlayerGraph::kStopped);
        EXPECT_EQ(dialog.m_nPlayState, kPlayStopped);
        ASSERT_TRUE(dialog.ReadFilePositions(&after, &stop));
        EXPECT_EQ(after, 0);
        // Play after Stop plays the selected row again.
        Command(dialog, TVCMD_PLAY_PAUSE);
        EXPECT_EQ(player.State(), CFilePlayerGraph::kRunning);

        Command(dialog, TVCMD_SOURCE_DVB);
        EXPECT_FALSE(dialog.m_bFileMode);
        EXPECT_EQ(player.State(), CFilePlayerGraph::kClosed);
        EXPECT_TRUE(dialog.m_bDvbOn);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv)) << DemoServiceShown(VideoPicture());
    });
}

TEST_F(FileSource, AFilePlayedToItsEndStopsWithTheThumbAtTheStart)
{
    MakeMpeg("short.mpg", 2, "CC6633");
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        EnterFileSource(dialog);
        ClickRow(dialog, RowOf(dialog, "short.mpg"));
        ASSERT_EQ(dialog.m_nPlayState, kPlayPlaying);
        EXPECT_TRUE(WaitFor([&] { return dialog.m_nPlayState == kPlayStopped; }, 30000));
        EXPECT_EQ(dialog.m_nSeekPos, 0);
        // The file stays loaded: Play starts it again.
        Command(dialog, TVCMD_PLAY_PAUSE);
        EXPECT_EQ(dialog.m_nPlayState, kPlayPlaying);
    });
}

TEST_F(FileSource, APictureIsShownStillAndTheExplorerRowShowsTheWorkingFolder)
{
    Ffmpeg({"-f", "lavfi", "-i", "color=c=0x44AA22:s=320x240", "-frames:v", "1", (work_ / "01.jpg").string()});
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        EnterFileSource(dialog);
        ClickRow(dialog, RowOf(dialog, "01.jpg"));
        EXPECT_EQ(dialog.m_llDuration, 0);
        EXPECT_EQ(dialog.m_nPlayState, kPlayStopped);
        EXPECT_TRUE(WaitFor([] { return Near(MiddleColour(VideoPicture()), QColor(0x44, 0xAA, 0x22)); }))
            << MiddleColour(VideoPicture()).name().toStdString();

        platform::ui::ClearExploredFolders();
        ClickRow(dialog, 0);
        const auto explored = platform::ui::ExploredFolders();
        ASSERT_EQ(explored.size(), 1u);
        EXPECT_EQ(fs::path(explored[0]), fs::path(platform::paths::Resolve(g_szWorkDir)));
    });
}

// Damaged, empty and unknown files: a message that names the file, nothing plays, and the next
// good file plays with its on-screen text.
TEST_F(FileSource, FilesThatCannotBePlayedSaySoAndTheProgramGoesOn)
{
    const fs::path good = MakeMpeg("good.mpg", 4, "3366CC");
    std::ifstream in(good, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(work_ / "empty.mpg", std::ios::binary);
    std::ofstream(work_ / "notes.wav", std::ios::binary) << "only some text, no sound at all";
    std::ofstream(work_ / "cut.jpg", std::ios::binary) << "\xFF\xD8\xFF";
    std::ofstream(work_ / "noise.mpeg", std::ios::binary) << std::string(4096, '\x5A');
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        EnterFileSource(dialog);
        for (const char* name : {"empty.mpg", "notes.wav", "cut.jpg", "noise.mpeg"}) {
            SCOPED_TRACE(name);
            script::ClearMessageBoxLog();
            const int row = RowOf(dialog, name);
            ASSERT_GT(row, 0);
            ClickRow(dialog, row);
            const auto boxes = script::ShownMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find(name), std::string::npos) << boxes[0].text;
            EXPECT_NE(boxes[0].text.find("cannot be played"), std::string::npos) << boxes[0].text;
            EXPECT_EQ(dialog.m_nPlayState, kPlayStopped);
            EXPECT_EQ(dialog.m_pFilePlayer->State(), CFilePlayerGraph::kClosed);

            ClickRow(dialog, RowOf(dialog, "good.mpg"));
            EXPECT_EQ(dialog.m_pFilePlayer->State(), CFilePlayerGraph::kRunning);
            EXPECT_TRUE(dialog.m_pFilePlayer->HasMixer());
            EXPECT_EQ(dialog.m_strOsdText, "Play");
        }
    });
}

// The intro clip ".\title" plays in the file player while the start-up runs and is closed before
// the channel plays; without the file the start-up goes straight on.
TEST_F(FileSource, TheIntroClipPlaysDuringTheStartUpThenDvbTakesOver)
{
    const fs::path clip = platform::paths::Resolve(".\\title");
    fs::create_directories(clip.parent_path());
    Ffmpeg({"-f", "lavfi", "-i", "color=c=0xCC3366:s=720x576:r=25:d=10", "-c:v", "mpeg2video", "-f", "vob",
            clip.string()});
    CTVApplicationDlg dialog;
    bool clipPlayed = false;
    RunMainWindow(dialog, [&] {
        clipPlayed = WaitFor([&] {
            return dialog.m_pFilePlayer && dialog.m_pFilePlayer->State() == CFilePlayerGraph::kRunning &&
                   Near(MiddleColour(VideoPicture()), QColor(0xCC, 0x33, 0x66));
        });
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv)) << pravix::testing::DebugLogText();
        EXPECT_EQ(dialog.m_pFilePlayer->State(), CFilePlayerGraph::kClosed);
        EXPECT_FALSE(dialog.m_bFileMode);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
    });
    EXPECT_TRUE(clipPlayed);
}

// From the composite input to the file source and back: the capture's picture gives way to the
// file's, and the way back closes the file player.
TEST_F(FileSource, FromTheCompositeInputAndBack)
{
    MakeMpeg("01.mpg", 6, "3366CC");
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        g_nSource = SOURCE_COMPOSITE;
        dialog.SwitchSource(SOURCE_COMPOSITE);
        ASSERT_TRUE(dialog.m_bCompositeOn) << pravix::testing::DebugLogText();
        EnterFileSource(dialog);
        EXPECT_FALSE(dialog.m_bCompositeOn);
        ClickRow(dialog, RowOf(dialog, "01.mpg"));
        ASSERT_EQ(dialog.m_pFilePlayer->State(), CFilePlayerGraph::kRunning);
        EXPECT_TRUE(WaitFor([] { return Near(MiddleColour(VideoPicture()), QColor(0x33, 0x66, 0xCC)); }))
            << MiddleColour(VideoPicture()).name().toStdString();

        g_nSource = SOURCE_COMPOSITE;
        dialog.SwitchSource(SOURCE_COMPOSITE);
        EXPECT_TRUE(dialog.m_bCompositeOn);
        EXPECT_FALSE(dialog.m_bFileMode);
        EXPECT_EQ(dialog.m_pFilePlayer->State(), CFilePlayerGraph::kClosed);
        EXPECT_EQ(dialog.m_nPlayState, kPlayStopped);
    });
}
