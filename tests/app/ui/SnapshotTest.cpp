// Snapshots: the series of names, and the main window on the demo board storing the DVB and the
// analog pictures as BMP and JPEG files that identify reads as such, without leaving a temporary
// file or touching a user's file; a snapshot that cannot be stored leaves no file and no
// "Snapshot" text, and the file source stores none.
#include "app/ui/SnapshotFiles.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Paths.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <cstring>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

using namespace mainwindowtest;
namespace fs = std::filesystem;

namespace {

const std::string kKey(platform::paths::kProgramKey);
// The channel of the analog colour bars (Germany's antenna channels).
constexpr int kBarsChannel = 5;

std::set<std::string> FilesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// identify's "format width height" of a picture file.
std::string Identify(const fs::path& file)
{
    const auto r = pravix::testing::RunTool("identify", {"-format", "%m %w %h", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

}  // namespace

TEST(SnapshotNames, TwoDigitsFromOneThenTheNumberAndTheFirstFreeOneIsTaken)
{
    struct Case {
        int number;
        const char* extension;
        const char* name;
    };
    const Case cases[] = {{1, "bmp", "01.bmp"}, {9, "jpg", "09.jpg"}, {10, "bmp", "10.bmp"}, {123, "jpg", "123.jpg"}};
    for (const auto& c : cases)
        EXPECT_EQ(snapshot::Name(c.number, c.extension), c.name);

    const fs::path folder = pravix::testing::TempDir("shots");
    EXPECT_EQ(snapshot::FirstFreeName(folder, "bmp"), "01.bmp");
    for (const char* taken : {"01.bmp", "02.bmp", "04.bmp", "03.jpg"})
        std::ofstream(folder / taken) << "x";
    // A gap is filled; the other format's names do not count; a folder of that name does.
    EXPECT_EQ(snapshot::FirstFreeName(folder, "bmp"), "03.bmp");
    EXPECT_EQ(snapshot::FirstFreeName(folder, "jpg"), "01.jpg");
    fs::create_directory(folder / "03.bmp");
    EXPECT_EQ(snapshot::FirstFreeName(folder, "bmp"), "05.bmp");
    for (int n = 5; n <= 9; ++n)
        std::ofstream(folder / snapshot::Name(n, "bmp")) << "x";
    EXPECT_EQ(snapshot::FirstFreeName(folder, "bmp"), "10.bmp");
}

TEST(SnapshotEncoders, JpegAndBmpAreFoundByTheirMimeTypeOnly)
{
    QByteArray format;
    EXPECT_TRUE(GetEncoderClsid("image/jpeg", &format));
    EXPECT_TRUE(format == "jpg" || format == "jpeg") << format.toStdString();
    EXPECT_TRUE(GetEncoderClsid("image/bmp", &format));
    EXPECT_FALSE(GetEncoderClsid("image/JPEG-not", &format));
    EXPECT_FALSE(GetEncoderClsid("jpeg", &format));
    EXPECT_FALSE(GetEncoderClsid(nullptr, &format));
}

class Snapshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrepareProgram();
        UseMachine("demo");
        WriteDefaultList(DemoChannels());
        work_ = pravix::testing::TempDir("work");
        pravix::testing::SetRegString(platform::RegRoot::LocalMachine, kKey, "WorkDir", work_.string());
    }
    fs::path work_;
};

TEST_F(Snapshots, BmpAndJpegOfTheDvbPictureInTheNextFreeNames)
{
    std::ofstream(work_ / "01.jpg") << "a user's picture";
    std::ofstream(work_ / "tmp") << "a user's file named tmp";
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv)) << pravix::testing::DebugLogText();
        ASSERT_TRUE(ShowsMovingPicture(kFirstTv));

        dialog.m_nPictureFormat = snapshot::kPictureFormatBmp;
        dialog.Snapshot();
        ASSERT_TRUE(fs::exists(work_ / "01.bmp")) << pravix::testing::DebugLogText();
        EXPECT_EQ(Identify(work_ / "01.bmp"), "BMP3 720 576");  // a BITMAPINFOHEADER bitmap
        EXPECT_EQ(dialog.m_strOsdText, "Snapshot");

        dialog.m_nPictureFormat = snapshot::kPictureFormatJpg;
        dialog.Snapshot();
        ASSERT_TRUE(fs::exists(work_ / "02.jpg"));
        EXPECT_EQ(Identify(work_ / "02.jpg"), "JPEG 720 576");
        // The JPEG shows the service's picture like the bitmap does.
        EXPECT_EQ(DemoServiceShown(QImage(QString::fromStdString((work_ / "02.jpg").string()))), kFirstTv);
        dialog.Snapshot();
        EXPECT_TRUE(fs::exists(work_ / "03.jpg"));

        // Nothing else came or went: the user's files are as they were, no temporary file stays.
        EXPECT_EQ(FilesIn(work_), (std::set<std::string>{"01.bmp", "01.jpg", "02.jpg", "03.jpg", "tmp"}));
        std::ifstream userFile(work_ / "tmp");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(userFile), {}), "a user's file named tmp");
        std::ifstream userPicture(work_ / "01.jpg");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(userPicture), {}), "a user's picture");
    });
}

// A working folder that is gone: no file anywhere, and "Snapshot" is not shown.
TEST_F(Snapshots, ASnapshotThatCannotBeStoredShowsNothing)
{
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        ASSERT_TRUE(ShowsMovingPicture(kFirstTv));
        const fs::path gone = work_ / "gone";
        std::strncpy(g_szWorkDir, gone.string().c_str(), sizeof g_szWorkDir - 1);
        for (int format : {snapshot::kPictureFormatBmp, snapshot::kPictureFormatJpg}) {
            dialog.m_nPictureFormat = format;
            dialog.m_strOsdText.clear();
            dialog.Snapshot();
            EXPECT_NE(dialog.m_strOsdText, "Snapshot") << format;
        }
        EXPECT_FALSE(fs::exists(gone));
        EXPECT_TRUE(FilesIn(work_).empty());
        std::strncpy(g_szWorkDir, work_.string().c_str(), sizeof g_szWorkDir - 1);
    });
}

// Every source with a picture is stored in one series of names, as BMP and as JPEG: composite,
// S-Video and analog TV through the capture server's renderer, each file showing its source's
// picture; the file source takes none (its snapshot button is off).
TEST_F(Snapshots, EveryAnalogSourceIsStoredAsBmpAndJpegAndTheFileSourceIsNot)
{
    analogui::UseGermanAntennaChannels(kBarsChannel);
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, kFirstTv));
        struct Case {
            int source;
            analogui::Scene scene;
        };
        const Case cases[] = {{SOURCE_ANALOG_TV, analogui::Scene::Bars},
                              {SOURCE_COMPOSITE, analogui::Scene::Composite},
                              {SOURCE_SVIDEO, analogui::Scene::SVideo}};
        std::set<std::string> stored;
        int number = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(analogui::SceneName(c.scene));
            analogui::SwitchTo(dialog, c.source);
            ASSERT_TRUE(analogui::ShowsMovingScene(c.scene)) << analogui::SceneName(analogui::SceneShown());
            const QSize picture = VideoPicture().size();
            ++number;
            for (int format : {snapshot::kPictureFormatBmp, snapshot::kPictureFormatJpg}) {
                const bool jpeg = format == snapshot::kPictureFormatJpg;
                dialog.m_nPictureFormat = format;
                dialog.m_strOsdText.clear();
                dialog.Snapshot();
                const std::string name = snapshot::Name(number, jpeg ? "jpg" : "bmp");
                ASSERT_TRUE(fs::exists(work_ / name)) << name << "\n" << pravix::testing::DebugLogText();
                stored.insert(name);
                EXPECT_EQ(Identify(work_ / name), std::string(jpeg ? "JPEG " : "BMP3 ") + std::to_string(picture.width()) +
                                                      " " + std::to_string(picture.height()));
                EXPECT_EQ(analogui::SceneOf(QImage(QString::fromStdString((work_ / name).string()))), c.scene) << name;
                EXPECT_EQ(dialog.m_strOsdText, "Snapshot");
            }
        }
        EXPECT_EQ(FilesIn(work_), stored) << "no temporary file stays";

        analogui::SwitchTo(dialog, SOURCE_FILE);
        dialog.Snapshot();
        EXPECT_EQ(FilesIn(work_), stored);
    });
}
