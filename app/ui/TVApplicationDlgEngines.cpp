// CTVApplicationDlg: the operations that switch the source engines. DVB and the file source
// (TVApplicationDlgFile.cpp) have engines; switching to another source and the second-picture
// functions do nothing beyond a debug line.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/VideoWindows.h"
#include "app/ui/VolumeScale.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"

void CTVApplicationDlg::SwitchSource(unsigned source)
{
    StopTimer(TIMER_OSD_CLEAR);
    if (source == SOURCE_FILE) {
        SwitchToFile();
        return;
    }
    if (source != SOURCE_DVB) {
        platform::DebugPrintf("CTVApplicationDlg::SwitchSource(): source %u has no engine in this program", source);
        return;
    }
    if (m_bFileMode)
        LeaveFile();
    m_bDvbOn = true;
    m_bCompositeOn = m_bSVideoOn = m_bFmMode = m_bFileMode = false;
    g_bAnalogTvOn = false;
    FillCategoryCombo();
    m_CategoryCombo.SetCurSel(m_nCategory < 0 ? 0 : m_nCategory);
    FillChannelList();
    if (!g_bFullScreen)
        ShowChannelList(true);
    if (m_pVideoWindow) {
        PlaceVideoWindowAtVideoRect();
        CPhilipsDVB::m_pVideoWnd = m_pVideoWindow->m_hWnd;
    }
    if (m_pPhilipsDVB) {
        m_pPhilipsDVB->RestoreVideoDecoder();
        m_pPhilipsDVB->ShowVideoWindow(true);
        m_pPhilipsDVB->RunGraph(true);
        m_pPhilipsDVB->SetVolume(kVolumeSilent);
    }
    if (!m_bListFilled)
        SelectListRow(0);
    m_nCurFrequency = 0;
    m_strCurrentName.clear();
    OnClickChannelList();
    ShowOsdText(PanelText("IDS_DVB", "DVB").c_str(), false, false);

    if (!g_bFullScreen)
        BuildMenu();
    Invalidate();
    RememberChannel();
    if (!m_bMute)
        ApplyVolume(m_nVolume);
    CreateButtonTips();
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

bool CTVApplicationDlg::TuneFm(int frequencyHz)
{
    platform::DebugPrintf("CTVApplicationDlg::TuneFm(%d): this program has no FM graph", frequencyHz);
    return false;
}

void CTVApplicationDlg::SwitchPipAnalogInput(int source)
{
    platform::DebugPrintf("CTVApplicationDlg::SwitchPipAnalogInput(%d): this program has no analog picture", source);
}

void CTVApplicationDlg::SwitchPipDvbSystem()
{
    platform::OutputDebugString("CTVApplicationDlg::SwitchPipDvbSystem(): this program has no second picture");
}
