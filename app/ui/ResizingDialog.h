// The resizable dialog base of the main window: controls anchored to the window's edges move
// or stretch with it, the video window keeps a 4:3 picture, the window never gets smaller
// than its created width and the start-up minimum height, and a size grip sits in the
// bottom-right corner.
#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <vector>

// Anchor flags (the high 16 bits of an anchor word; the control id is in the low 16 bits).
inline constexpr UINT ANCHOR_MOVE_RIGHT = 1;
inline constexpr UINT ANCHOR_MOVE_DOWN = 2;
inline constexpr UINT ANCHOR_STRETCH_WIDTH = 4;
inline constexpr UINT ANCHOR_STRETCH_HEIGHT = 8;

// Child id of the main video window, placed as a 4:3 picture instead of being stretched.
inline constexpr UINT kVideoWindowId = 1025;

class CResizingDialog : public CDialog {
public:
    CResizingDialog(UINT templateId, CWnd* parent);

    // Appends an anchor for control `id`; nothing when the low 16 bits of `flags` are 0.
    void AddAnchor(UINT id, UINT flags);
    const std::vector<std::uint32_t>& Anchors() const { return m_Anchors; }

    bool m_bGripEnabled = true;
    int m_nMinTrackWidth = 0;
    int m_nMinTrackHeight = 0;
    int m_nLastClientWidth = 0;
    int m_nLastClientHeight = 0;
    bool m_bResized = false;

protected:
    int OnCreate(CREATESTRUCT* create) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnGetMinMaxInfo(MINMAXINFO* info) override;
    LRESULT OnNcHitTest(CPoint screenPoint) override;
    void OnPaint() override;
    void OnDestroy() override;

    // Places the video window as a 4:3 picture in the client area (and the POP window beside it).
    virtual void PlaceVideoWindow(CWnd* video, const RECT& oldVideoRect, int clientWidth, int clientHeight);

private:
    std::vector<std::uint32_t> m_Anchors;
};
