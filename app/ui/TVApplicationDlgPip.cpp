// CTVApplicationDlg: the second picture. PIP shows it in a small window inside the video window,
// POP beside the main one; it always comes from the other kind of engine (the DVB facade beside
// an analog main picture, the analog capture beside DVB) and is muted. Boards with a
// second-picture chip switch it over I2C through the window's device I/O object.
//
// While a second picture is shown m_bDvbOn stays set (the DVB engine runs in one of the two
// windows); g_nSource tells which picture is the main one.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/ButtonStates.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/PipChip.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"

namespace {

// Switches a second picture on, off and between its two layouts, driving the DVB engine and the
// analog capture together. TogglePip and TogglePop choose among SecondPictureOn, SecondPictureOff
// and a change of layout. g_bPipOn means a second picture is shown in either layout, and g_bPopOn
// adds that it stands beside the main one, so POP has both set. g_nSource decides which engine
// serves the second window, and these steps leave it unchanged. Windows are placed before an
// engine is pointed at them, and the category combo and channel list are refilled last to match
// the main picture.
constexpr DWORD kAudioModeSettleMs = 300;
constexpr int kBoardKindAnalogSatellite = 4;
// The "Analog TV" entry of the category combo: per satellite list and per other list.
constexpr int kAnalogEntrySatellite = 16;
constexpr int kAnalogEntryOther = 4;

}  // namespace

// Both tables are static, so the returned reference stays valid after the call. They share the
// first write and differ in the later two: on sends 92 then 0, off sends 220 then 1. EnablePipChip
// sends them in array order.
const std::array<PipChipWrite, 3>& PipChipWrites(bool on)
{
    static constexpr std::array<PipChipWrite, 3> kOn{{{0x10, 7, 2}, {0xC0, 48, 92}, {0x10, 7, 0}}};
    static constexpr std::array<PipChipWrite, 3> kOff{{{0x10, 7, 2}, {0xC0, 48, 220}, {0x10, 7, 1}}};
    return on ? kOn : kOff;
}

void CTVApplicationDlg::EnablePipChip(bool enable)
{
    if (!m_pDeviceAccess)
        ReadCaptureChipSubsystemId();  // opens the device I/O object
    // The chip's answers are not judged: a write it refuses leaves the picture as it was.
    for (const PipChipWrite& write : PipChipWrites(enable))
        m_pDeviceAccess->I2cWriteByte(write.address, write.subAddress, write.value);
    m_bPipChipOn = enable;
}

// POP is tested first because g_bPopOn outranks the floating flag. The result is null when the
// chosen window has not been created, so callers have to allow for that.
CWnd* CTVApplicationDlg::SecondPictureWindow() const
{
    if (g_bPopOn)
        return m_pPopWindow;
    if (g_bPipFloating)
        return m_pPipFloatWindow;
    return m_pPipWindow;
}

// Moves the running capture to another window: owner, message drain and picture size all have to
// follow, or the picture would keep the old window's handle or dimensions. Without a capture or a
// window nothing changes.
void CTVApplicationDlg::PointCaptureAt(CWnd* window)
{
    if (!m_pAnalogCapture || !window)
        return;
    m_pAnalogCapture->SetOwnerWnd(window->m_hWnd);
    m_pAnalogCapture->PutOwner(window->m_hWnd);
    m_pAnalogCapture->PutMessageDrain(window->m_hWnd);
    CRect client;
    window->GetClientRect(&client);
    m_pAnalogCapture->SetVideoWinSize(client.left, client.top, client.Width(), client.Height());
}

void CTVApplicationDlg::PointDvbAt(CWnd* window)
{
    if (!window)
        return;
    // The handle is static and is stored even when no engine exists; with an engine, it is set
    // before the video is shown so that the new window is already in place.
    CPhilipsDVB::m_pVideoWnd = window->m_hWnd;
    if (m_pPhilipsDVB)
        m_pPhilipsDVB->ShowVideoWindow(true);
    DvbUpdateVideoWindow();
}

// Guards both toggles in both directions: during a recording, time shift, teletext, file playback
// or FM, a second picture can be neither opened nor closed through them.
bool CTVApplicationDlg::SecondPictureRefused() const
{
    return g_bRecording || g_bTimeShift || g_bTeleCCOn || m_bFileMode || m_bFmMode;
}

int CTVApplicationDlg::AnalogCategoryEntry() const
{
    return IsSatelliteList() ? kAnalogEntrySatellite : kAnalogEntryOther;
}

void CTVApplicationDlg::TogglePip()
{
    if (SecondPictureRefused())
        return;
    // With POP showing, the PIP command changes the layout instead of switching off. SendMessage
    // returns only after the attach handler has run.
    if (g_bPipOn && g_bPopOn) {
        ShowOsdText(PanelText("IDS_PIP_ON", "Pip on").c_str(), false, false);
        SendMessage(WM_TV_PIP_ATTACH, 0, 0);
        return;
    }
    if (g_bPipOn)
        SecondPictureOff(false);
    else
        SecondPictureOn(false);
}

void CTVApplicationDlg::TogglePop()
{
    if (SecondPictureRefused())
        return;
    // The mirror case: a PIP picture moves beside the main one and its engine keeps running. Past
    // this test, g_bPipOn implies POP, so SecondPictureOff(true) matches the layout on screen.
    if (g_bPipOn && !g_bPopOn) {
        PipToPop();
        return;
    }
    if (g_bPipOn)
        SecondPictureOff(true);
    else
        SecondPictureOn(true);
}

void CTVApplicationDlg::PlacePopWindows()
{
    if (!m_pVideoWindow || !m_pPopWindow)
        return;
    CRect left;
    CRect right;
    GetPopRects(&left, &right);
    // The frame is added for POP only; SecondPictureOff takes it away again when POP closes.
    m_pVideoWindow->ModifyStyle(0, WS_DLGFRAME);
    m_pVideoWindow->SetWindowPos(&CWnd::wndTop, left.left, left.top, left.Width(), left.Height(), SWP_SHOWWINDOW);
    m_pPopWindow->SetWindowPos(&CWnd::wndTop, right.left, right.top, right.Width(), right.Height(), SWP_SHOWWINDOW);
}

void CTVApplicationDlg::SecondPictureOn(bool pop)
{
    ShowOsdText(pop ? PanelText("IDS_POP_ON", "Pop on").c_str() : PanelText("IDS_PIP_ON", "Pip on").c_str(), false, false);
    g_bPipOn = true;
    g_bPopOn = pop;
    if (!g_bFullScreen)
        BuildMenu();
    if (pop) {
        PlacePopWindows();
    } else if (m_pPipWindow) {
        CRect video;
        GetVideoRect(&video);
        const int w = video.Width();
        // A third of the video size in the lower right, raised by a share of the height. For a 960
        // x 720 video: x = 640, y = 2 * (720 - 45) / 3 = 450, size 320 x 240, so 30 pixels stay
        // free below. The video rectangle's own left and top are not added.
        const int h = video.Height();
        // Hidden until the engine draws in it.
        m_pPipWindow->SetWindowPos(&CWnd::wndTop, 2 * w / 3, 2 * (h - h / 16) / 3, w / 3, h / 3, SWP_HIDEWINDOW);
    }
    CWnd* const second = pop ? static_cast<CWnd*>(m_pPopWindow) : static_cast<CWnd*>(m_pPipWindow);
    const HWND video = m_pVideoWindow ? m_pVideoWindow->m_hWnd : nullptr;

    if (g_nSource != SOURCE_DVB) {
        // The analog picture stays the main one; DVB comes up in the second window.
        if (g_bDualDvbBoard && g_bAnalogTvOn)
            MuteCapture();
        // The capture may still belong to a second window from an earlier use beside DVB, since
        // SecondPictureOff only stops its preview. Here it goes back to the main window.
        if (m_pAnalogCapture) {
            m_pAnalogCapture->SetOwnerWnd(video);
            m_pAnalogCapture->PutOwner(video);
        }
        m_bDvbOn = true;
        if (second)
            CPhilipsDVB::m_pVideoWnd = second->m_hWnd;
        // This has to come before InitDVB, which takes the system as its argument. The member and
        // the global are kept equal.
        if (g_nBoardKind == kBoardKindAnalogSatellite && g_bAnalogTvOn && !IsSatelliteList()) {
            m_nDvbSystem = DVB_Satellite;
            g_nDvbSystem = m_nDvbSystem;
        }
        if (g_bHybridTuner) {
            // The shared tuner's DVB engine went when DVB was left: a new one on the second window.
            if (!m_pPhilipsDVB && InitDVB(m_nDvbSystem)) {
                WaitForDvbGraph();
                ArmTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);
            }
            // A new facade takes the video window it was made on; its picture belongs in the
            // second window.
            if (second)
                CPhilipsDVB::m_pVideoWnd = second->m_hWnd;
        } else if (m_pPhilipsDVB) {
            m_pPhilipsDVB->RestoreVideoDecoder();
        }
        if (m_pPhilipsDVB) {
            m_pPhilipsDVB->ShowVideoWindow(true);
            m_pPhilipsDVB->RunGraph(true);
            // Only the main picture is heard, so the DVB engine runs silent while analog is the
            // main source.
            m_pPhilipsDVB->SetVolume(kVolumeSilent);
        }
        if (g_bPipChip) {
            EnablePipChip(true);
            DvbSetChannel(&m_TuningParams, m_nVideoPid, m_nAudioPid);
        }
        // The list is switched to the DVB category just long enough to tune its channel through
        // OnClickChannelList, with the current frequency and name cleared first. Then the combo
        // returns to the analog entry, because the analog picture is still the main one. A
        // negative category, meaning none chosen, selects entry 0.
        if (g_bHybridTuner || g_bDualDvbBoard) {
            FillCategoryCombo();
            m_CategoryCombo.SetCurSel(m_nCategory < 0 ? 0 : m_nCategory);
            FillChannelList();
            m_nCurFrequency = 0;
            m_strCurrentName.clear();
            OnClickChannelList();
            m_strSavedCategoryName = m_strCurrentName;
            m_CategoryCombo.SetCurSel(AnalogCategoryEntry());
            FillChannelList();
            if (g_bHybridTuner && !g_bDualDvbBoard) {
                m_nCurFrequency = 0;
                m_strCurrentName.clear();
                ArmTimer(TIMER_PLAY_NOW, 0);
            }
        } else if (m_bRetunePending) {
            // A pending retune needs the full tuning parameters; otherwise setting the PIDs again
            // is enough. The flag is cleared so that the retune happens once.
            DvbSetChannel(&m_TuningParams, m_nVideoPid, m_nAudioPid);
            m_bRetunePending = false;
        } else {
            DvbSetPids(m_nVideoPid, m_nAudioPid);
        }
        if (g_bDualDvbBoard) {
            m_bDvbSatellite = IsSatelliteList();
            // The capture was muted above while DVB came up. The analog channel is set again,
            // given 300 ms to settle before the audio format is applied, and only then gets its
            // volume back, unless the user has muted the sound.
            if (g_bAnalogTvOn && m_pAnalogCapture) {
                m_pAnalogCapture->SetChannel(g_nTvChannel);
                platform::Sleep(kAudioModeSettleMs);
                if (g_bTvAudioAuto)
                    m_pAnalogCapture->SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
                m_pAnalogCapture->PutVolume(m_bMute ? kVolumeSilent : m_nVolume);
            }
        }
        ResizeAnalogVideo();
    } else {
        // DVB stays the main picture; the analog capture comes up in the second window.
        UpdateButtonStates();
        const HWND secondWnd = second ? second->m_hWnd : nullptr;
        // UpdateButtonStates has to run first, since this reads the button state it refreshes.
        // Without analog TV the second picture falls back to the composite input.
        const bool analogTvAvailable = m_bButtonEnabled[BUTTON_TV] && !g_bNoAnalogTv;
        if (m_pAnalogCapture) {
            m_pAnalogCapture->SetOwnerWnd(secondWnd);
        } else {
            m_pAnalogCapture = new CAnalogCapture(m_strAnalogCaptureName.c_str(), secondWnd,
                                                  analogTvAvailable ? kInputSVideo : kInputComposite);
            m_bCaptureCreated = true;
        }
        CAnalogCapture& capture = *m_pAnalogCapture;
        if (!analogTvAvailable) {
            m_bCompositeOn = true;
            capture.SetVideoSource(kInputComposite, true);
            MuteCapture();
            capture.SetVideoCurSource(kInputComposite);
        } else {
            // A tuner prepared earlier only needs its input selected and its window changed;
            // otherwise PrepareAnalogTv does the whole setup on the second window.
            if (m_bAnalogTvPrepared) {
                capture.SetVideoSource(kInputTuner, false);
                PointCaptureAt(second);
            } else {
                PrepareAnalogTv(second);
            }
            g_bAnalogTvOn = true;
            MuteAndSetAnalogReception();
            capture.SetChannel(g_nTvChannel);
            TakeCaptureChannelRange();
            // A channel with no stored row skips both the wait and the audio format. With
            // automatic audio, the row's mode also replaces the global one.
            if (const AnalogChannelRecord* row = FindAnalogRow(g_nTvChannel)) {
                if (g_bTvAudioAuto)
                    g_nTvAudioMode = row->audioMode;
                platform::Sleep(kAudioModeSettleMs);
                if (g_bTvAudioAuto)
                    capture.SetTVAudioFormat(static_cast<tagAFormatAudio>(g_nTvAudioMode));
            }
            capture.SetVideoCurSource(kInputTuner);
            capture.RunPreview();
        }
        if (m_pVideoWindow && m_pPipWindow && !g_bPipFloating)
            m_pPipWindow->SetParent(m_pVideoWindow);
        // The composite path has set only the owner so far, so this gives it the window, drain and
        // size before its preview starts. For the tuner path it repeats the placement after the
        // parent change.
        PointCaptureAt(second);
        capture.RunPreview();
    }

    // The PIP window was placed hidden and appears only now that its engine is set up.
    if (second)
        second->ShowWindow(SW_SHOW);
    FillCategoryCombo();
    m_CategoryCombo.SetCurSel(g_nSource != SOURCE_DVB ? AnalogCategoryEntry() : (m_nCategory < 0 ? 0 : m_nCategory));
    FillChannelList();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
}

// The argument must match the layout on screen, as it picks the message and the window to hide.
// The engine to shut down is chosen by g_nSource alone.
void CTVApplicationDlg::SecondPictureOff(bool pop)
{
    ShowOsdText(pop ? PanelText("IDS_POP_OFF", "Pop off").c_str() : PanelText("IDS_PIP_OFF", "Pip off").c_str(), false,
                false);
    // Both flags are cleared before the layout and menu work below, so that it sees a single
    // picture.
    g_bPipOn = false;
    g_bPopOn = false;
    if (pop) {
        if (m_pPopWindow)
            m_pPopWindow->ShowWindow(SW_HIDE);
        if (m_pVideoWindow)
            m_pVideoWindow->ModifyStyle(WS_DLGFRAME, 0);
        PlaceVideoWindowAtVideoRect();
    } else if (g_bPipFloating) {
        if (m_pPipFloatWindow)
            m_pPipFloatWindow->ShowWindow(SW_HIDE);
        g_bPipFloating = false;
    } else if (m_pPipWindow) {
        m_pPipWindow->ShowWindow(SW_HIDE);
    }

    if (g_nSource != SOURCE_DVB) {
        // The DVB picture goes; the analog one stays.
        const bool hybrid = g_bHybridTuner;
        LeaveDvb();
        if (hybrid && g_bPipChip)
            EnablePipChip(false);
        m_bDvbOn = false;
        m_bDvbSatellite = false;
        // The source flags are derived afresh from the main source: with SOURCE_SVIDEO, only
        // m_bSVideoOn ends up set among these three.
        m_bCompositeOn = g_nSource == SOURCE_COMPOSITE;
        m_bSVideoOn = g_nSource == SOURCE_SVIDEO;
        g_bAnalogTvOn = g_nSource == SOURCE_ANALOG_TV;
        // The channel list serves analog TV here but not composite or S-Video, so it is hidden for
        // those and the video window is laid out again.
        if (g_bChannelListShown && g_nSource != SOURCE_ANALOG_TV) {
            ShowChannelList(false);
            PlaceVideoWindowAtVideoRect();
            CreateButtonTips();
        }
        m_nCategory = 0;
        ResizeAnalogVideo();
    } else {
        // The analog picture goes; DVB stays.
        if (m_pAnalogCapture)
            m_pAnalogCapture->SetPreview(false);
        m_bCompositeOn = m_bSVideoOn = false;
        g_bAnalogTvOn = false;
        m_bDvbOn = true;
        CloseAnalogViewer();
    }
    if (!g_bFullScreen)
        BuildMenu();
    FillCategoryCombo();
    m_CategoryCombo.SetCurSel(m_nCategory < 0 ? 0 : m_nCategory);
    FillChannelList();
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
}

// Expects a PIP picture to be showing already, as TogglePop checks. Neither engine is stopped or
// retuned; only the target window changes.
void CTVApplicationDlg::PipToPop()
{
    if (g_bPipFloating) {
        if (m_pPipFloatWindow)
            m_pPipFloatWindow->ShowWindow(SW_HIDE);
        // The detach message is handled before the floating flag is cleared, so its handler still
        // sees the flag set.
        SendMessage(WM_TV_PIP_DETACH, 0, 0);
        g_bPipFloating = false;
    }
    ShowOsdText(PanelText("IDS_POP_ON", "Pop on").c_str(), false, false);
    if (m_pPipWindow)
        m_pPipWindow->ShowWindow(SW_HIDE);
    g_bPopOn = true;
    PlacePopWindows();
    // The second picture comes from the engine that is not the main source: DVB beside an analog
    // main picture, the capture beside DVB. The POP window is placed first because the capture
    // takes its size from the client area.
    if (g_nSource != SOURCE_DVB)
        PointDvbAt(m_pPopWindow);
    else
        PointCaptureAt(m_pPopWindow);
}
