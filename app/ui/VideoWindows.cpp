#include "app/ui/VideoWindows.h"

#include "common/AppGlobals.h"
#include "common/Messages.h"

namespace {

void PostToParent(CWnd& window, UINT message)
{
    if (CWnd* parent = window.GetParent())
        parent->PostMessage(message, 0, 0);
}

}  // namespace

void CVideoWnd::OnPaint()
{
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

void CPipWnd::OnPaint()
{
    CPaintDC dc(this);
}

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
