// The busy animation: a child window of the main window that loops eight frames of 160x120
// pixels (bitmap 222, one frame under the other), centred in its client area, one frame every
// 180 ms while it is shown. The main window creates it hidden over the video rectangle at
// start-up and shows it while it is busy (CTVApplicationDlg::SyncBusyAnimation).
//
// Threads: the frame clock is a multimedia timer whose thread only posts to the window; the
// frames advance and are painted on the UI thread. The timer ends when the window is hidden or
// destroyed, before the window object can go.
#pragma once

#include "platform/ui/Window.h"

#include <atomic>

inline constexpr UINT kBusyAnimBitmapId = 222;
inline constexpr int kBusyAnimFrames = 8;
inline constexpr int kBusyAnimFrameWidth = 160;
inline constexpr int kBusyAnimFrameHeight = 120;
inline constexpr UINT kBusyAnimPeriodMs = 180;
inline constexpr UINT kBusyAnimResolutionMs = 20;

class CBusyAnimWnd : public CWnd {
public:
    CBusyAnimWnd();
    ~CBusyAnimWnd() override;

    // The next frame (wrapping after the last) painted now. UI thread.
    void NextFrame();

    int CurrentFrame() const { return m_nFrame; }
    bool IsAnimating() const { return m_nTimerId != 0; }
    // Whether the next paint first clears the client area to black.
    bool ClearsToBlack() const { return m_bClearToBlack; }
    // Frames advanced since the window was created (for diagnostics and tests).
    int FramesShown() const { return m_nFramesShown; }

    // Whether the frames' bitmap was loaded (a window without it paints its black ground only).
    bool HasFrames() const { return m_Frames.m_hObject != nullptr; }

protected:
    int OnCreate(CREATESTRUCT* create) override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnPaint() override;
    void OnDestroy() override;

private:
    static void BusyAnimTimerProc(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    LRESULT OnTimerFrame(WPARAM, LPARAM);
    void StopAnimation();

    int m_nFrame = 0;
    int m_nFramesShown = 0;
    CBitmap m_Frames;
    UINT m_nTimerId = 0;
    bool m_bClearToBlack = false;
    // Set by the timer thread when it posts a frame, cleared when the UI thread takes it, so a
    // busy UI thread gets one pending frame, not a backlog.
    std::atomic<bool> m_bFramePending{false};
};
