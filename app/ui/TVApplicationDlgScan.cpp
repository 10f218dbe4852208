// The scan launcher: the scan dialog that fits the current source, run modally, and the
// channel list brought up to date afterwards.
#include "app/ui/TVApplicationDlg.h"

#include "app/dvb/PhilipsDVB.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/ui/VideoWindows.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"

#include <algorithm>

namespace {

constexpr int kEntriesPerSatellite = 4;
constexpr int kTvEntry = 0;
constexpr int kScrambledEntry = 1;
constexpr int kRadioEntry = 2;
constexpr int kDataEntry = 3;
constexpr int kBoardKindWithBusyNotices = 9;
constexpr WPARAM kBusyByScan = 2;
constexpr UINT kSignalMonitorMs = 3000;

}  // namespace

int CTVApplicationDlg::CategoryOfCurrentChannel() const
{
    int entry = kDataEntry;
    if (m_nVideoPid != 0)
        entry = m_nScrambled != 0 ? kScrambledEntry : kTvEntry;
    else if (m_nAudioPid != 0)
        entry = kRadioEntry;
    if (IsSatelliteList())
        entry += std::max(m_nCurSatellite, 0) * kEntriesPerSatellite;
    return entry;
}

void CTVApplicationDlg::OnScan()
{
    if (g_nSource != SOURCE_DVB) {
        // Only the DVB source has a scan: the program has no analog TV or FM engine.
        Invalidate();
        return;
    }
    m_bScanOpen = true;
    KillTimer(TIMER_SIGNAL_MONITOR);
    if (g_nBoardKind == kBoardKindWithBusyNotices)
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, kBusyByScan, 1);

    CScanTransponderDlg dialog(this, m_nDvbSystem);
    const INT_PTR result = dialog.DoModal();

    if (result != 0 && !g_bTeleCCOn && m_pPhilipsDVB && m_pVideoWindow) {
        CPhilipsDVB::m_pVideoWnd = m_pVideoWindow->GetSafeHwnd();
        m_pPhilipsDVB->ShowVideoWindow(true);
    }
    if (g_nBoardKind == kBoardKindWithBusyNotices)
        PostToRemoteHelper(WM_RC_DEVICE_BUSY, kBusyByScan, 0);
    SetTimer(TIMER_SIGNAL_MONITOR, kSignalMonitorMs);

    const int entry = CategoryOfCurrentChannel();
    m_CategoryCombo.SetCurSel(entry);
    m_nCategory = entry;
    (IsSatelliteList() ? m_nSatCategory : m_nTerrCategory) = entry;
    FillChannelList();
    RememberChannel();
    m_bScanOpen = false;
    Invalidate();
}
