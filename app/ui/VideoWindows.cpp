/*
 * Handles painting and mouse input for the video window and its companion windows, and leaves
 * larger changes to the main window by posting messages to it. A press in the PIP window stores
 * the cursor and the rectangle in two globals; the moves that follow shift that rectangle until
 * the cursor strays too far from the video and a detach is posted. The floating window posts the
 * same message when it lies wholly inside the video or is double-clicked. Both windows correct
 * their own size through the layout functions, under a flag that stops the recursion.
 */
#include "app/ui/VideoWindows.h"

#include "app/ui/MainGlobals.h"
#include "app/ui/PanelLayout.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"

POINT g_ptPipDragCursor{};
RECT g_rcPipDrag{};

namespace {

// SC_MOVE | HTCAPTION: the system's move loop drags the window with the mouse.
constexpr WPARAM kMoveWithMouse = 0xF012;

void PostToParent(CWnd& window, UINT message)
{
    if (CWnd* parent = window.GetParent())
        parent->PostMessage(message, 0, 0);
}

// The main window: the parent of the video window.
void PostToMain(UINT message)
{
    const HWND main = g_hVideoWnd ? platform::ui::GetParent(g_hVideoWnd) : g_hMainWnd;
    if (main)
        platform::ui::PostMessage(main, message, 0, 0);
}

CRect VideoScreenRect()
{
    CRect video;
    if (g_hVideoWnd)
        platform::ui::GetWindowRect(g_hVideoWnd, &video);
    return video;
}

// Moves `window` to `rect` given in screen coordinates (in its parent's client coordinates
// when it is a child).
void MoveToScreenRect(CWnd& window, CRect rect)
{
    // A child window is moved in its parent's client coordinates and a top-level one in screen
    // coordinates, so the rectangle is converted only for a child.
    if (CWnd* parent = (window.GetStyle() & WS_CHILD) ? window.GetParent() : nullptr)
        parent->ScreenToClient(&rect);
    window.MoveWindow(&rect, TRUE);
}

}  // namespace

void CVideoWnd::OnPaint()
{
    // Creating the paint DC validates the window. Without it Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
}

void CVideoWnd::OnLButtonDblClk(UINT flags, CPoint point)
{
    PostToParent(*this, WM_TV_FULLSCREEN);
    CWnd::OnLButtonDblClk(flags, point);
}

void CPopVideoWnd::OnPaint()
{
    CPaintDC dc(this);
}

void CPopVideoWnd::OnLButtonDblClk(UINT flags, CPoint point)
{
    PostToParent(*this, WM_TV_FULLSCREEN);
    CWnd::OnLButtonDblClk(flags, point);
}

// ---- PIP window --------------------------------------------------------------------------------------------

void CPipWnd::OnPaint()
{
    CPaintDC dc(this);
}

void CPipWnd::OnLButtonDown(UINT flags, CPoint point)
{
    platform::ui::GetCursorPos(&g_ptPipDragCursor);
    SetCapture();
    CRect pip;
    GetWindowRect(&pip);
    const CRect video = VideoScreenRect();
    // From here on the rectangle is relative to the video window, which is what MoveWindow expects
    // for a child of it.
    pip.OffsetRect(-video.left, -video.top);
    g_rcPipDrag = pip;
    CWnd::OnLButtonDown(flags, point);
}

void CPipWnd::OnMouseMove(UINT flags, CPoint point)
{
    if (!(flags & MK_LBUTTON) || g_bPipFloating || g_bFullScreenLayout || !g_hVideoWnd) {
        CWnd::OnMouseMove(flags, point);
        return;
    }
    POINT cursor;
    platform::ui::GetCursorPos(&cursor);
    CRect drag(g_rcPipDrag);
    drag.OffsetRect(cursor.x - g_ptPipDragCursor.x, cursor.y - g_ptPipDragCursor.y);
    // Each step measures from the last cursor position, and the held rectangle becomes the base
    // for the next one.
    g_ptPipDragCursor = cursor;
    CRect videoClient;
    platform::ui::GetClientRect(g_hVideoWnd, &videoClient);
    g_rcPipDrag = layout::HoldInside(drag, SIZE{videoClient.Width(), videoClient.Height()});
    MoveWindow(&g_rcPipDrag, TRUE);

    CRect reach = VideoScreenRect();
    // The cursor may leave the video by half the PIP size: a 200 by 150 picture allows 100 pixels
    // sideways and 75 up or down before it detaches.
    reach.InflateRect(CRect(g_rcPipDrag).Width() / 2, CRect(g_rcPipDrag).Height() / 2);
    if (!reach.PtInRect(cursor)) {
        platform::ui::ReleaseCapture();
        PostToMain(WM_TV_PIP_DETACH);
    } else {
        PostToMain(WM_PAINT);
    }
}

void CPipWnd::OnLButtonUp(UINT flags, CPoint point)
{
    platform::ui::ReleaseCapture();
    CWnd::OnLButtonUp(flags, point);
}

void CPipWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    if (!g_hVideoWnd || m_bSettling)
        return;
    CRect pip;
    GetWindowRect(&pip);
    const CRect settled = layout::SettlePipRect(pip, VideoScreenRect());
    // MoveWindow can send WM_SIZE back into this handler before it returns; the flag makes that
    // inner call stop early.
    m_bSettling = true;
    MoveWindow(&settled, TRUE);
    m_bSettling = false;
    PostToMain(WM_PAINT);
}

// ---- Floating PIP window ------------------------------------------------------------------------------------

void CPipFloatWnd::OnPaint()
{
    CPaintDC dc(this);
}

void CPipFloatWnd::OnLButtonDblClk(UINT flags, CPoint point)
{
    // The picture goes back inside the video window.
    if (g_hMainWnd)
        platform::ui::PostMessage(g_hMainWnd, WM_TV_PIP_DETACH, 0, 0);
    CWnd::OnLButtonDblClk(flags, point);
}

void CPipFloatWnd::OnMouseMove(UINT flags, CPoint point)
{
    CRect floating;
    GetWindowRect(&floating);
    CRect inside;
    inside.IntersectRect(floating, VideoScreenRect());
    // The intersection equals the window only when no part of it sticks out of the video.
    if (inside == floating) {
        PostToMain(WM_TV_PIP_DETACH);
    } else if (flags & MK_LBUTTON) {
        // Only a held button drags the window; a cursor merely passing over it does not.
        PostMessage(WM_SYSCOMMAND, kMoveWithMouse, 0);
    }
    CWnd::OnMouseMove(flags, point);
}

void CPipFloatWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    if (m_bSettling)
        return;
    CRect window;
    GetWindowRect(&window);
    const CRect settled = layout::SettleFloatRect(window);
    m_bSettling = true;
    MoveToScreenRect(*this, settled);
    m_bSettling = false;
    // Resizes made while the picture is not floating are not reported.
    if (g_bPipFloating)
        PostToMain(WM_TV_PIP_RESIZE);
}

BOOL CPipFloatWnd::OnNcActivate(BOOL active)
{
    if (active) {
        // Changes the stacking order alone; position and size stay as they are.
        SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        PostToMain(WM_TV_PIP_RESIZE);
    }
    return CWnd::OnNcActivate(active);
}
