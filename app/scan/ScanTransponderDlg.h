// The DVB scan and edit dialog (template 156): scans, edits, imports, loads and saves the
// channel list of the board's current DVB system (satellite, terrestrial or cable), shows the
// DVB video in a preview control of its own with the signal level, tunes a service when its
// row is clicked, and edits the LNB frequencies of the four satellite positions.
//
// The dialog works on a copy of the main window's channel array (its working array) and gives
// it back only on OK. Its settings changes (the main window's LNB table, terrestrial bandwidth,
// saved scan groups and current channel) stay in effect on Cancel.
//
// The implementation is split by concern:
//   ScanTransponderDlg.cpp       construction, OnInitDialog, list filling, LNB and region
//                                handlers, list clicks, signal timer, closing
//   ScanTransponderDlgEdit.cpp   sorting, Add/Edit/Delete, in-cell edits, Save as/OK/Load/Import
//   ScanTransponderDlgScan.cpp   the scan worker
//
// Threads. Handlers run on the UI thread. The scan worker (ScanThread, on a DialogWorker) runs
// RunScan; it never touches a window or the main window itself: every change of the dialog's
// controls, of its working array and of the main window's state is handed to the UI thread with
// a sent message (DialogWorker::RunOnDialog) and runs there while the worker waits. The flags
// shared with the worker are atomic.
#pragma once

#include "app/scan/AddDVBChannelDlg.h"
#include "app/scan/DialogWorker.h"
#include "app/scan/EditableListCtrl.h"
#include "app/scan/ScanEngine.h"
#include "app/scan/ScanTuning.h"
#include "common/ChannelRecord.h"
#include "common/DvbTypes.h"
#include "platform/core/Sync.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

struct ChannelListReadResult;

inline constexpr UINT kScanTransponderTemplate = 156;

// Controls of template 156.
enum ScanTransponderControl : int {
    IDC_SCAN_BUTTON = 1187,
    IDC_ADD_BUTTON = 1212,
    IDC_EDIT_BUTTON = 1210,
    IDC_DELETE_BUTTON = 1164,
    IDC_DELETE_ALL_BUTTON = 1301,
    IDC_IMPORT_BUTTON = 1207,
    IDC_LOAD_BUTTON = 1211,
    IDC_SAVE_AS_BUTTON = 1209,
    IDC_AUTO_SCAN_RADIO = 1174,
    IDC_TRANSPONDER_SCAN_RADIO = 1175,
    IDC_PAT_CHECK = 1159,
    IDC_PMT_CHECK = 1300,
    IDC_SDT_CHECK = 1161,
    IDC_ROW_PROGRESS = 1178,
    IDC_SIGNAL_PROGRESS = 1275,
    IDC_SI_PROGRESS = 1299,
    IDC_GROUP_COMBO = 1176,
    IDC_MODULATION_COMBO = 1143,
    IDC_FEC_COMBO = 1147,
    IDC_POLARISATION_COMBO = 1148,
    IDC_INVERSION_COMBO = 1146,
    IDC_REGION_COMBO = 1150,
    IDC_LNB_TYPE_COMBO = 1244,
    IDC_FREQUENCY_EDIT = 1138,
    IDC_SYMBOL_RATE_EDIT = 1140,
    IDC_LOF_HIGH_EDIT = 1182,
    IDC_LOF_LOW_EDIT = 1183,
    IDC_LOF_SWITCH_EDIT = 1184,
    IDC_SERVICE_INFO_EDIT = 1163,
    IDC_CURRENT_FREQUENCY_TEXT = 1273,
    IDC_SIGNAL_LABEL = 1274,
    IDC_GROUP_LABEL = 1177,
    IDC_REGION_LABEL = 1151,
    IDC_VIDEO_PREVIEW = 1188,
    IDC_SCAN_CHANNEL_LIST = 1152,
    // Labels and frames.
    IDC_RECEIVING_SETUP_FRAME = 1260,
    IDC_LNB_FRAME = 1245,
    IDC_LOF_LOW_LABEL = 1180,
    IDC_LOF_HIGH_LABEL = 1179,
    IDC_LOF_SWITCH_LABEL = 1181,
    IDC_HZ_LABEL_1 = 1246,
    IDC_HZ_LABEL_2 = 1247,
    IDC_HZ_LABEL_3 = 1248,
    IDC_CHANNEL_SCAN_FRAME = 1253,
    IDC_FREQUENCY_LABEL = 1139,
    IDC_FREQUENCY_LABEL_2 = 1144,
    IDC_SYMBOL_RATE_LABEL = 1141,
    IDC_FEC_LABEL = 1249,
    IDC_MODULATION_LABEL = 1170,
    IDC_INVERSION_LABEL = 1117,
    IDC_POLARISATION_LABEL = 1149,
    IDC_SERVICE_INFO_LABEL = 1172,
};

// Columns of the channel list 1152.
enum ScanListColumn : int {
    SCAN_COLUMN_NAME = 0,
    SCAN_COLUMN_FREQUENCY = 1,
    SCAN_COLUMN_PROVIDER = 2,
    SCAN_COLUMN_TSID = 3,
    SCAN_COLUMN_AUDIO = 4,
    SCAN_COLUMN_INDEX = 5,  // hidden: the row's working-array index
};

// The dialog's signal timer.
inline constexpr UINT_PTR kScanSignalTimer = 1;

// Set after the first tuning of any scan in the program's life; never cleared.
extern std::atomic<bool> g_bScanTunedOnce;

class CScanTransponderDlg : public CDialog {
public:
    // The dialog of the main window's DVB system; the working array is a copy of the main
    // window's channel array.
    CScanTransponderDlg(CWnd* parent, DVBSystemType system);
    // The same with another engine (not owned; it must outlive the dialog).
    CScanTransponderDlg(CWnd* parent, DVBSystemType system, IScanEngine& engine);
    ~CScanTransponderDlg() override;

    // Gives the facade its video window back (the one the dialog found at its start).
    BOOL DestroyWindow() override;

    // ---- The list (ScanTransponderDlg.cpp) ----
    void RefreshList();
    void ShowServiceInfo(const DVBChannelRecord& record);
    // The record of a list row by its index column; null for a row without one.
    DVBChannelRecord* RecordOfRow(int row);
    int IndexOfRow(int row) const;
    // Column 4: "AC-3" when the AC-3 stream is in use, else the number of the audio PID in use.
    static std::string AudioColumnText(const DVBChannelRecord& record);

    // ---- The scan worker (ScanTransponderDlgScan.cpp) ----
    static DWORD ScanThread(CScanTransponderDlg* dialog);
    int RunScan();
    bool ScanTransponder();
    void UpdateSignal(DvbSignalStatistics* statistics = nullptr);
    int CollectServices();
    bool IsScanThreadRunning() const { return m_Worker.IsRunning(); }

    // ---- State (read by the worker and by tests) ----
    DVBSystemType m_nSystem;
    std::vector<DVBChannelRecord> m_ChannelArray;  // the working array
    TuningParams m_CurrentTuning;
    UINT m_nFrequency = 0;
    UINT m_nSymbolRate = 0;
    UINT m_nLofHigh = 0;
    UINT m_nLofLow = 0;
    UINT m_nLofSwitch = 0;
    int m_nScanMode = 0;  // 0 "Auto Scan", 1 "Transponder Scan"
    std::string m_strCurrentFrequency = "0";
    std::string m_strServiceInfo;
    int m_nSelectedIndex = -1;
    int m_nLastTunedFrequency = 0;
    int m_nLastTunedTsid = 0;
    int m_nLastTunedSid = 0;
    // The last tuning that reached the engine (the main window's, until the dialog tunes).
    TuningParams m_LastTuning;
    std::atomic<bool> m_bScanRunning{false};
    std::atomic<bool> m_bCollecting{false};
    std::atomic<bool> m_bAutoScanStarted{false};
    std::atomic<int> m_nLastCollectedIndex{-1};
    HWND m_hSavedVideoWnd = nullptr;
    CAddDVBChannelDlg m_AddChannelDlg;
    int m_nSortColumn = -1;
    bool m_bSortAscending = true;

    // Controls.
    CEditableListCtrl m_ChannelList;
    CComboBox m_GroupCombo;
    CComboBox m_ModulationCombo;
    CComboBox m_FecCombo;
    CComboBox m_PolarisationCombo;
    CComboBox m_InversionCombo;
    CComboBox m_RegionCombo;
    CComboBox m_LnbTypeCombo;
    CProgressCtrl m_RowProgress;
    CProgressCtrl m_SignalProgress;
    CProgressCtrl m_SiProgress;

    // LNB types of combo 1244 and their frequencies (kHz).
    static int RecogniseLnbType(int lowKHz, int highKHz, int switchKHz);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;
    void OnPaint() override;

    // ---- Handlers (ScanTransponderDlg.cpp) ----
    void OnScan();
    void OnRegionChange();
    void OnLofLowChange();
    void OnLofHighChange();
    void OnLofSwitchChange();
    void OnLnbTypeChange();
    void OnFrequencyChange();
    void OnGroupComboFocus();
    void OnFrequencyFocus();
    void OnListClick(NMHDR* header, LRESULT* result);
    void OnListItemChanged(NMHDR* header, LRESULT* result);

    // ---- Editing (ScanTransponderDlgEdit.cpp) ----
    void OnColumnClick(NMHDR* header, LRESULT* result);
    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnDeleteAll();
    LRESULT OnListGetItems(WPARAM column, LPARAM items);
    LRESULT OnListCellChanged(WPARAM id, LPARAM block);
    void OnSaveAs();
    void OnLoad();
    void OnImport();

private:
    // Construction and set-up.
    void MapHandlers();
    void SetTexts();
    void SetUpSystemControls();
    void SetUpList();
    void FillGroupCombo();
    void HideAndDisable(std::initializer_list<int> ids);
    // The satellite of combo 1150 (0-3), or 0.
    int SelectedSatellite() const;
    // Shows a record's tuning values in the fields and combo boxes.
    void ShowRecordTuning(const DVBChannelRecord& record);
    // The main window's LNB frequencies of a satellite position (zero for none).
    LnbFrequencies LnbOfSatellite(int satellite) const;
    void ShowLnbOfSatellite(int satellite);
    void EnableLofFields(bool enable);
    // The LNB field `field` took `value`: the dialog and the main window's table keep it.
    void StoreLof(int field, UINT value);
    // Whether `record` is the service the engine is tuned to.
    bool IsTunedService(const DVBChannelRecord& record) const;
    // Tunes the current tuning (engine and last tuning).
    void TuneCurrent(int videoPid, int audioPid);
    // The main window takes `record` as its current channel.
    void TakeAsCurrentChannel(const DVBChannelRecord& record);
    void ShowCurrentFrequency(int frequencyKHz);
    void EnableEditButtons(bool enable);
    void EndAfterScan(int result);
    void ShowFileError();
    void ShowSystemListError();
    // The header checks of Load and Import (version first, then the DVB system), with their
    // notices; true when the list may be read.
    bool PassesHeaderChecks(const ChannelListReadResult& list);
    std::vector<DVBChannelRecord> RecordsInListOrder();

    // Worker side (ScanTransponderDlgScan.cpp).
    // Waits `ms` unless the dialog is closing.
    void ScanWait(DWORD ms);
    void ScanAutomatic();
    void ScanTypedTransponder();
    void ResetSiDisplay();
    void FinishScan();
    // What the scan that starts now covers, as the user chose it: the transponder-list group
    // (automatic scan) or the typed frequency, and on satellite the satellite and LNB type.
    // UI thread.
    std::string ScanTargetText();
    // Tells the user, with a box, that a whole scan found no service, naming what it scanned.
    void ReportNoServiceFound();
    LRESULT OnScanThreadEnded(WPARAM worker, LPARAM);

    IScanEngine& m_Engine;
    // The scan worker. Abandoned when the dialog closes during a scan: the worker ends its
    // waits at once, tunes nothing more and changes nothing.
    DialogWorker m_Worker;
    bool m_bFillingList = false;
    bool m_bVideoRedirected = false;
    int m_nPendingEndResult = -1;
    bool m_bOkAfterScan = false;
    bool m_bEnding = false;
    // Of the running scan (worker thread): the services its tables listed, whether a typed
    // transponder that did not lock was reported already, and what it scans.
    int m_nServicesFound = 0;
    bool m_bUnlockReported = false;
    std::string m_strScanTarget;
};
