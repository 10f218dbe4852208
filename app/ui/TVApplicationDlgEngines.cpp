// CTVApplicationDlg: the operations that switch the source engines. SwitchSource runs the branch
// of the new source (DVB here, FM in TVApplicationDlgFm.cpp, the analog sources in
// TVApplicationDlgAnalog.cpp, the file source in TVApplicationDlgFile.cpp) and the end every
// switch shares.
#include "app/ui/TVApplicationDlg.h"

#include "app/analog/AnalogCapture.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/ui/DvbForwards.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Registry.h"

namespace {

// The USB TV box needs this long after its FM engine went before DVB starts.
constexpr DWORD kUsbBoxLeaveFmMs = 3000;

}  // namespace

void CTVApplicationDlg::SwitchSource(unsigned source)
{
    // A switch that gives up on its source switches to DVB from inside; the companion hears of
    // the busy device once, from the first begin to the end of the outer switch.
    const bool outer = !m_bInSourceSwitch;
    m_bInSourceSwitch = true;
    RunSourceSwitch(source);
    if (outer) {
        m_bInSourceSwitch = false;
        EndSwitchBusy();
    }
}

void CTVApplicationDlg::BeginSwitchBusy()
{
    if (!g_bUsbTvBox || m_bSwitchBusyPosted)
        return;
    PostToRemoteHelper(WM_RC_DEVICE_BUSY, 1, 1);
    m_bSwitchBusyPosted = true;
}

void CTVApplicationDlg::EndSwitchBusy()
{
    if (!m_bSwitchBusyPosted)
        return;
    PostToRemoteHelper(WM_RC_DEVICE_BUSY, 1, 0);
    m_bSwitchBusyPosted = false;
}

sourceswitch::SwitchFacts CTVApplicationDlg::CurrentSwitchFacts() const
{
    sourceswitch::SwitchFacts facts;
    facts.hybridTuner = g_bHybridTuner;
    facts.boardKind = g_nBoardKind;
    facts.satelliteList = IsSatelliteList();
    facts.dvbOn = m_bDvbOn;
    facts.analogTvOn = g_bAnalogTvOn;
    facts.analogInputOn = m_bCompositeOn || m_bSVideoOn;
    facts.recording = g_bRecording;
    facts.recordSource = m_nRecordSource;
    return facts;
}

void CTVApplicationDlg::StopRecordingLostBySwitch(unsigned source)
{
    const auto lost = sourceswitch::RecordingEngineLostBySwitch(CurrentSwitchFacts(), int(source));
    if (lost == sourceswitch::EngineLost::None)
        return;
    // The engine that records goes with this switch: the recording ends first, so its file is
    // finished and readable instead of cut off mid-write.
    platform::DebugPrintf("CTVApplicationDlg::SwitchSource(): source %u ends the recording of source %d first", source,
                          m_nRecordSource);
    StopTimer(TIMER_DISK_SPACE);
    StopRecording();
}

void CTVApplicationDlg::RunSourceSwitch(unsigned source)
{
    StopTimer(TIMER_OSD_CLEAR);
    if (g_bTeleCCOn && g_bUsbTvBox) {
        // The box's teletext graph owns the video window; the capture's picture gets it back
        // before any engine changes.
        ReleaseTeleCCGraph();
        if (m_pAnalogCapture && m_pVideoWindow)
            m_pAnalogCapture->PutOwner(m_pVideoWindow->m_hWnd);
        g_bTeleCCOn = false;
    }
    StopRecordingLostBySwitch(source);
    switch (source) {
    case SOURCE_DVB:
        if (!SwitchToDvb())
            return;  // the DVB start message finishes the switch
        break;
    case SOURCE_FILE:
        SwitchToFile();
        break;
    case SOURCE_FM:
        SwitchToFm();
        break;
    case SOURCE_COMPOSITE:
    case SOURCE_SVIDEO:
        SwitchToAnalogInput(int(source));
        break;
    case SOURCE_ANALOG_TV:
        SwitchToAnalogTv();
        break;
    default:
        platform::DebugPrintf("CTVApplicationDlg::SwitchSource(): source %u has no engine in this program", source);
        return;
    }
    // A switch that gave up on its source has switched to DVB in its place and ended there.
    if (int(source) != g_nSource)
        return;
    FinishSourceSwitch();
}

void CTVApplicationDlg::FinishSourceSwitch()
{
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

void CTVApplicationDlg::LeaveDvb()
{
    const bool recordingDvb = g_bRecording && m_nRecordSource == SOURCE_DVB;
    if (g_bHybridTuner) {
        // One tuner for both: the DVB engine goes, and comes back with the next switch to DVB.
        delete m_pPhilipsDVB;
        m_pPhilipsDVB = nullptr;
    } else if (!recordingDvb) {
        if (m_pPhilipsDVB) {
            m_pPhilipsDVB->RunGraph(false);
            m_pPhilipsDVB->ShowVideoWindow(false);
            m_pPhilipsDVB->RemoveVideoDecoder();
        }
        if (g_bPipChip)
            EnablePipChip(false);
    } else if (m_pPhilipsDVB) {
        // The recording goes on, muted, with its picture in the POP window.
        m_pPhilipsDVB->SetVolume(kVolumeSilent);
        if (m_pPopWindow)
            CPhilipsDVB::m_pVideoWnd = m_pPopWindow->m_hWnd;
        m_pPhilipsDVB->ShowVideoWindow(true);
    }
    CloseDvbTeletext();
}

void CTVApplicationDlg::DropDvbEngineOfOtherSystem()
{
    // The list now wants the other system than the running engine's: the engine goes and this
    // switch builds one for the list as a shared tuner would.
    const bool satellite = IsSatelliteList();
    const bool recordingDvb = g_bRecording && m_nRecordSource == SOURCE_DVB;
    const bool mustGo = g_bHybridTuner || (g_nBoardKind == 4 && !satellite && g_bAnalogTvOn);
    if (mustGo || !recordingDvb) {
        if (recordingDvb) {
            // The recording's engine goes: its file is finished first.
            StopTimer(TIMER_DISK_SPACE);
            StopRecording();
        }
        delete m_pPhilipsDVB;
        m_pPhilipsDVB = nullptr;
    }
    m_bDvbSatellite = satellite;
    g_bHybridTuner = true;
    m_bDvbListReady = false;
}

bool CTVApplicationDlg::SwitchToDvb()
{
    if (g_bHardwareDecoding == 1) {
        platform::RegKey decoder;
        if (decoder.Create(platform::RegRoot::CurrentUser, "Software\\Cyberlink\\Common\\CLVSD\\Pravix") == ERROR_SUCCESS)
            decoder.SetDword("UIUseHVA", 1);
        SendMessage(WM_TV_DVB_RESET, 0, 0);
    }
    BeginSwitchBusy();
    // A dual-DVB board may treat its tuner as shared for this switch only.
    const bool hybridTuner = g_bHybridTuner;
    if (AnalogSourceOn())
        LeaveAnalogForDvb();
    LeaveFileMode();
    if (m_bFmMode) {
        const bool recording = IsFmRecording();
        LeaveFm();
        if (!recording && g_bUsbTvBox)
            platform::Sleep(kUsbBoxLeaveFmMs);
    }
    if (g_bDualDvbBoard && m_bDvbOn && m_bDvbSatellite != IsSatelliteList())
        DropDvbEngineOfOtherSystem();

    m_bDvbOn = true;
    m_bCompositeOn = m_bSVideoOn = m_bFmMode = m_bFileMode = false;
    g_bAnalogTvOn = false;
    FillCategoryCombo();
    m_CategoryCombo.SetCurSel(m_nCategory < 0 ? 0 : m_nCategory);
    FillChannelList();

    const bool recordingDvb = g_bRecording && m_nRecordSource == SOURCE_DVB;
    if (recordingDvb) {
        if (g_bChannelListShown)
            ShowChannelList(false);
        if (m_pVideoWindow)
            CPhilipsDVB::m_pVideoWnd = m_pVideoWindow->m_hWnd;
        PlaceVideoWindowAtVideoRect();
        if (m_pPhilipsDVB) {
            m_pPhilipsDVB->ShowVideoWindow(true);
            m_pPhilipsDVB->SetVolume(kVolumeSilent);
        }
    } else {
        if (!g_bFullScreen)
            ShowChannelList(true);
        if (m_pVideoWindow) {
            PlaceVideoWindowAtVideoRect();
            m_pVideoWindow->ShowWindow(SW_SHOW);
            CPhilipsDVB::m_pVideoWnd = m_pVideoWindow->m_hWnd;
        }
        if (!g_bHybridTuner) {
            if (m_pPhilipsDVB)
                m_pPhilipsDVB->RestoreVideoDecoder();
        } else if (m_bDvbListReady && g_bUsbTvBox) {
            StopTimer(TIMER_SIGNAL_MONITOR);
            SendMessage(WM_TV_DVB_START, 0, 0);
            return false;
        } else if (!m_pPhilipsDVB) {
            // The engine a shared tuner gave up when it left DVB is made again; its graph is
            // built before it is run.
            if (InitDVB(m_nDvbSystem))
                WaitForDvbGraph();
            ArmTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);
            m_CategoryCombo.SetCurSel(m_nCategory < 0 ? 0 : m_nCategory);
            FillChannelList();
        }
        if (m_pPhilipsDVB) {
            m_pPhilipsDVB->ShowVideoWindow(true);
            m_pPhilipsDVB->RunGraph(true);
            m_pPhilipsDVB->SetVolume(kVolumeSilent);
        }
        if (!m_bListFilled)
            SelectListRow(0);
        if (!g_bHybridTuner && g_bPipChip) {
            EnablePipChip(true);
            DvbSetChannel(&m_TuningParams, m_nVideoPid, m_nAudioPid);
        }
        m_nCurFrequency = 0;
        m_strCurrentName.clear();
        OnClickChannelList();
    }
    ShowOsdText(PanelText("IDS_DVB", "DVB").c_str(), false, false);
    if (g_bDualDvbBoard) {
        g_bHybridTuner = hybridTuner;
        // The terrestrial DVB engine moved the tuner the analog recording shares with it.
        if (g_bRecording && m_nRecordSource == SOURCE_ANALOG_TV && !IsSatelliteList())
            RetuneAnalogBesideDvb();
    }
    return true;
}

