// CTVApplicationDlg: the channel-list panel (category combo 1179 and list 1195): categories,
// filling, loading a DVB channel list, sorting it, the right-click menus and the file commands.
#include "app/ui/TVApplicationDlg.h"

#include "app/scan/ChannelListFile.h"
#include "app/ui/ChannelCategory.h"
#include "app/ui/MainGlobals.h"
#include "app/ui/PanelText.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"
#include "platform/core/Files.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

namespace {

constexpr COLORREF kListBackground = RGB(116, 116, 116);
constexpr COLORREF kListText = RGB(255, 255, 255);
constexpr const char* kListFileFilter = "List Files (*.lst)|*.lst|All Files (*.*)|*.*||";
// The names a recorded or captured file of the working folder contains (case matters).
constexpr std::array<const char*, 5> kMediaFileMarks = {".mpg", ".mpeg", ".bmp", ".wav", ".jpg"};
// "FileName_C", "FileName_T", "FileName_S" by the DVB system of the list.
constexpr std::array<const char*, 3> kListFileValues = {"FileName_C", "FileName_T", "FileName_S"};

// The mark may stand anywhere in the name, not only at its end: "clip.mpg.old" is accepted,
// "CLIP.MPG" is not.
bool IsMediaFileName(const std::string& name)
{
    return std::any_of(kMediaFileMarks.begin(), kMediaFileMarks.end(),
                       [&](const char* mark) { return name.find(mark) != std::string::npos; });
}

// The native folder of the working directory.
std::filesystem::path WorkFolder()
{
    // Resolved at each call, so a change of g_szWorkDir takes effect at once.
    return platform::paths::Resolve(g_szWorkDir);
}

// What the window says of a channel list it cannot use (the kept copy is said after it).
constexpr DamagedFileText kListCutBeforeHeader{
    "IDS_DAMAGED_LIST_HEADER_ERRORMSG", "The channel list {file} is damaged: it ends before its header. No channel could be read from it."};
// The {version} placeholder is filled from the pair LoadChannelList passes to KeepAndSay, so both
// must use the same name.
constexpr DamagedFileText kListOfAnotherVersion{
    "IDS_DAMAGED_LIST_VERSION_ERRORMSG",
    "The channel list {file} is damaged or of another version (version {version}). No channel could be read from it."};
constexpr DamagedFileText kListOfAnotherSystem{
    "IDS_DAMAGED_LIST_SYSTEM_ERRORMSG", "The channel list {file} is a list for another DVB system. No channel could be read from it."};
constexpr DamagedFileText kListWithCutRecord{
    "IDS_DAMAGED_LIST_TAIL_ERRORMSG", "The channel list {file} is damaged: its last record is cut short. The channels before it are used."};

void ShowFileError(CWnd* owner, const std::string& detail)
{
    const std::string caption = PanelText("IDS_FILE_IO_ERROR", "File I/O Error");
    owner->MessageBox(detail.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// ---- Categories -----------------------------------------------------------------------------------

BOOL CTVApplicationDlg::FillCategoryCombo()
{
    // The position of each string is the category number that RecordInEntry and IsAnalogTvEntry
    // later test. Adding or reordering strings here changes which records a category shows.
    m_CategoryCombo.ResetContent();
    if (m_bFileMode) {
        m_CategoryCombo.AddString(PanelText("IDC_STATIC_FILENAME", "File Name").c_str());
        return FALSE;
    }
    const bool analogInputOn = g_bAnalogTvOn || m_bCompositeOn || m_bSVideoOn;
    if (!m_bDvbOn) {
        if (g_bAnalogTvOn) {
            m_CategoryCombo.AddString(PanelText("IDC_ANALOGTV", "Analog TV").c_str());
            return FALSE;
        }
        // Before the DVB list is ready the DVB categories are offered for the DVB source.
        if (m_bDvbListReady || g_nSource != SOURCE_DVB) {
            if (m_bFmMode)
                m_CategoryCombo.AddString(PanelText("IDC_CHANNEL_NAME", "Channel Name").c_str());
            return FALSE;
        }
    }
    if (IsSatelliteList()) {
        // Stops just before the analog entry, so that "Analog TV", if added below, gets the index
        // kSatelliteAnalogTvEntry.
        for (int entry = 0; entry < kSatelliteAnalogTvEntry; ++entry)
            m_CategoryCombo.AddString(SatelliteEntryText(entry).c_str());
    } else {
        // The terrestrial categories take indexes 0 to 3, which leaves index 4 for "Analog TV".
        const std::string pravix = PanelText("IDC_Pravix", "Pravix");
        m_CategoryCombo.AddString(pravix.c_str());
        m_CategoryCombo.AddString((pravix + " CA").c_str());
        m_CategoryCombo.AddString(PanelText("IDC_RADIO", "Radio").c_str());
        m_CategoryCombo.AddString((pravix + " Data").c_str());
    }
    if (analogInputOn)
        m_CategoryCombo.AddString(PanelText("IDC_ANALOGTV", "Analog TV").c_str());
    return FALSE;
}

// ---- Filling the list -------------------------------------------------------------------------------

void CTVApplicationDlg::FillChannelList(WPARAM, int* result)
{
    // Assumed true and taken back when the analog table is empty or the wanted name is not in the
    // list. OnSelchangeCategory reads it afterwards to decide whether to fall back to the first
    // row.
    m_bListFilled = true;
    int entry = m_CategoryCombo.GetCurSel();
    // Before the DVB list is ready the combo may have no selection yet, and the first category is
    // used instead.
    if (entry < 0 && !m_bDvbListReady)
        entry = 0;
    m_ChannelList.SetBkColor(kListBackground);
    m_ChannelList.SetTextBkColor(kListBackground);
    m_ChannelList.SetTextColor(kListText);
    m_ChannelList.SetExtendedStyle(m_ChannelList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_ChannelList.ModifyStyle(LVS_EDITLABELS, 0);
    m_ChannelList.DeleteAllItems();

    if (m_bFileMode) {
        FillFileList();
        // Row 0 is the "Explorer..." entry, so the first media file is row 1.
        m_ChannelList.SetSelectionMark(1);
        m_ChannelList.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        m_ChannelList.RedrawItems(1, 1);
        return;
    }
    // Only enabled channels get a row, the same count DoClickATVChannel uses to find a channel
    // again. If the tuned channel is not among them, the first row is selected.
    auto listAnalogRows = [this] {
        if (!m_bAnalogTableLoaded || m_AnalogChannels.empty()) {
            m_bListFilled = false;
            return;
        }
        int row = 0;
        int selected = 0;
        for (const auto& channel : m_AnalogChannels) {
            if (!channel.enabled)
                continue;
            m_ChannelList.InsertItem(row, channel.ChannelName().c_str());
            if (channel.channelNumber == g_nTvChannel)
                selected = row;
            ++row;
        }
        SelectListRow(selected);
    };
    if (m_bFmMode) {
        FillFmChannelList();
        return;
    }
    if (!m_bDvbOn && g_bAnalogTvOn) {
        listAnalogRows();
        return;
    }
    const bool satellite = IsSatelliteList();
    const bool analogInputOn = g_bAnalogTvOn || m_bCompositeOn || m_bSVideoOn;
    // Keeps the category for the present system as well as in general, so satellite and
    // terrestrial each have their own last category.
    auto rememberEntry = [&] {
        m_nCategory = entry;
        (satellite ? m_nSatCategory : m_nTerrCategory) = entry;
    };
    // True when only DVB categories can be on offer: DVB runs without an analog input, or the DVB
    // list is still awaited. Otherwise the selected entry may be the analog one and has to be
    // checked first.
    const bool plain = (m_bDvbOn && !analogInputOn) || (!m_bDvbListReady && g_nSource == SOURCE_DVB);
    if (!plain) {
        if (!m_bDvbOn)
            return;
        if (IsAnalogTvEntry(entry, satellite)) {
            listAnalogRows();
            return;
        }
    }
    // Rows are numbered in array order through the same filter as in FindChannelRecord. This is
    // what lets a row number lead back to its record.
    int row = 0;
    for (const auto& record : m_DVBChannelArray)
        if (RecordInEntry(record, entry, satellite))
            m_ChannelList.InsertItem(row++, record.ServiceName().c_str());
    if (plain || g_nSource == SOURCE_DVB)
        rememberEntry();

    if (m_strClickedName.empty()) {
        if (row > 0)
            SelectListRow(0);
    } else {
        // The list was rebuilt, so the clicked channel is searched by name and selected again. If
        // the name occurs more than once, the last one is taken.
        int match = -1;
        for (int i = 0; i < row; ++i)
            if (m_ChannelList.GetItemText(i, 0) == m_strClickedName)
                match = i;
        // No row is selected here. The caller learns of it through m_bListFilled.
        if (match < 0) {
            m_bListFilled = false;
            return;
        }
        SelectListRow(match);
    }
    if (result)
        *result = 0;
}

// Only moves the highlight and does not play anything. A row outside the list is ignored, so
// callers can pass an unchecked number.
void CTVApplicationDlg::SelectListRow(int row)
{
    if (row < 0 || row >= m_ChannelList.GetItemCount())
        return;
    // Index -1 addresses all items, which removes the old selection first and leaves a single row
    // selected.
    m_ChannelList.SetItemState(-1, 0, LVIS_SELECTED);
    m_ChannelList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    m_ChannelList.SetSelectionMark(row);
    m_ChannelList.EnsureVisible(row, FALSE);
    m_ChannelList.RedrawItems(row, row);
}

// Gives -1 both when nothing is selected and when the list window does not exist.
int CTVApplicationDlg::SelectedListRow() const
{
    return m_ChannelList.m_hWnd ? m_ChannelList.GetNextItem(-1, LVNI_SELECTED) : -1;
}

void CTVApplicationDlg::OnSelchangeCategory()
{
    const int entry = m_CategoryCombo.GetCurSel();
    const bool satellite = IsSatelliteList();
    // The analog entry is not stored, so the remembered category remains one with DVB channels.
    if (g_nSource == SOURCE_DVB && !IsAnalogTvEntry(entry, satellite)) {
        m_nCategory = entry;
        (satellite ? m_nSatCategory : m_nTerrCategory) = entry;
    }
    // Exchanges the playing channel with the one saved at the last category change. If A plays and
    // B is saved, B is looked for in the new category and A is saved, so changing back finds A
    // again.
    m_strClickedName = m_strSavedCategoryName;
    (satellite ? m_strSavedSatName : m_strSavedTerrName) = m_strClickedName;
    m_strSavedCategoryName = m_strCurrentName;
    FillChannelList();
    // If the saved name is not in the new category, its first row is taken, so that the click
    // below has a row to play.
    if (!m_bListFilled)
        SelectListRow(0);
    OnClickChannelList();
}

// ---- Loading, sorting and writing the DVB channel list --------------------------------------------------

void CTVApplicationDlg::LoadChannelList(const std::string& path)
{
    // Cleared before anything can fail: on each early return below the list stays empty and no
    // channels of the former file remain.
    m_DVBChannelArray.clear();
    if (path.empty())
        return;
    const std::filesystem::path file = platform::paths::Resolve(path);
    std::string error;
    const auto bytes = platform::files::ReadAll(file, &error);
    if (!bytes) {
        // No list yet is no damage; a list that is there but cannot be read is said.
        if (platform::files::Exists(file))
            m_DamagedFiles.SayUnreadable(m_hWnd, file, error);
        return;
    }
    // The list is checked against the present DVB system, so m_nDvbSystem must be set before a
    // list is loaded.
    ChannelListReadResult list = ParseChannelList(*bytes, m_nDvbSystem);
    // A list the window cannot use would be written over by the next scan or sort: it is kept
    // and said, whatever kept it from being read.
    const std::string version = std::to_string(list.version);
    switch (list.status) {
    case ChannelListStatus::NoHeader:
        m_DamagedFiles.KeepAndSay(m_hWnd, file, *bytes, kListCutBeforeHeader);
        return;
    case ChannelListStatus::WrongVersion:
        m_DamagedFiles.KeepAndSay(m_hWnd, file, *bytes, kListOfAnotherVersion, {{"version", version}});
        return;
    case ChannelListStatus::WrongSystem:
        m_DamagedFiles.KeepAndSay(m_hWnd, file, *bytes, kListOfAnotherSystem);
        return;
    case ChannelListStatus::CannotOpen:
        return;
    case ChannelListStatus::Ok:
        break;
    }
    // Left-over bytes do not reject the list. The file is kept and reported, and the complete
    // records are still taken over below.
    if (list.droppedTailBytes != 0) {
        platform::DebugPrintf("LoadChannelList(): %zu trailing bytes of %s are not a record", list.droppedTailBytes,
                              path.c_str());
        m_DamagedFiles.KeepAndSay(m_hWnd, file, *bytes, kListWithCutRecord);
    }
    m_DVBChannelArray = std::move(list.records);
}

// A failure is shown to the user here, so the caller needs no message of its own.
bool CTVApplicationDlg::SaveDefaultChannelList()
{
    std::string error;
    if (WriteChannelListFile(platform::paths::Resolve(m_strDefaultList), m_nDvbSystem, m_DVBChannelArray, &error))
        return true;
    ShowFileError(this, "Cannot write " + m_strDefaultList + ": " + error);
    return false;
}

void CTVApplicationDlg::OnOpenChannelList()
{
    ShowWindow(SW_HIDE);
    // The file dialog can change the current directory of the process. It is saved and put back so
    // that relative paths keep their meaning.
    const auto current = platform::paths::CurrentDirectory();
    CFileDialog dialog(TRUE, ".lst", "*.lst", OFN_HIDEREADONLY, kListFileFilter, this);
    const INT_PTR answer = dialog.DoModal();
    platform::paths::SetCurrentDirectory(current);
    ShowWindow(SW_SHOW);
    if (answer != IDOK)
        return;
    RedrawWindow();
    const std::string path = dialog.GetPathName();
    // Each DVB system remembers its own list: system 1 writes "FileName_T". If the key cannot be
    // opened, the chosen list is loaded all the same, just not remembered.
    platform::RegKey key;
    if (key.Create(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) == ERROR_SUCCESS)
        key.SetString(kListFileValues[std::size_t(m_nDvbSystem) % kListFileValues.size()], path);
    LoadChannelList(path);
    // Rows and records must come from the same array: list the new one.
    FillChannelList();
}

namespace {

// Like the other orders here, it answers false for equal keys. std::sort requires such a strict
// order, and "<=" would break it.
bool LessByName(const DVBChannelRecord& a, const DVBChannelRecord& b)
{
    return platform::text::CompareNoCase(a.ServiceName(), b.ServiceName()) < 0;
}

bool LessByFrequency(const DVBChannelRecord& a, const DVBChannelRecord& b)
{
    return a.frequencyKHz < b.frequencyKHz;
}

bool LessByProvider(const DVBChannelRecord& a, const DVBChannelRecord& b)
{
    return platform::text::CompareNoCase(a.ProviderName(), b.ProviderName()) < 0;
}

bool LessByTransportStreamId(const DVBChannelRecord& a, const DVBChannelRecord& b)
{
    return a.transportStreamId < b.transportStreamId;
}

}  // namespace

// The list is refilled straight after the sort because rows find their records by position, and an
// old row would play another channel. The new order is then written to the default list. Records
// with equal keys may change places, since std::sort is not stable.
void CTVApplicationDlg::SortChannelList(ChannelOrder less)
{
    if (m_DVBChannelArray.size() < 2)
        return;
    std::sort(m_DVBChannelArray.begin(), m_DVBChannelArray.end(), less);
    FillChannelList();
    SaveDefaultChannelList();
}

void CTVApplicationDlg::OnSortByName()
{
    SortChannelList(LessByName);
}

void CTVApplicationDlg::OnSortByFrequency()
{
    SortChannelList(LessByFrequency);
}

void CTVApplicationDlg::OnSortByNetworkProvider()
{
    SortChannelList(LessByProvider);
}

void CTVApplicationDlg::OnSortByTransponderId()
{
    SortChannelList(LessByTransportStreamId);
}

// ---- Right click and the file commands --------------------------------------------------------------

void CTVApplicationDlg::OnRclickChannelList(NMHDR*, LRESULT* result)
{
    if (result)
        *result = 0;
    // Only the file list and the DVB list have a menu.
    if (!m_bFileMode && !m_bDvbOn)
        return;
    POINT cursor;
    platform::ui::GetCursorPos(&cursor);
    // The menu opens only if the pointer is over the label of the selected row. A click on empty
    // space or beside the text does nothing.
    const int row = SelectedListRow();
    CRect label;
    if (row < 0 || !m_ChannelList.GetItemRect(row, &label, LVIR_LABEL))
        return;
    // The item rectangle is in client coordinates and the cursor in screen coordinates, so one
    // must be converted before they are compared.
    m_ChannelList.ClientToScreen(&label);
    if (!label.PtInRect(cursor))
        return;
    if (m_bFileMode) {
        // Row 0 is the "Explorer..." entry and not a file.
        if (row == 0)
            return;
        // A file in use cannot be deleted: the one the file player plays, or one a writer (a
        // recording, the time-shift buffer) is writing.
        const auto file = platform::paths::SafeJoin(WorkFolder(), m_ChannelList.GetItemText(row, 0));
        // SafeJoin gives no path for a name it does not accept, so that is tested before the path
        // is used. In all these cases the command is greyed instead of hidden.
        const bool deletable = file && !IsPlayedFile(*file) &&
                               platform::files::TryExclusiveRead(*file) == platform::files::ExclusiveRead::Ok;
        m_FileListMenu.EnableMenuItem(ID_DELETE_FILE, MF_BYCOMMAND | (deletable ? MF_ENABLED : MF_GRAYED));
        m_FileListMenu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
    } else {
        m_SortMenu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
    }
}

void CTVApplicationDlg::OnListNotifyIgnore(NMHDR*, LRESULT* result)
{
    if (result)
        *result = 0;
}

// Only opens the edit field. The renaming itself is done in OnEndLabelEditList when the edit ends.
void CTVApplicationDlg::OnEditItemLabel()
{
    const int row = SelectedListRow();
    if (row >= 0)
        m_ChannelList.EditLabel(row);
}

void CTVApplicationDlg::OnDeleteFile()
{
    const int row = SelectedListRow();
    // Refuses both no selection, -1, and the "Explorer..." entry in row 0.
    if (row <= 0)
        return;
    const auto file = platform::paths::SafeJoin(WorkFolder(), m_ChannelList.GetItemText(row, 0));
    if (!file)
        return;
    // Only a file that can be opened for reading alone: not one that is being written, nor the
    // one the file player plays.
    if (IsPlayedFile(*file) || platform::files::TryExclusiveRead(*file) != platform::files::ExclusiveRead::Ok)
        return;
    m_ChannelList.DeleteItem(row);
    // With the error code, remove reports a failure by its result instead of throwing.
    std::error_code ec;
    if (!std::filesystem::remove(*file, ec))
        ShowFileError(this, "Cannot delete " + file->string() + ": " + ec.message());
}

void CTVApplicationDlg::OnEndLabelEditList(NMHDR* header, LRESULT* result)
{
    if (result)
        *result = 0;
    auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
    const int row = SelectedListRow();
    if (!info || row < 0)
        return;
    // Read before SetItemText below replaces the label, since it is the only source of the old
    // file name.
    const std::string oldName = m_ChannelList.GetItemText(row, 0);
    // The text pointer is null when the user cancels the edit. An empty name is treated the same
    // way, and the file keeps its name.
    if (info->item.pszText && *info->item.pszText) {
        const std::string newName = info->item.pszText;
        m_ChannelList.SetItemText(row, 0, newName.c_str());
        // Both names go through SafeJoin, so a typed name that does not give a path in the working
        // folder is refused before any file is touched.
        const auto from = platform::paths::SafeJoin(WorkFolder(), oldName);
        const auto to = platform::paths::SafeJoin(WorkFolder(), newName);
        std::string error;
        if (!from || !to) {
            ShowFileError(this, "\"" + newName + "\" is not a file name of the working folder");
        } else if (*from != *to && platform::files::Exists(*to)) {
            // The file of the new name is the user's too: it is never replaced by a rename.
            const std::string text = platform::text::FillPlaceholders(
                PanelText("IDS_RENAME_EXISTS_ERRORMSG", "A file named \"{name}\" is already in the working folder, so "
                                                        "\"{old}\" keeps its name."),
                {{"name", newName}, {"old", oldName}});
            ShowFileError(this, text);
        } else if (!platform::files::RenameWithoutReplacing(*from, *to, &error)) {
            ShowFileError(this, "Cannot rename " + from->string() + ": " + error);
        }
    }
    // Reads the folder again, so the list shows the names really on disk. After a refused rename
    // or a cancelled edit the old name returns.
    FillFileList();
}

void CTVApplicationDlg::FillFileList()
{
    m_ChannelList.DeleteAllItems();
    m_strWorkPrefix = std::string(g_szWorkDir) + "\\";
    // Always placed in row 0, even if the folder is empty or cannot be read. The delete and menu
    // handlers depend on it when they skip that row.
    m_ChannelList.InsertItem(0, PanelText("IDR_EXPLORER", "Explorer...").c_str());
    std::error_code ec;
    int row = 1;
    // If the folder cannot be opened, the error code makes this an empty range, and the list holds
    // only the first entry.
    for (const auto& entry : std::filesystem::directory_iterator(WorkFolder(), ec)) {
        if (entry.is_directory(ec))
            continue;
        const std::string name = entry.path().filename().string();
        // The row advances only for names that are shown, so the list has no gaps after skipped
        // folders and other files.
        if (IsMediaFileName(name))
            m_ChannelList.InsertItem(row++, name.c_str());
    }
}
