// CTVApplicationDlg: the operations that switch the source engines. DVB, FM (its branch in
// TVApplicationDlgFm.cpp) and the file source (TVApplicationDlgFile.cpp) have engines; switching
// to another source and the second-picture functions do nothing beyond a debug line.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"

namespace {

// The USB TV box needs this long after its FM engine went before DVB starts.
constexpr DWORD kUsbBoxLeaveFmMs = 3000;
constexpr UINT kSignalMonitorMs = 3000;

}  // namespace

void CTVApplicationDlg::SwitchSource(unsigned source)
{
    StopTimer(TIMER_OSD_CLEAR);
    if (source == SOURCE_FM) {
        SwitchToFm();
    } else if (source == SOURCE_FILE) {
        SwitchToFile();
    } else if (source == SOURCE_DVB) {
        if (!SwitchToDvb())
            return;  // the DVB start message does the rest
    } else {
        platform::DebugPrintf("CTVApplicationDlg::SwitchSource(): source %u has no engine in this program", source);
        return;
    }

    if (!g_bFullScreen)
        BuildMenu();
    Invalidate();
    if (!m_bDvbOn)
        FillChannelList();
    RememberChannel();
    if (!m_bMute)
        ApplyVolume(m_nVolume);
    CreateButtonTips();
}

bool CTVApplicationDlg::SwitchToDvb()
{
    if (g_bUsbTvBox)
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, 1, 1);
    if (m_bFileMode)
        LeaveFile();
    if (m_bFmMode) {
        const bool recording = IsFmRecording();
        LeaveFm();
        if (!recording && g_bUsbTvBox)
            platform::Sleep(kUsbBoxLeaveFmMs);
    }
    if (g_bUsbTvBox)
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, 1, 0);
    m_bDvbOn = true;
    m_bCompositeOn = m_bSVideoOn = m_bFmMode = m_bFileMode = false;
    g_bAnalogTvOn = false;
    FillCategoryCombo();
    m_CategoryCombo.SetCurSel(m_nCategory < 0 ? 0 : m_nCategory);
    FillChannelList();
    const bool dvbRecording = g_bRecording && m_nRecordSource == SOURCE_DVB;
    if (!g_bFullScreen && !dvbRecording)
        ShowChannelList(true);
    if (m_pVideoWindow) {
        PlaceVideoWindowAtVideoRect();
        CPhilipsDVB::m_pVideoWnd = m_pVideoWindow->m_hWnd;
    }
    if (dvbRecording) {
        // The recording engine shows its picture here again, muted until the common end.
        ShowChannelList(false);
        if (m_pPhilipsDVB) {
            m_pPhilipsDVB->ShowVideoWindow(true);
            m_pPhilipsDVB->SetVolume(kVolumeSilent);
        }
    } else {
        if (g_bHybridTuner && !m_pPhilipsDVB) {
            // A shared tuner's DVB engine was deleted when DVB was left: it is made again.
            if (g_bUsbTvBox && m_bDvbListReady) {
                KillTimer(TIMER_SIGNAL_MONITOR);
                SendMessage(WM_TV_DVB_START, 0, 0);
                return false;
            }
            if (InitDVB(m_nDvbSystem))
                WaitForDvbGraph();
            ArmTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);
        } else if (m_pPhilipsDVB) {
            m_pPhilipsDVB->RestoreVideoDecoder();
        }
        if (m_pPhilipsDVB) {
            m_pPhilipsDVB->ShowVideoWindow(true);
            m_pPhilipsDVB->RunGraph(true);
            m_pPhilipsDVB->SetVolume(kVolumeSilent);
        }
        if (!m_bListFilled)
            SelectListRow(0);
        m_nCurFrequency = 0;
        m_strCurrentName.clear();
        OnClickChannelList();
    }
    ShowOsdText(PanelText("IDS_DVB", "DVB").c_str(), false, false);
    return true;
}

void CTVApplicationDlg::TogglePip() {}

void CTVApplicationDlg::TogglePop() {}

void CTVApplicationDlg::EnablePipChip(bool enable)
{
    (void)enable;  // the second-picture chip is driven over the device I/O class
}

void CTVApplicationDlg::ToggleTeletext()
{
    platform::OutputDebugString("CTVApplicationDlg::ToggleTeletext(): this program has no teletext window");
}

void CTVApplicationDlg::SwitchPipAnalogInput(int source)
{
    platform::DebugPrintf("CTVApplicationDlg::SwitchPipAnalogInput(%d): this program has no analog picture", source);
}

void CTVApplicationDlg::SwitchPipDvbSystem()
{
    platform::OutputDebugString("CTVApplicationDlg::SwitchPipDvbSystem(): this program has no second picture");
}
