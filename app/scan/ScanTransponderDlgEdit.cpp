// Editing the working array of the DVB scan dialog (sorting, Add, Edit, Delete, Delete All, the
// in-cell edits of the name and the audio choice) and its files (Save as, OK, Load, Import).
#include "app/scan/ChannelListFile.h"
#include "app/scan/ScanMerge.h"
#include "app/scan/ScanTransponderDlg.h"
#include "app/scan/ScanTransponderDlg_p.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* kListExtension = "lst";
constexpr const char* kDefaultSaveName = "ChannelList.lst";
constexpr const char* kListFilter = "List Files (*.lst)|*.lst|All Files (*.*)|*.*||";
constexpr const char* kImportFilter = "Channel List Files(*.lst)|*.lst|SDX Files(*.sdx)|*.sdx|All Files(*.*)|*.*||";
constexpr const char* kDefaultListName = "default.lst";
constexpr const char* kDefaultSatelliteListName = "defaultDVB.lst";
// The audio combo waits this long before it offers its items.
constexpr DWORD kAudioItemsDelayMs = 100;

// The current directory before a file dialog, put back after it however it ends.
class CurrentDirectoryKeeper {
public:
    CurrentDirectoryKeeper() : saved_(platform::paths::CurrentDirectory()) {}
    ~CurrentDirectoryKeeper() { platform::paths::SetCurrentDirectory(saved_); }
    // Copying is barred because each copy would put the directory back in its own destructor,
    // possibly after other code had moved on.
    CurrentDirectoryKeeper(const CurrentDirectoryKeeper&) = delete;
    CurrentDirectoryKeeper& operator=(const CurrentDirectoryKeeper&) = delete;

private:
    std::filesystem::path saved_;
};

// How two rows compare in a column: numbers, text without regard to case, or all equal.
int CompareCells(int column, const std::string& a, const std::string& b)
{
    switch (column) {
    case SCAN_COLUMN_FREQUENCY:
    case SCAN_COLUMN_TSID: {
        // Cells hold text, so numbers are parsed before they are compared: as text "1000" would
        // sort before "999". A cell that does not start with a number counts as 0.
        const long long x = std::strtoll(a.c_str(), nullptr, 10);
        const long long y = std::strtoll(b.c_str(), nullptr, 10);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case SCAN_COLUMN_NAME:
    case SCAN_COLUMN_PROVIDER:
        return platform::text::CompareNoCase(a, b);
    default:
        // The audio and index columns have no order of their own. With the stable sort in
        // OnColumnClick, a click on such a column leaves the rows as they stand.
        return 0;
    }
}

// The audio choice of column 4: 0 for "AC-3", n for the n-th audio PID, -1 for anything else.
int AudioChoiceOf(const std::string& text, const DVBChannelRecord& record)
{
    if (text == kAc3AudioText)
        return 0;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // lastAudioIndex counts from 0 and the cell text from 1, so an index of 2 accepts "1" to "3".
    // The clamp keeps a damaged index inside the PID array, and even a negative one still leaves
    // choice 1.
    const long valid = std::clamp(record.lastAudioIndex, 0, kMaxAudioPids - 1) + 1;
    // The whole cell must be a number: "2x" leaves end on the x and is refused, as are 0 and
    // numbers beyond the record's last PID.
    if (text.empty() || *end != '\0' || n < 1 || n > valid)
        return -1;
    return int(n);
}

}  // namespace

// ---- Sorting ----------------------------------------------------------------------------------------

void CScanTransponderDlg::OnColumnClick(NMHDR* header, LRESULT*)
{
    // Sorting waits until no scan runs, because the scan appends its finds and FinishScan takes
    // the last record of the array as the last one collected.
    if (m_bScanRunning)
        return;
    const int column = reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem;
    // A second click on the same column turns the order round; another column starts ascending.
    // The initial sort column of -1 matches no column, so the first click sorts ascending.
    m_bSortAscending = column == m_nSortColumn ? !m_bSortAscending : true;
    m_nSortColumn = column;

    struct Row {
        std::string text;
        int index;
    };
    std::vector<Row> rows;
    for (int row = 0; row < m_ChannelList.GetItemCount(); ++row) {
        // The array index travels with the text, since the position of a row need not be the
        // position of its record.
        const int index = IndexOfRow(row);
        if (index >= 0)
            rows.push_back({m_ChannelList.GetItemText(row, column), index});
    }
    const bool ascending = m_bSortAscending;
    std::stable_sort(rows.begin(), rows.end(), [column, ascending](const Row& a, const Row& b) {
        const int order = CompareCells(column, a.text, b.text);
        // Descending order tests for greater instead of negating the ascending test. Negation
        // would call two equal cells less than each other both ways, which breaks the ordering
        // std::stable_sort requires.
        return ascending ? order < 0 : order > 0;
    });
    // The new array is built from the rows, so a record enters it through its row. The old array
    // must stay intact until the loop has copied from it.
    std::vector<DVBChannelRecord> sorted;
    sorted.reserve(m_ChannelArray.size());
    for (const Row& row : rows)
        sorted.push_back(m_ChannelArray[std::size_t(row.index)]);
    m_ChannelArray = std::move(sorted);
    // The hidden index column still holds the old positions, so the list has to be filled again
    // before a row is looked up.
    RefreshList();
}

// ---- Add, Edit, Delete -------------------------------------------------------------------------------

void CScanTransponderDlg::OnAdd()
{
    m_AddChannelDlg.m_bAddMode = 1;
    m_AddChannelDlg.m_nSystem = m_nSystem;
    // With no selection this gives -1, which leads to the second branch below. A selected row
    // serves as the template for the new channel.
    const int row = m_ChannelList.GetNextItem(-1, LVNI_SELECTED);
    if (const DVBChannelRecord* selected = RecordOfRow(row); selected && m_ChannelList.GetItemCount() > 0) {
        m_AddChannelDlg.Prefill(*selected);
    } else if (!m_AddChannelDlg.m_bHasRecord) {
        // Nothing to start from: a record of this system that can be tuned once a frequency is typed.
        const int bandwidth = g_pMainDlg ? g_pMainDlg->m_nBandwidth : kDefaultBandwidthMHz;
        m_AddChannelDlg.Prefill(CAddDVBChannelDlg::DefaultRecord(m_nSystem, SelectedSatellite(), bandwidth));
    }
    if (m_AddChannelDlg.DoModal() != IDOK)
        return;
    DVBChannelRecord added = m_AddChannelDlg.m_Record;
    // The record may have started as a copy of a selected row, so this value is cleared and not
    // inherited from it.
    added.freeCaMode = 0;
    m_ChannelArray.push_back(added);
    RefreshList();
}

// Replaces the marked record in its own slot, so the order of the array is unchanged. Cancelling
// the edit dialog leaves the array untouched.
void CScanTransponderDlg::OnEdit()
{
    const int row = m_ChannelList.GetSelectionMark();
    const DVBChannelRecord* selected = RecordOfRow(row);
    if (!selected)
        return;
    // The index is taken before the dialog opens and used after it closes. The write goes through
    // the index, not through the earlier pointer, and relies on the array keeping its order
    // meanwhile.
    const int index = IndexOfRow(row);
    m_AddChannelDlg.m_bAddMode = 0;
    m_AddChannelDlg.m_nSystem = m_nSystem;
    m_AddChannelDlg.Prefill(*selected);
    if (m_AddChannelDlg.DoModal() != IDOK)
        return;
    m_ChannelArray[std::size_t(index)] = m_AddChannelDlg.m_Record;
    RefreshList();
}

void CScanTransponderDlg::OnDelete()
{
    const int row = m_ChannelList.GetSelectionMark();
    const int index = IndexOfRow(row);
    if (index < 0)
        return;
    m_ChannelArray.erase(m_ChannelArray.begin() + index);
    // Records behind the erased one have moved down by one, so the index column must be rebuilt
    // before IndexOfRow is used again.
    RefreshList();
    const int count = m_ChannelList.GetItemCount();
    if (count == 0)
        return;
    // The selection stays at the same row, now holding the next record, or moves to the new last
    // row. Deleting row 4 of five leaves four rows, and min(4, 3) selects row 3.
    const int select = std::min(row, count - 1);
    // Row -1 addresses all rows in a list view, so any old selection is cleared before the new one
    // is set.
    m_ChannelList.SetItemState(-1, 0, LVIS_SELECTED);
    m_ChannelList.SetSelectionMark(select);
    m_ChannelList.SetItemState(select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_ChannelList.EnsureVisible(select, FALSE);
    m_ChannelList.SetFocus();
    m_nSelectedIndex = IndexOfRow(select);
}

void CScanTransponderDlg::OnDeleteAll()
{
    if (m_ChannelList.GetItemCount() == 0)
        return;
    // The array and the list are emptied together; otherwise rows would keep indexes to records
    // that are gone.
    m_ChannelArray.clear();
    m_ChannelList.DeleteAllItems();
    m_nSelectedIndex = -1;
}

// ---- In-cell edits ---------------------------------------------------------------------------------

LRESULT CScanTransponderDlg::OnListGetItems(WPARAM column, LPARAM items)
{
    // The message carries a pointer to the caller's vector, which is filled in place. The sender
    // must therefore wait for the answer and keep the vector alive.
    auto* list = reinterpret_cast<std::vector<std::string>*>(items);
    if (!list)
        return 0;
    list->clear();
    // The vector is cleared before this test, so a column other than the audio column answers with
    // an empty choice.
    if (int(column) != SCAN_COLUMN_AUDIO)
        return 0;
    platform::Sleep(kAudioItemsDelayMs);
    // The combo opens on the focused row; its items are that row's, whichever row is selected.
    int row = m_ChannelList.GetNextItem(-1, LVNI_FOCUSED);
    if (row < 0)
        row = m_ChannelList.GetNextItem(-1, LVNI_SELECTED);
    const DVBChannelRecord* record = RecordOfRow(row);
    if (!record)
        return 0;
    // A damaged last index offers no more than the record's 200 audio PIDs.
    const int count = std::clamp(record->lastAudioIndex, 0, kMaxAudioPids - 1) + 1;
    // Item n stands for audioPids[n - 1]. AudioChoiceOf applies the same clamp, so the numbers
    // offered here are the ones accepted when the cell changes.
    for (int n = 1; n <= count; ++n)
        list->push_back(std::to_string(n));
    if (record->ac3Pid != 0)
        list->push_back(kAc3AudioText);
    return 0;
}

// Takes over an edited name or audio choice. The cells are read back into a copy of the record,
// the engine is switched if that service is being received, and then the copy replaces the
// original.
LRESULT CScanTransponderDlg::OnListCellChanged(WPARAM, LPARAM block)
{
    const auto* info = reinterpret_cast<const NMLVDISPINFO*>(block);
    if (m_bScanRunning || !info || m_bEnding)
        return 0;
    // A notification without a valid row number is taken to mean the selected row.
    const int row = info->item.iItem >= 0 ? info->item.iItem : m_ChannelList.GetNextItem(-1, LVNI_SELECTED);
    const int index = IndexOfRow(row);
    if (index < 0)
        return 0;
    DVBChannelRecord record = m_ChannelArray[std::size_t(index)];
    // A null text means there is no new name and the old one stays. The name itself is read from
    // the cell, which must already show the edited text.
    if (info->item.pszText)
        record.SetServiceName(m_ChannelList.GetItemText(row, SCAN_COLUMN_NAME));

    // The audio choice reaches the engine and the main window only for the service the engine
    // is tuned to; any other row just remembers it.
    CTVApplicationDlg* main = g_pMainDlg;
    const bool tuned = main && IsTunedService(record);
    // An unusable cell text gives -1, which enters neither branch below and leaves the audio
    // choice as it was.
    const int choice = AudioChoiceOf(m_ChannelList.GetItemText(row, SCAN_COLUMN_AUDIO), record);
    if (choice == 0 && record.ac3Pid != 0) {
        // Choosing AC-3 when it is already selected sends nothing to the engine.
        if (!record.ac3Selected) {
            record.ac3Selected = 1;
            if (tuned) {
                m_Engine.SwitchAudioDecoder(true, record.ac3Pid);
                m_Engine.SetPids(main->m_nVideoPid, main->m_nAudioPid);
            }
        }
    } else if (choice > 0) {
        // Leaving AC-3 switches the decoder back first; the PIDs for the chosen stream follow
        // below.
        if (record.ac3Selected) {
            record.ac3Selected = 0;
            if (tuned)
                m_Engine.SwitchAudioDecoder(false, record.ac3Pid);
        }
        // The shown number is turned back into an array index: choice 3 selects audioPids[2].
        record.audioIndex = choice - 1;
        if (tuned) {
            main->m_nAudioPid = record.audioPids[record.audioIndex];
            m_Engine.SetPids(main->m_nVideoPid, main->m_nAudioPid);
        }
    }
    if (tuned)
        main->m_bAc3Active = record.ac3Selected;
    m_ChannelArray[std::size_t(index)] = record;
    RefreshList();
    Invalidate();
    return 0;
}

// ---- Files ---------------------------------------------------------------------------------------

std::vector<DVBChannelRecord> CScanTransponderDlg::RecordsInListOrder()
{
    // Save as writes the order and the check marks the user sees. The marks are set on copies, so
    // the working array does not change.
    std::vector<DVBChannelRecord> records;
    for (int row = 0; row < m_ChannelList.GetItemCount(); ++row) {
        if (const DVBChannelRecord* record = RecordOfRow(row)) {
            records.push_back(*record);
            records.back().checked = m_ChannelList.GetCheck(row) ? 1 : 0;
        }
    }
    return records;
}

void CScanTransponderDlg::ShowFileError()
{
    MessageBox(PanelText("IDS_OPEN_FILE_ERRORMSG", "Error open file for reading...").c_str(),
               PanelText("IDS_FILE_IO_ERROR", "File I/O Error").c_str(), MB_OK);
}

void CScanTransponderDlg::ShowSystemListError()
{
    std::string text;
    switch (m_nSystem) {
    case DVB_Terrestrial: text = PanelText("IDS_DVBT_LIST_ERRORMSG", "This channel list file is not for DVB-T!"); break;
    case DVB_Satellite: text = PanelText("IDS_DVBS_LIST_ERRORMSG", "This channel list file is not for DVB-S!"); break;
    case DVB_Cable: text = PanelText("IDS_LIST_ERRORMSG", "Can not read this file!"); break;
    }
    MessageBox(text.c_str(), nullptr, MB_OK);
}

bool CScanTransponderDlg::PassesHeaderChecks(const ChannelListReadResult& list)
{
    switch (list.status) {
    case ChannelListStatus::Ok:
        return true;
    case ChannelListStatus::WrongVersion:
        // The version notice is posted, so this call does not wait for the main window to handle
        // it. Without a main window there is no notice, but the list is still refused.
        if (g_pMainDlg && g_pMainDlg->m_hWnd)
            g_pMainDlg->PostMessage(WM_TV_NOTICE, 0, NOTICE_LIST_VERSION);
        return false;
    case ChannelListStatus::WrongSystem:
        ShowSystemListError();
        return false;
    case ChannelListStatus::NoHeader:
        MessageBox(PanelText("IDS_LIST_ERRORMSG", "Can not read this file!").c_str(), nullptr, MB_OK);
        return false;
    // No message appears here; OnLoad reports a file that cannot be opened before it calls this
    // check.
    case ChannelListStatus::CannotOpen:
        return false;
    }
    return false;
}

void CScanTransponderDlg::OnSaveAs()
{
    std::string path;
    {
        // The keeper's block ends before the file is written, so the previous directory is back by
        // then, also when the user cancels.
        CurrentDirectoryKeeper keeper;
        CFileDialog dialog(FALSE, kListExtension, kDefaultSaveName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kListFilter, this);
        if (dialog.DoModal() != IDOK)
            return;
        path = dialog.GetPathName();
    }
    if (path.empty())
        return;
    const std::vector<DVBChannelRecord> records = RecordsInListOrder();
    std::string error;
    if (!WriteChannelListFile(path, m_nSystem, records, &error))
        ShowFileError();
}

void CScanTransponderDlg::OnOK()
{
    // The dialog stays open for now. OnScanThreadEnded finds the flag and calls OnOK again once
    // the worker is gone.
    if (IsScanThreadRunning()) {
        // The worker finishes its scan first (it may still hand work to this thread).
        m_bOkAfterScan = true;
        return;
    }
    KillTimer(kScanSignalTimer);
    // Check marks live in the list control until now. They are matched to records through the
    // index column, because row and array positions may differ.
    for (std::size_t i = 0; i < m_ChannelArray.size(); ++i) {
        for (int row = 0; row < m_ChannelList.GetItemCount(); ++row) {
            if (IndexOfRow(row) == int(i)) {
                m_ChannelArray[i].checked = m_ChannelList.GetCheck(row) ? 1 : 0;
                break;
            }
        }
    }
    const char* name = (g_bDualDvbBoard && m_nSystem == DVB_Satellite) ? kDefaultSatelliteListName : kDefaultListName;
    const std::filesystem::path file = platform::paths::ExeDir() / name;
    std::string error;
    // The file is written before the main window's array is replaced, so both change or neither
    // does.
    if (!WriteChannelListFile(file, m_nSystem, m_ChannelArray, &error)) {
        // The previous list stays on disk and in the main window; the dialog stays open.
        ShowFileError();
        SetTimer(kScanSignalTimer, kSignalTimerRestartMs);
        return;
    }
    if (g_pMainDlg)
        g_pMainDlg->m_DVBChannelArray = m_ChannelArray;
    EndDialog(IDOK);
}

void CScanTransponderDlg::OnLoad()
{
    std::string path;
    {
        CurrentDirectoryKeeper keeper;
        CFileDialog dialog(TRUE, kListExtension, nullptr, OFN_HIDEREADONLY, kListFilter, this);
        if (dialog.DoModal() != IDOK)
            return;
        path = dialog.GetPathName();
    }
    if (path.empty())
        return;
    ChannelListReadResult list = ReadChannelListFile(path, m_nSystem);
    if (list.status == ChannelListStatus::CannotOpen) {
        ShowFileError();
        return;
    }
    if (!PassesHeaderChecks(list))
        return;
    // Loading replaces the whole working array, whereas Import merges into it. This comes after
    // the checks, so a refused file leaves the array as it was.
    m_ChannelArray = std::move(list.records);
    RefreshList();
}

void CScanTransponderDlg::OnImport()
{
    std::string path;
    std::string extension;
    {
        CurrentDirectoryKeeper keeper;
        CFileDialog dialog(TRUE, kListExtension, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, kImportFilter, this);
        if (dialog.DoModal() != IDOK)
            return;
        path = dialog.GetPathName();
        extension = dialog.GetFileExt();
    }
    if (!path.empty() && platform::text::EqualsNoCase(extension, kListExtension)) {
        const ChannelListReadResult list = ReadChannelListFile(path, m_nSystem);
        if (list.status != ChannelListStatus::CannotOpen && !PassesHeaderChecks(list))
            return;
        // Records are merged only from a list that was read in full standing; the existing records
        // remain the base.
        if (list.status == ChannelListStatus::Ok)
            MergeImportedChannels(m_ChannelArray, list.records);
    }
    RefreshList();
}
