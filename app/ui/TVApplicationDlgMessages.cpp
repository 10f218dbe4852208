// CTVApplicationDlg: notices, closing, the end of the session, power and device messages, the
// WM_TV_ messages of the main window, the remote-control companion and the DVB forwards.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/Notices.h"
#include "common/OutsidePrograms.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/Power.h"
#include "platform/core/Process.h"
#include "platform/core/Registry.h"
#include "platform/ui/MessageBox.h"

namespace {

constexpr DWORD kDvbBuildWaitMs = 3000;
constexpr DWORD kDvbBuildPollMs = 100;
constexpr DWORD kDvbBuildLimitMs = 60000;
constexpr const char* kCompanionProgram = "Clickwell.exe";
constexpr LPARAM kFirstNotice = NOTICE_DISK_SPACE;
constexpr LPARAM kLastNotice = NOTICE_STOP_TIMESHIFT;

}  // namespace

// ---- Notices --------------------------------------------------------------------------------------

LRESULT CTVApplicationDlg::OnNotice(int index)
{
    if (m_bClosing)
        return 0;
    const NoticeInfo* notice = FindNotice(index);
    if (!notice)
        return 0;
    const std::string text = PanelText(notice->key, notice->text);
    if (notice->kind == NoticeKind::OnScreen) {
        ShowOsdText(text.c_str(), false, false);
        return 0;
    }
    if (notice->failedStartUp)
        m_bSaveSettingsOnExit = false;
    if (index == NOTICE_NO_CARD_CLOSE) {
        m_bClosing = true;
        g_bClosing = true;
    }
    const std::string caption = notice->kind == NoticeKind::WarningBox ? PanelText(kWarningCaptionKey, kWarningCaptionText)
                                                                        : PanelText(kErrorCaptionKey, kErrorCaptionText);
    const int answer = MessageBox(text.c_str(), caption.c_str(), MB_OK | notice->icon);
    if (notice->closesAfterOk && answer == IDOK)
        PostMessage(WM_CLOSE, 0, 0);
    return 0;
}

// ---- Closing, the session, power and devices ---------------------------------------------------------

void CTVApplicationDlg::FinishBeforeClosing()
{
    m_bClosing = true;
    g_bClosing = true;
    RestoreScreenSaver();
    // Every running recording is finished properly, whichever engine records it.
    if (g_bRecording)
        StopRecording();
    if (g_bTimeShift) {
        g_bTimeShift = false;
        TimeShift(0);
    }
    if (m_bSaveSettingsOnExit)
        SaveSettings();
}

void CTVApplicationDlg::OnClose()
{
    FinishBeforeClosing();
    if (g_bRemotePowerBoard)
        PostToRemoteHelper(WM_RC_SCHEDULE_CHANGED, 0, 0);
    PostToRemoteHelper(WM_RC_APP_CLOSING, 0, 0);
    CResizingDialog::OnClose();
}

void CTVApplicationDlg::OnEndSession(BOOL ending)
{
    // A log-off that another program cancelled leaves Pravix running as it was.
    if (!ending)
        return;
    OnEndSessionTeardown();
}

void CTVApplicationDlg::OnEndSessionTeardown()
{
    if (m_bTornDown)
        return;
    FinishBeforeClosing();
    TearDown(false);
    EndDialog(1);
}

BOOL CTVApplicationDlg::OnDeviceChange(UINT event, DWORD_PTR data)
{
    if (event == DBT_DEVNODES_CHANGED)
        ArmTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);
    return TRUE;
}

// ---- The main window's own messages ----------------------------------------------------------------

LRESULT CTVApplicationDlg::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    switch (message) {
    case WM_TV_NOTICE:
        // Other processes raise notices too: an index is taken whole, never cut down to one
        // of the notices (2^32 + 7 is not the closing notice).
        if (lParam < kFirstNotice || lParam > kLastNotice)
            return 0;
        return OnNotice(static_cast<int>(lParam));
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND) {
            PostMessage(WM_TV_NOTICE, 0, NOTICE_SUSPEND_DENIED);
            return BROADCAST_QUERY_DENY;
        }
        break;
    case WM_TV_DVB_RESET:
        OnDvbReset();
        break;
    case WM_TV_FULLSCREEN:
        if (!g_bFullScreen)
            OnFullScreen();
        else
            ExitFullScreen();
        break;
    case WM_TV_PIP_MOVE:
        OnPipMove();
        break;
    case WM_TV_PIP_RESIZE:
        OnPipResize();
        break;
    case WM_TV_DVB_VIDEO_REFRESH:
        OnDvbVideoRefresh();
        break;
    case WM_TV_VIDEO_RELAYOUT:
        OnVideoRelayout();
        break;
    case WM_TV_DVB_START:
        OnDvbStart();
        break;
    case WM_TV_PIP_DETACH:
        OnPipDetach();
        break;
    case WM_TV_AUDIO_APPLY:
        OnTvAudioApply();
        break;
    case WM_TV_APPLY_PAGE:
        return OnApplyPage(wParam, lParam);
    case WM_TV_RESTART_SYSTEM:
        OnRestartSystem();
        break;
    case WM_TV_PIP_ATTACH:
        OnPipAttach();
        break;
    case WM_TV_TIMESHIFT_SIZE:
        OnTimeShiftSize();
        break;
    default:
        *handled = false;
        break;
    }
    return 0;
}

void CTVApplicationDlg::OnDvbReset()
{
    if (!m_bDvbOn || !m_pPhilipsDVB)
        return;
    m_pPhilipsDVB->RunGraph(false);
    m_pPhilipsDVB->RemoveVideoDecoder();
    m_pPhilipsDVB->RestoreVideoDecoder();
    m_pPhilipsDVB->RunGraph(true);
    DvbSetPids(m_nVideoPid, m_nAudioPid);
    if (g_bDualDvbBoard && g_bAnalogTvOn && g_nSource != SOURCE_FM)
        RetuneAnalogBesideDvb();
}

namespace {

// The default place of the PIP window: the lower-right third of the video window.
CRect DefaultPipRect(const CRect& video)
{
    const int w = video.Width();
    const int h = video.Height();
    return CRect(CPoint(2 * w / 3, 2 * (h - h / 16) / 3), CSize(w / 3, h / 3));
}

}  // namespace

void CTVApplicationDlg::OnPipMove()
{
    if (!m_pPipWindow)
        return;
    CRect video;
    GetVideoRect(&video);
    // The PIP window is a child of the video window: its place is relative to the video.
    const CRect pip = DefaultPipRect(video);
    m_pPipWindow->SetWindowPos(&CWnd::wndTop, pip.left, pip.top, pip.Width(), pip.Height(), SWP_SHOWWINDOW);
}

void CTVApplicationDlg::OnPipResize()
{
    // With DVB as the main picture the second picture is the analog one, sized by the analog
    // capture wrapper; otherwise the DVB picture follows the floating window.
    if (g_nSource == SOURCE_DVB) {
        if (m_pAnalogCapture && m_pPipFloatWindow) {
            CRect client;
            m_pPipFloatWindow->GetClientRect(&client);
            m_pAnalogCapture->SetVideoWinSize(client.left, client.top, client.Width(), client.Height());
        }
    } else {
        DvbUpdateVideoWindow();
    }
}

void CTVApplicationDlg::OnDvbVideoRefresh()
{
    if (m_pPhilipsDVB)
        m_pPhilipsDVB->ShowVideoWindow(true);
    DvbUpdateVideoWindow();
}

void CTVApplicationDlg::OnVideoRelayout()
{
    if (m_bDvbOn)
        DvbUpdateVideoWindow();
    if (m_pAnalogCapture) {
        // The analog picture is the main one, or the second one beside DVB (the POP window
        // keeps its size).
        CWnd* window = nullptr;
        if (g_nSource == SOURCE_COMPOSITE || g_nSource == SOURCE_SVIDEO || g_nSource == SOURCE_ANALOG_TV)
            window = m_pVideoWindow;
        else if (!g_bPopOn)
            window = SecondPictureWindow();
        if (window) {
            CRect client;
            window->GetClientRect(&client);
            m_pAnalogCapture->SetVideoWinSize(client.left, client.top, client.Width(), client.Height());
        }
    }
    if (m_bFileMode || (g_bTimeShift && !m_bTimeShiftPlaying))
        FitFilePlayer();
    if (g_bTimeShift && m_pPlayBack)
        FitTimeShiftPicture();
}

void CTVApplicationDlg::OnDvbStart()
{
    // The facade is created the one way every other caller creates it (under the DVB access
    // semaphore, with its failures reported), while the list still shows the DVB services.
    if (!InitDVB(m_nDvbSystem))
        return;
    // The list holds no row of the channel last played (another system's, or one no longer
    // listed): its first row plays, so the row of what plays is always the selected one.
    if (!m_bListFilled && m_ChannelList.GetItemCount() > 0)
        SelectListRow(0);
    m_bDvbOn = false;
    WaitForDvbGraph();
    if (!m_pPhilipsDVB)
        return;
    m_pPhilipsDVB->ShowVideoWindow(true);
    m_pPhilipsDVB->RunGraph(true);
    m_pPhilipsDVB->SetVolume(kVolumeSilent);
    m_strCurrentName.clear();
    m_nCurFrequency = 0;
    m_bDvbOn = true;
    OnClickChannelList();
    m_strCurrentName.clear();
    m_nCurFrequency = 0;
    OnClickChannelList();
    ArmTimer(TIMER_SIGNAL_MONITOR, 0);
    ShowOsdText(PanelText("IDS_DVB", "DVB").c_str(), false, false);
    Invalidate();
    if (!m_bMute)
        m_pPhilipsDVB->SetVolume(m_nVolume);
    CreateButtonTips();
    BuildMenu();
}

void CTVApplicationDlg::WaitForDvbGraph()
{
    // The graph is built on the facade's worker; running it before the build is done would
    // leave it stopped. Wait for the build (at least the settling time), within a bound.
    platform::Sleep(kDvbBuildWaitMs);
    for (DWORD waited = kDvbBuildWaitMs; waited < kDvbBuildLimitMs; waited += kDvbBuildPollMs) {
        if (!m_pPhilipsDVB || m_pPhilipsDVB->IsGraphBuilt() || CPhilipsDVB::m_nBuildResult != 0)
            return;
        platform::Sleep(kDvbBuildPollMs);
    }
}

void CTVApplicationDlg::OnPipDetach()
{
    if (!m_pPipWindow || !m_pPipFloatWindow || !m_pVideoWindow)
        return;
    auto routeSecondPicture = [this](CWnd* window) {
        // With DVB as the main picture the analog capture wrapper shows the second one.
        if (g_nSource == SOURCE_DVB)
            PointCaptureAt(window);
        else if (m_pPhilipsDVB)
            PointDvbAt(window);
    };
    if (g_bPipFloating) {
        CRect floating;
        CRect video;
        m_pPipFloatWindow->GetWindowRect(&floating);
        m_pVideoWindow->GetWindowRect(&video);
        m_pPipFloatWindow->ShowWindow(SW_HIDE);
        CRect inside;
        inside.IntersectRect(floating, video);
        CRect place;
        if (inside == floating) {
            place = floating;
            place.OffsetRect(-video.left, -video.top);
        } else {
            CRect client;
            m_pVideoWindow->GetClientRect(&client);
            place = DefaultPipRect(client);
        }
        m_pPipWindow->SetWindowPos(&CWnd::wndTop, place.left, place.top, place.Width(), place.Height(), SWP_SHOWWINDOW);
        routeSecondPicture(m_pPipWindow);
        m_nTimerTicks = 0;
        ArmTimer(TIMER_PIP_DELAY, kPipDelayMs);
        g_bPipFloating = false;
    } else {
        m_pPipWindow->ShowWindow(SW_HIDE);
        m_pPipFloatWindow->SetParent(nullptr);
        POINT cursor;
        platform::ui::GetCursorPos(&cursor);
        CRect pipClient;
        m_pPipWindow->GetClientRect(&pipClient);
        m_pPipFloatWindow->ModifyStyle(0, WS_THICKFRAME);
        m_pPipFloatWindow->SetWindowPos(m_bOnTop ? &CWnd::wndTopMost : &CWnd::wndTop, cursor.x - pipClient.Width() / 2,
                                        cursor.y - pipClient.Height() / 2, pipClient.Width(), pipClient.Height(),
                                        SWP_SHOWWINDOW);
        m_pPipFloatWindow->PostMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(WORD(cursor.x), WORD(cursor.y)));
        routeSecondPicture(m_pPipFloatWindow);
        g_bPipFloating = true;
    }
    Invalidate();
}

void CTVApplicationDlg::OnTvAudioApply()
{
    ApplyTvAudioMode();
}

void CTVApplicationDlg::OnRestartSystem()
{
    const std::string text = "Pravix asks to restart the computer.\nRestart now?";
    if (MessageBox(text.c_str(), nullptr, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
        platform::power::RequestShutdown(platform::power::ShutdownKind::Reboot);
}

void CTVApplicationDlg::OnPipAttach()
{
    if (!g_bPopOn || !m_pPopWindow || !m_pPipWindow || !m_pVideoWindow)
        return;
    m_pPopWindow->ShowWindow(SW_HIDE);
    m_pPipWindow->ShowWindow(SW_SHOW);
    m_pVideoWindow->ModifyStyle(WS_DLGFRAME, 0);
    CRect video;
    GetVideoRect(&video);
    m_pVideoWindow->SetWindowPos(&CWnd::wndTop, video.left, video.top, video.Width(), video.Height(), SWP_SHOWWINDOW);
    const CRect pip = DefaultPipRect(CRect(0, 0, video.Width(), video.Height()));
    m_pPipWindow->SetWindowPos(&CWnd::wndTop, pip.left, pip.top, pip.Width(), pip.Height(), SWP_SHOWWINDOW);
    if (g_nSource == SOURCE_DVB)
        PointCaptureAt(m_pPipWindow);
    else if (m_pPhilipsDVB)
        PointDvbAt(m_pPipWindow);
    g_bPopOn = false;
    Invalidate();
}

void CTVApplicationDlg::OnTimeShiftSize()
{
    StopTimer(TIMER_DISK_SPACE);
    StopTimer(TIMER_TIMESHIFT_POSITION);
    g_bTimeShift = false;
    TimeShift(0);
    // The restart keeps the layout the first start found; a restart that fails gives it back.
    // It is the program's own step, not a command: no open box or dialog holds it back.
    m_bTimeShiftRestart = true;
    OnTimeShiftCommand();
    m_bTimeShiftRestart = false;
    if (!g_bTimeShift)
        return;
    ArmTimer(TIMER_DISK_SPACE, kDiskSpaceMs);
    ArmTimer(TIMER_TIMESHIFT_POSITION, kTimeShiftPositionMs);
}

// ---- The remote-control companion -------------------------------------------------------------------

BOOL CTVApplicationDlg::PostToRemoteHelper(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND companion = platform::ui::FindWindow(nullptr, kRemoteControlTitle);
    if (!companion)
        return 0;
    return platform::ui::PostMessage(companion, message, wParam, lParam);
}

void CTVApplicationDlg::StartRemoteHelper()
{
    if (platform::ui::FindWindow(nullptr, kRemoteControlTitle))
        return;
    StartInstalledProgram(kCompanionProgram, {});
}

LRESULT CTVApplicationDlg::CloseSettingSheet()
{
    // Only the program's own sheet is closed, never another window that happens to carry the
    // sheet's title ("ID_SETTINGSHEET_TITLE").
    if (!m_pSettingSheet || !m_pSettingSheet->m_hWnd)
        return 0;
    return m_pSettingSheet->SendMessage(WM_CLOSE, 0, 0);
}

// ---- The DVB forwards ---------------------------------------------------------------------------------

int DvbInit(DVBSystemType system)
{
    if (!g_pMainDlg || !g_pMainDlg->m_pPhilipsDVB)
        return kNoDvbFacade;
    return g_pMainDlg->m_pPhilipsDVB->Init(system);
}

int DvbSetChannel(const TuningParams* row, int videoPid, int audioPid)
{
    if (!g_pMainDlg || !g_pMainDlg->m_pPhilipsDVB)
        return kNoDvbFacade;
    return g_pMainDlg->m_pPhilipsDVB->SetChannel(row, videoPid, audioPid);
}

int DvbSetPids(int videoPid, int audioPid)
{
    if (!g_pMainDlg || !g_pMainDlg->m_pPhilipsDVB)
        return kNoDvbFacade;
    return g_pMainDlg->m_pPhilipsDVB->SetPids(videoPid, audioPid);
}

int DvbUpdateVideoWindow()
{
    if (!g_pMainDlg || !g_pMainDlg->m_pPhilipsDVB)
        return kNoDvbFacade;
    return g_pMainDlg->m_pPhilipsDVB->UpdateVideoWindow();
}
