/*
 * Lets the user find, tune, name and save FM stations in a modal dialog. Scan, Previous and Next
 * each start a worker thread that steps the tuner through the band and asks the radio graph for
 * level and lock, while its changes to controls go through RunOnDialog to the dialog's thread. The
 * flags m_bScanRunning and m_bSeekRunning keep the loops going, and clearing them is how the
 * dialog asks for a stop. List rows carry plain pointers to records owned by m_Stations, and
 * saving writes what the rows show. The worker has to be finished before the dialog object goes.
 */
#include "app/analog/FMScanDlg.h"

#include "app/ui/PanelText.h"
#include "common/AppGlobals.h"
#include "platform/com/Com.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Waited after each tuning step, before the level or the lock is read.
constexpr std::chrono::milliseconds kSettleWait{30};
// Waited before a lock is tested. Without chip access that comes on top of kSettleWait, so each
// step takes at least 30 + 60 = 90 ms; with it, only candidate frequencies cost the extra 60 ms.
constexpr std::chrono::milliseconds kLockWait{60};
// No level has been read yet: any level lies below it.
constexpr unsigned kNoLevel = 0xFFFFFF;
constexpr int kColumnWidth = 160;
constexpr int kMaxNameChars = static_cast<int>(kFmNameBytes) - 1;
constexpr const char* kNewChannelName = "New Channel";
constexpr int kSpinPositionMask = 0xFFFF;

// Both edges belong to the band. The argument is signed and wider than a frequency so that callers
// can pass a sum that went below zero or past the unsigned range without it wrapping back into the
// band.
bool InBand(long long hz)
{
    return hz >= kFmBandLowHz && hz <= kFmBandHighHz;
}

// Control positions and styles of the dialog. LVS_EDITLABELS gives the in-place renaming that ends
// in OnEndLabelEdit, and LVS_SINGLESEL is what lets SelectedRow stop at the first selected row.
// The English captions are replaced in OnInitDialog for the controls listed in kTexts.
const DialogTemplate& FmScanTemplate()
{
    static const DialogTemplate t = {
        "Scan new Frequency...",
        460,
        380,
        DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            dlg::LText("Channel Scan", IDC_FM_CHANNEL_SCAN_STATIC, 12, 10, 200, 20),
            dlg::ListView(IDC_FM_CHANNEL_LIST, 12, 34, 330, 230,
                          LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_EDITLABELS | WS_BORDER | WS_TABSTOP),
            dlg::Progress(IDC_FM_PROGRESS, 12, 274, 330, 16),
            dlg::LText("Frequency :", IDC_FM_FREQUENCY_STATIC, 12, 304, 90, 20),
            dlg::EditText(IDC_FM_FREQUENCY_EDIT, 104, 300, 130, 24, ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP),
            dlg::Spin(IDC_FM_SPIN, 236, 300, 18, 24),
            dlg::LText("Hz", IDC_FM_HZ_STATIC, 260, 304, 30, 20),
            dlg::PushButton("Set", IDC_FM_SET_BUTTON, 292, 300, 50, 24),
            dlg::PushButton("Scan", IDC_FM_SCAN_BUTTON, 354, 34, 94, 28),
            dlg::PushButton("Previous", IDC_FM_PREVIOUS_BUTTON, 354, 70, 94, 28),
            dlg::PushButton("Next", IDC_FM_NEXT_BUTTON, 354, 106, 94, 28),
            dlg::PushButton("Add", IDC_FM_ADD_BUTTON, 354, 142, 94, 28),
            dlg::PushButton("Delete", IDC_FM_DELETE_BUTTON, 354, 178, 94, 28),
            dlg::PushButton("Change", IDC_FM_CHANGE_BUTTON, 354, 214, 94, 28),
            dlg::PushButton("Save", IDC_FM_SAVE_BUTTON, 354, 250, 94, 28),
            dlg::DefPushButton("OK", IDOK, 250, 340, 94, 28),
            dlg::PushButton("Cancel", IDCANCEL, 354, 340, 94, 28),
        }};
    return t;
}

// Called while the arguments for the CDialog constructor are evaluated, so the template is
// registered before the base class receives its id. The function-local static makes the
// registration happen once, however many dialogs are made.
UINT FmScanTemplateId()
{
    static const bool registered = RegisterDialogTemplate(kFmChannelScanTemplate, FmScanTemplate());
    (void)registered;
    return kFmChannelScanTemplate;
}

// The controls a running scan or seek disables (the Scan button stays: it stops either).
constexpr int kWorkDisabledControls[] = {IDOK,
                                         IDCANCEL,
                                         IDC_FM_ADD_BUTTON,
                                         IDC_FM_DELETE_BUTTON,
                                         IDC_FM_SET_BUTTON,
                                         IDC_FM_SAVE_BUTTON,
                                         IDC_FM_NEXT_BUTTON,
                                         IDC_FM_PREVIOUS_BUTTON,
                                         IDC_FM_SPIN};

// Ties a control to the key its caption is looked up under and the English text handed along as
// the built-in one.
struct ControlText {
    int id;
    const char* key;
    const char* builtIn;
};
constexpr ControlText kTexts[] = {
    {IDC_FM_CHANNEL_SCAN_STATIC, "IDC_CHANNEL_SCAN", "Channel Scan"},
    {IDC_FM_FREQUENCY_STATIC, "IDC_FREQUENCY", "Frequency :"},
    {IDC_FM_SET_BUTTON, "IDC_BUTTON_SET", "Set"},
    {IDC_FM_SCAN_BUTTON, "IDC_BUTTON_SCAN", "Scan"},
    {IDC_FM_ADD_BUTTON, "IDC_BUTTON_ADD", "Add"},
    {IDC_FM_DELETE_BUTTON, "IDC_BUTTON_DELETE", "Delete"},
    {IDC_FM_SAVE_BUTTON, "IDC_BUTTON_SAVE", "Save"},
    {IDCANCEL, "IDCANCEL", "Cancel"},
    {IDOK, "IDOK", "OK"},
    {IDC_FM_CHANGE_BUTTON, "IDC_BUTTON_CHANGE", "Change"},
    {IDC_FM_PREVIOUS_BUTTON, "IDC_BUTTON_PREV", "Previous"},
    {IDC_FM_NEXT_BUTTON, "IDC_BUTTON_NEXT", "Next"},
};

std::string ScanText()
{
    return PanelText("IDC_BUTTON_SCAN", "Scan");
}

std::string StopText()
{
    return PanelText("IDC_BUTTON_STOP", "Stop");
}

// An existing file is used under the path ResolveIn reports. If there is none, the plain path in
// the current directory is returned, so a later save still has a target.
std::filesystem::path DefaultChannelFile()
{
    const auto folder = platform::paths::CurrentDirectory();
    if (const auto found = platform::paths::ResolveIn(folder, kFmChannelsFileName))
        return *found;
    return folder / kFmChannelsFileName;
}

}  // namespace

// ---- Construction --------------------------------------------------------------------------

CFMChannelScanDlg::CFMChannelScanDlg(CWnd* parent, CFMRadioGraph* listeningGraph)
    : CDialog(FmScanTemplateId(), parent), m_strChannelFile(DefaultChannelFile())
{
    // Without chip access the dialog shares the caller's graph, which must then outlive it and may
    // be null; TuneTo and the worker check for that. With chip access the dialog tunes through its
    // own graph object and ignores the argument.
    m_pGraph = g_bNoChipAccess ? listeningGraph : &m_OwnGraph;
    MapHandlers();
}

// The final wait matters because the worker's function captures this and uses members of the
// object. It is repeated here for the case where no window exists and DestroyWindow was not
// called.
CFMChannelScanDlg::~CFMChannelScanDlg()
{
    if (m_hWnd)
        DestroyWindow();
    m_Worker.Abandon();
    m_bScanRunning = false;
    m_bSeekRunning = false;
    m_Worker.Wait();
}

// The order matters: the loop flags are cleared first so the worker leaves at its next step, then
// the window goes, and only then is the worker waited for. Waiting earlier could hang, with this
// thread blocked while the worker waits for it to handle a sent message.
BOOL CFMChannelScanDlg::DestroyWindow()
{
    m_Worker.Abandon();
    m_bScanRunning = false;
    m_bSeekRunning = false;
    const BOOL destroyed = CDialog::DestroyWindow();
    // With the window gone the worker's sent messages return at once, so it can be waited for.
    m_Worker.Wait();
    return destroyed;
}

void CFMChannelScanDlg::MapHandlers()
{
    MapCommand(IDC_FM_SCAN_BUTTON, &CFMChannelScanDlg::OnScan);
    MapCommand(IDC_FM_ADD_BUTTON, &CFMChannelScanDlg::OnAdd);
    MapCommand(IDC_FM_DELETE_BUTTON, &CFMChannelScanDlg::OnDelete);
    MapCommand(IDC_FM_SAVE_BUTTON, &CFMChannelScanDlg::OnSave);
    MapCommand(IDC_FM_PREVIOUS_BUTTON, &CFMChannelScanDlg::OnPrevious);
    MapCommand(IDC_FM_NEXT_BUTTON, &CFMChannelScanDlg::OnNext);
    MapCommand(IDC_FM_SET_BUTTON, &CFMChannelScanDlg::OnSet);
    MapNotify(NM_CLICK, IDC_FM_CHANNEL_LIST, &CFMChannelScanDlg::OnListClick);
    MapNotify(UDN_DELTAPOS, IDC_FM_SPIN, &CFMChannelScanDlg::OnSpinDeltaPos);
    MapNotify(LVN_ENDLABELEDIT, IDC_FM_CHANNEL_LIST, &CFMChannelScanDlg::OnEndLabelEdit);
    // These two messages come from the worker: one runs a step on the dialog's thread, the other
    // reports that the thread has ended.
    MapMessage(DialogWorker::kRunOnDialogMessage, DialogWorker::OnRunOnDialog);
    MapMessage(DialogWorker::kWorkerEndedMessage, &CFMChannelScanDlg::OnWorkerEnded);
}

void CFMChannelScanDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FM_CHANNEL_LIST, m_ChannelList);
    DDX_Control(pDX, IDC_FM_PROGRESS, m_Progress);
    DDX_Control(pDX, IDC_FM_SPIN, m_Spin);
    // UpdateData(TRUE) overwrites m_nFrequency with whatever was typed, in the band or not;
    // TakeTypedFrequency therefore keeps the old value to go back to.
    DDX_Text(pDX, IDC_FM_FREQUENCY_EDIT, m_nFrequency);
}

BOOL CFMChannelScanDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches m_ChannelList, m_Progress and m_Spin to
    // their windows; they can't be used before it.
    CDialog::OnInitDialog();
    m_Worker.SetWindow(m_hWnd);
    m_nFrequency = static_cast<UINT>(g_nFmFrequency);
    TuneTo(m_nFrequency);
    SetWindowText(PanelText("IDD_FMCHANNELSCAN_DIALOG", "Scan new Frequency..."));
    for (const auto& t : kTexts)
        if (CWnd* control = GetDlgItem(t.id))
            control->SetWindowText(PanelText(t.key, t.builtIn));
    ShowFrequency(m_nFrequency);
    m_ChannelList.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    m_ChannelList.InsertColumn(0, PanelText("IDC_CHANNEL_NAME", "Name").c_str(), LVCFMT_LEFT, kColumnWidth);
    m_ChannelList.InsertColumn(1, PanelText("IDC_FREQUENCY", "Frequency").c_str(), LVCFMT_LEFT, kColumnWidth);
    LoadStations();
    // Selects the first station stored under the current frequency. With none matching, no row is
    // selected, and Add would then insert at the top.
    for (int row = 0; row < m_ChannelList.GetItemCount(); ++row) {
        const auto* station = reinterpret_cast<const FMChannelRecord*>(m_ChannelList.GetItemData(row));
        if (station && station->frequencyHz == m_nFrequency) {
            SelectRow(row);
            break;
        }
    }
    return TRUE;
}

void CFMChannelScanDlg::LoadStations()
{
    const FmChannelsReadResult read = ReadFmChannelsFile(m_strChannelFile);
    for (const auto& record : read.records) {
        // Each record is allocated on its own, so the pointer stored in the row stays valid when
        // the vector grows.
        m_Stations.push_back(std::make_unique<FMChannelRecord>(record));
        const FMChannelRecord* node = m_Stations.back().get();
        const int row = m_ChannelList.InsertItem(m_ChannelList.GetItemCount(), node->Name().c_str());
        m_ChannelList.SetItemText(row, 1, std::to_string(node->frequencyHz).c_str());
        m_ChannelList.SetItemData(row, reinterpret_cast<DWORD_PTR>(node));
    }
}

// The list, not m_Stations, decides what is saved and in which order: a deleted station's record
// can still be in m_Stations, but it has no row any more.
std::vector<FMChannelRecord> CFMChannelScanDlg::RowRecords() const
{
    std::vector<FMChannelRecord> records;
    for (int row = 0; row < m_ChannelList.GetItemCount(); ++row)
        if (const auto* station = reinterpret_cast<const FMChannelRecord*>(m_ChannelList.GetItemData(row)))
            records.push_back(*station);
    return records;
}

// ---- Small helpers --------------------------------------------------------------------------

bool CFMChannelScanDlg::TuneTo(unsigned hz)
{
    return m_pGraph && m_pGraph->Tune(hz) == 1;
}

void CFMChannelScanDlg::ShowFrequency(unsigned hz)
{
    SetDlgItemText(IDC_FM_FREQUENCY_EDIT, std::to_string(hz).c_str());
}

void CFMChannelScanDlg::SelectRow(int row)
{
    if (row < 0 || row >= m_ChannelList.GetItemCount())
        return;
    // Index -1 addresses all rows, so the old selection is cleared before the new one is set.
    // Selecting from code sends no NM_CLICK, so it does not tune.
    m_ChannelList.SetItemState(-1, 0, LVIS_SELECTED);
    m_ChannelList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_ChannelList.SetSelectionMark(row);
    m_ChannelList.EnsureVisible(row, FALSE);
}

int CFMChannelScanDlg::SelectedRow() const
{
    return m_ChannelList.GetNextItem(-1, LVNI_SELECTED);
}

bool CFMChannelScanDlg::IsWorkerRunning() const
{
    return m_Worker.IsRunning();
}

// Touches controls, so the worker calls it through RunOnDialog. The Scan button's caption turns to
// Stop for a seek as well, since OnScan ends either.
void CFMChannelScanDlg::EnableForWork(bool working)
{
    for (int id : kWorkDisabledControls)
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(working ? FALSE : TRUE);
    SetDlgItemText(IDC_FM_SCAN_BUTTON, (working ? StopText() : ScanText()).c_str());
}

// ---- The worker's end ------------------------------------------------------------------------

LRESULT CFMChannelScanDlg::OnWorkerEnded(WPARAM worker, LPARAM)
{
    // An end that TakeEnd does not accept is ignored, so it can't close the dialog.
    if (!m_Worker.TakeEnd(worker))
        return 0;
    if (m_nPendingEndResult >= 0) {
        const int result = m_nPendingEndResult;
        // Cleared before OnOK, because a failed save keeps the dialog open; a value left here
        // would close it at the end of some later scan.
        m_nPendingEndResult = -1;
        if (result == IDOK)
            OnOK();
        else
            EndDialog(result);
    }
    return 0;
}

// Defers closing instead of waiting: the worker still needs this thread for its RunOnDialog steps.
// With the flags cleared the loop stops at its next check, the worker runs its closing steps, and
// OnWorkerEnded then finishes with the stored result, a negative value there meaning that no close
// is pending.
void CFMChannelScanDlg::EndWhenWorkerStops(int result)
{
    m_nPendingEndResult = result;
    m_bScanRunning = false;
    m_bSeekRunning = false;
}

void CFMChannelScanDlg::WorkerWait(std::chrono::milliseconds d)
{
    platform::CurrentClock().Sleep(d);
}

// Creates the record, hands it to m_Stations and links the new row to it. The row uses the name as
// the record returns it, not as it was passed in. Must run on the dialog's thread.
void CFMChannelScanDlg::InsertStation(int row, const std::string& name, unsigned hz)
{
    auto node = std::make_unique<FMChannelRecord>();
    node->SetName(name);
    node->frequencyHz = hz;
    node->index = row;
    const FMChannelRecord* station = node.get();
    m_Stations.push_back(std::move(node));
    const int inserted = m_ChannelList.InsertItem(row, station->Name().c_str());
    m_ChannelList.SetItemText(inserted, 1, std::to_string(hz).c_str());
    m_ChannelList.SetItemData(inserted, reinterpret_cast<DWORD_PTR>(station));
    SelectRow(inserted);
}

void CFMChannelScanDlg::AddStation(unsigned hz)
{
    const int index = m_ChannelList.GetItemCount();
    // Names count from the rows present: in an empty list the first station found becomes "Channel
    // 1", the next "Channel 2".
    InsertStation(index, platform::text::Format("%s %d", PanelText("IDC_CH", "Channel").c_str(), index + 1), hz);
    m_nFrequency = hz;
}

// ---- Scan ------------------------------------------------------------------------------------

void CFMChannelScanDlg::OnScan()
{
    if (m_bSeekRunning) {
        m_bSeekRunning = false;
        return;
    }
    if (m_bScanRunning) {
        m_bScanRunning = false;
        return;
    }
    // The worker clears its running flag shortly before its thread ends, so a cleared flag alone
    // does not mean a new one can start.
    if (IsWorkerRunning())
        return;
    // Set before the thread starts; otherwise ScanThread could find the flag still clear and stop
    // at its first step.
    m_bScanRunning = true;
    if (!m_Worker.Start([this] { ScanThread(); }, "FM scan"))
        m_bScanRunning = false;
}

// Steps through the band and adds a row for each frequency that locks. With chip access it looks
// for the points where the level register, lower for a stronger field, stops falling and rises,
// and tests the lock only there; without it, each step is tested. A stopped scan still runs the
// closing steps, so the tuner and controls end in a defined state.
void CFMChannelScanDlg::ScanThread()
{
    m_Worker.RunOnDialog([this] {
        EnableForWork(true);
        // Rows go before the records, since they point into m_Stations. The old list is dropped as
        // soon as a scan starts, even if it is stopped early.
        m_ChannelList.DeleteAllItems();
        m_Stations.clear();
        // The range is in Hz, far beyond what a 16-bit progress range could hold.
        m_Progress.SetRange32(int(kFmBandLowHz), int(kFmBandHighHz));
        m_Progress.SetStep(int(kFmScanStepHz));
    });
    const bool chip = m_pGraph && m_pGraph->HasDirectChipAccess();
    if (m_pGraph)
        m_pGraph->InitFmChip();
    // Taken before the loop because AddStation changes m_nFrequency with each station found.
    const unsigned startFrequency = m_nFrequency;
    unsigned previousLevel = kNoLevel;
    // Starting as if the level had been falling lets the band's first frequency qualify: its level
    // lies below kNoLevel, and a higher one at the second step makes it a candidate.
    bool fell = true;
    unsigned before = kFmBandLowHz;
    unsigned found = 0;
    // Tunes back to a candidate one step behind the scan. The tuner may stay there, as the next
    // step tunes anew before it reads a level.
    auto test = [&](unsigned hz) {
        TuneTo(hz);
        WorkerWait(kLockWait);
        if (m_pGraph && m_pGraph->IsStationLocked()) {
            found = hz;
            m_Worker.RunOnDialog([this, hz] { AddStation(hz); });
        }
    };
    bool reachedEnd = true;
    for (unsigned a = kFmBandLowHz; a <= kFmScanLastHz; a += kFmScanStepHz) {
        if (!m_bScanRunning) {
            reachedEnd = false;
            break;
        }
        const bool tuned = TuneTo(a);
        m_Worker.RunOnDialog([this, a] {
            m_Progress.SetPos(int(a));
            ShowFrequency(a);
        });
        WorkerWait(kSettleWait);
        if (!chip) {
            // The level is not known without the chip: the frequency just tuned is tested.
            WorkerWait(kLockWait);
            if (tuned && m_pGraph && m_pGraph->IsStationLocked()) {
                found = a;
                m_Worker.RunOnDialog([this, a] { AddStation(a); });
            }
        } else {
            const unsigned level = m_pGraph->GetSignalLevel();
            // With levels 900, 700, 800 on three neighbouring steps, the rise to 800 after the
            // fall to 700 marks the middle one as strongest, so that frequency is tested, not the
            // current one.
            if (fell && level > previousLevel)
                test(before);
            fell = level < previousLevel;
            previousLevel = level;
        }
        before = a;
    }
    // Above the band's last frequency the field counts as weaker: a level still falling there
    // makes the last frequency a candidate too.
    if (chip && reachedEnd && fell && m_bScanRunning)
        test(before);

    // Ends on the last station found, or on the starting frequency if there was none; 0 can stand
    // for none because it is not a frequency in the band.
    const unsigned final = found ? found : startFrequency;
    TuneTo(final);
    m_Worker.RunOnDialog([this, final] {
        m_Progress.SetPos(0);
        EnableForWork(false);
        m_nFrequency = final;
        g_nFmFrequency = int(final);
        ShowFrequency(final);
    });
    m_bScanRunning = false;
}

// ---- Seek ------------------------------------------------------------------------------------

void CFMChannelScanDlg::OnPrevious()
{
    if (m_bSeekRunning) {
        m_bSeekRunning = false;
        return;
    }
    if (m_bScanRunning || IsWorkerRunning())
        return;
    // As in OnScan, the flag is set before the thread starts so that the loop does not end at
    // once.
    m_bSeekRunning = true;
    if (!m_Worker.Start([this] { Seek(-int(kFmScanStepHz)); }, "FM seek"))
        m_bSeekRunning = false;
}

void CFMChannelScanDlg::OnNext()
{
    if (m_bSeekRunning) {
        m_bSeekRunning = false;
        return;
    }
    if (m_bScanRunning || IsWorkerRunning())
        return;
    m_bSeekRunning = true;
    if (!m_Worker.Start([this] { Seek(int(kFmScanStepHz)); }, "FM seek"))
        m_bSeekRunning = false;
}

// Moves from the current frequency in the direction of step's sign until a station locks, the band
// ends or the seek is stopped. It finds candidates by level as ScanThread does, but ends at the
// first lock and leaves the list alone.
void CFMChannelScanDlg::Seek(int step)
{
    m_Worker.RunOnDialog([this] { EnableForWork(true); });
    const bool chip = m_pGraph && m_pGraph->HasDirectChipAccess();
    if (m_pGraph)
        m_pGraph->InitFmChip();
    unsigned previousLevel = kNoLevel;
    // Unlike in a scan, this starts false so that the seek does not settle on the station it
    // begins at. With 500 at the start and then 600, 400, 450, the rise to 600 is passed over, and
    // the rise to 450 tests the frequency that gave 400.
    bool fell = false;
    const unsigned start = m_nFrequency;
    TuneTo(start);
    if (chip)
        previousLevel = m_pGraph->GetSignalLevel();
    unsigned before = start;
    std::optional<unsigned> found;
    auto locked = [&](unsigned hz) {
        TuneTo(hz);
        WorkerWait(kLockWait);
        return m_pGraph && m_pGraph->IsStationLocked();
    };
    bool reachedEdge = true;
    // The signed 64-bit counter lets a downward step leave the band without wrapping, and InBand
    // then ends the loop.
    for (long long c = static_cast<long long>(start) + step; InBand(c); c += step) {
        if (!m_bSeekRunning) {
            reachedEdge = false;
            break;
        }
        const unsigned hz = static_cast<unsigned>(c);
        const bool tuned = TuneTo(hz);
        m_Worker.RunOnDialog([this, hz] { ShowFrequency(hz); });
        WorkerWait(kSettleWait);
        if (!chip) {
            // Without the level the frequency just tuned is tested.
            WorkerWait(kLockWait);
            if (tuned && m_pGraph && m_pGraph->IsStationLocked()) {
                found = hz;
                break;
            }
        } else {
            const unsigned level = m_pGraph->GetSignalLevel();
            // The lock test comes last in the condition because it retunes and waits. If it fails,
            // the seek goes on from the current step.
            if (fell && level > previousLevel && locked(before)) {
                found = before;
                break;
            }
            fell = level < previousLevel;
            previousLevel = level;
        }
        before = hz;
    }
    // At the band's edge the field beyond counts as weaker.
    if (!found && chip && reachedEdge && fell && m_bSeekRunning && before != start && locked(before))
        found = before;
    if (found) {
        TuneTo(*found);
        const unsigned hz = *found;
        // Only a found station changes m_nFrequency and g_nFmFrequency; the frequencies passed on
        // the way are merely shown.
        m_Worker.RunOnDialog([this, hz] {
            m_nFrequency = hz;
            g_nFmFrequency = int(hz);
            ShowFrequency(hz);
        });
    } else {
        // Nothing found: the seek ends where it started.
        TuneTo(start);
        m_Worker.RunOnDialog([this, start] { ShowFrequency(start); });
    }
    m_Worker.RunOnDialog([this] { EnableForWork(false); });
    m_bSeekRunning = false;
}

// ---- The other handlers ---------------------------------------------------------------------

void CFMChannelScanDlg::OnSpinDeltaPos(NMHDR* header, LRESULT* result)
{
    if (result)
        *result = 0;
    const auto* updown = reinterpret_cast<const NMUPDOWN*>(header);
    if (!updown || m_bScanRunning || m_bSeekRunning)
        return;
    // Computed from the current frequency and the arrow's signed delta, not from the spin
    // control's position, and in 64 bits so that a negative delta can't wrap. A result outside the
    // band or a failed tuning leaves everything as it was.
    const long long next = static_cast<long long>(m_nFrequency) + static_cast<long long>(m_nSpinStep) * updown->iDelta;
    if (!InBand(next) || !TuneTo(static_cast<unsigned>(next)))
        return;
    m_nFrequency = static_cast<UINT>(next);
    g_nFmFrequency = int(m_nFrequency);
    ShowFrequency(m_nFrequency);
}

// Reads the edit box into m_nFrequency. False means the caller must do nothing more; a value
// outside the band has by then been replaced by the previous one.
bool CFMChannelScanDlg::TakeTypedFrequency()
{
    const UINT before = m_nFrequency;
    if (!UpdateData(TRUE))
        return false;
    if (!InBand(m_nFrequency)) {
        // A frequency outside the FM band is not taken: the edit box shows the current one again.
        m_nFrequency = before;
        ShowFrequency(m_nFrequency);
        platform::ui::MessageBeep(MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

void CFMChannelScanDlg::OnSet()
{
    if (!TakeTypedFrequency())
        return;
    TuneTo(m_nFrequency);
    // The position is the frequency counted in spin steps, cut to its low 16 bits.
    m_Spin.SetPos(int((m_nFrequency / kFmSpinStepHz) & kSpinPositionMask));
}

void CFMChannelScanDlg::OnListClick(NMHDR* header, LRESULT* result)
{
    if (result)
        *result = 0;
    // The worker tunes while a scan or a seek runs: a click then changes nothing.
    if (m_bScanRunning || m_bSeekRunning || IsWorkerRunning())
        return;
    int row = -1;
    if (const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(header))
        row = item->iItem;
    // A click beside the rows arrives with index -1.
    if (row < 0)
        return;
    const auto* station = reinterpret_cast<const FMChannelRecord*>(m_ChannelList.GetItemData(row));
    if (!station || !TuneTo(station->frequencyHz))
        return;
    m_nFrequency = station->frequencyHz;
    g_nFmFrequency = int(m_nFrequency);
    ShowFrequency(m_nFrequency);
}

void CFMChannelScanDlg::OnAdd()
{
    if (!TakeTypedFrequency())
        return;
    TuneTo(m_nFrequency);
    const int selected = SelectedRow();
    // The new row goes below the selected one, or to the top if none is selected: with row 2
    // selected it becomes row 3.
    InsertStation(selected >= 0 ? selected + 1 : 0, kNewChannelName, m_nFrequency);
}

void CFMChannelScanDlg::OnDelete()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Removes the row only. Its record stays in m_Stations until the next scan clears them or the
    // dialog is destroyed, but RowRecords no longer finds it, so it is not saved.
    m_ChannelList.DeleteItem(row);
    const int count = m_ChannelList.GetItemCount();
    if (count > 0)
        SelectRow(std::min(row, count - 1));
}

void CFMChannelScanDlg::OnEndLabelEdit(NMHDR* header, LRESULT* result)
{
    if (result)
        *result = 0;
    const auto* info = reinterpret_cast<const NMLVDISPINFO*>(header);
    // The text is null when the user cancelled the edit. During a scan the list is being refilled,
    // so a rename is dropped.
    if (!info || !info->item.pszText || m_bScanRunning)
        return;
    const int row = info->item.iItem;
    auto* station = reinterpret_cast<FMChannelRecord*>(m_ChannelList.GetItemData(row));
    if (!station)
        return;
    station->SetName(info->item.pszText);
    // The row shows the name as kept (cut to its field); the list does not put the typed text
    // over it (result FALSE).
    m_ChannelList.SetItemText(row, 0, station->Name().c_str());
}

// Writes the rows to the station file. A failure is logged and shown to the user, and the false
// result lets OnOK keep the dialog open.
bool CFMChannelScanDlg::SaveStations()
{
    std::string error;
    const auto records = RowRecords();
    if (WriteFmChannelsFile(m_strChannelFile, records, &error))
        return true;
    platform::DebugPrintf("CFMChannelScanDlg: cannot save %s: %s", m_strChannelFile.string().c_str(), error.c_str());
    const std::string text = "The FM station list could not be saved to " + m_strChannelFile.string() + ":\n" + error;
    platform::ui::MessageBox(m_hWnd, text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
    return false;
}

void CFMChannelScanDlg::OnSave()
{
    SaveStations();
}

void CFMChannelScanDlg::OnOK()
{
    if (IsWorkerRunning()) {
        EndWhenWorkerStops(IDOK);
        return;
    }
    // A list that could not be saved keeps the dialog open, so nothing the user made is lost.
    if (!SaveStations())
        return;
    EndDialog(IDOK);
}

// Closes without saving, so changes to the list since the last save are not written; the frequency
// tuned meanwhile is not put back.
void CFMChannelScanDlg::OnCancel()
{
    if (IsWorkerRunning()) {
        EndWhenWorkerStops(IDCANCEL);
        return;
    }
    EndDialog(IDCANCEL);
}
