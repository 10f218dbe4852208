// The media-file player on files made with ffmpeg: its state table, durations and picture
// sizes against ffprobe, seeking, the owner window's events, the on-screen bitmap, pictures
// without the mixer, and files it cannot play (the player stays usable after each).
#include "DvbTestKit.h"

#include "app/dvb/FilePlayerGraph.h"
#include "capture/NXCapture.h"
#include "common/Messages.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/VideoOutput.h"
#include "platform/ui/Window.h"

#include <QWidget>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using pravix::testing::RunTool;
using pravix::testing::WaitUntil;

namespace {

constexpr LONGLONG kSecond = 10'000'000;
// A compressed stream's duration as the source reads it may differ from the container's by
// a frame or an audio packet.
constexpr LONGLONG kDurationTolerance = kSecond / 10;

void Ffmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = RunTool("ffmpeg", all, 120000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

struct Probe {
    LONGLONG duration = 0;  // 100 ns
    int width = 0, height = 0;
    bool video = false, audio = false;
};

Probe Ffprobe(const fs::path& file)
{
    const auto r = RunTool("ffprobe", {"-v", "error", "-of", "json", "-show_format", "-show_streams", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out, nullptr, false);
    Probe p;
    if (j.contains("format") && j["format"].contains("duration"))
        p.duration = LONGLONG(std::llround(std::stod(j["format"]["duration"].get<std::string>()) * kSecond));
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        if (s.value("codec_type", "") == "video") {
            p.video = true;
            p.width = s.value("width", 0);
            p.height = s.value("height", 0);
        } else if (s.value("codec_type", "") == "audio") {
            p.audio = true;
        }
    }
    return p;
}

const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
const std::vector<std::string> kTone = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};

fs::path Make(const fs::path& dir, const std::string& name, std::vector<std::string> args)
{
    const fs::path file = dir / name;
    args.push_back(file.string());
    Ffmpeg(args);
    return file;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A window that counts the graph events posted to it.
class OwnerWindow final : public CWnd {
public:
    OwnerWindow()
    {
        MapMessage(WM_PLAYBACK_GRAPHNOTIFY, [this](WPARAM, LPARAM) -> LRESULT {
            ++notifications;
            return 0;
        });
        EXPECT_TRUE(CreateEx(0, nullptr, "Pravix file player", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300}, nullptr, 0));
        ShowWindow(SW_SHOW);
    }
    ~OwnerWindow() override { DestroyWindow(); }
    std::atomic<int> notifications{0};
};

class FilePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dvbtest::PrepareProgram();
        dir = pravix::testing::TempDir("files");
    }
    fs::path dir;
};

// Reads the graph's positions until the current one passes `beyond` (bounded).
bool PlaysBeyond(CFilePlayerGraph& player, LONGLONG beyond)
{
    return WaitUntil(
        [&] {
            LONGLONG current = 0, stop = 0;
            return SUCCEEDED(player.GetPositions(&current, &stop)) && current > beyond;
        },
        20000);
}

TEST_F(FilePlayerTest, StateTableFromOpenToClose)
{
    const fs::path file = Make(dir, "clip.mp4", Join({kVideo, kTone, {"-c:v", "mpeg4", "-c:a", "aac"}}));
    CFilePlayerGraph player;
    EXPECT_EQ(player.State(), CFilePlayerGraph::kClosed);
    // Nothing moves a closed player.
    player.Run();
    player.TogglePause();
    player.Stop();
    EXPECT_EQ(player.State(), CFilePlayerGraph::kClosed);

    ASSERT_EQ(player.Open(file.c_str()), S_OK);
    EXPECT_EQ(player.State(), CFilePlayerGraph::kStopped);
    EXPECT_EQ(player.Rate(), 1.0);
    EXPECT_EQ(player.Path(), file.string());

    // Stop from stopped does nothing; TogglePause on a stopped player runs it.
    player.Stop();
    EXPECT_EQ(player.State(), CFilePlayerGraph::kStopped);
    player.TogglePause();
    EXPECT_EQ(player.State(), CFilePlayerGraph::kRunning);
    player.TogglePause();
    EXPECT_EQ(player.State(), CFilePlayerGraph::kPaused);
    player.Run();
    EXPECT_EQ(player.State(), CFilePlayerGraph::kRunning);
    player.Run();  // already running: stays
    EXPECT_EQ(player.State(), CFilePlayerGraph::kRunning);
    ASSERT_TRUE(PlaysBeyond(player, kSecond / 5));

    // Stop returns to position 0 with the state stopped (the graph paused on the first picture).
    player.Stop();
    EXPECT_EQ(player.State(), CFilePlayerGraph::kStopped);
    LONGLONG current = -1, stop = 0;
    ASSERT_EQ(player.GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 0);
    player.Run();
    EXPECT_EQ(player.State(), CFilePlayerGraph::kRunning);

    player.Close();
    EXPECT_EQ(player.State(), CFilePlayerGraph::kClosed);
    EXPECT_TRUE(player.Path().empty());
    EXPECT_EQ(player.GetPositions(&current, &stop), E_NOINTERFACE);
}

TEST_F(FilePlayerTest, CallsBeforeOpenAreRefused)
{
    CFilePlayerGraph player;
    LONGLONG duration = 0, current = 0, stop = 0;
    EXPECT_EQ(player.Open(nullptr), E_POINTER);
    EXPECT_EQ(player.SetVolume(-500), E_NOINTERFACE);
    EXPECT_EQ(player.GetDuration(&duration), E_NOINTERFACE);
    EXPECT_EQ(player.GetPositions(&current, &stop), E_NOINTERFACE);
    EXPECT_EQ(player.SetPositions(kSecond), E_NOINTERFACE);
    EXPECT_EQ(player.SetOwner(nullptr), E_POINTER);
    EXPECT_EQ(player.SetMessageDrain(nullptr), E_NOINTERFACE);
    EXPECT_EQ(player.ClearOsdBitmap(), E_FAIL);
    player.FitToWindow();  // nothing to place
    EXPECT_EQ(player.State(), CFilePlayerGraph::kClosed);
}

// Durations, picture sizes and the audio-only flag against ffprobe for the kinds of file the
// file list offers and a user is likely to have.
TEST_F(FilePlayerTest, DurationsAndSizesMatchFfprobe)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool still;
    };
    const std::vector<Case> cases = {
        {"recording.mpg", Join({{"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=2"}, kTone, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}}), false},
        {"clip.mp4", Join({kVideo, kTone, {"-c:v", "mpeg4", "-c:a", "aac"}}), false},
        {"clip.mkv", Join({kVideo, {"-c:v", "mpeg4"}}), false},
        {"sound.wav", Join({kTone, {"-c:a", "pcm_s16le"}}), false},
        {"sound.mp3", Join({kTone, {"-c:a", "libmp3lame"}}), false},
        {"picture.bmp", {"-f", "lavfi", "-i", "testsrc=size=200x150:rate=1", "-frames:v", "1"}, true},
        {"picture.jpg", {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=1", "-frames:v", "1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Make(dir, c.name, c.args);
        const Probe probe = Ffprobe(file);
        CFilePlayerGraph player;
        ASSERT_EQ(player.Open(file.c_str()), S_OK);
        LONGLONG duration = -1;
        ASSERT_TRUE(SUCCEEDED(player.GetDuration(&duration)));
        if (c.still) {
            EXPECT_EQ(duration, 0);
            EXPECT_TRUE(player.IsStill());
            EXPECT_FALSE(player.HasMixer());
        } else {
            EXPECT_NEAR(double(duration), double(probe.duration), double(kDurationTolerance));
            EXPECT_TRUE(player.HasMixer());
        }
        EXPECT_EQ(player.IsAudioOnly(), !probe.video);
        if (probe.video) {
            EXPECT_EQ(player.VideoWidth(), probe.width);
            EXPECT_EQ(player.VideoHeight(), probe.height);
        }
    }
}

TEST_F(FilePlayerTest, SeeksAndReportsTheEndToTheOwner)
{
    const fs::path file = Make(dir, "clip.mp4", Join({kVideo, kTone, {"-c:v", "mpeg4", "-g", "5", "-c:a", "aac"}}));
    OwnerWindow owner;
    CFilePlayerGraph player;
    ASSERT_EQ(player.Open(file.c_str()), S_OK);
    ASSERT_EQ(player.SetOwner(owner.m_hWnd), S_OK);
    EXPECT_EQ(player.Owner(), owner.m_hWnd);
    EXPECT_EQ(player.SetMessageDrain(owner.m_hWnd), S_OK);
    player.FitToWindow();
    EXPECT_EQ(player.SetVolume(-1500), S_OK);
    EXPECT_EQ(player.Volume(), -1500);

    ASSERT_EQ(player.SetPositions(kSecond), S_OK);
    LONGLONG current = 0, stop = 0;
    ASSERT_EQ(player.GetPositions(&current, &stop), S_OK);
    EXPECT_NEAR(double(current), double(kSecond), double(kSecond / 5));
    // The stop position is left alone by the seek: the end of the file.
    LONGLONG duration = 0;
    ASSERT_EQ(player.GetDuration(&duration), S_OK);
    EXPECT_EQ(stop, duration);

    player.Run();
    // The graph's end of stream arrives as WM_PLAYBACK_GRAPHNOTIFY.
    EXPECT_TRUE(WaitUntil([&] { return owner.notifications > 0; }, 20000));
    ASSERT_EQ(player.GetPositions(&current, &stop), S_OK);
    EXPECT_GT(current, kSecond);

    // The owner shows the file's picture until the player closes, then none.
    const auto output = platform::ui::VideoOutputForWindow(owner.m_hWnd);
    ASSERT_TRUE(output);
    EXPECT_FALSE(output->CurrentFrame().isNull());
    player.Close();
    EXPECT_TRUE(output->CurrentFrame().isNull());
}

// The on-screen text goes over the file's video as the player hands it to its renderer:
// white is the transparent colour (the video shows through), anything else covers the
// picture; clearing the bitmap leaves the video whole. Judged by the owner window's pixels.
TEST_F(FilePlayerTest, OnScreenBitmapMixesOverVideoOnly)
{
    const fs::path video =
        Make(dir, "clip.mkv", {"-f", "lavfi", "-i", "color=c=blue:size=320x240:rate=25:duration=8", "-c:v", "mpeg4", "-q:v", "2"});
    const fs::path picture = Make(dir, "still.BMP", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1", "-frames:v", "1"});
    CClientDC screen(static_cast<HWND>(nullptr));
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(&screen));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 32, 16));
    dc.SelectObject(&bitmap);
    // The left half red, the right half white.
    dc.FillSolidRect(0, 0, 16, 16, RGB(255, 0, 0));
    dc.FillSolidRect(16, 0, 16, 16, RGB(255, 255, 255));

    OwnerWindow owner;
    CFilePlayerGraph player;
    ASSERT_EQ(player.Open(video.c_str()), S_OK);
    ASSERT_EQ(player.SetOwner(owner.m_hWnd), S_OK);
    player.FitToWindow();
    player.Run();
    CRect client;
    owner.GetClientRect(&client);
    const QPoint left(client.Width() / 4, client.Height() / 2);
    const QPoint right(client.Width() * 3 / 4, client.Height() / 2);
    auto isBlue = [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    QImage shot;
    auto shows = [&](auto leftOk, auto rightOk) {
        return WaitUntil(
            [&] {
                shot = owner.GetWidget()->grab().toImage();
                return leftOk(shot.pixelColor(left)) && rightOk(shot.pixelColor(right));
            },
            20000);
    };
    ASSERT_TRUE(shows(isBlue, isBlue)) << "the video first";

    EXPECT_EQ(player.SetOsdBitmap(dc.m_hDC, RECT{0, 0, 32, 16}, NORMALIZEDRECT{0.0f, 0.0f, 1.0f, 1.0f}), S_OK);
    EXPECT_TRUE(shows(isRed, isBlue)) << "red covers the video, white lets it through: left "
                                      << shot.pixelColor(left).name().toStdString() << ", right "
                                      << shot.pixelColor(right).name().toStdString();
    EXPECT_EQ(player.ClearOsdBitmap(), S_OK);
    EXPECT_TRUE(shows(isBlue, isBlue)) << "cleared";

    // A picture (its extension in capitals too) is rendered without the mixer.
    ASSERT_EQ(player.Open(picture.c_str()), S_OK);
    EXPECT_FALSE(player.HasMixer());
    EXPECT_EQ(player.SetOsdBitmap(dc.m_hDC, RECT{0, 0, 32, 16}, NORMALIZEDRECT{0.1f, 0.1f, 0.5f, 0.3f}), E_FAIL);
}

TEST(FilePlayerPaths, StillPicturesAreKnownByTheirExtensionInAnyCase)
{
    struct Case {
        const char* path;
        bool still;
    };
    const Case cases[] = {
        {"a.bmp", true},          {"A.BMP", true},           {"x\\y\\photo.Jpg", true},
        {"clip.mp4", false},      {"copy.bmp.mpg", false},   {"my.jpgs.wav", false},
        {"bmp", false},           {"folder.jpg/movie.mkv", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFilePlayerGraph::IsStillImagePath(c.path), c.still) << c.path;
}

TEST_F(FilePlayerTest, PathsLongerThanTheOldLimitAreKeptWhole)
{
    fs::path deep = dir;
    while (deep.string().size() < 300)
        deep /= std::string(40, 'd');
    fs::create_directories(deep);
    const fs::path file = Make(deep, "sound.wav", Join({kTone, {"-c:a", "pcm_s16le"}}));
    ASSERT_GT(file.string().size(), 259u);
    CFilePlayerGraph player;
    ASSERT_EQ(player.Open(file.c_str()), S_OK);
    EXPECT_EQ(player.Path(), file.string());
}

// Files that cannot be played: each Open fails with a reason and leaves the player closed with
// nothing of the failed graph left, so the next good file gets its mixer and plays.
TEST_F(FilePlayerTest, BadFilesFailAndThePlayerGoesOn)
{
    const fs::path good = Make(dir, "good.mkv", Join({kVideo, {"-c:v", "mpeg4"}}));
    std::ifstream in(good, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream out(dir / name, std::ios::binary);
        out << content;
        return dir / name;
    };
    std::string corrupt = bytes;
    for (size_t i = 64; i < corrupt.size(); i += 7)
        corrupt[i] = char(corrupt[i] ^ 0x5A);
    const std::vector<fs::path> bad = {
        write("empty.mpg", ""),
        write("cut.mkv", bytes.substr(0, 200)),
        write("garbage.mkv", corrupt),
        write("notes.wav", "This is not a sound file at all, only some text.\n"),
        write("unknown.xyz", "abc"),
        dir / "missing.mp4",
    };
    CFilePlayerGraph player;
    for (const auto& file : bad) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_TRUE(FAILED(player.Open(file.c_str())));
        EXPECT_EQ(player.State(), CFilePlayerGraph::kClosed);
        EXPECT_FALSE(player.HasMixer());
        EXPECT_TRUE(player.Path().empty());
        LONGLONG duration = 0;
        EXPECT_EQ(player.GetDuration(&duration), E_NOINTERFACE);

        ASSERT_EQ(player.Open(good.c_str()), S_OK);
        EXPECT_TRUE(player.HasMixer());
        player.Run();
        EXPECT_TRUE(PlaysBeyond(player, kSecond / 10));
    }
}

}  // namespace
