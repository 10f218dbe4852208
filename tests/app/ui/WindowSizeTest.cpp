// The main window's size on the demo board: a resize places the picture for the list shown or
// hidden, keeps the PIP window in proportion and the POP pair side by side, and leaves no stale
// paint in the background it uncovers; the analog picture follows a resize and full screen
// beside DVB in the PIP window; and the relayout request refits the analog picture, main or
// second. Pictures are judged by what the windows show.
#include "app/analog/AnalogCapture.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelGeometry.h"
#include "app/ui/TVApplicationDlg.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/ui/VideoOutput.h"
#include "tests/app/ui/AnalogSourceTestKit.h"
#include "tests/app/ui/MainWindowTestKit.h"

#include <QColor>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

using namespace mainwindowtest;
using namespace analogui;

namespace {

constexpr int kBarsChannel = 5;
// The least the cases make the window: the picture is then a good deal smaller than at start.
constexpr int kSmallestWidth = 500;
constexpr int kSmallestHeight = 440;

void StartOnDemo()
{
    PrepareProgram();
    UseMachine("demo");
    WriteDefaultList(DemoChannels());
    UseGermanAntennaChannels(kBarsChannel);
}

// `window`'s rectangle in client coordinates of the main window.
CRect PlaceIn(CTVApplicationDlg& main, CWnd& window)
{
    CRect r;
    window.GetWindowRect(&r);
    main.ScreenToClient(&r);
    return r;
}

CRect ClientOf(CWnd& window)
{
    CRect r;
    window.GetClientRect(&r);
    return r;
}

// The main window's outer size set to `width` x `height`, as a user drags its corner. The
// screen of the tests is small: the window may go below its start-up size here, and grows at
// most to the screen.
void Resize(CTVApplicationDlg& main, int width, int height)
{
    main.m_nMinTrackWidth = kSmallestWidth;
    g_nMinWindowHeight = kSmallestHeight;
    main.SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

// The whole screen of the tests.
constexpr int kLargest = 4000;

// Gives the start-up minimum height back.
class WindowSize : public ::testing::Test {
protected:
    void SetUp() override { StartOnDemo(); }
    void TearDown() override { g_nMinWindowHeight = minHeight_; }
    const int minHeight_ = g_nMinWindowHeight;
};

// Whether `window`, as it shows on screen, is filled by the bars channel's picture.
bool ShowsBarsFilling(CWnd* window)
{
    return window && WaitFor([&] { return BarsFill(Grab(*window)); });
}

// The pixels of the main window's background (between the panel's strips, outside every child
// window) that are not the background's black: stale paint a resize left behind.
int StalePixels(CTVApplicationDlg& main)
{
    const QImage shown = Grab(main);
    const CRect client = ClientOf(main);
    std::vector<CRect> children;
    for (CWnd* child : {static_cast<CWnd*>(main.m_pVideoWindow), static_cast<CWnd*>(main.m_pPopWindow),
                        static_cast<CWnd*>(&main.m_ChannelList), static_cast<CWnd*>(&main.m_CategoryCombo)})
        if (child && child->IsWindowVisible())
            children.push_back(PlaceIn(main, *child));
    int stale = 0;
    for (int y = panel::kTopStripHeight; y < client.bottom - panel::kBottomStripTop; ++y)
        for (int x = panel::kColumnWidth; x < client.right - panel::kRightBorderWidth; ++x) {
            const POINT p{x, y};
            if (std::any_of(children.begin(), children.end(), [&](const CRect& r) { return r.PtInRect(p); }))
                continue;
            stale += shown.pixel(x, y) != qRgb(0, 0, 0);
        }
    return stale;
}

}  // namespace

TEST_F(WindowSize, ThePictureAndTheSecondPictureFollowTheWindowsSize)
{
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        // A 4:3 picture at the video rectangle's place and width (the rectangle itself is a
        // pixel shorter when 3u is odd).
        auto expectFourByThreeAt = [&](CWnd& window, const CRect& wanted, const char* step) {
            const CRect placed = PlaceIn(main, window);
            EXPECT_EQ(placed.TopLeft(), wanted.TopLeft()) << step;
            EXPECT_EQ(placed.Width(), wanted.Width()) << step;
            EXPECT_EQ(placed.Height(), placed.Width() / 4 * 3) << step;
        };
        auto expectVideoAtItsRect = [&](const char* step) {
            CRect wanted;
            main.GetVideoRect(&wanted);
            expectFourByThreeAt(*main.m_pVideoWindow, wanted, step);
        };

        // Larger and smaller, with the list and without it.
        Resize(main, 600, 500);
        expectVideoAtItsRect("smaller");
        Resize(main, kLargest, kLargest);
        expectVideoAtItsRect("larger");
        main.ShowChannelList(false);
        Resize(main, 560, 470);
        expectVideoAtItsRect("smaller without the list");
        main.ShowChannelList(true);
        Resize(main, kLargest, kLargest);
        expectVideoAtItsRect("larger with the list");
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));

        // PIP: the small window keeps its place and size in proportion to the video (held
        // inside it, 4:3), and the analog picture fills it.
        Command(main, TVCMD_PIP_POP);
        ASSERT_TRUE(g_bPipOn && !g_bPopOn);
        const CRect videoBefore = ClientOf(*main.m_pVideoWindow);
        CRect pipBefore;
        main.m_pPipWindow->GetWindowRect(&pipBefore);
        main.m_pVideoWindow->ScreenToClient(&pipBefore);
        Resize(main, 620, 520);
        const CRect videoAfter = ClientOf(*main.m_pVideoWindow);
        ASSERT_LT(videoAfter.Width(), videoBefore.Width());
        CRect pipAfter;
        main.m_pPipWindow->GetWindowRect(&pipAfter);
        main.m_pVideoWindow->ScreenToClient(&pipAfter);
        const double sx = double(videoAfter.Width()) / videoBefore.Width();
        const double sy = double(videoAfter.Height()) / videoBefore.Height();
        EXPECT_NEAR(pipAfter.left, pipBefore.left * sx, 1.0);
        EXPECT_NEAR(pipAfter.top, pipBefore.top * sy, 1.0);
        EXPECT_LE(pipAfter.right, videoAfter.right);
        EXPECT_LE(pipAfter.bottom, videoAfter.bottom);
        EXPECT_GT(pipAfter.Width(), pipBefore.Width() * sx - 8);
        EXPECT_LE(pipAfter.Width(), pipBefore.Width() * sx + 1);
        EXPECT_NEAR(pipAfter.Height(), pipAfter.Width() * 3 / 4, 1);
        EXPECT_TRUE(ShowsBarsFilling(main.m_pPipWindow)) << "the analog picture fills the PIP window";

        // POP: the pair stays side by side at its rectangles, the analog picture fills its window.
        Command(main, TVCMD_PIP_POP);
        ASSERT_TRUE(g_bPopOn);
        Resize(main, kLargest, kLargest);
        CRect left;
        CRect right;
        main.GetPopRects(&left, &right);
        expectFourByThreeAt(*main.m_pVideoWindow, left, "POP, left");
        expectFourByThreeAt(*main.m_pPopWindow, right, "POP, right");
        EXPECT_TRUE(ShowsBarsFilling(main.m_pPopWindow)) << "the analog picture fills the POP window";
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
        Command(main, TVCMD_PIP_POP);
        EXPECT_FALSE(g_bPipOn);
    });
}

// Analog TV as the main picture with DVB in the PIP window: the analog picture is refitted to
// the video window whenever the window's size changes, full screen included.
TEST_F(WindowSize, TheAnalogPictureBesideDvbInPipFollowsAResizeAndFullScreen)
{
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        SwitchTo(main, SOURCE_ANALOG_TV);
        ASSERT_TRUE(ShowsMovingScene(Scene::Bars)) << SceneName(SceneShown());
        Command(main, TVCMD_PIP_POP);
        ASSERT_TRUE(g_bPipOn);
        ASSERT_EQ(g_nSource, SOURCE_ANALOG_TV);
        ASSERT_TRUE(ShowsBarsFilling(main.m_pVideoWindow));

        Resize(main, 560, 460);
        EXPECT_TRUE(ShowsBarsFilling(main.m_pVideoWindow)) << "after a smaller window";
        Resize(main, kLargest, kLargest);
        EXPECT_TRUE(ShowsBarsFilling(main.m_pVideoWindow)) << "after a larger one";

        main.OnFullScreen();
        ASSERT_TRUE(g_bFullScreen);
        EXPECT_TRUE(ShowsBarsFilling(main.m_pVideoWindow)) << "in full screen";
        main.ExitFullScreen();
        EXPECT_TRUE(ShowsBarsFilling(main.m_pVideoWindow)) << "back in the window";

        main.TogglePip();
        EXPECT_FALSE(g_bPipOn);
        SwitchTo(main, SOURCE_DVB);
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
    });
}

// A resize erases what it uncovers: the old right border the window grew past, and the place
// the picture left when it shrank.
TEST_F(WindowSize, AResizeLeavesNoStalePaintInTheBackground)
{
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        ASSERT_TRUE(WaitFor([&] { return StalePixels(main) == 0; })) << "the background is black to begin with";
        // Smaller, then larger by more than the list is wide: the old right border lies in the
        // background above the picture; then smaller again: the picture leaves its place.
        Resize(main, 520, 450);
        EXPECT_TRUE(WaitFor([&] { return StalePixels(main) == 0; })) << StalePixels(main) << " after a smaller window";
        Resize(main, kLargest, kLargest);
        EXPECT_TRUE(WaitFor([&] { return StalePixels(main) == 0; })) << StalePixels(main) << " after a larger one";
        Resize(main, 600, 480);
        EXPECT_TRUE(WaitFor([&] { return StalePixels(main) == 0; })) << StalePixels(main) << " after a smaller one";
    });
}

// The companion's relayout request puts the analog picture back on its whole window, as the
// main picture and as the second one beside DVB.
TEST_F(WindowSize, TheRelayoutRequestRefitsTheAnalogPictureMainOrSecond)
{
    CTVApplicationDlg main;
    RunMainWindow(main, [&] {
        ASSERT_TRUE(WaitUntilPlaying(main, kFirstTv, kStartTimeoutMs));
        // Where the picture lands in `window` now; the relayout is judged before any paint
        // could refit it on its own.
        auto pictureIn = [](CWnd* window) {
            const auto output = platform::ui::VideoOutputForWindow(window->m_hWnd);
            const CRect client = ClientOf(*window);
            return output ? output->PictureRect(QSize(client.Width(), client.Height())) : QRect();
        };
        auto whole = [](CWnd* window) {
            const CRect client = ClientOf(*window);
            return QRect(0, 0, client.Width(), client.Height());
        };
        struct Case {
            const char* what;
            bool analogMain;
        };
        for (const Case& c : {Case{"analog TV as the main picture", true}, Case{"analog TV in the PIP window", false}}) {
            SCOPED_TRACE(c.what);
            if (c.analogMain)
                SwitchTo(main, SOURCE_ANALOG_TV);
            else
                Command(main, TVCMD_PIP_POP);
            CWnd* const window = c.analogMain ? static_cast<CWnd*>(main.m_pVideoWindow) : main.m_pPipWindow;
            ASSERT_TRUE(ShowsBarsFilling(window));
            ASSERT_NE(main.m_pAnalogCapture, nullptr);
            main.m_pAnalogCapture->SetVideoWinSize(0, 0, 40, 30);
            ASSERT_EQ(pictureIn(window).width(), 40);
            main.SendMessage(WM_TV_VIDEO_RELAYOUT, 0, 0);
            EXPECT_EQ(pictureIn(window), whole(window));
            EXPECT_TRUE(ShowsBarsFilling(window));
            if (c.analogMain) {
                SwitchTo(main, SOURCE_DVB);
            } else {
                Command(main, TVCMD_PIP_POP);  // to POP
                Command(main, TVCMD_PIP_POP);  // and off
            }
            EXPECT_FALSE(g_bPipOn);
        }
        EXPECT_TRUE(ShowsMovingPicture(kFirstTv));
    });
}
