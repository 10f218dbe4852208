// The main window on a real X display (Xvfb): what the screen shows in the window, in full screen
// with the panel, and once the panel has slid away. The screens are kept as PNG files in the
// build folder's screenshots/ for a person to look at. On the offscreen platform the case is
// skipped; ctest runs it under xvfb-run (app_ui_panel_on_x_display).
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelGeometry.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Paths.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace mainwindowtest;
namespace fs = std::filesystem;

namespace {

constexpr int kSlideTimeoutMs = 15000;

QImage Screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

void Keep(const QImage& screen, const char* name)
{
    const char* build = std::getenv("PRAVIX_BUILD");
    const fs::path folder = fs::path(build ? build : ".") / "screenshots";
    fs::create_directories(folder);
    screen.save(QString::fromStdString((folder / (std::string(name) + ".png")).string()));
}

QImage Skin(const char* name)
{
    return QImage(QString::fromStdString((platform::paths::Home() / panel::kSkinFolder / name).string()))
        .convertToFormat(QImage::Format_RGB32);
}

// The screen's pixel at a client point of the main window.
QColor At(const QImage& screen, CTVApplicationDlg& dialog, CPoint client)
{
    dialog.ClientToScreen(&client);
    return QColor(screen.pixel(client.x, client.y));
}

// Whether the screen shows a picture (the demo's blue ground) in the middle of the video window.
bool ScreenShowsPicture(CTVApplicationDlg& dialog)
{
    if (!g_hVideoWnd)
        return false;
    CRect video;
    platform::ui::GetWindowRect(g_hVideoWnd, &video);
    const QImage screen = Screen();
    const QPoint middle = QPoint(video.CenterPoint().x, video.top + video.Height() / 8);
    if (!screen.rect().contains(middle))
        return false;
    const QColor c(screen.pixel(middle));
    return c.blue() > 120 && c.blue() > c.red() + 60;
}

}  // namespace

TEST(PanelScreens, WindowFullScreenAndThePanelSlidAway)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X display";
    PrepareProgram();
    UseMachine("demo");
    WriteDefaultList(DemoChannels());
    CTVApplicationDlg dialog;
    RunMainWindow(dialog, [&] {
        ASSERT_TRUE(WaitUntilPlaying(dialog, "Pravix One"));
        ASSERT_TRUE(WaitFor([] { return HasPicture(VideoPicture()); }));
        const QImage bottom = Skin("UIbottom1.bmp");
        const QImage fullScreenTop = Skin("fullscreentop.bmp");
        ASSERT_FALSE(bottom.isNull());
        ASSERT_FALSE(fullScreenTop.isNull());

        // The window: the bottom strip as the skin draws it (away from the remote control's
        // window, which sits over the window's left side), once the screen shows it.
        CRect client;
        dialog.GetClientRect(&client);
        const CPoint onStrip(600, client.bottom - panel::kBottomStripTop + 8);
        const QColor stripPixel(bottom.pixel(onStrip.x, 8));
        ASSERT_TRUE(WaitFor([&] { return At(Screen(), dialog, onStrip) == stripPixel; }, 10000));
        // The busy animation gone, the picture shows on the screen.
        ASSERT_TRUE(WaitFor([&] { return ScreenShowsPicture(dialog); }, 10000));
        Keep(Screen(), "panel-window");

        // Full screen: the control bar along the bottom of the screen.
        dialog.SendMessage(WM_TV_FULLSCREEN, 0, 0);
        ASSERT_TRUE(g_bFullScreen);
        ASSERT_TRUE(WaitFor([&] {
            dialog.GetClientRect(&client);
            return client.Width() > 1000;
        }));
        const CPoint onBar(700, client.bottom - 30);
        const QColor barPixel(fullScreenTop.pixel(onBar.x, panel::kFsBarSourceY + panel::kFsBarUp - 30));
        ASSERT_TRUE(WaitFor([&] { return At(Screen(), dialog, onBar) == barPixel; }, 10000));
        Keep(Screen(), "panel-fullscreen");

        // The cursor rests: the panel slides away and the picture takes the screen.
        CPoint middle(client.Width() / 2, client.Height() / 2);
        dialog.ClientToScreen(&middle);
        platform::ui::SetCursorPos(middle.x, middle.y);
        ASSERT_TRUE(WaitFor([&] { return !g_bFsPanelShown && !dialog.IsPanelSliding(); }, kSlideTimeoutMs));
        ASSERT_TRUE(WaitFor([&] { return At(Screen(), dialog, onBar) != barPixel && ScreenShowsPicture(dialog); }, 10000));
        Keep(Screen(), "panel-slid-away");
        dialog.ExitFullScreen();
    });
}
