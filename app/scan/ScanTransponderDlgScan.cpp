// The scan worker of the DVB scan dialog: the automatic scan of a transponder-list group, the
// scan of a typed transponder, the lock and quality waits, the collection of the services and
// the final tuning of a record found.
//
// The worker runs RunScan. It reaches the engine directly (IScanEngine) and everything else --
// the dialog's controls, its working array, the main window's current channel -- through
// RunOnDialog, so those are only ever touched on the UI thread.
#include "app/dvb/PhilipsDVB_SI.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/scan/ScanTransponderDlg_p.h"
#include "app/scan/ScanTuning.h"
#include "app/scan/TransponderListFile.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "platform/core/Clock.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>

namespace {

// Waits of a scan, in milliseconds.
constexpr DWORD kScanStartWaitMs = 2000;
constexpr DWORD kFirstTuneSettleMs = 700;
constexpr DWORD kTuneSettleMs = 1000;
constexpr DWORD kSlowTunerSettleMs = 2000;
constexpr DWORD kRetuneSettleMs = 300;
constexpr DWORD kSlowTunerRetuneSettleMs = 500;
constexpr DWORD kPollMs = 100;
constexpr DWORD kQualityWaitMs = 1000;
constexpr DWORD kRescanWaitMs = 1000;
constexpr DWORD kAfterCollectionMs = 700;
constexpr DWORD kScanEndWaitMs = 5000;
// The longest single sleep of ScanWait, and so about the longest time a wait goes on after the
// dialog has abandoned the worker.
constexpr DWORD kWaitSliceMs = 100;

// With kPollMs these give about 3 seconds of lock polling on satellite (30 times 100 ms) and about
// 1 second on the other systems.
constexpr int kSatelliteLockPolls = 30;
constexpr int kLockPolls = 10;
constexpr int kMinimumQuality = 25;
constexpr int kQualityTries = 10;
constexpr int kSatelliteExtraCollections = 2;
// Counted in polls of 100 ms: about 15 seconds while no table has arrived, and about 35 seconds in
// total once one has.
constexpr int kSiPollLimit = 150;
constexpr int kSiPollLimitWithTables = 350;
constexpr std::int32_t kFrequencyMultiplier = 1000;
constexpr int kSatellites = 4;
// The region combo index is added to this base: index 0 gives 6 MHz, 1 gives 7 and 2 gives 8. With
// no selection kEuropeRegion stands in, which gives 8.
constexpr int kBandwidthBaseMHz = 6;
constexpr int kEuropeRegion = 2;

// The tables whose state shows in the check boxes.
struct TableBox {
    int type;
    int checkBox;
};
constexpr TableBox kTableBoxes[] = {
    {SI_REQ_PAT, IDC_PAT_CHECK},
    {SI_REQ_PMT, IDC_PMT_CHECK},
    {SI_REQ_SDT, IDC_SDT_CHECK},
};

// Besides the edit buttons, OK and Cancel are greyed during a scan. FinishScan enables the whole
// set again.
constexpr int kEditButtons[] = {IDC_DELETE_BUTTON, IDC_DELETE_ALL_BUTTON, IDC_IMPORT_BUTTON, IDC_ADD_BUTTON, IDC_EDIT_BUTTON,
                                IDC_LOAD_BUTTON,   IDC_SAVE_AS_BUTTON,    IDOK,              IDCANCEL};

}  // namespace

// ---- Waits of the worker -----------------------------------------------------------------------------

void CScanTransponderDlg::ScanWait(DWORD ms)
{
    // A wait of 250 ms sleeps 100, 100 and 50. The min keeps the unsigned remainder from wrapping
    // below zero. Only abandoning the worker shortens the wait; clearing m_bScanRunning does not.
    while (ms > 0 && !m_Worker.Abandoned()) {
        const DWORD slice = std::min(ms, kWaitSliceMs);
        platform::Sleep(slice);
        ms -= slice;
    }
}

// ---- The thread -------------------------------------------------------------------------------------

DWORD CScanTransponderDlg::ScanThread(CScanTransponderDlg* dialog)
{
    dialog->RunScan();
    return 0;
}

LRESULT CScanTransponderDlg::OnScanThreadEnded(WPARAM worker, LPARAM)
{
    // An end message that the worker object does not accept changes nothing here.
    if (!m_Worker.TakeEnd(worker))
        return 0;
    // A result of 0 or more means a close was put off until the worker ended. It comes before a
    // waiting OK, and -1 marks that nothing is pending.
    if (m_nPendingEndResult >= 0) {
        const int result = m_nPendingEndResult;
        m_nPendingEndResult = -1;
        KillTimer(kScanSignalTimer);
        EndDialog(result);
        return 0;
    }
    SetTimer(kScanSignalTimer, kFirstSignalTickMs);
    if (m_bOkAfterScan) {
        // The flag is cleared before OnOK runs, because a failed save leaves the dialog open and a
        // later scan must not close it by itself.
        m_bOkAfterScan = false;
        OnOK();
    }
    return 0;
}

void CScanTransponderDlg::EnableEditButtons(bool enable)
{
    for (const int id : kEditButtons)
        if (CWnd* button = GetDlgItem(id))
            button->EnableWindow(enable);
}

void CScanTransponderDlg::ResetSiDisplay()
{
    // Puts the boxes back to "not received" before a transponder's tables are collected;
    // CollectServices ticks and enables them as the tables arrive.
    for (const TableBox& box : kTableBoxes) {
        CheckDlgButton(box.checkBox, BST_UNCHECKED);
        if (CWnd* control = GetDlgItem(box.checkBox))
            control->EnableWindow(FALSE);
    }
    m_SiProgress.SetPos(0);
}

// ---- RunScan ----------------------------------------------------------------------------------------

int CScanTransponderDlg::RunScan()
{
    // These members outlive a scan, so results of the previous one must be cleared here.
    m_nServicesFound = 0;
    m_bUnlockReported = false;
    // The worker waits until this block has run on the UI thread, so the values it stores are
    // ready when the scan goes on.
    m_Worker.RunOnDialog([this] {
        // The controls are read into the members first, since ScanTargetText and the choice of
        // scan below use those members.
        UpdateData(TRUE);
        m_strScanTarget = ScanTargetText();
        m_bCollecting = false;
        SetDlgItemText(IDC_SCAN_BUTTON, PanelText("IDS_STOP", "Stop").c_str());
        // The service text gives way to the table boxes and their progress bar for the length of
        // the scan; FinishScan swaps them back.
        if (CWnd* info = GetDlgItem(IDC_SERVICE_INFO_EDIT)) {
            info->ShowWindow(SW_HIDE);
            info->EnableWindow(FALSE);
        }
        for (const int id : {IDC_PAT_CHECK, IDC_PMT_CHECK, IDC_SDT_CHECK, IDC_SI_PROGRESS})
            if (CWnd* control = GetDlgItem(id))
                control->ShowWindow(SW_SHOW);
        EnableEditButtons(false);
        m_SiProgress.SetPos(0);
        m_ChannelList.EnableWindow(FALSE);
        Invalidate();
        UpdateWindow();
    });
    ScanWait(kScanStartWaitMs);
    if (m_nScanMode == 0)
        ScanAutomatic();
    else
        ScanTypedTransponder();
    // Reached however the scan ended, including a missing group or an unreadable list, so the
    // controls are restored in those cases too.
    FinishScan();
    return 1;
}

void CScanTransponderDlg::ScanAutomatic()
{
    m_bAutoScanStarted = true;
    int group = -1;
    std::int64_t position = -1;
    int satellite = 0;
    LnbFrequencies lnb;
    m_Worker.RunOnDialog([&] {
        group = m_GroupCombo.GetCurSel();
        // The item data holds the group's position in the list file, which OpenGroup needs. The
        // main window keeps the combo index instead.
        if (group >= 0)
            position = std::int64_t(m_GroupCombo.GetItemData(group));
        if (CTVApplicationDlg* main = g_pMainDlg) {
            if (m_nSystem == DVB_Terrestrial)
                main->m_nScanListPosT = group;
            else if (m_nSystem == DVB_Satellite)
                main->m_nScanListPosS = group;
        }
        satellite = SelectedSatellite();
        // Satellite and LNB values are read once, so the whole group is scanned with the settings
        // it started with.
        lnb = LnbOfSatellite(satellite);
    });
    // Without a selected group (no list, or a list without groups) nothing is scanned.
    if (group < 0)
        return;
    CTransponderListFile list;
    if (list.OpenGroup(CTransponderListFile::DefaultPath(m_nSystem), m_nSystem, position) != TransponderListStatus::Ok)
        return;
    const int rows = list.GetRowCount();
    m_Worker.RunOnDialog([&] { m_RowProgress.SetRange32(0, rows); });
    // The flag is tested before a row is read, so a stopped scan takes no further transponder. A
    // row that cannot be read also ends the scan.
    for (int i = 0; i < rows && m_bScanRunning; ++i) {
        TuningParams row;
        if (!list.ReadRow(row))
            break;
        m_Worker.RunOnDialog([&] {
            ResetSiDisplay();
            m_RowProgress.SetPos(i);
        });
        // ScanTransponder tunes with this member, and CollectServices passes it to the merge, so
        // it must be set before the call below.
        m_CurrentTuning = AdjustListRow(row, m_nSystem, satellite, lnb);
        m_Worker.RunOnDialog([&] {
            m_strServiceInfo.clear();
            SetDlgItemText(IDC_SERVICE_INFO_EDIT, "");
            // No service of the new transponder is known yet, so the IDs of the last tuned service
            // are set to -1.
            m_nLastTunedTsid = -1;
            m_nLastTunedSid = -1;
            ShowCurrentFrequency(m_CurrentTuning.frequencyKHz);
            m_nLastTunedFrequency = m_CurrentTuning.frequencyKHz;
        });
        // The result is not used: a transponder without lock is passed over and the next row
        // follows. Only a typed transponder is reported as unlocked.
        ScanTransponder();
    }
    m_Worker.RunOnDialog([&] { m_RowProgress.SetPos(0); });
}

void CScanTransponderDlg::ScanTypedTransponder()
{
    m_Worker.RunOnDialog([this] {
        m_nLastTunedTsid = -1;
        m_nLastTunedSid = -1;
        m_nLastTunedFrequency = 0;
        // The values are gathered in a copy that starts from the current tuning, so a field not
        // set below keeps its earlier value. On terrestrial that applies to symbol rate,
        // modulation and FEC.
        TuningParams t = m_CurrentTuning;
        t.frequencyKHz = std::int32_t(m_nFrequency);
        t.frequencyMultiplier = kFrequencyMultiplier;
        ShowCurrentFrequency(t.frequencyKHz);
        // A single transponder is scanned with the button disabled; FinishScan enables it again.
        if (CWnd* scan = GetDlgItem(IDC_SCAN_BUTTON))
            scan->EnableWindow(FALSE);
        if (m_nSystem == DVB_Satellite) {
            const int selected = m_RegionCombo.GetCurSel();
            // Selections 1 to 3 are taken as they are; anything else, including -1 for no
            // selection, becomes satellite 0.
            const int satellite = (selected >= 1 && selected < kSatellites) ? selected : 0;
            const LnbFrequencies lnb = LnbOfSatellite(satellite);
            t.symbolRate = std::int32_t(m_nSymbolRate);
            t.modulation = m_ModulationCombo.GetCurSel();
            t.fecRate = m_FecCombo.GetCurSel();
            t.polarisationOrMode = m_PolarisationCombo.GetCurSel();
            t.inversionOrGuard = m_InversionCombo.GetCurSel();
            t.positionOrBandwidth = satellite;
            t.lofHighKHz = lnb.highKHz;
            t.lofLowKHz = lnb.lowKHz;
            t.lofSwitchKHz = lnb.switchKHz;
        } else {
            // Empty on these systems: both words read "not set".
            t.polarisationOrMode = m_PolarisationCombo.GetCurSel();
            t.inversionOrGuard = m_InversionCombo.GetCurSel();
            const int region = m_RegionCombo.GetCurSel();
            // The combo supplies a width, for example 6 + 1 = 7 for index 1, and
            // BandwidthForFrequency settles the value that is used for this frequency.
            t.positionOrBandwidth =
                BandwidthForFrequency(t.frequencyKHz, kBandwidthBaseMHz + (region >= 0 ? region : kEuropeRegion));
            if (m_nSystem == DVB_Cable) {
                // Cable shows its symbol rate, modulation and FEC; the typed values are used.
                t.symbolRate = std::int32_t(m_nSymbolRate);
                t.modulation = m_ModulationCombo.GetCurSel();
                t.fecRate = m_FecCombo.GetCurSel();
            }
            // LNB frequencies belong to satellite reception, so values left from the copied tuning
            // are cleared.
            t.lofHighKHz = 0;
            t.lofLowKHz = 0;
            t.lofSwitchKHz = 0;
        }
        m_CurrentTuning = t;
        m_strServiceInfo.clear();
        SetDlgItemText(IDC_SERVICE_INFO_EDIT, "");
    });
    // The box runs on the worker thread and holds the scan until the user closes it. The flag set
    // afterwards keeps FinishScan from adding a second message.
    if (!ScanTransponder() && !m_Worker.Abandoned()) {
        const std::string text = PanelText("IDC_UNLOCK_ERRORMSG", "Signal is unlocked!!!");
        platform::ui::MessageBox(m_Worker.Window(), text.c_str(), platform::ui::ApplicationName().c_str(), MB_OK);
        m_bUnlockReported = true;
    }
}

// Builds the scan's description for the final message. A typed frequency of 474000 gives "474000
// kHz"; on satellite the selected region and LNB type follow, separated by commas.
std::string CScanTransponderDlg::ScanTargetText()
{
    std::string target;
    if (m_nScanMode == 0) {
        const int group = m_GroupCombo.GetCurSel();
        target = group >= 0 ? m_GroupCombo.GetLBText(group) : std::string();
    } else {
        target = std::to_string(m_nFrequency) + " kHz";
    }
    if (m_nSystem == DVB_Satellite) {
        for (CComboBox* combo : {&m_RegionCombo, &m_LnbTypeCombo}) {
            const int selected = combo->GetCurSel();
            // The separator is left out while the text is still empty, as when no group is
            // selected.
            if (selected >= 0)
                target += (target.empty() ? "" : ", ") + combo->GetLBText(selected);
        }
    }
    return target;
}

void CScanTransponderDlg::ReportNoServiceFound()
{
    // The target text was stored when the scan began, so the message names what was scanned even
    // if the controls have changed since.
    const std::string text = PanelText("IDS_NO_SERVICE_FOUND", "No service was found on") + " " + m_strScanTarget + ".";
    platform::ui::MessageBox(m_Worker.Window(), text.c_str(), platform::ui::ApplicationName().c_str(), MB_OK | MB_ICONINFORMATION);
}

void CScanTransponderDlg::FinishScan()
{
    // The dialog is closing, so nothing is tuned and no control is restored.
    if (m_Worker.Abandoned()) {
        m_bScanRunning = false;
        return;
    }
    // A scan the user stopped, or a typed transponder already reported as unlocked, needs no
    // further word; any other scan that listed no service says so once it has ended.
    const bool reportNothingFound = m_bScanRunning && m_nServicesFound == 0 && !m_bUnlockReported;
    m_Worker.RunOnDialog([this] {
        ResetSiDisplay();
        for (const int id : {IDC_PAT_CHECK, IDC_PMT_CHECK, IDC_SDT_CHECK, IDC_SI_PROGRESS})
            if (CWnd* control = GetDlgItem(id))
                control->ShowWindow(SW_HIDE);
        if (CWnd* info = GetDlgItem(IDC_SERVICE_INFO_EDIT)) {
            info->EnableWindow(TRUE);
            info->ShowWindow(SW_SHOW);
        }
    });

    // A record of the list is tuned and becomes the main window's current channel: the last one
    // collected, or the first when this dialog has collected nothing.
    bool tune = false;
    bool switchAc3 = false;
    DVBChannelRecord record;
    m_Worker.RunOnDialog([&] {
        if (m_ChannelArray.empty()) {
            m_nLastTunedFrequency = 0;
            return;
        }
        int index = 0;
        // Here the stored index only tells whether anything was collected. The position is worked
        // out again from the array size, because records may have been edited since it was stored.
        if (m_nLastCollectedIndex >= 0) {
            index = int(m_ChannelArray.size()) - 1;
            m_nLastCollectedIndex = index;
        }
        // The index column is searched because a record's row can differ from its array position.
        // Row 0 is used if no row carries the index.
        int row = 0;
        for (int r = 0; r < m_ChannelList.GetItemCount(); ++r)
            if (IndexOfRow(r) == index)
                row = r;
        m_nSelectedIndex = index;
        m_ChannelList.SetSelectionMark(row);
        m_ChannelList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_ChannelList.EnsureVisible(row, FALSE);
        m_ChannelList.SetFocus();
        record = m_ChannelArray[std::size_t(index)];
        ShowServiceInfo(record);
        const bool satellite = m_nSystem == DVB_Satellite;
        // The LNB values are those of the record's own satellite, which need not be the one
        // selected in the combo.
        m_CurrentTuning = TuningFromRecord(record, m_nSystem, satellite ? LnbOfSatellite(record.satPosition) : LnbFrequencies{});
        if (CTVApplicationDlg* main = g_pMainDlg) {
            if (satellite)
                main->m_nCurSatellite = record.satPosition;
            main->m_nVideoPid = record.videoPid;
            main->m_nAudioPid = record.CurrentAudioPid();
            // The decoder is switched only if the record's choice differs from what the main
            // window has active. Both sides are reduced to true or false first, so different
            // nonzero values count as equal.
            switchAc3 = (record.ac3Selected != 0) != (main->m_bAc3Active != 0);
        }
        tune = true;
    });
    // The engine is driven from the worker, outside the UI block. The decoder is switched before
    // tuning, and the main window takes the channel after it.
    if (tune) {
        if (switchAc3)
            m_Engine.SwitchAudioDecoder(record.ac3Selected != 0, record.ac3Pid);
        TuneCurrent(record.videoPid, record.CurrentAudioPid());
        m_Worker.RunOnDialog([&] { TakeAsCurrentChannel(record); });
    }

    // The buttons and the list stay disabled through this wait and are released in the block after
    // it.
    ScanWait(kScanEndWaitMs);
    m_Worker.RunOnDialog([this] {
        ShowCurrentFrequency(m_nLastTunedFrequency);
        EnableEditButtons(true);
        SetDlgItemText(IDC_SCAN_BUTTON, PanelText("IDS_SCAN", "Scan").c_str());
        if (CWnd* scan = GetDlgItem(IDC_SCAN_BUTTON))
            scan->EnableWindow(TRUE);
        Invalidate();
        m_ChannelList.EnableWindow(TRUE);
    });
    if (reportNothingFound && !m_Worker.Abandoned())
        ReportNoServiceFound();
    // Cleared last, after the message box has been closed. Until then handlers that test the flag,
    // such as sorting and cell edits, keep refusing unless it was cleared earlier.
    m_bScanRunning = false;
}

// ---- One transponder ----------------------------------------------------------------------------------

bool CScanTransponderDlg::ScanTransponder()
{
    const bool satellite = m_nSystem == DVB_Satellite;
    // The first scan in the program's life tunes one extra time. On satellite the graph is halted
    // around that tuning and given time to settle after its restart.
    if (!g_bScanTunedOnce) {
        if (satellite) {
            m_Engine.HaltGraph();
            TuneCurrent(0, 0);
            m_Engine.StartGraph();
            ScanWait(kFirstTuneSettleMs);
        } else {
            TuneCurrent(0, 0);
        }
        g_bScanTunedOnce = true;
    }
    m_Worker.RunOnDialog([this] { m_SignalProgress.SetPos(0); });
    TuneCurrent(0, 0);
    // The longer settling time applies only off satellite with a deferred start; satellite waits
    // 1000 ms in either case.
    ScanWait(!satellite && g_bDeferredStart ? kSlowTunerSettleMs : kTuneSettleMs);

    DvbSignalStatistics readings;
    UpdateSignal(&readings);
    if (!readings.locked) {
        if (!m_bScanRunning)
            return false;
        // Without lock, the other systems are tuned a second time, while satellite just gets more
        // time.
        if (!satellite)
            TuneCurrent(0, 0);
        ScanWait(g_bDeferredStart ? kSlowTunerRetuneSettleMs : kRetuneSettleMs);
        UpdateSignal(&readings);
        const int polls = satellite ? kSatelliteLockPolls : kLockPolls;
        // Ends at the first locked reading. If the scan is stopped or the polls run out, the
        // method returns false and no service scan is started.
        for (int poll = 0; poll < polls && !readings.locked; ++poll) {
            if (!m_bScanRunning)
                return false;
            ScanWait(kPollMs);
            UpdateSignal(&readings);
        }
        if (!readings.locked)
            return false;
    }
    // A locked signal gets up to ten waits of one second to reach a quality of 25. The scan then
    // goes on whatever the quality is.
    for (int tries = 0; readings.quality < kMinimumQuality && tries < kQualityTries && !m_Worker.Abandoned(); ++tries) {
        ScanWait(kQualityWaitMs);
        // A failed read must not leave the previous values in place, since the loop would judge
        // the signal by them.
        if (!m_Engine.GetSignalStatistics(readings))
            readings = DvbSignalStatistics{};
    }

    // CollectServices only polls, so the engine's service scan has to be started before it.
    m_Engine.StartServiceScan();
    const int appended = CollectServices();
    // Satellite transponders that brought new records and a complete PAT are collected twice more.
    // The PAT state is read before the restart below, and the results of the extra rounds do not
    // affect the return value.
    if (satellite && appended > 0 && m_Engine.GetTableState(SI_REQ_PAT) == SI_STATE_DONE) {
        for (int again = 0; again < kSatelliteExtraCollections && m_bScanRunning; ++again) {
            ScanWait(kRescanWaitMs);
            m_Worker.RunOnDialog([this] { ResetSiDisplay(); });
            m_Engine.StartServiceScan();
            CollectServices();
        }
    }
    // True means the transponder locked; it does not say that a service was found.
    return true;
}

void CScanTransponderDlg::UpdateSignal(DvbSignalStatistics* statistics)
{
    // Without a graph nothing is read and the bar shows no signal.
    DvbSignalStatistics readings;
    if (!m_Engine.GetSignalStatistics(readings))
        readings = DvbSignalStatistics{};
    // Satellite shows the signal strength and the other systems the quality. Without lock the bar
    // is set to 0 whatever the readings say.
    const int level = readings.locked ? (m_nSystem == DVB_Satellite ? readings.strength : readings.quality) : 0;
    m_Worker.RunOnDialog([this, level] { m_SignalProgress.SetPos(level); });
    if (statistics)
        *statistics = readings;
}

int CScanTransponderDlg::CollectServices()
{
    m_bCollecting = true;
    int polls = 0;
    int limit = kSiPollLimit;
    bool programsDone = false;
    // A stopped scan leaves this loop with programsDone still false, so nothing is merged and 0 is
    // returned.
    while (m_bScanRunning) {
        bool anyTable = false;
        bool done[std::size(kTableBoxes)] = {};
        for (std::size_t t = 0; t < std::size(kTableBoxes); ++t) {
            // The states are read once on the worker, so the boxes and the limit below are based
            // on the same answers.
            done[t] = m_Engine.GetTableState(kTableBoxes[t].type) == SI_STATE_DONE;
            anyTable = anyTable || done[t];
        }
        m_Worker.RunOnDialog([&] {
            m_SiProgress.SetPos(polls);
            for (std::size_t t = 0; t < std::size(kTableBoxes); ++t) {
                if (!done[t])
                    continue;
                CheckDlgButton(kTableBoxes[t].checkBox, BST_CHECKED);
                if (CWnd* box = GetDlgItem(kTableBoxes[t].checkBox))
                    box->EnableWindow(TRUE);
            }
        });
        // The first finished table shows that the transponder is sending data, so the limit rises
        // from 150 to 350 polls. The count already reached goes on and does not start again.
        if (anyTable)
            limit = kSiPollLimitWithTables;
        // Only the finished program list counts as success. Ticked PAT, PMT or SDT boxes alone
        // still end in the timeout and a result of 0.
        if (m_Engine.GetTableState(SI_REQ_PROGRAMS) == SI_STATE_DONE) {
            programsDone = true;
            break;
        }
        ScanWait(kPollMs);
        if (++polls >= limit)
            break;
    }
    m_bCollecting = false;
    if (!programsDone)
        return 0;

    ScannedTransponder found;
    m_Engine.ReadServiceTable(found);
    // Services are counted as listed, before the merge. A repeated scan that appends nothing new
    // is therefore not reported as having found no service.
    m_nServicesFound += int(found.services.size());
    int appended = 0;
    m_Worker.RunOnDialog([&] {
        appended = MergeScannedServices(m_ChannelArray, found, m_CurrentTuning).appended;
        if (!m_ChannelArray.empty()) {
            if (CTVApplicationDlg* main = g_pMainDlg) {
                // The main window's current channel fields follow the last record of the array,
                // even when this collection appended none.
                const DVBChannelRecord& last = m_ChannelArray.back();
                main->m_strCurrentName = last.ServiceName();
                main->m_nCurFrequency = last.frequencyKHz;
                main->m_nCurTsid = last.transportStreamId;
                main->m_nCurSid = last.serviceId;
            }
        }
        RefreshList();
        // An empty array stores -1 here, the value FinishScan reads as "nothing collected".
        m_nLastCollectedIndex = int(m_ChannelArray.size()) - 1;
    });
    ScanWait(kAfterCollectionMs);
    return appended;
}
