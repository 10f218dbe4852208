// CTVApplicationDlg: where the video goes (video and POP rectangles, refitting the renderer),
// full screen, the on-screen text mixed over the video, the seek-bar positions, the main menu,
// and the window's painting and colours.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/OsdBitmap.h"
#include "app/ui/PanelLayout.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "capture/NXCapture.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/com/Com.h"
#include "platform/core/Paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// The full-screen window starts this many pixels beyond the top left corner of the screen, which
// puts its border out of sight.
constexpr int kFullScreenOffScreen = 5;

// Menu 160.
constexpr UINT kMenuViewPosition = 0;
// These positions have to follow the order of the AppendMenu calls in BuildMenu, which greys items
// by position and not by command id.
constexpr UINT kMenuToolPosition = 1;
constexpr UINT kToolScanPosition = 0;
constexpr UINT kToolSettingPosition = 1;

}  // namespace

// ---- Video placement --------------------------------------------------------------------------------

namespace {

// Takes a snapshot of the client size and the view flags for the layout functions. It is built
// anew at each call, so a flag has to be changed before a rectangle is asked for.
layout::WindowLayout CurrentLayout(const CWnd& window)
{
    CRect client;
    window.GetClientRect(&client);
    layout::WindowLayout l;
    l.width = client.Width();
    l.height = client.Height();
    l.fullScreen = g_bFullScreen;
    l.fsPanelShown = g_bFsPanelShown;
    l.channelListShown = g_bChannelListShown;
    l.arMode = g_bARMode;
    // The same metrics that OnFullScreen sizes the window with, so the layout and the window
    // agree.
    l.maxTrackWidth = platform::ui::GetSystemMetrics(SM_CXMAXTRACK);
    l.maxTrackHeight = platform::ui::GetSystemMetrics(SM_CYMAXTRACK);
    return l;
}

}  // namespace

void CTVApplicationDlg::GetVideoRect(RECT* rect) const
{
    *rect = layout::VideoRect(CurrentLayout(*this));
}

void CTVApplicationDlg::GetPopRects(RECT* left, RECT* right) const
{
    layout::PopRects(CurrentLayout(*this), left, right);
}

void CTVApplicationDlg::PlaceVideoWindowAtVideoRect()
{
    if (!m_pVideoWindow)
        return;
    CRect video;
    GetVideoRect(&video);
    // wndBottom keeps the video beneath its sibling controls. The show flag also brings back a
    // video window that OnFullScreen has hidden.
    m_pVideoWindow->SetWindowPos(&CWnd::wndBottom, video.left, video.top, video.Width(), video.Height(), SWP_SHOWWINDOW);
    // Comes after the move, because the picture is fitted to the video window's new client area.
    ResizeVideo();
}

// Refits whichever picture is showing, and the first case that matches wins. Time shift counts
// only once its playback runs; until then the live picture below it is fitted.
void CTVApplicationDlg::ResizeVideo()
{
    if (g_bPipOn) {
        // Both pictures: the analog one in the video window when it is the main picture, else
        // in the window that shows the second picture.
        DvbUpdateVideoWindow();
        ResizeAnalogVideo();
        return;
    }
    // Analog teletext on the USB TV box holds the video window.
    if (g_bTeleCCOn && g_bUsbTvBox) {
        // Teletext claims the window even when the source is not analog TV. Nothing is fitted
        // then, and no later case is tried.
        if (g_nSource == SOURCE_ANALOG_TV)
            FitTeletextPicture();
        return;
    }
    // The time-shift playback's picture, else the DVB, the file player's or the analog picture.
    if (g_bTimeShift && m_bTimeShiftPlaying && m_pPlayBack) {
        FitTimeShiftPicture();
        return;
    }
    // The busy flag keeps DVB out during start-up, when the intro clip owns the window and is
    // fitted by the next case.
    if (m_bDvbOn && !m_bUiBusy && m_pPhilipsDVB) {
        DvbUpdateVideoWindow();
        return;
    }
    // The file source, or the intro clip while the start-up runs.
    if (m_bFileMode || m_bUiBusy) {
        FitFilePlayer();
        return;
    }
    ResizeAnalogVideo();
}

void CTVApplicationDlg::FitTimeShiftPicture()
{
    if (!m_pPlayBack || !m_pVideoWindow)
        return;
    CRect client;
    m_pVideoWindow->GetClientRect(&client);
    // A client rectangle starts at 0,0, so right and bottom serve as the width and height as well.
    m_pPlayBack->MoveVideoWindow(client.left, client.top, client.right, client.bottom);
}

void CTVApplicationDlg::FitTeletextPicture()
{
    if (!m_pTeleCCGraph || !m_pVideoWindow)
        return;
    CRect client;
    m_pVideoWindow->GetClientRect(&client);
    m_pTeleCCGraph->SetWindowPosition(client.left, client.top, client.right, client.bottom);
}

void CTVApplicationDlg::ShowChannelList(bool show)
{
    const int command = show ? SW_SHOW : SW_HIDE;
    m_CategoryCombo.ShowWindow(command);
    m_ChannelList.ShowWindow(command);
    // The layout reads this flag, but the video is not refitted here. A caller that needs the
    // space given up or taken has to place the video afterwards.
    g_bChannelListShown = show;
}

// ---- Full screen ----------------------------------------------------------------------------------------

void CTVApplicationDlg::OnFullScreen()
{
    if (m_bScanOpen)
        return;
    if (g_bPipFloating) {
        // Sent, not posted, so the floating picture has been dealt with before the main window is
        // hidden and restyled.
        SendMessage(WM_TV_PIP_DETACH, 0, 0);
        g_bPipFloating = false;
    }
    // Tells the auto-hide tick that no idle position has been taken yet.
    m_nIdleTicks = -1;
    m_bFsFirstTick = true;
    // Hidden while the region, style, size and menu change, so the intermediate states are not
    // seen.
    ShowWindow(SW_HIDE);
    g_bFullScreen = true;
    g_bFsSlideAbort = false;
    m_bFsPanelPainted = false;
    // Saved before the style and size change, because ExitFullScreen restores exactly this
    // placement.
    GetWindowPlacement(&m_SavedPlacement);
    // A shaped window would stay cut to its old outline at the new size, so a rectangle of the
    // largest window size replaces the region.
    if (g_bShapedWindow) {
        CRgn whole;
        whole.CreateRectRgn(0, 0, platform::ui::GetSystemMetrics(SM_CXMAXTRACK), platform::ui::GetSystemMetrics(SM_CYMAXTRACK));
        SetWindowRgn(whole, TRUE);
    }
    ModifyStyle(WS_CAPTION, 0);
    g_bFullScreenLayout = true;
    if (m_pVideoWindow)
        m_pVideoWindow->ShowWindow(SW_HIDE);
    SetWindowPos(nullptr, -kFullScreenOffScreen, -kFullScreenOffScreen, platform::ui::GetSystemMetrics(SM_CXMAXTRACK),
                 platform::ui::GetSystemMetrics(SM_CYMAXTRACK), SWP_NOZORDER | SWP_SHOWWINDOW);
    SetMenu(nullptr);
    // The starting point for the auto-hide tick's movement test; without it the first tick could
    // take an old position for a movement.
    platform::ui::GetCursorPos(&m_ptLastCursor);
    // Full screen opens with the panel visible. The flag is set before the seek bar and the video
    // are worked out, since both depend on it.
    g_bFsPanelShown = true;
    if (g_bTimeShift)
        UpdateTimeShiftBar(m_llPosition, m_llDuration);
    RefitVideoForFullScreen();
    SaveListPlacements();
    CreateButtonTips();
    // The first interval has a length of its own; after that the tick re-arms itself with the
    // regular one.
    ArmTimer(TIMER_FULLSCREEN_AUTOHIDE, kAutoHideFirstMs);
}

void CTVApplicationDlg::ExitFullScreen()
{
    // Cleared first, because BuildMenu does nothing in full screen and the layout below must use
    // the windowed rectangles.
    g_bFullScreen = false;
    g_bFullScreenLayout = false;
    StopTimer(TIMER_FULLSCREEN_AUTOHIDE);
    ShowWindow(SW_HIDE);
    g_bFsSlideAbort = true;
    m_bFsPanelPainted = false;
    ModifyStyle(0, WS_CAPTION);
    // Follows the return of the caption, so the saved outer size is applied to a window with its
    // normal frame.
    SetWindowPlacement(&m_SavedPlacement);
    BuildMenu();
    DrawMenuBar();
    // The lists may have been hidden along with the panel while the flag still says they belong on
    // screen.
    if (g_bChannelListShown) {
        m_CategoryCombo.ShowWindow(SW_SHOW);
        m_ChannelList.ShowWindow(SW_SHOW);
    }
    if (g_bTimeShift) {
        UpdateTimeShiftBar(m_llPosition, m_llDuration);
        Invalidate();
    }
    ShowWindow(SW_SHOW);
    // Auto-hide may have hidden the cursor. Its counter is raised until the cursor is visible
    // again.
    while (platform::ui::ShowCursor(TRUE) < 0) {
    }
    // Last, because the client area is final only once the caption, the menu and the placement are
    // back.
    PlaceVideoWindowAtVideoRect();
}

// ---- On-screen text -------------------------------------------------------------------------------------

HRESULT CTVApplicationDlg::ShowOsdText(const char* text, bool withBar, bool red)
{
    // A tuned DVB service with no video PID has no picture to mix text over.
    const bool radioService = m_bDvbOn && m_nCurFrequency != 0 && m_nVideoPid == 0;
    // These are the states without a picture for the text. The call fails before anything is
    // drawn, and a text shown earlier keeps its timer.
    if (m_bUiBusy || (m_bFileMode && m_nPlayState == kPlayStopped) || radioService || m_bFmMode || !m_pVideoWindow)
        return E_FAIL;
    const std::string shown = text ? text : "";

    CClientDC screen(m_pVideoWindow);
    OsdBitmap osd(&screen, shown, withBar, red, m_fVolumeFraction);

    // Time shift first, then the file player, then the engine of the source.
    HRESULT hr = E_FAIL;
    OsdEngine engine = OsdEngine::None;
    const void* object = nullptr;
    if (g_bTimeShift) {
        // The engine is chosen by mode, not by what happens to exist. With time shift on and no
        // player the result stays E_FAIL, and the text is not passed on to the live picture
        // underneath.
        engine = OsdEngine::TimeShift;
        object = m_pPlayBack;
        if (m_pPlayBack)
            hr = m_pPlayBack->DrawDCToVMR(osd.Dc().m_hDC, osd.PixelRect(),
                                          _NormalizedRect{osd.Left(), osd.Top(), osd.Right(), osd.Bottom()});
    } else if (m_bFileMode) {
        engine = OsdEngine::FilePlayer;
        object = m_pFilePlayer;
        hr = MixFileOsd(osd.Dc().m_hDC, osd.PixelRect(), osd.Left(), osd.Top(), osd.Right(), osd.Bottom());
    } else if (g_nSource == SOURCE_DVB) {
        engine = OsdEngine::Dvb;
        object = m_pPhilipsDVB;
        if (m_pPhilipsDVB)
            hr = m_pPhilipsDVB->SetOsdBitmap(osd.Dc().m_hDC, 0, 0, osd.Width(), osd.Height(), osd.Left(), osd.Top(),
                                             osd.Right(), osd.Bottom());
    } else if (g_nSource == SOURCE_COMPOSITE || g_nSource == SOURCE_SVIDEO || g_nSource == SOURCE_ANALOG_TV) {
        engine = OsdEngine::AnalogCapture;
        ICapture* capture = m_pAnalogCapture ? m_pAnalogCapture->m_pCapture : nullptr;
        object = capture;
        if (capture)
            hr = capture->DrawDCToVMR(osd.Dc().m_hDC, osd.PixelRect(),
                                      _NormalizedRect{osd.Left(), osd.Top(), osd.Right(), osd.Bottom()});
    }
    // Kept even when the mixing failed, whereas the engine and the timer change only on success.
    m_strOsdText = shown;
    if (SUCCEEDED(hr)) {
        // Records where the text went, so ClearOsd can find it after a source change. Arming the
        // timer again gives a newer text its full time.
        m_OsdEngine = engine;
        m_pOsdEngineObject = object;
        ArmTimer(TIMER_OSD_CLEAR, kOsdClearMs);
    }
    return hr;
}

HRESULT CTVApplicationDlg::ClearOsd()
{
    // The text is cleared where it was mixed, whatever the window shows now; an engine that has
    // gone since took its bitmap with it.
    const OsdEngine engine = m_OsdEngine;
    // Copied and then reset before the engine is called, so a second clear finds None and returns
    // E_FAIL.
    const void* object = m_pOsdEngineObject;
    m_OsdEngine = OsdEngine::None;
    m_pOsdEngineObject = nullptr;
    m_strOsdText.clear();
    switch (engine) {
    case OsdEngine::TimeShift:
        // The remembered pointer is compared and never dereferenced. If the player has been
        // replaced since, the new one is left alone.
        if (m_pPlayBack && m_pPlayBack == object)
            return m_pPlayBack->ClearVMR();
        break;
    case OsdEngine::Dvb:
        if (m_pPhilipsDVB && m_pPhilipsDVB == object)
            return m_pPhilipsDVB->ClearOsdBitmap();
        break;
    case OsdEngine::FilePlayer:
        if (m_pFilePlayer && m_pFilePlayer == object)
            return ClearFileOsd();
        break;
    case OsdEngine::AnalogCapture:
        if (m_pAnalogCapture && m_pAnalogCapture->m_pCapture && m_pAnalogCapture->m_pCapture == object)
            return m_pAnalogCapture->m_pCapture->ClearVMR();
        break;
    case OsdEngine::None:
        break;
    }
    return E_FAIL;
}

void CTVApplicationDlg::UpdateTimeShiftBar(LONGLONG position, LONGLONG duration)
{
    CRect client;
    GetClientRect(&client);
    const panel::SeekBar bar =
        panel::SeekBarFor(position, duration, client.Width(), g_bFullScreen, g_bFsPanelShown, m_bFileMode, g_bTimeShift);
    // A value that SeekBarFor leaves out keeps its previous setting; position and length are
    // updated independently.
    if (bar.seekPos)
        m_nSeekPos = *bar.seekPos;
    if (bar.seekLength)
        m_nSeekLength = *bar.seekLength;
}

// ---- Menus ---------------------------------------------------------------------

void CTVApplicationDlg::BuildMenu()
{
    // There is no menu in full screen, so ExitFullScreen calls this again to bring it back in its
    // current state.
    if (g_bFullScreen || !m_hWnd)
        return;
    // The window lets go of the menu before it is destroyed, as it would otherwise hold a dead
    // handle.
    SetMenu(nullptr);
    m_MainMenu.DestroyMenu();
    m_MainMenu.CreateMenu();
    CMenu view;
    view.CreatePopupMenu();
    view.AppendMenu(MF_STRING, ID_FULL_SCREEN, PanelText("IDR_FULLSCREEN", "&Full Screen").c_str());
    CMenu tool;
    tool.CreatePopupMenu();
    tool.AppendMenu(MF_STRING, ID_SCAN, PanelText("IDR_SCAN", "&Scan").c_str());
    tool.AppendMenu(MF_STRING, ID_SETTING, PanelText("IDR_SETTING", "&Setting").c_str());
    // Detach hands the popup to the main menu, which destroys it along with itself. Without it the
    // local object would destroy the popup on leaving this function.
    m_MainMenu.AppendMenu(MF_POPUP, UINT_PTR(view.Detach()), PanelText("IDR_VIEW", "&View").c_str());
    m_MainMenu.AppendMenu(MF_POPUP, UINT_PTR(tool.Detach()), PanelText("IDR_TOOL", "&Tool").c_str());
    m_MainMenu.AppendMenu(MF_STRING, ID_APP_ABOUT_MENU, PanelText("IDR_ABOUT", "&About").c_str());

    if (CMenu* toolMenu = m_MainMenu.GetSubMenu(kMenuToolPosition)) {
        constexpr UINT kGreyed = MF_BYPOSITION | MF_GRAYED | MF_DISABLED;
        // The greying reflects the state at this moment, so the menu has to be rebuilt when one of
        // these flags changes. Plain DVB or analog TV leaves both items enabled.
        if (g_bRecording || g_bTimeShift || m_bUiBusy) {
            toolMenu->EnableMenuItem(kToolScanPosition, kGreyed);
            toolMenu->EnableMenuItem(kToolSettingPosition, kGreyed);
        } else if (g_bPipOn || g_bPopOn || g_nSource == SOURCE_COMPOSITE || g_nSource == SOURCE_SVIDEO ||
                   g_nSource == SOURCE_FILE) {
            toolMenu->EnableMenuItem(kToolScanPosition, kGreyed);
        }
    }
    (void)kMenuViewPosition;
    SetMenu(&m_MainMenu);
    DrawMenuBar();
}

// ---- Move and colours -------------------------------------------------------------------------

void CTVApplicationDlg::OnMove(int x, int y)
{
    CResizingDialog::OnMove(x, y);
    // The text goes at once on a move, and its timer is stopped so that no later tick clears a
    // second time.
    StopTimer(TIMER_OSD_CLEAR);
    ClearOsd();
}

HBRUSH CTVApplicationDlg::OnCtlColor(CDC* dc, CWnd* window, UINT ctlColor)
{
    dc->SetTextColor(RGB(255, 255, 255));
    if (ctlColor == CTLCOLOR_LISTBOX)
        dc->SetBkColor(RGB(0, 0, 0));
    // The caller does not take ownership of this brush, so a member is returned that lives on
    // between calls.
    return static_cast<HBRUSH>(m_BlackBrush.m_hObject);
}

BOOL CTVApplicationDlg::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    return CResizingDialog::OnMouseWheel(flags, delta, point);
}
