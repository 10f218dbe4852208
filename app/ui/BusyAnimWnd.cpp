#include "app/ui/BusyAnimWnd.h"

#include "platform/core/Debug.h"
#include "platform/core/MediaTimer.h"
#include "platform/ui/Gdi.h"

namespace {

// Posted by the timer thread: the next frame is due.
constexpr UINT WM_BUSYANIM_FRAME = WM_USER + 0x2A0;
constexpr COLORREF kBlack = RGB(0, 0, 0);

}  // namespace

CBusyAnimWnd::CBusyAnimWnd()
{
    MapMessage(WM_BUSYANIM_FRAME, &CBusyAnimWnd::OnTimerFrame);
}

CBusyAnimWnd::~CBusyAnimWnd()
{
    StopAnimation();
}

void CBusyAnimWnd::BusyAnimTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    // The timer's thread touches no widget: it hands the frame to the window's thread, and a
    // window that has gone meanwhile drops the message.
    auto* window = reinterpret_cast<CBusyAnimWnd*>(user);
    if (!window->m_bFramePending.exchange(true))
        platform::ui::PostMessage(window->m_hWnd, WM_BUSYANIM_FRAME, 0, 0);
}

LRESULT CBusyAnimWnd::OnTimerFrame(WPARAM, LPARAM)
{
    m_bFramePending = false;
    if (m_nTimerId)
        NextFrame();
    return 0;
}

int CBusyAnimWnd::OnCreate(CREATESTRUCT* create)
{
    if (!m_Frames.LoadBitmap(kBusyAnimBitmapId))
        platform::OutputDebugString("CBusyAnimWnd::OnCreate(): the program has no bitmap 222; the animation shows black");
    return CWnd::OnCreate(create);
}

void CBusyAnimWnd::OnDestroy()
{
    // The timer's callback holds this object: it ends with the window.
    StopAnimation();
    CWnd::OnDestroy();
}

void CBusyAnimWnd::OnShowWindow(BOOL show, UINT status)
{
    CWnd::OnShowWindow(show, status);
    if (show) {
        if (m_nTimerId)
            return;
        m_bClearToBlack = true;
        m_nFrame = kBusyAnimFrames;  // the first step wraps to frame 0
        platform::timeBeginPeriod(kBusyAnimResolutionMs);
        m_nTimerId = platform::timeSetEvent(kBusyAnimPeriodMs, kBusyAnimResolutionMs, &BusyAnimTimerProc,
                                            reinterpret_cast<DWORD_PTR>(this), platform::TIME_PERIODIC);
        if (!m_nTimerId) {
            platform::timeEndPeriod(kBusyAnimResolutionMs);
            return;
        }
        NextFrame();
    } else {
        StopAnimation();
    }
}

void CBusyAnimWnd::StopAnimation()
{
    if (!m_nTimerId)
        return;
    // Returns once the timer's thread has stopped: no frame is posted after this.
    platform::timeKillEvent(m_nTimerId);
    platform::timeEndPeriod(kBusyAnimResolutionMs);
    m_nTimerId = 0;
}

void CBusyAnimWnd::NextFrame()
{
    m_nFrame = m_nFrame + 1 >= kBusyAnimFrames ? 0 : m_nFrame + 1;
    ++m_nFramesShown;
    Invalidate(TRUE);
    UpdateWindow();
}

void CBusyAnimWnd::OnPaint()
{
    CPaintDC dc(this);
    if (!m_nTimerId)
        return;  // only validated
    CRect client;
    GetClientRect(&client);
    if (m_bClearToBlack) {
        dc.FillSolidRect(&client, kBlack);
        m_bClearToBlack = false;
    }
    if (!m_Frames.m_hObject)
        return;
    CDC frames;
    frames.CreateCompatibleDC(&dc);
    CBitmap* old = frames.SelectObject(&m_Frames);
    dc.BitBlt(client.left + ((client.Width() - kBusyAnimFrameWidth) >> 1),
              client.top + ((client.Height() - kBusyAnimFrameHeight) >> 1), kBusyAnimFrameWidth, kBusyAnimFrameHeight,
              &frames, 0, kBusyAnimFrameHeight * m_nFrame, SRCCOPY);
    frames.SelectObject(old);
}
