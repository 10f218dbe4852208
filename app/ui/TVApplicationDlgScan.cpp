// The scan launcher: the scan dialog that fits the current source, run modally, and the
// channel list and the picture brought up to date afterwards.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"

namespace {

constexpr int kBoardKindWithBusyNotices = 9;
constexpr WPARAM kBusyByScan = 2;

}  // namespace

void CTVApplicationDlg::OnScan()
{
    // A scan retunes the card that records or fills the time-shift buffer. The menu greys Scan
    // and the panel disables its row meanwhile; a command that arrives anyway (a WM_COMMAND
    // posted by another program) is dropped the same way.
    if (g_bRecording || g_bTimeShift || m_bUiBusy)
        return;
    if (g_nSource == SOURCE_FM) {
        m_bScanOpen = true;
        OnScanFm();
        m_bScanOpen = false;
        Invalidate();
        return;
    }
    if (g_nSource == SOURCE_ANALOG_TV) {
        OnScanAnalogTv();
        Invalidate();
        return;
    }
    if (g_nSource != SOURCE_DVB) {
        // The other sources have no scan.
        Invalidate();
        return;
    }
    m_bScanOpen = true;
    StopTimer(TIMER_SIGNAL_MONITOR);
    if (g_nBoardKind == kBoardKindWithBusyNotices)
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, kBusyByScan, 1);
    CloseDvbTeletext();

    const std::string watchedBefore = m_strCurrentName;
    CScanTransponderDlg dialog(this, m_nDvbSystem);
    const INT_PTR result = dialog.DoModal();

    if (result != 0 && !g_bTeleCCOn && m_pPhilipsDVB && m_pVideoWindow) {
        CPhilipsDVB::m_pVideoWnd = m_pVideoWindow->GetSafeHwnd();
        m_pPhilipsDVB->ShowVideoWindow(true);
    }
    if (g_nBoardKind == kBoardKindWithBusyNotices)
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, kBusyByScan, 0);
    ArmTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);

    // The list stays on the category the user chose. The dialog may have tuned elsewhere and
    // made another service current (a row clicked there, or the last service a scan found,
    // often a radio service of another transponder). The list selects that service when the
    // category holds it, else the one watched before the dialog, else its first row, and plays
    // the selection afresh, so that the picture is that of the channel the list shows.
    FillChannelList();
    if (!m_bListFilled) {
        m_strClickedName = watchedBefore;
        FillChannelList();
    }
    if (!m_bListFilled && m_ChannelList.GetItemCount() > 0)
        SelectListRow(0);
    m_nCurFrequency = 0;
    m_strCurrentName.clear();
    OnClickChannelList();
    RememberChannel();
    m_bScanOpen = false;
    Invalidate();
}
