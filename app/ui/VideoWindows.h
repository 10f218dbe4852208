// The windows that carry the pictures: the main video window every engine renders into, the
// PIP window inside it, the POP window beside it in twin mode and the floating PIP window that
// holds the second picture while it is dragged out. They paint nothing themselves (the
// renderers draw into them); a double click on the video or POP window toggles full screen.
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
};

class CPipFloatWnd : public CWnd {
protected:
    void OnPaint() override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
};
