// CTVApplicationDlg: where the video goes (video and POP rectangles, refitting the renderer),
// full screen, the on-screen text mixed over the video, the seek-bar positions, the main menu,
// and the window's painting and colours.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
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

// Window-mode layout: the panel strips take 150 pixels of height, the left column 90 and the
// channel list 200 of width (10 while it is hidden).
constexpr int kPanelHeight = 150;
constexpr int kVideoTopOffset = 45;
constexpr int kLeftColumnWidth = 90;
constexpr int kListShownWidth = 200;
constexpr int kListHiddenWidth = 10;
constexpr int kVideoSideMargin = 40;
constexpr int kFullScreenOffScreen = 5;
constexpr int kStretchedLeft = -10;
constexpr int kStretchedTop = -30;
constexpr int kPopListWidth = 210;
constexpr int kPopSideWidth = 320;
constexpr int kPopLeftMargin = 100;
constexpr int kFullScreenPanelHeight = 120;
constexpr UINT kAutoHideFirstMs = 500;

// On-screen text.
constexpr LONG kOsdFontHeight = 32;
constexpr LONG kOsdFontWeight = 300;
constexpr const char* kOsdFontFace = "System";
constexpr COLORREF kOsdBackground = RGB(255, 255, 255);
constexpr COLORREF kOsdGreen = RGB(0, 255, 0);
constexpr COLORREF kOsdRed = RGB(255, 0, 0);
constexpr double kOsdBarLength = 290.0;
constexpr int kOsdBarGap = 10;
constexpr int kOsdBarTopInset = 10;
constexpr int kOsdBarBottomInset = 6;
constexpr float kOsdLeft = 0.02f;
constexpr float kOsdBarTop = 0.8f;
constexpr float kOsdBarBottom = 0.95f;
constexpr float kOsdTextBottom = 0.15f;
constexpr UINT kOsdClearMs = 3000;

// Seek bar: the usable width is the client width less these.
constexpr int kSeekBarInsetWindow = 164;
constexpr int kSeekBarInsetFullScreen = 74;
constexpr LONGLONG kTenthsOfSecond = 1'000'000;      // 100-ns units per 0.1 s
constexpr LONGLONG kHalfHourInTenths = 18'000;

// Until the skin is painted the panel area is this colour (never pure black, which the
// black-pixel probe treats as a picture gone wrong).
constexpr COLORREF kPanelPlaceholder = RGB(40, 44, 56);

// Menu 160.
constexpr UINT kMenuViewPosition = 0;
constexpr UINT kMenuToolPosition = 1;
constexpr UINT kToolScanPosition = 0;
constexpr UINT kToolSettingPosition = 1;

}  // namespace

// ---- Video placement --------------------------------------------------------------------------------

void CTVApplicationDlg::GetVideoRect(RECT* rect) const
{
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    const int height = client.Height();
    if (!g_bFullScreen || g_bFsPanelShown) {
        const int b = g_bFullScreen ? 0 : kLeftColumnWidth;
        const int a = g_bChannelListShown ? kListShownWidth : kListHiddenWidth;
        const int usableHeight = height - kPanelHeight;
        const int u = std::max(0, std::min(usableHeight / 3, (width - b - a - kVideoSideMargin) / 4));
        const int cx = width / 2 + (b - a) / 2;
        const int centreY = usableHeight / 2 + kVideoTopOffset;
        *rect = CRect(cx - 2 * u, centreY - (3 * u) / 2, cx + 2 * u, centreY + (3 * u) / 2);
        return;
    }
    const int maxWidth = platform::ui::GetSystemMetrics(SM_CXMAXTRACK);
    const int maxHeight = platform::ui::GetSystemMetrics(SM_CYMAXTRACK);
    if (g_bARMode) {
        const int u = std::min(maxWidth / 4, maxHeight / 3);
        *rect = CRect(maxWidth / 2 - 2 * u, maxHeight / 2 - (3 * u) / 2, maxWidth / 2 + 2 * u, maxHeight / 2 + (3 * u) / 2);
        return;
    }
    *rect = CRect(kStretchedLeft, kStretchedTop, maxWidth, maxHeight);
}

void CTVApplicationDlg::GetPopRects(RECT* left, RECT* right) const
{
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    const int h = client.Height();
    int u = 0;
    int x = 0;
    int cy = 0;
    if (g_bFullScreen && g_bFsPanelShown) {
        const int usable = w - (g_bChannelListShown ? kPopListWidth : 0);
        u = usable / 8 < (h - kFullScreenPanelHeight) / 3 ? usable / 8 : h / 3;
        x = usable / 4;
        cy = h / 2;
    } else if (g_bFullScreen) {
        u = std::min(w / 8, h / 3);
        x = w / 4;
        cy = h / 2;
    } else {
        const int usableHeight = h - kPanelHeight;
        const int usable = w + (g_bChannelListShown ? 0 : kPopListWidth) - kPopSideWidth;
        u = std::min(usable / 8, usableHeight / 3);
        x = usable / 4 + kPopLeftMargin;
        cy = usableHeight / 2 + kVideoTopOffset;
    }
    u = std::max(u, 0);
    *left = CRect(x - 2 * u, cy - (3 * u) / 2, x + 2 * u, cy + (3 * u) / 2);
    *right = CRect(x + 2 * u, cy - (3 * u) / 2, x + 6 * u, cy + (3 * u) / 2);
}

void CTVApplicationDlg::PlaceVideoWindowAtVideoRect()
{
    if (!m_pVideoWindow)
        return;
    CRect video;
    GetVideoRect(&video);
    m_pVideoWindow->SetWindowPos(&CWnd::wndBottom, video.left, video.top, video.Width(), video.Height(), SWP_SHOWWINDOW);
    ResizeVideo();
}

void CTVApplicationDlg::RefitVideoForFullScreen()
{
    if (!m_pVideoWindow)
        return;
    if (g_bPopOn && m_pPopWindow) {
        CRect left;
        CRect right;
        GetPopRects(&left, &right);
        m_pVideoWindow->SetWindowPos(nullptr, left.left, left.top, left.Width(), left.Height(), SWP_NOZORDER | SWP_SHOWWINDOW);
        m_pPopWindow->SetWindowPos(nullptr, right.left, right.top, right.Width(), right.Height(), SWP_NOZORDER | SWP_SHOWWINDOW);
    } else {
        CRect video;
        GetVideoRect(&video);
        m_pVideoWindow->SetWindowPos(nullptr, video.left, video.top, video.Width(), video.Height(), SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    ResizeVideo();
}

void CTVApplicationDlg::ResizeVideo()
{
    if (g_bPipOn) {
        DvbUpdateVideoWindow();
        return;
    }
    // The time-shift playback's picture, else the DVB picture: the program has no analog or
    // file player renderers.
    if (g_bTimeShift && m_bTimeShiftPlaying && m_pPlayBack)
        FitTimeShiftPicture();
    else if (m_bDvbOn && !m_bUiBusy && m_pPhilipsDVB)
        DvbUpdateVideoWindow();
}

void CTVApplicationDlg::FitTimeShiftPicture()
{
    if (!m_pPlayBack || !m_pVideoWindow)
        return;
    CRect client;
    m_pVideoWindow->GetClientRect(&client);
    m_pPlayBack->MoveVideoWindow(client.left, client.top, client.right, client.bottom);
}

void CTVApplicationDlg::ShowChannelList(bool show)
{
    const int command = show ? SW_SHOW : SW_HIDE;
    m_CategoryCombo.ShowWindow(command);
    m_ChannelList.ShowWindow(command);
    g_bChannelListShown = show;
}

// ---- Full screen ----------------------------------------------------------------------------------------

void CTVApplicationDlg::OnFullScreen()
{
    if (m_bScanOpen)
        return;
    if (g_bPipFloating) {
        SendMessage(WM_TV_PIP_DETACH, 0, 0);
        g_bPipFloating = false;
    }
    m_nIdleTicks = -1;
    m_bFsFirstTick = true;
    ShowWindow(SW_HIDE);
    g_bFullScreen = true;
    g_bFsSlideAbort = false;
    m_bFsPanelPainted = false;
    GetWindowPlacement(&m_SavedPlacement);
    ModifyStyle(WS_CAPTION, 0);
    g_bFullScreenLayout = true;
    if (m_pVideoWindow)
        m_pVideoWindow->ShowWindow(SW_HIDE);
    SetWindowPos(nullptr, -kFullScreenOffScreen, -kFullScreenOffScreen, platform::ui::GetSystemMetrics(SM_CXMAXTRACK),
                 platform::ui::GetSystemMetrics(SM_CYMAXTRACK), SWP_NOZORDER | SWP_SHOWWINDOW);
    SetMenu(nullptr);
    platform::ui::GetCursorPos(&m_ptLastCursor);
    g_bFsPanelShown = true;
    if (g_bTimeShift)
        UpdateTimeShiftBar(m_llPosition, m_llDuration);
    RefitVideoForFullScreen();
    ArmTimer(TIMER_FULLSCREEN_AUTOHIDE, kAutoHideFirstMs);
}

void CTVApplicationDlg::ExitFullScreen()
{
    g_bFullScreen = false;
    g_bFullScreenLayout = false;
    StopTimer(TIMER_FULLSCREEN_AUTOHIDE);
    ShowWindow(SW_HIDE);
    g_bFsSlideAbort = true;
    m_bFsPanelPainted = false;
    ModifyStyle(0, WS_CAPTION);
    SetWindowPlacement(&m_SavedPlacement);
    BuildMenu();
    DrawMenuBar();
    if (g_bChannelListShown) {
        m_CategoryCombo.ShowWindow(SW_SHOW);
        m_ChannelList.ShowWindow(SW_SHOW);
    }
    if (g_bTimeShift) {
        UpdateTimeShiftBar(m_llPosition, m_llDuration);
        Invalidate();
    }
    ShowWindow(SW_SHOW);
    while (platform::ui::ShowCursor(TRUE) < 0) {
    }
    PlaceVideoWindowAtVideoRect();
}

// ---- On-screen text -------------------------------------------------------------------------------------

HRESULT CTVApplicationDlg::ShowOsdText(const char* text, bool withBar, bool red)
{
    const bool radioService = m_bDvbOn && m_nCurFrequency != 0 && m_nVideoPid == 0;
    if (m_bUiBusy || (m_bFileMode && m_nPlayState == kPlayStopped) || radioService || m_bFmMode || !m_pVideoWindow)
        return E_FAIL;
    const std::string shown = text ? text : "";

    CClientDC screen(m_pVideoWindow);
    CDC memory;
    memory.CreateCompatibleDC(&screen);
    LOGFONT logFont{};
    logFont.lfHeight = kOsdFontHeight;
    logFont.lfWeight = kOsdFontWeight;
    std::strncpy(logFont.lfFaceName, kOsdFontFace, LF_FACESIZE - 1);
    CFont font;
    font.CreateFontIndirect(&logFont);
    CFont* oldFont = memory.SelectObject(&font);
    const CSize extent = memory.GetTextExtent(shown);
    const int tw = extent.cx;
    const int th = std::max<int>(extent.cy, 1);

    const int width = withBar ? int(std::floor(m_fVolumeFraction * kOsdBarLength + tw + kOsdBarGap)) : std::max(tw, 1);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&screen, width, th);
    CBitmap* oldBitmap = memory.SelectObject(&bitmap);
    memory.SetBkMode(OPAQUE);
    memory.SetBkColor(kOsdBackground);
    memory.SetTextColor(red ? kOsdRed : kOsdGreen);
    memory.FillSolidRect(0, 0, width, th, kOsdBackground);
    memory.TextOut(0, 0, shown);

    float right = 0;
    float top = 0;
    float bottom = 0;
    if (withBar) {
        CBrush green(kOsdGreen);
        CBrush white(kOsdBackground);
        CGdiObject* oldPen = memory.SelectStockObject(NULL_PEN);
        CBrush* oldBrush = memory.SelectObject(&green);
        memory.Rectangle(tw + kOsdBarGap, -1, width + 1, th + 1);
        memory.SelectObject(&white);
        memory.Rectangle(tw, -1, tw + kOsdBarGap + 1, th + 1);
        memory.Rectangle(tw + kOsdBarGap, -1, width + 1, kOsdBarTopInset);
        memory.Rectangle(tw + kOsdBarGap, th - kOsdBarBottomInset, width + 1, th + 1);
        memory.SelectObject(oldBrush);
        if (oldPen)
            memory.SelectObject(oldPen->m_hObject);
        right = float(double(width) / (tw + kOsdBarLength + kOsdBarGap) * 0.9 + kOsdLeft);
        top = kOsdBarTop;
        bottom = kOsdBarBottom;
    } else {
        right = float((tw / 11 + 1) * 0.025 + kOsdLeft);
        top = 0.0f;
        bottom = kOsdTextBottom;
    }

    HRESULT hr = E_FAIL;
    // While time shifting the picture is the playback's; otherwise the DVB renderer mixes the
    // text (no other source has a renderer that could).
    if (g_bTimeShift && m_pPlayBack)
        hr = m_pPlayBack->DrawDCToVMR(memory.m_hDC, RECT{0, 0, width, th}, _NormalizedRect{kOsdLeft, top, right, bottom});
    else if (g_nSource == SOURCE_DVB && m_pPhilipsDVB)
        hr = m_pPhilipsDVB->SetOsdBitmap(memory.m_hDC, 0, 0, width, th, kOsdLeft, top, right, bottom);
    memory.SelectObject(oldBitmap);
    memory.SelectObject(oldFont);
    m_strOsdText = shown;
    if (SUCCEEDED(hr))
        ArmTimer(TIMER_OSD_CLEAR, kOsdClearMs);
    return hr;
}

HRESULT CTVApplicationDlg::ClearOsd()
{
    if (m_bUiBusy || (m_bFileMode && m_nPlayState == kPlayStopped) || m_bFmMode)
        return E_FAIL;
    m_strOsdText.clear();
    if (g_bTimeShift && m_pPlayBack)
        return m_pPlayBack->ClearVMR();
    if (g_nSource == SOURCE_DVB && m_pPhilipsDVB)
        return m_pPhilipsDVB->ClearOsdBitmap();
    return E_FAIL;
}

void CTVApplicationDlg::UpdateTimeShiftBar(LONGLONG position, LONGLONG duration)
{
    if (g_bFullScreen && !g_bFsPanelShown)
        return;
    CRect client;
    GetClientRect(&client);
    const int usable = client.Width() - (g_bFullScreen ? kSeekBarInsetFullScreen : kSeekBarInsetWindow);
    const LONGLONG p = position / kTenthsOfSecond;
    const LONGLONG d = duration / kTenthsOfSecond;
    if (m_bFileMode) {
        if (d > 0)
            m_nSeekPos = int(double(p) / double(d) * usable);
    } else if (g_bTimeShift) {
        const LONGLONG scale = (d / kHalfHourInTenths) * kHalfHourInTenths + kHalfHourInTenths;
        m_nSeekPos = int(double(p) / double(scale) * usable);
        m_nSeekLength = int(usable * (double(d) / double(scale)));
    }
}

// ---- Menus, tooltips, button states ---------------------------------------------------------------------

void CTVApplicationDlg::BuildMenu()
{
    if (g_bFullScreen || !m_hWnd)
        return;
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
    m_MainMenu.AppendMenu(MF_POPUP, UINT_PTR(view.Detach()), PanelText("IDR_VIEW", "&View").c_str());
    m_MainMenu.AppendMenu(MF_POPUP, UINT_PTR(tool.Detach()), PanelText("IDR_TOOL", "&Tool").c_str());
    m_MainMenu.AppendMenu(MF_STRING, ID_APP_ABOUT_MENU, PanelText("IDR_ABOUT", "&About").c_str());

    if (CMenu* toolMenu = m_MainMenu.GetSubMenu(kMenuToolPosition)) {
        constexpr UINT kGreyed = MF_BYPOSITION | MF_GRAYED | MF_DISABLED;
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

BOOL CTVApplicationDlg::CreateButtonTips()
{
    if (m_TipCtrl.m_hWnd)
        m_TipCtrl.DestroyWindow();
    m_TipCtrl.Create(this);
    m_TipCtrl.Activate(TRUE);
    // The tools themselves come from the panel-button table with the painted panel.
    std::error_code ec;
    return std::filesystem::exists(DataFilePath("BTN.dat"), ec) ? TRUE : FALSE;
}

void CTVApplicationDlg::UpdateButtonStates()
{
    std::fill(std::begin(m_bButtonEnabled), std::end(m_bButtonEnabled), true);
    if (g_nSource == SOURCE_DVB)
        m_bRadioService = m_nVideoPid == 0;
}

// ---- Painting, size and colours -------------------------------------------------------------------------

void CTVApplicationDlg::OnPaint()
{
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(&client, kPanelPlaceholder);
    }
    if (!m_bUiBusy)
        ResizeVideo();
}

void CTVApplicationDlg::OnSize(UINT type, int cx, int cy)
{
    CResizingDialog::OnSize(type, cx, cy);
    if (type == SIZE_MINIMIZED)
        return;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOERASE);
}

void CTVApplicationDlg::OnMove(int x, int y)
{
    CResizingDialog::OnMove(x, y);
    StopTimer(TIMER_OSD_CLEAR);
    ClearOsd();
}

HBRUSH CTVApplicationDlg::OnCtlColor(CDC* dc, CWnd* window, UINT ctlColor)
{
    dc->SetTextColor(RGB(255, 255, 255));
    if (ctlColor == CTLCOLOR_LISTBOX)
        dc->SetBkColor(RGB(0, 0, 0));
    return static_cast<HBRUSH>(m_BlackBrush.m_hObject);
}

BOOL CTVApplicationDlg::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    return CResizingDialog::OnMouseWheel(flags, delta, point);
}
