// CTVApplicationDlg: size changes, the shaped window and the skin's own title buttons, the
// full-screen panel's slides, the placement of the pictures in full screen and the busy
// animation over the picture while the window is busy.
#include "app/ui/TVApplicationDlg.h"

#include "app/ui/MainGlobals.h"
#include "app/ui/PanelGeometry.h"
#include "app/ui/PanelLayout.h"
#include "app/ui/PanelPainter.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"

#include <algorithm>
#include <vector>

namespace {

// The frame around the picture that a size change repaints, in window coordinates (measured from
// the window's corner, menu bar and caption included): the left column's edge, the top strip's
// edge, and the panel's height.
constexpr int kFrameLeft = 95;
constexpr int kFrameTop = 34;
constexpr int kFrameAboveVideo = 41;
constexpr int kFrameBottomGap = 152;
constexpr int kFrameLeftInset = 3;
constexpr int kFrameBelowVideo = 50;
constexpr int kFrameRightInset = 5;
// After a slide in, the full-screen panel's rows are painted again from here (B - 100) down.
constexpr int kSlideRepaintUp = 100;

}  // namespace

// ---- Size ----------------------------------------------------------------------------------------------------

void CTVApplicationDlg::OnSize(UINT type, int cx, int cy)
{
    CWnd* floating = g_bPipFloating ? m_pPipFloatWindow : nullptr;
    switch (type) {
    case SIZE_MAXIMIZED:
        m_bMaximized = true;
        if (floating)
            floating->ShowWindow(SW_SHOW);
        break;
    case SIZE_RESTORED:
        m_bMaximized = false;
        if (floating) {
            floating->ShowWindow(SW_SHOW);
            floating->BringWindowToTop();
        }
        break;
    case SIZE_MINIMIZED:
        if (floating)
            floating->ShowWindow(SW_HIDE);
        break;
    default:
        break;
    }
    const int oldWidth = m_nLastClientWidth;
    const int oldHeight = m_nLastClientHeight;
    CRect oldVideo;
    if (m_pVideoWindow && m_pVideoWindow->m_hWnd) {
        m_pVideoWindow->GetWindowRect(&oldVideo);
        ScreenToClient(&oldVideo);
    }
    CResizingDialog::OnSize(type, cx, cy);
    if (type == SIZE_MINIMIZED)
        return;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOERASE);
    if (!m_bFirstPaintPending) {
        RepaintFrameAroundVideo();
        if (oldWidth != 0 || oldHeight != 0)
            RepaintUncovered(oldWidth, oldHeight, oldVideo);
    }
    if (g_bShapedWindow && !m_bMaximized && !g_bFullScreen)
        SetShapedRegion();
    CreateButtonTips();
}

void CTVApplicationDlg::RepaintFrameAroundVideo()
{
    if (!m_pVideoWindow || !m_pVideoWindow->m_hWnd)
        return;
    CRect window;
    GetWindowRect(&window);
    CRect video;
    m_pVideoWindow->GetWindowRect(&video);
    video.OffsetRect(-window.left, -window.top);
    CPoint origin(0, 0);
    ClientToScreen(&origin);
    origin.Offset(-window.left, -window.top);
    const int ww = window.Width();
    const int wh = window.Height();
    const CRect frame[] = {
        CRect(kFrameLeft, kFrameTop, ww, video.top - kFrameAboveVideo),
        CRect(kFrameLeft, video.top - kFrameAboveVideo, video.left + kFrameLeftInset, wh - kFrameBottomGap),
        CRect(video.left + kFrameLeftInset, video.bottom - kFrameBelowVideo, ww, wh - kFrameBottomGap),
        CRect(video.right - kFrameRightInset, kFrameTop, ww, wh - kFrameBottomGap),
    };
    for (CRect r : frame) {
        if (r.IsRectEmpty())
            continue;
        r.OffsetRect(-origin.x, -origin.y);
        RedrawWindow(&r, nullptr, RDW_INVALIDATE | RDW_ERASE);
    }
}

void CTVApplicationDlg::RepaintUncovered(int oldWidth, int oldHeight, const CRect& oldVideo)
{
    CRect client;
    GetClientRect(&client);
    if (client.Width() == oldWidth && client.Height() == oldHeight)
        return;
    // Where the picture was; the parts the picture still covers are not touched.
    std::vector<CRect> uncovered{oldVideo};
    // The right border and the bottom strip the old size was painted with, where the window
    // has grown past them: that is background now.
    if (client.Width() > oldWidth)
        uncovered.emplace_back(oldWidth - panel::kRightBorderWidth, 0, oldWidth, client.Height());
    if (client.Height() > oldHeight)
        uncovered.emplace_back(0, oldHeight - panel::kBottomStripTop, client.Width(), oldHeight);
    for (CRect r : uncovered) {
        r.IntersectRect(r, client);
        if (!r.IsRectEmpty())
            RedrawWindow(&r, nullptr, RDW_INVALIDATE | RDW_ERASE);
    }
}

// ---- Shaped window and the skin's title buttons ---------------------------------------------------------------

void CTVApplicationDlg::SetShapedRegion()
{
    CRect client;
    GetClientRect(&client);
    std::vector<POINT> points = layout::ShapedOutline(client);
    // The outline is drawn around the client area; the region is in window coordinates.
    CRect window;
    GetWindowRect(&window);
    CPoint origin(0, 0);
    ClientToScreen(&origin);
    for (POINT& p : points) {
        p.x += origin.x - window.left;
        p.y += origin.y - window.top;
    }
    m_ShapedRegion.DeleteObject();
    m_ShapedRegion.CreatePolygonRgn(points.data(), int(points.size()), ALTERNATE);
    SetWindowRgn(m_ShapedRegion, TRUE);
}

namespace {

// A region that holds the whole window at any size: the window shows unshaped.
void SetPlainRegion(CWnd& window)
{
    CRgn plain;
    plain.CreateRectRgn(0, 0, platform::ui::GetSystemMetrics(SM_CXMAXTRACK), platform::ui::GetSystemMetrics(SM_CYMAXTRACK));
    window.SetWindowRgn(plain, TRUE);
}

}  // namespace

void CTVApplicationDlg::ToggleShapedWindow()
{
    g_bShapedWindow = !g_bShapedWindow;
    if (!m_bMaximized) {
        if (g_bShapedWindow)
            SetShapedRegion();
        else
            SetPlainRegion(*this);
    }
    SetFocus();
    CreateButtonTips();
    Invalidate();
}

void CTVApplicationDlg::ToggleMaximiseByButton()
{
    if (m_bMaximizedByButton) {
        ShowWindow(SW_RESTORE);
        m_bMaximizedByButton = false;
    } else if (m_bMaximized || IsZoomed()) {
        ShowWindow(SW_RESTORE);
    } else {
        SetPlainRegion(*this);
        ShowWindow(SW_MAXIMIZE);
        m_bMaximized = true;
        m_bMaximizedByButton = true;
    }
}

// ---- Pictures in full screen -----------------------------------------------------------------------------------

void CTVApplicationDlg::RefitVideoForFullScreen()
{
    if (!m_pVideoWindow)
        return;
    CRect oldVideo;
    m_pVideoWindow->GetClientRect(&oldVideo);
    if (g_bPopOn && m_pPopWindow) {
        m_bPopLayout = true;
        CRect left;
        CRect right;
        GetPopRects(&left, &right);
        m_pVideoWindow->SetWindowPos(nullptr, left.left, left.top, left.Width(), left.Height(), SWP_NOZORDER | SWP_SHOWWINDOW);
        m_pPopWindow->SetWindowPos(nullptr, right.left, right.top, right.Width(), right.Height(), SWP_NOZORDER | SWP_SHOWWINDOW);
        m_bPopLayout = false;
    } else {
        CRect video;
        GetVideoRect(&video);
        m_pVideoWindow->SetWindowPos(nullptr, video.left, video.top, video.Width(), video.Height(), SWP_NOZORDER | SWP_SHOWWINDOW);
        if (g_bPipOn && !g_bPipFloating && m_pPipWindow && m_pPipWindow->m_hWnd) {
            CRect pip;
            m_pPipWindow->GetWindowRect(&pip);
            m_pVideoWindow->ScreenToClient(&pip);
            const CRect placed = layout::RescalePip(pip, SIZE{oldVideo.Width(), oldVideo.Height()},
                                                    SIZE{video.Width(), video.Height()});
            m_pPipWindow->MoveWindow(&placed, TRUE);
        }
    }
    ResizeVideo();
}

void CTVApplicationDlg::SaveListPlacements()
{
    m_CategoryCombo.GetWindowPlacement(&m_ComboPlacement);
    m_ChannelList.GetWindowPlacement(&m_ListPlacement);
    m_bListPlacementsSaved = true;
}

void CTVApplicationDlg::RestoreListPlacements()
{
    if (m_bListPlacementsSaved) {
        m_CategoryCombo.SetWindowPlacement(&m_ComboPlacement);
        m_ChannelList.SetWindowPlacement(&m_ListPlacement);
    }
    const int show = g_bChannelListShown ? SW_SHOW : SW_HIDE;
    m_CategoryCombo.ShowWindow(show);
    m_ChannelList.ShowWindow(show);
}

// ---- The full-screen panel's slides -----------------------------------------------------------------------------

void CTVApplicationDlg::StartPanelSlide(bool in)
{
    m_nSlideDirection = in ? 1 : -1;
    m_nSlideStep = 0;
    m_pSlideSkin = std::make_unique<PanelSkin>(m_strDataFolder / panel::kSkinFolder);
    ArmTimer(TIMER_PANEL_SLIDE, kSlideStepMs);
}

void CTVApplicationDlg::OnPanelSlideTick()
{
    StopTimer(TIMER_PANEL_SLIDE);
    if (m_nSlideDirection == 0)
        return;
    if (g_bFsSlideAbort || !g_bFullScreen) {
        // Stopped: no placement is restored and nothing of the slide's end happens.
        m_nSlideDirection = 0;
        m_pSlideSkin.reset();
        return;
    }
    ++m_nSlideStep;
    DrawPanelSlideStep();
    if (m_nSlideStep < panel::kSlideSteps)
        ArmTimer(TIMER_PANEL_SLIDE, kSlideStepMs);
    else
        FinishPanelSlide();
}

void CTVApplicationDlg::DrawPanelSlideStep()
{
    if (!m_pSlideSkin)
        return;
    CRect client;
    GetClientRect(&client);
    CClientDC dc(this);
    panel::PaintSlideStep(dc, client.Width(), client.Height(), m_nSlideDirection > 0, m_nSlideStep, g_bChannelListShown,
                          *m_pSlideSkin);
}

void CTVApplicationDlg::FinishPanelSlide()
{
    const bool in = m_nSlideDirection > 0;
    m_nSlideDirection = 0;
    m_pSlideSkin.reset();
    CRect client;
    GetClientRect(&client);
    if (in) {
        if (g_bChannelListShown)
            RestoreListPlacements();
        g_bFsPanelShown = true;
        CRect band(client.left, client.bottom - kSlideRepaintUp, client.right, client.bottom);
        InvalidateRect(&band, FALSE);
        return;
    }
    // The panel has gone: the list goes with it and the picture takes the room.
    m_CategoryCombo.ShowWindow(SW_HIDE);
    m_ChannelList.ShowWindow(SW_HIDE);
    RefitVideoForFullScreen();
    Invalidate();
    m_bFsPanelPainted = false;
}

// ---- Busy animation ---------------------------------------------------------------------------------------------

void CTVApplicationDlg::SyncBusyAnimation()
{
    if (!m_BusyAnim.m_hWnd || !m_hWnd || m_bTornDown)
        return;
    const bool wanted = m_bUiBusy && !m_bClosing && IsWindowVisible() && !IsIconic();
    const bool shown = m_BusyAnim.IsWindowVisible();
    if (wanted && !shown) {
        CRect video;
        GetVideoRect(&video);
        m_BusyAnim.SetWindowPos(&CWnd::wndTop, video.left, video.top, video.Width(), video.Height(), SWP_SHOWWINDOW);
    } else if (!wanted && shown) {
        m_BusyAnim.ShowWindow(SW_HIDE);
    }
}
