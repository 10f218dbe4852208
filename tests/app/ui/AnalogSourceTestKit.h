// Helpers of the analog sources' tests: what the simulated analog capture shows (each channel's
// test pattern and the pictures of the composite and S-Video inputs told apart by their
// colours), the switches and channel changes as the panel and the list make them, and the
// settings a case starts the main window with. Header only: every test program of the main
// window's folder takes it as it needs it.
#pragma once

#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "platform/core/Paths.h"
#include "tests/app/ui/MainWindowTestKit.h"
#include "tests/harness/Testing.h"

#include <nlohmann/json.hpp>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace analogui {

enum class Scene { None, Noise, Bars, Ramp, Grid, Composite, SVideo, Other };

// Samples every 8th pixel; a colour counts when saturated and bright enough, and near a hue.
inline constexpr int kSceneSampleStep = 8;
inline constexpr int kSceneMinSaturation = 90;
inline constexpr int kSceneHueTolerance = 20;

inline bool NearHue(int hue, int wanted)
{
    const int d = std::abs(hue - wanted);
    return std::min(d, 360 - d) <= kSceneHueTolerance;
}

inline const char* SceneName(Scene scene)
{
    switch (scene) {
    case Scene::None: return "none";
    case Scene::Noise: return "noise";
    case Scene::Bars: return "bars";
    case Scene::Ramp: return "ramp";
    case Scene::Grid: return "grid";
    case Scene::Composite: return "composite";
    case Scene::SVideo: return "S-Video";
    case Scene::Other: return "other";
    }
    return "?";
}

inline Scene SceneOf(const QImage& image)
{
    if (image.isNull() || image.width() < 16 || image.height() < 16)
        return Scene::None;
    // The upper 3/8: below it lies the caption box; the moving bar is narrow.
    const int bottom = image.height() * 3 / 8;
    int samples = 0, yellow = 0, cyan = 0, green = 0, magenta = 0, dark = 0, bright = 0, grey = 0;
    for (int y = image.height() / 16; y < bottom; y += kSceneSampleStep)
        for (int x = 0; x < image.width(); x += kSceneSampleStep) {
            const QColor c(image.pixel(x, y));
            ++samples;
            if (c.hsvSaturation() >= kSceneMinSaturation && c.value() > 60) {
                const int hue = c.hsvHue();
                yellow += NearHue(hue, 60);
                cyan += NearHue(hue, 180);
                green += NearHue(hue, 130);
                magenta += NearHue(hue, 305);
            } else {
                ++grey;
                dark += c.value() < 80;
                bright += c.value() > 170;
            }
        }
    if (samples == 0)
        return Scene::None;
    const int some = samples / 20;
    if (cyan > some && yellow > some && magenta > some)
        return Scene::Bars;
    if (green > some && magenta > some && yellow <= some)
        return Scene::SVideo;
    if (yellow > some && cyan <= some)
        return Scene::Composite;
    if (grey * 10 < samples * 9)
        return Scene::Other;
    if (dark * 10 > samples * 7)
        return bright > 0 ? Scene::Grid : Scene::None;
    // A grey ramp rises from left to right on every row; noise does not.
    int rising = 0, rows = 0;
    for (int y = image.height() / 16; y < bottom; y += kSceneSampleStep) {
        ++rows;
        const int left = QColor(image.pixel(image.width() / 10, y)).value();
        const int right = QColor(image.pixel(image.width() * 9 / 10, y)).value();
        rising += right > left + 80;
    }
    return rising * 10 > rows * 9 ? Scene::Ramp : Scene::Noise;
}

inline Scene SceneShown()
{
    return SceneOf(mainwindowtest::VideoPicture());
}

inline bool ShowsMovingScene(Scene scene, int timeoutMs = 20000)
{
    if (!mainwindowtest::WaitFor([&] { return SceneShown() == scene; }, timeoutMs))
        return false;
    const QImage shown = mainwindowtest::VideoPicture();
    return mainwindowtest::WaitFor(
        [&] {
            const QImage now = mainwindowtest::VideoPicture();
            return now != shown && SceneOf(now) == scene;
        },
        timeoutMs);
}

// Whether the colour bars of the bars channel span the whole of `image` (a grab of the window
// that shows them): each bar's colour at its place across the width, on rows of the upper third
// (a picture left at an older, smaller size leaves the right part black or shows other bars).
inline bool BarsFill(const QImage& image)
{
    // 75% bars: white, yellow, cyan, green, magenta, red, blue (black last, not sampled).
    constexpr QRgb kBars[] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF};
    constexpr int kBarCount = 8;
    constexpr int kTolerance = 48;
    if (image.isNull() || image.width() < 4 * kBarCount)
        return false;
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
    };
    for (int bar = 0; bar < int(std::size(kBars)); ++bar) {
        const int x = image.width() * (2 * bar + 1) / (2 * kBarCount);
        int matching = 0;
        for (int row = 1; row <= 3; ++row)
            matching += near(image.pixel(x, image.height() * row / 10), kBars[bar]);
        if (matching < 2)  // the moving bar may cross one sample
            return false;
    }
    return true;
}

inline double MeanGrey(const QImage& image)
{
    if (image.isNull())
        return 0;
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height() * 3 / 8; y += 4)
        for (int x = 0; x < image.width(); x += 4, ++n)
            sum += qGray(image.pixel(x, y));
    return n ? sum / n : 0;
}

inline void UseGermanAntennaChannels(int channel = 5)
{
    const std::string key(platform::paths::kProgramKey);
    constexpr DWORD kGermanyRow = 82;
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, key, "Country Code", kGermanyRow);
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, key, "InputType", 1);
    pravix::testing::SetRegDword(platform::RegRoot::LocalMachine, key, "TVChannel", DWORD(channel));
}

// The case's board `profile` with the demo list, analog TV on Germany's antenna channels
// starting on `channel`.
inline void StartOn(const std::string& profile, int channel = 5)
{
    mainwindowtest::PrepareProgram();
    mainwindowtest::UseMachine(profile);
    mainwindowtest::WriteDefaultList(mainwindowtest::DemoChannels());
    UseGermanAntennaChannels(channel);
}

// The demo board whose analog capture device cannot be opened, as a profile file of the case.
inline std::string DemoProfileWithFailingCapture()
{
    const auto data = pravix::testing::DataDir() / "machine";
    auto json = nlohmann::json::parse(std::ifstream(data / "demo.json"));
    for (auto& filter : json["devices"][0]["filters"])
        if (filter["category"] == "videoInput")
            filter["failsToOpen"] = true;
    const auto broken = pravix::testing::TempDir("profile") / "demo-broken.json";
    std::filesystem::copy(data / "demo", broken.parent_path() / "demo", std::filesystem::copy_options::recursive);
    std::ofstream(broken) << json.dump(2);
    return broken.string();
}

// Runs the main window; `body` runs once the start has played the first TV service.
inline void RunFromTheFirstTv(CTVApplicationDlg& main, const std::function<void()>& body)
{
    mainwindowtest::RunMainWindow(main, [&] {
        ASSERT_TRUE(mainwindowtest::WaitUntilPlaying(main, mainwindowtest::kFirstTv, mainwindowtest::kStartTimeoutMs))
            << pravix::testing::DebugLogText();
        body();
    });
}

inline void SwitchTo(CTVApplicationDlg& main, int source)
{
    g_nSource = source;
    main.SwitchSource(unsigned(source));
}

inline bool ClickChannel(CTVApplicationDlg& main, int channel)
{
    int row = 0;
    for (const auto& record : main.m_AnalogChannels) {
        if (!record.enabled)
            continue;
        if (record.channelNumber == channel) {
            main.m_ChannelList.EnsureVisible(row, FALSE);
            pravix::testing::WaitUntil([] { return false; }, 50);
            mainwindowtest::ClickRow(main, row);
            return true;
        }
        ++row;
    }
    return false;
}

}  // namespace analogui
