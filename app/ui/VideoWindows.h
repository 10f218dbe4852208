// The windows that carry the pictures: the main video window every engine renders into, the
// PIP window inside it, the POP window beside it in twin mode and the floating PIP window that
// holds the second picture while it is dragged out. They paint nothing themselves (the
// renderers draw into them); a double click on the video or POP window toggles full screen.
//
// The PIP window is dragged with the left button inside the video window, and dragged beyond
// it (more than half its size past an edge) it asks the main window to let the picture float;
// the floating window re-embeds the picture once it lies wholly over the video window. Both
// keep a 4:3 shape when sized. UI thread only.
#pragma once

#include "platform/ui/Window.h"

inline constexpr UINT kPipWindowId = 1222;
inline constexpr UINT kPopWindowId = 1223;
inline constexpr UINT kPipFloatWindowId = 1273;
inline constexpr const char* kPipFloatWindowText = "Pravix Pip";

class CVideoWnd : public CWnd {
protected:
    void OnPaint() override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
};

class CPopVideoWnd : public CWnd {
protected:
    void OnPaint() override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
};

class CPipWnd : public CWnd {
protected:
    void OnPaint() override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    // Set while the window moves itself into shape, so that the size change it causes is not
    // taken for a new one.
    bool m_bSettling = false;
};

class CPipFloatWnd : public CWnd {
protected:
    void OnPaint() override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnSize(UINT type, int cx, int cy) override;
    BOOL OnNcActivate(BOOL active) override;

private:
    bool m_bSettling = false;
};

// The PIP drag: the cursor's last screen position and the PIP window's rectangle relative to the
// video window's top-left corner.
extern POINT g_ptPipDragCursor;
extern RECT g_rcPipDrag;
