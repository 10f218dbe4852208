// CFMChannelScanDlg: the modal dialog in which the user finds FM stations (template 192, "Scan
// new Frequency..."): a band scan from 87 to 108 MHz, seeking up or down, stepping with the spin
// control, typing a frequency, and a named station list kept in FMChannels.lst.
//
// The dialog tunes through an FM graph: its own (never built into a graph) on boards with
// direct chip access, where it reads the chip's FM level and lock; the main window's listening
// graph otherwise, through its tuner filter.
//
// Station tests. With chip access a station is looked for where the level register (lower for a
// stronger field) has a dip: at a frequency whose value lies below those of both neighbours,
// the band's edges counting as higher neighbours; the candidate is tuned again and kept when
// the chip reports the lock within four reads. Without chip access the level is not known: the
// frequency just tuned is tested for the lock.
//
// Threads. Handlers run on the UI thread. A scan or a seek runs on one worker thread at a time;
// it never touches a window: every change of the controls and of the station list runs on the
// UI thread through a sent message while the worker waits. The worker polls its flag once per
// frequency step; the UI thread clears it. The worker is always waited for before the dialog
// ends (the end is put off until the worker has stopped, while its messages are still handled).
#pragma once

#include "app/analog/FMRadioGraph.h"
#include "app/scan/DialogWorker.h"
#include "common/FMChannel.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>

inline constexpr UINT kFmChannelScanTemplate = 192;

enum FmScanControl : int {
    IDC_FM_CHANNEL_LIST = 1152,
    IDC_FM_PROGRESS = 1178,
    IDC_FM_FREQUENCY_EDIT = 1241,
    IDC_FM_HZ_STATIC = 1261,
    IDC_FM_SPIN = 1243,
    IDC_FM_SCAN_BUTTON = 1187,
    IDC_FM_ADD_BUTTON = 1212,
    IDC_FM_DELETE_BUTTON = 1164,
    IDC_FM_SAVE_BUTTON = 1240,
    IDC_FM_PREVIOUS_BUTTON = 1235,
    IDC_FM_NEXT_BUTTON = 1236,
    IDC_FM_SET_BUTTON = 1238,
    IDC_FM_CHANGE_BUTTON = 1237,
    IDC_FM_CHANNEL_SCAN_STATIC = 1253,
    IDC_FM_FREQUENCY_STATIC = 1262,
};

// The FM band and its steps, in Hz.
inline constexpr unsigned kFmBandLowHz = 87'000'000;
inline constexpr unsigned kFmBandHighHz = 108'000'000;
inline constexpr unsigned kFmScanStepHz = 100'000;
inline constexpr unsigned kFmSpinStepHz = 50'000;
// The scan's last frequency.
inline constexpr unsigned kFmScanLastHz = kFmBandHighHz - kFmScanStepHz;

class CFMChannelScanDlg : public CDialog {
public:
    // `listeningGraph`: the main window's FM graph, which the dialog tunes on boards without
    // direct chip access (may be null: nothing then tunes).
    explicit CFMChannelScanDlg(CWnd* parent = nullptr, CFMRadioGraph* listeningGraph = nullptr);
    ~CFMChannelScanDlg() override;
    BOOL DestroyWindow() override;

    // Handlers (also called by tests, as the controls would).
    void OnScan();
    void OnAdd();
    void OnDelete();
    void OnSave();
    void OnPrevious();
    void OnNext();
    void OnSet();
    void OnListClick(NMHDR* header, LRESULT* result);
    void OnSpinDeltaPos(NMHDR* header, LRESULT* result);
    void OnEndLabelEdit(NMHDR* header, LRESULT* result);

    // The graph the dialog tunes and tests with.
    CFMRadioGraph* Graph() const { return m_pGraph; }
    bool IsWorkerRunning() const;
    // The station records in row order (the rows' item data).
    std::vector<FMChannelRecord> RowRecords() const;

    CListCtrl m_ChannelList;
    CProgressCtrl m_Progress;
    CSpinButtonCtrl m_Spin;
    UINT m_nFrequency = 0;  // the current frequency (Hz), bound to the frequency edit box
    std::atomic<bool> m_bSeekRunning{false};
    int m_nSpinStep = kFmSpinStepHz;
    std::atomic<bool> m_bScanRunning{false};
    // The station file (the main window sets the one of its data folder).
    std::filesystem::path m_strChannelFile;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void MapHandlers();
    LRESULT OnWorkerEnded(WPARAM, LPARAM);
    void EndWhenWorkerStops(int result);

    void ScanThread();
    void Seek(int step);
    // With chip access: the dip test at `candidate` given the new level; updates the level
    // state. Without: the lock test of the frequency just tuned.
    bool StationAt(unsigned candidate);
    void WorkerWait(std::chrono::milliseconds d);
    void EnableForWork(bool working);
    void ShowFrequency(unsigned hz);
    // A scanned station as the new last row, which becomes the current frequency.
    void AddStation(unsigned hz);
    // A new station node and its row at `row`, selected.
    void InsertStation(int row, const std::string& name, unsigned hz);
    // The edit box's frequency into m_nFrequency; one outside the band is refused with a beep
    // and the edit box shows the current frequency again.
    bool TakeTypedFrequency();
    void SelectRow(int row);
    int SelectedRow() const;
    bool TuneTo(unsigned hz);
    bool SaveStations();
    void LoadStations();

    CFMRadioGraph m_OwnGraph;
    CFMRadioGraph* m_pGraph = nullptr;
    std::list<std::unique_ptr<FMChannelRecord>> m_Stations;  // nodes live until the dialog ends
    DialogWorker m_Worker;
    int m_nPendingEndResult = -1;
};
