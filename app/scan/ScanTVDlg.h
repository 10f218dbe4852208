// The analog TV scan dialog (template 181, "Scan new Frequency..."): rebuilds the main window's
// analog channel table for the chosen country and input type, tunes every channel of the range,
// keeps the channels that show a picture and marks the stereo ones, and lets the user tune a
// row, name it and choose its sound. It works through the main window's analog capture wrapper
// (its VVideoSet tuner slots, SetChannel and its ICapture), and shows the analog picture in a
// preview control of its own while it is open.
//
// The dialog edits the main window's table in place. At its start it writes the table to
// TV.dat (replacing the file atomically) and keeps a copy in memory; Cancel puts that copy back.
//
// Threads. Handlers run on the UI thread. The scan worker (ScanThread) calls the capture
// wrapper and the tuner directly while the UI thread leaves them alone; every change of the
// dialog's controls, of the table and of the program's TV audio mode is handed to the UI
// thread (DialogWorker) and runs there while the worker waits. However the dialog ends (OK,
// Cancel, closing) it ends after the worker, which is asked to stop; the messages the worker
// sends are handled until then.
#pragma once

#include "app/scan/DialogWorker.h"
#include "app/scan/EditableListCtrl.h"
#include "common/AnalogChannel.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

class CAnalogCapture;

inline constexpr UINT kScanTvTemplate = 181;
// Posted by the scan worker when it has scanned the last row (or was stopped).
inline constexpr UINT WM_TVSCAN_DONE = 0x4A6;

class CScanTVDlg : public CDialog {
public:
    // Controls of template 181.
    enum Control : int {
        kCountryCombo = 1224,
        kStandardCombo = 1225,
        kInputTypeCombo = 1232,
        kChannelList = 1152,
        kPreview = 1223,
        kScanButton = 1187,
        kCountryNameLabel = 1250,
        kStandardLabel = 1251,
        kInputTypeLabel = 1252,
        kChannelScanFrame = 1253,
        kCountryCodeFrame = 1254,
        kAddButton = 1212,
        kEditButton = 1210,
        kDeleteButton = 1164,
        kImportButton = 1207,
        kLoadButton = 1211,
        kSaveAsButton = 1209,
        kApplyButton = 1213,
    };
    // Columns of the list.
    static constexpr int kNameColumn = 0;
    static constexpr int kAudioColumn = 1;

    explicit CScanTVDlg(CWnd* parent);
    ~CScanTVDlg() override;

    // Gives the analog picture back to the main window's video window and waits for the worker.
    BOOL DestroyWindow() override;

    // ---- The worker ----
    static DWORD ScanThread(CScanTVDlg* dialog);
    void RunScan();
    bool IsScanRunning() const { return m_bScanRunning; }
    bool IsWorkerRunning() const { return m_Worker.IsRunning(); }

    // ---- State (read by tests) ----
    int m_nStandard = 0;   // TVStandard bit
    int m_nCountry = 0;    // country row
    int m_nInputType = 0;  // 0 cable, 1 air
    int m_nCurrentRow = -1;
    std::atomic<bool> m_bScanRunning{false};
    std::atomic<bool> m_bStopRequested{false};
    HWND m_hSavedVideoWnd = nullptr;
    // The texts of the sound formats MONO, STEREO, language A, B, C.
    std::array<std::string, 5> m_strAudioTexts;

    CEditableListCtrl m_ChannelList;
    CComboBox m_CountryCombo;
    CComboBox m_StandardCombo;
    CComboBox m_InputTypeCombo;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;

    void OnCountryChange();
    void OnStandardChange();
    void OnInputTypeChange();
    void OnScan();
    void OnListClick(NMHDR* header, LRESULT* result);
    LRESULT OnListGetItems(WPARAM column, LPARAM items);
    LRESULT OnListCellChanged(WPARAM id, LPARAM block);
    LRESULT OnScanDone(WPARAM, LPARAM);

private:
    void MapHandlers();
    void SetTexts();
    void SetUpList();
    void FillList();
    void ShowRow(int row);
    void SelectRow(int row);
    // The table rebuilt for the tuner's current range: one checked mono row per channel.
    void RebuildRows();
    void EnableControls(bool enable);
    // The analog picture shown in the preview (true) or given back to the main video window.
    void RedirectVideo(bool toPreview);
    // The mini USB box takes a new TV format only with a new preview: rebuilt on the window
    // that shows it, tuned to the current channel with its sound.
    void RebuildCaptureForFormat(int format, HWND window);
    // The capture format of the dialog's standard on the mini USB box.
    int DecoderFormatOfStandard() const;
    // Sets the row's sound on the tuner with the automatic TV audio held on for the call.
    void ApplyAudioMode(int mode);
    std::string AudioText(int mode) const;
    int AudioModeOfText(const std::string& text) const;
    void FinishOk();
    void FinishCancel();

    // Worker side.
    void ScanWait(DWORD ms);
    // Tunes `channel` with the TV audio setting the scan started with; a tuner set to mono
    // on the way is noted for the UI thread.
    void TuneFromWorker(CAnalogCapture* capture, int channel);
    // UI thread: the program's TV audio mode becomes mono when a tuning of the worker set the
    // tuner to mono.
    void TakeForcedMono();
    LRESULT OnScanThreadEnded(WPARAM, LPARAM);
    // Asks the worker to stop and ends the dialog with `result` once it has.
    void EndAfterScan(int result);

    CAnalogCapture* Capture() const;
    std::vector<AnalogChannelRecord>& Table() const;

    DialogWorker m_Worker;
    int m_nPendingEnd = -1;
    bool m_bVideoRedirected = false;
    bool m_bEnding = false;
    // The table and the tuner's settings as the dialog found them.
    std::vector<AnalogChannelRecord> m_SavedTable;
    AnalogChannelTableHeader m_SavedHeader;
    bool m_bSavedTableLoaded = false;
    long m_nSavedMin = 0;
    long m_nSavedMax = 0;
    int m_nStandardBefore = 0;
    int m_nCountryBefore = 0;
    // The channels the worker tunes and the TV audio setting (g_bTvAudioAuto) it works with,
    // taken when the scan starts.
    std::vector<int> m_ScanChannels;
    bool m_bScanAudioAuto = true;
    std::atomic<bool> m_bTunerForcedMono{false};
};
