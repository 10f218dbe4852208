/*
 * Keeps a dialog's controls in step with its size. AddAnchor packs a control id and its flags into
 * one word, and OnSize turns the difference from the last client size into moves and stretches of
 * those controls. The video window goes through PlaceVideoWindow instead, which computes a fresh
 * place from the whole client size. The first OnSize just records a baseline, so the controls must
 * stand at their designed places by then.
 */
#include "app/ui/ResizingDialog.h"

#include "app/ui/MainGlobals.h"
#include "app/ui/PanelLayout.h"
#include "common/AppGlobals.h"

#include <algorithm>

namespace {

constexpr UINT kAnchorFlagShift = 16;
constexpr UINT kAnchorIdMask = 0xFFFF;
// Shaped mode grows the grip square by this much to the left and up.
constexpr int kShapedGripGrowth = 15;

// 4:3 placement of the video in window mode.
constexpr int kPanelHeight = 150;
constexpr int kVideoTopOffset = 45;
constexpr int kHiddenListWidth = 190;
constexpr int kHiddenListShift = 95;
constexpr int kVideoSideWidth = 330;
constexpr int kVideoLeftShift = 55;

}  // namespace

CResizingDialog::CResizingDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

// Id 1025 (0x401) with ANCHOR_MOVE_RIGHT | ANCHOR_MOVE_DOWN (3) is stored as 0x00030401. A
// repeated id is not merged: OnSize applies both entries in turn.
void CResizingDialog::AddAnchor(UINT id, UINT flags)
{
    if ((flags & kAnchorIdMask) == 0)
        return;
    m_Anchors.push_back((std::uint32_t(flags) << kAnchorFlagShift) | (id & kAnchorIdMask));
}

int CResizingDialog::OnCreate(CREATESTRUCT* create)
{
    const int result = CDialog::OnCreate(create);
    m_nMinTrackWidth = create->cx;
    m_nMinTrackHeight = create->cy;
    return result;
}

void CResizingDialog::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // A width above 0 shows that OnCreate has run; until then the base class sets the limits. The
    // height comes from g_nMinWindowHeight, not from m_nMinTrackHeight.
    if (m_nMinTrackWidth > 0) {
        info->ptMinTrackSize.x = m_nMinTrackWidth;
        info->ptMinTrackSize.y = g_nMinWindowHeight;
        return;
    }
    CDialog::OnGetMinMaxInfo(info);
}

void CResizingDialog::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    // Minimizing leaves the baseline alone, so the restored size is measured against the one
    // before it and the anchored controls do not collapse.
    if (type == SIZE_MINIMIZED)
        return;
    if (m_nLastClientWidth == 0 && m_nLastClientHeight == 0) {
        m_nLastClientWidth = cx;
        m_nLastClientHeight = cy;
        return;
    }
    const int dx = cx - m_nLastClientWidth;
    const int dy = cy - m_nLastClientHeight;
    if (dx != 0 || dy != 0)
        m_bResized = true;
    for (const std::uint32_t anchor : m_Anchors) {
        CWnd* control = GetDlgItem(int(anchor & kAnchorIdMask));
        if (!control)
            continue;
        const UINT flags = anchor >> kAnchorFlagShift;
        CRect r;
        control->GetWindowRect(&r);
        ScreenToClient(&r);
        // With both stretch flags set, only the video window is placed; another such control stays
        // put, and so does the video in full screen.
        const bool stretchBoth = (flags & ANCHOR_STRETCH_WIDTH) && (flags & ANCHOR_STRETCH_HEIGHT);
        if (stretchBoth) {
            if (control->GetDlgCtrlID() == int(kVideoWindowId) && !g_bFullScreen)
                PlaceVideoWindow(control, r, cx, cy);
            continue;
        }
        // Stretching wins over moving on the same axis. Growing from 800 x 600 to 900 x 650 gives
        // dx 100 and dy 50, so a control that moves right and down goes from (700, 500) to (800,
        // 550).
        if (flags & ANCHOR_STRETCH_HEIGHT)
            r.bottom += dy;
        else if (flags & ANCHOR_MOVE_DOWN)
            r.OffsetRect(0, dy);
        if (flags & ANCHOR_STRETCH_WIDTH)
            r.right += dx;
        else if (flags & ANCHOR_MOVE_RIGHT)
            r.OffsetRect(dx, 0);
        control->MoveWindow(&r, TRUE);
    }
    m_nLastClientWidth = cx;
    m_nLastClientHeight = cy;
    Invalidate(FALSE);
}

void CResizingDialog::PlaceVideoWindow(CWnd* video, const RECT& oldVideoRect, int width, int height)
{
    layout::WindowLayout window;
    window.width = width;
    window.height = height;
    window.channelListShown = g_bChannelListShown;
    // The pictures are 4u x 3u: the rectangles' places and widths, and 3u rows (their own
    // height is a row less when 3u is odd).
    if (g_bPopOn && g_hPopWnd) {
        RECT left{};
        RECT right{};
        layout::PopRects(window, &left, &right);
        const int u = (left.right - left.left) / 4;
        video->SetWindowPos(&CWnd::wndBottom, left.left, left.top, 4 * u, 3 * u, SWP_SHOWWINDOW);
        if (CWnd* pop = CWnd::FromHandle(g_hPopWnd))
            pop->SetWindowPos(nullptr, right.left, right.top, 4 * u, 3 * u, SWP_NOZORDER | SWP_SHOWWINDOW);
        return;
    }
    const int usableHeight = height - kPanelHeight;
    // u is the largest unit whose 4u x 3u picture fits both ways. A 1024 x 768 client with the
    // list shown gives min(694 / 4, 618 / 3) = 173, a 692 x 519 picture at (111, 95).
    const int u = std::min((width + (g_bChannelListShown ? 0 : kHiddenListWidth) - kVideoSideWidth) / 4, usableHeight / 3);
    if (u <= 0)
        return;
    const int x = width / 2 + (g_bChannelListShown ? 0 : kHiddenListShift) - 2 * u - kVideoLeftShift;
    const int y = usableHeight / 2 - (3 * u) / 2 + kVideoTopOffset;
    video->SetWindowPos(&CWnd::wndBottom, x, y, 4 * u, 3 * u, SWP_SHOWWINDOW);
    // An embedded PIP window keeps its place and size relative to the video.
    if (g_bPipOn && !g_bPipFloating && g_hPipWnd) {
        CWnd* pip = CWnd::FromHandle(g_hPipWnd);
        const CRect oldVideo(oldVideoRect);
        if (pip && oldVideo.Width() > 0 && oldVideo.Height() > 0) {
            CRect p;
            pip->GetWindowRect(&p);
            video->ScreenToClient(&p);
            const CRect placed = layout::RescalePip(p, SIZE{oldVideo.Width(), oldVideo.Height()}, SIZE{4 * u, 3 * u});
            pip->MoveWindow(&placed, TRUE);
        }
    }
}

LRESULT CResizingDialog::OnNcHitTest(CPoint screenPoint)
{
    const LRESULT hit = CDialog::OnNcHitTest(screenPoint);
    if (hit != HTCLIENT || !m_bGripEnabled)
        return hit;
    CRect window;
    GetWindowRect(&window);
    int gripWidth = platform::ui::GetSystemMetrics(SM_CXHSCROLL);
    int gripHeight = platform::ui::GetSystemMetrics(SM_CYVSCROLL);
    if (g_bShapedWindow) {
        gripWidth += kShapedGripGrowth;
        gripHeight += kShapedGripGrowth;
    }
    // The grip is in screen coordinates, as screenPoint is. Answering HTBOTTOMRIGHT makes the
    // system treat a drag here as resizing by the corner.
    const CRect grip(window.right - gripWidth, window.bottom - gripHeight, window.right, window.bottom);
    return grip.PtInRect(screenPoint) ? HTBOTTOMRIGHT : hit;
}

void CResizingDialog::OnPaint()
{
    CPaintDC dc(this);
}

void CResizingDialog::OnDestroy()
{
    CDialog::OnDestroy();
}
