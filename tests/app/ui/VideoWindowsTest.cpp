// The picture windows on their own: the PIP window dragged inside the video window and out of
// it, the 4:3 shape the PIP windows settle at, the floating window that moves only with the
// button held and re-embeds over the video; and the busy animation's window: its frames from
// bitmap 222 in order, one timer, and no timer once the window is gone.
#include "app/ui/BusyAnimWnd.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/MediaTimer.h"
#include "tests/harness/Testing.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A top-level window standing for the main window: it keeps the messages posted to it.
class MainStandIn : public CWnd {
public:
    std::vector<UINT> messages;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TV_PIP_DETACH || message == WM_TV_PIP_RESIZE || message == WM_PAINT)
            messages.push_back(message);
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int Count(UINT message) const { return int(std::count(messages.begin(), messages.end(), message)); }
};

class JournalPip : public CPipWnd {
public:
    std::vector<SIZE> sizes;

protected:
    void OnSize(UINT type, int cx, int cy) override
    {
        CRect r;
        GetWindowRect(&r);
        sizes.push_back(SIZE{r.Width(), r.Height()});
        CPipWnd::OnSize(type, cx, cy);
    }
};

class JournalFloat : public CPipFloatWnd {
public:
    int moves = 0;

protected:
    void OnSysCommand(UINT id, LPARAM) override
    {
        if ((id & 0xFFF0) == SC_MOVE)
            ++moves;
    }
};

class PictureWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(main_.CreateEx(0, nullptr, "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 900, 700}, nullptr, 0));
        ASSERT_TRUE(video_.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, RECT{50, 50, 690, 530}, &main_,
                                    1025));
        g_hMainWnd = main_.m_hWnd;
        g_hVideoWnd = video_.m_hWnd;
        g_bPipFloating = false;
        g_bFullScreenLayout = false;
    }

    void TearDown() override
    {
        g_hVideoWnd = nullptr;
        g_hMainWnd = nullptr;
    }

    static void Pump()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    CPoint VideoScreenOrigin()
    {
        CRect v;
        video_.GetWindowRect(&v);
        return v.TopLeft();
    }

    MainStandIn main_;
    CVideoWnd video_;
};

}  // namespace

TEST_F(PictureWindows, ThePipSettlesAtFourByThreeInOneMove)
{
    JournalPip pip;
    ASSERT_TRUE(pip.CreateEx(0, nullptr, "", WS_CHILD | WS_THICKFRAME | WS_VISIBLE, RECT{10, 10, 170, 130}, &video_, 1222));
    Pump();
    pip.sizes.clear();
    main_.messages.clear();
    pip.MoveWindow(10, 10, 400, 100, TRUE);
    Pump();
    CRect r;
    pip.GetWindowRect(&r);
    EXPECT_EQ(r.Width(), 132);
    EXPECT_EQ(r.Height(), 99);
    // The window goes from the size it was given to the settled one, never through a shape the
    // rule would change again.
    for (const SIZE& s : pip.sizes)
        EXPECT_TRUE((s.cx == 400 && s.cy == 100) || (s.cx == 132 && s.cy == 99)) << s.cx << "x" << s.cy;
    EXPECT_GE(main_.Count(WM_PAINT), 1) << "the main window refits the pictures";

    pip.MoveWindow(10, 10, 100, 400, TRUE);
    Pump();
    pip.GetWindowRect(&r);
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 75);
    // Partly outside the video: clipped to it first.
    pip.MoveWindow(600, 440, 200, 150, TRUE);
    Pump();
    CRect inVideo;
    pip.GetWindowRect(&inVideo);
    video_.ScreenToClient(&inVideo);
    EXPECT_LE(inVideo.right, 640);
    EXPECT_LE(inVideo.bottom, 480);
    EXPECT_EQ(inVideo.left, 600);
    EXPECT_EQ(inVideo.Width() * 3, inVideo.Height() * 4);
}

TEST_F(PictureWindows, ThePipIsDraggedInsideTheVideoAndBeyondItItFloats)
{
    CPipWnd pip;
    ASSERT_TRUE(pip.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, RECT{100, 100, 260, 220}, &video_, 1222));
    Pump();
    const CPoint origin = VideoScreenOrigin();
    POINT cursor{origin.x + 150, origin.y + 150};
    platform::ui::SetCursorPos(cursor.x, cursor.y);
    pip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
    EXPECT_EQ(CWnd::GetCapture(), &pip);

    auto dragTo = [&](int dx, int dy, WPARAM flags = MK_LBUTTON) {
        cursor.x += dx;
        cursor.y += dy;
        platform::ui::SetCursorPos(cursor.x, cursor.y);
        pip.SendMessage(WM_MOUSEMOVE, flags, 0);
    };
    auto place = [&] {
        CRect r;
        pip.GetWindowRect(&r);
        r.OffsetRect(-origin.x, -origin.y);
        return r;
    };
    dragTo(30, 20);
    EXPECT_EQ(place(), CRect(130, 120, 290, 240));
    // Against the left edge it keeps its size and slides along it.
    dragTo(-200, 40);
    EXPECT_EQ(place(), CRect(0, 160, 160, 280));
    dragTo(0, 30);
    EXPECT_EQ(place(), CRect(0, 190, 160, 310));
    // Without the button held, or while full screen is being entered, it stays.
    dragTo(50, 0, 0);
    EXPECT_EQ(place(), CRect(0, 190, 160, 310));
    g_bFullScreenLayout = true;
    dragTo(10, 0);
    EXPECT_EQ(place(), CRect(0, 190, 160, 310));
    g_bFullScreenLayout = false;
    Pump();
    EXPECT_EQ(main_.Count(WM_TV_PIP_DETACH), 0);
    // More than half its width beyond the video's side: the picture is to float.
    cursor = POINT{origin.x - 90, origin.y + 200};
    platform::ui::SetCursorPos(cursor.x, cursor.y);
    pip.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, 0);
    Pump();
    EXPECT_EQ(main_.Count(WM_TV_PIP_DETACH), 1);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(PictureWindows, TheFloatingWindowMovesOnlyWithTheButtonHeldAndReturnsOverTheVideo)
{
    JournalFloat floating;
    ASSERT_TRUE(floating.CreateEx(0, nullptr, kPipFloatWindowText, WS_CHILD, RECT{0, 0, 10, 10}, &main_, 1273));
    floating.SetParent(nullptr);
    floating.ModifyStyle(WS_CHILD, WS_THICKFRAME);
    g_bPipFloating = true;
    const CPoint origin = VideoScreenOrigin();
    // Beside the video window.
    floating.SetWindowPos(&CWnd::wndTop, origin.x + 700, origin.y, 160, 120, SWP_SHOWWINDOW);
    Pump();
    main_.messages.clear();
    floating.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    Pump();
    EXPECT_EQ(floating.moves, 0) << "a cursor passing over the window does not move it";
    floating.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 20));
    Pump();
    EXPECT_EQ(floating.moves, 1) << "with the button held the move loop drags it";
    EXPECT_EQ(main_.Count(WM_TV_PIP_DETACH), 0);
    // Sized, it keeps 4:3 and asks the main window to refit the second picture.
    floating.MoveWindow(origin.x + 700, origin.y, 400, 100, TRUE);
    Pump();
    CRect r;
    floating.GetWindowRect(&r);
    EXPECT_EQ(r.Width(), 132);
    EXPECT_EQ(r.Height(), 99);
    EXPECT_GE(main_.Count(WM_TV_PIP_RESIZE), 1);
    // Wholly over the video: the picture goes back inside.
    floating.MoveWindow(origin.x + 100, origin.y + 100, 132, 99, TRUE);
    Pump();
    floating.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    Pump();
    EXPECT_EQ(main_.Count(WM_TV_PIP_DETACH), 1);
    g_bPipFloating = false;
}

// ---- Busy animation ------------------------------------------------------------------------------

TEST(BusyAnimation, FramesFromBitmap222InTurnOnOneTimer)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
    CBusyAnimWnd busy;
    ASSERT_TRUE(busy.CreateEx(0, nullptr, "", WS_CHILD, RECT{0, 0, 320, 240}, &parent, 122));
    ASSERT_TRUE(busy.HasFrames());
    EXPECT_FALSE(busy.IsAnimating());

    busy.ShowWindow(SW_SHOW);
    EXPECT_TRUE(busy.IsAnimating());
    EXPECT_EQ(busy.CurrentFrame(), 0);
    const int first = busy.FramesShown();
    busy.ShowWindow(SW_SHOW);
    EXPECT_EQ(platform::TimerPeriodRequests(kBusyAnimResolutionMs), 1) << "one timer only";
    // Frame 0, centred, from the program's bitmap.
    const QImage frames(QString::fromStdString((pravix::testing::DataDir() / "bitmaps" / "222.bmp").string()));
    ASSERT_EQ(frames.size(), QSize(kBusyAnimFrameWidth, kBusyAnimFrameHeight * kBusyAnimFrames));
    const QImage shown = busy.GetWidget()->grab().toImage();
    const QPoint centre((320 - kBusyAnimFrameWidth) / 2, (240 - kBusyAnimFrameHeight) / 2);
    for (QPoint at : {QPoint(80, 22), QPoint(80, 52), QPoint(50, 52)})
        EXPECT_EQ(QColor(shown.pixel(centre + at)), QColor(frames.pixel(at))) << at.x() << "," << at.y();

    ASSERT_TRUE(pravix::testing::WaitUntil([&] { return busy.FramesShown() >= first + kBusyAnimFrames + 2; }, 20000));
    EXPECT_EQ(busy.CurrentFrame(), (busy.FramesShown() - first) % kBusyAnimFrames);
    EXPECT_FALSE(busy.ClearsToBlack()) << "the first paint cleared the ground";

    busy.ShowWindow(SW_HIDE);
    EXPECT_FALSE(busy.IsAnimating());
    EXPECT_EQ(platform::TimerPeriodRequests(kBusyAnimResolutionMs), 0);
    const int frames0 = busy.FramesShown();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(busy.FramesShown(), frames0);
    busy.ShowWindow(SW_SHOW);
    EXPECT_EQ(busy.CurrentFrame(), 0) << "shown again, it starts over";
    EXPECT_TRUE(busy.ClearsToBlack() || busy.FramesShown() > frames0);
    busy.ShowWindow(SW_HIDE);
}

TEST(BusyAnimation, TheTimerEndsWithTheWindow)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
    CBusyAnimWnd busy;
    ASSERT_TRUE(busy.CreateEx(0, nullptr, "", WS_CHILD, RECT{0, 0, 320, 240}, &parent, 122));
    busy.ShowWindow(SW_SHOW);
    ASSERT_TRUE(busy.IsAnimating());
    // Destroyed while it runs (its parent goes): the timer's callback must not outlive it.
    parent.DestroyWindow();
    EXPECT_FALSE(busy.IsAnimating());
    EXPECT_EQ(platform::TimerPeriodRequests(kBusyAnimResolutionMs), 0);
}
