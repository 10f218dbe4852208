/*
 * Shows the guide events of the service being watched and turns a selected one into a scheduled
 * recording. An update has the filter graph write the schedule file, reads it back into
 * m_EventArray and adds one list row for each event. Row number and array index are the same, and
 * both the click handler and OnRec rely on this to find the event behind a row. OnRec checks the
 * channel, the start time and the existing schedules before it changes the schedule list.
 */
#include "app/scan/EPGDlg.h"

#include "app/dvb/BDAFilterGraph.h"
#include "app/dvb/PhilipsDVB.h"
#include "app/dvb/ProgramGuide.h"
#include "app/scan/ListColumns.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/PanelText.h"
#include "app/ui/TVApplicationDlg.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Debug.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <fstream>

namespace {

constexpr int kMargin = 10;
constexpr int kListWidth = 400;
constexpr int kListHeight = 230;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;
constexpr int kLabelHeight = 20;
constexpr int kDescriptionHeight = 90;
constexpr int kDialogWidth = kListWidth + 3 * kMargin + kButtonWidth;
// Adds up to 10 + 20 + 10 + 230 + 10 = 280, which makes the dialog 280 + 90 + 10 = 380 high. The
// positions derive from the sizes above, so a changed list height moves the description and the
// lower buttons with it.
constexpr int kDescriptionTop = kMargin + kLabelHeight + kMargin + kListHeight + kMargin;
constexpr int kDialogHeight = kDescriptionTop + kDescriptionHeight + kMargin;
constexpr int kButtonX = 2 * kMargin + kListWidth;
constexpr int kButtonStep = kButtonHeight + kMargin;

// The list's columns: "Date" 80, "Start Time" 60, "Duration" 60, "Name" 140 pixels.
// A column is never narrower than its widest fixed text (the window layer's font may be wider
// than the one the widths were chosen for).
struct Column {
    const char* heading;
    int width;
    const char* widest;
};
constexpr Column kColumns[] = {
    {"Date", 80, "0000/00/00"}, {"Start Time", 60, "00:00:00"}, {"Duration", 60, "00:00:00"}, {"Name", 140, ""}};
// Must follow the order of kColumns: OnInitDialog inserts the columns by their position there,
// while UpdateEvents fills them by these names.
enum ColumnIndex : int { kDateColumn, kStartColumn, kDurationColumn, kNameColumn };

const DialogTemplate& EpgTemplate()
{
    static const DialogTemplate t = {
        "EPG",
        kDialogWidth,
        kDialogHeight,
        DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
        0,
        {
            dlg::LText("Service Name", IDC_EPG_SERVICE_LABEL, kMargin, kMargin + 2, 110, kLabelHeight),
            dlg::LText("", IDC_EPG_SERVICE_NAME, kMargin + 120, kMargin + 2, kListWidth - 120, kLabelHeight),
            dlg::ListView(IDC_EPG_EVENT_LIST, kMargin, kMargin + kLabelHeight + kMargin, kListWidth, kListHeight,
                          LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP),
            dlg::EditText(IDC_EPG_DESCRIPTION, kMargin, kDescriptionTop, kListWidth, kDescriptionHeight,
                          ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER),
            dlg::PushButton("Update", IDC_EPG_UPDATE, kButtonX, kMargin + kLabelHeight + kMargin, kButtonWidth, kButtonHeight),
            dlg::PushButton("Rec.", IDC_EPG_REC, kButtonX, kMargin + kLabelHeight + kMargin + kButtonStep, kButtonWidth,
                            kButtonHeight),
            dlg::DefPushButton("OK", IDOK, kButtonX, kDescriptionTop + kDescriptionHeight - 2 * kButtonHeight - kMargin,
                               kButtonWidth, kButtonHeight),
            dlg::PushButton("Cancel", IDCANCEL, kButtonX, kDescriptionTop + kDescriptionHeight - kButtonHeight, kButtonWidth,
                            kButtonHeight),
        }};
    return t;
}

UINT EpgTemplateId()
{
    // The static makes the registration run once, on the first call. The constructor calls this
    // function while it initialises its base class, so the template is registered before CDialog
    // receives its id.
    static const bool registered = RegisterDialogTemplate(kEpgTemplate, EpgTemplate());
    (void)registered;
    return kEpgTemplate;
}

// The events the file holds, at most as many as the graph writes; what is read is sized by the
// file, not by that limit.
std::vector<EPGEventRecord> ReadProgramScheduleFile(const std::filesystem::path& file, bool* opened)
{
    std::ifstream in(file, std::ios::binary);
    *opened = bool(in);
    // `opened` lets the caller tell a file that cannot be opened from one without events, as both
    // give an empty vector.
    if (!in)
        return {};
    constexpr std::size_t kMostBytes = kMaxSavedEvents * sizeof(EPGEventRecord);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // When the size cannot be read the buffer is empty, and the result is a file that was opened
    // but holds no events.
    std::vector<std::uint8_t> bytes(ec ? 0 : std::size_t(std::min<std::uintmax_t>(size, kMostBytes)));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // The file may have become shorter since its size was taken; cutting to what was read keeps
    // the zero filling from being parsed as events.
    bytes.resize(std::size_t(in.gcount()));
    return ParseProgramSchedule(bytes, kMaxSavedEvents);
}

constexpr const char* kServiceNotListedKey = "IDS_EPG_SERVICE_NOT_LISTED_ERRORMSG";
constexpr const char* kServiceNotListedText =
    "The service being watched is not in the channel list, so its events cannot be scheduled.";
// The two times in the text are the ends of a signed 32-bit count of seconds from 1970.
constexpr const char* kStartOutOfRangeKey = "IDS_EPG_START_RANGE_ERRORMSG";
constexpr const char* kStartOutOfRangeText =
    "A scheduled recording can start only between 1901/12/13 20:45:52 and 2038/01/19 03:14:07 UTC, so this event "
    "cannot be scheduled.";

}  // namespace

// The main dialog becomes the parent only if its window exists, but m_pMainDlg keeps the pointer
// in either case. It may be null, which the methods below check.
CEPGDlg::CEPGDlg(CTVApplicationDlg* mainDlg) : CDialog(EpgTemplateId(), mainDlg && mainDlg->m_hWnd ? mainDlg : nullptr), m_pMainDlg(mainDlg)
{
    // Both functions look up the filter graph at each call instead of capturing it here, so they
    // follow a graph that is created or replaced while the dialog exists. Without a graph they
    // return 0, which UpdateEvents treats as a failure.
    m_SaveEventSchedule = [](int serviceId) {
        CBDAFilterGraph* graph = CPhilipsDVB::m_pFilterGraph;
        return graph ? graph->SaveEventSchedule(serviceId) : 0;
    };
    m_GetStreamTime = [](platform::outside::StreamTimeRecord* time) {
        CBDAFilterGraph* graph = CPhilipsDVB::m_pFilterGraph;
        return graph ? graph->GetStreamTime(time) : 0;
    };
    MapCommand(IDC_EPG_UPDATE, &CEPGDlg::OnUpdate);
    MapCommand(IDC_EPG_REC, &CEPGDlg::OnRec);
    MapNotify(NM_CLICK, IDC_EPG_EVENT_LIST, &CEPGDlg::OnListClick);
}

void CEPGDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EPG_EVENT_LIST, m_EventList);
    DDX_Text(pDX, IDC_EPG_DESCRIPTION, m_strDescription);
}

BOOL CEPGDlg::OnInitDialog()
{
    // Comes first because the base class runs the data exchange that attaches m_EventList to its
    // control, and the calls on the list below need that.
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_EPG_SERVICE_LABEL, PanelText("IDC_SERVICE_NAME", "Service Name").c_str());
    SetDlgItemText(IDC_EPG_SERVICE_NAME, m_pMainDlg ? m_pMainDlg->m_strCurrentName.c_str() : "");
    m_EventList.SetExtendedStyle(m_EventList.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP |
                                 LVS_EX_GRIDLINES);
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        InsertFittedColumn(m_EventList, c, kColumns[c].heading, kColumns[c].width, kColumns[c].widest);
    return TRUE;
}

void CEPGDlg::OnUpdate()
{
    UpdateEvents();
}

// Locks the dialog for the length of an update. The forced redraw shows the new state at once,
// since the update occupies this thread and ordinary painting would have to wait for it.
void CEPGDlg::EnableControls(bool enable)
{
    for (const int id : {int(IDC_EPG_UPDATE), int(IDOK), int(IDCANCEL), int(IDC_EPG_REC)})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(enable);
    EnableWindow(enable);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Returns 1 when the schedule file was written and opened, even if it holds no events, and 0
// otherwise.
int CEPGDlg::UpdateEvents()
{
    // Qt keeps override cursors on a stack, so this call needs its restoreOverrideCursor below. A
    // return in between would leave the wait cursor on and the controls disabled.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The old events go before the new ones are requested, so a failed update leaves an empty list
    // and not the events of an earlier service.
    m_EventArray.clear();
    m_EventList.DeleteAllItems();
    m_strDescription.clear();
    SetDlgItemText(IDC_EPG_DESCRIPTION, "");
    EnableControls(false);

    int result = 0;
    bool opened = false;
    const int serviceId = m_pMainDlg ? m_pMainDlg->m_nCurSid : 0;
    std::vector<EPGEventRecord> records;
    // The file is read only after the graph reports success; otherwise a file left from an earlier
    // update could be shown as the current one.
    if (m_SaveEventSchedule && m_SaveEventSchedule(serviceId))
        records = ReadProgramScheduleFile(ProgramScheduleFile(), &opened);
    if (opened) {
        // The array can be shorter than `records`. Rows are numbered by the array, so an index
        // into `records` would not fit them.
        m_EventArray = GuideEventsFrom(records);
        if (records.size() != m_EventArray.size())
            platform::DebugPrintf("CEPGDlg::UpdateEvents(): %zu of %zu events have no real start or duration",
                                  records.size() - m_EventArray.size(), records.size());
        // Stays empty when the stream gives no time, and OnAirEvent receives it in that state.
        std::optional<std::int64_t> now;
        platform::outside::StreamTimeRecord time{};
        if (m_GetStreamTime && m_GetStreamTime(&time))
            now = UtcStartOf(time.year, time.month, time.day, time.hour, time.minute, time.second);
        for (int i = 0; i < int(m_EventArray.size()); ++i) {
            const GuideEvent& e = m_EventArray[std::size_t(i)];
            // InsertItem sets the text of the first column, the date, so only the other three are
            // set separately.
            m_EventList.InsertItem(i, EventDateText(e).c_str());
            m_EventList.SetItemText(i, kStartColumn, EventStartText(e).c_str());
            m_EventList.SetItemText(i, kDurationColumn, EventDurationText(e).c_str());
            m_EventList.SetItemText(i, kNameColumn, EventName(e).c_str());
        }
        // A negative result means that no event was picked. The description then stays empty, as
        // cleared above.
        const int onAir = OnAirEvent(m_EventArray, now);
        if (onAir >= 0) {
            m_strDescription = EventShortText(m_EventArray[std::size_t(onAir)]);
            m_EventList.SetSelectionMark(onAir);
            // Selecting the row also lets OnRec work on this event without a click first.
            m_EventList.SetItemState(onAir, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            m_EventList.RedrawItems(onAir, onAir);
            m_EventList.EnsureVisible(onAir, FALSE);
        }
        // Copies m_strDescription into the edit box through DoDataExchange.
        UpdateData(FALSE);
        result = 1;
    }

    QGuiApplication::restoreOverrideCursor();
    EnableControls(true);
    return result;
}

void CEPGDlg::OnListClick(NMHDR*, LRESULT* result)
{
    if (result)
        *result = 0;
    POSITION pos = m_EventList.GetFirstSelectedItemPosition();
    // Without a selected row the description keeps its present text.
    if (!pos)
        return;
    // Returns the row `pos` stands for and moves `pos` on; only the first selected row is used.
    const int item = m_EventList.GetNextSelectedItem(pos);
    if (item < 0 || item >= int(m_EventArray.size()))
        return;
    m_strDescription = EventDescription(m_EventArray[std::size_t(item)]);
    SetDlgItemText(IDC_EPG_DESCRIPTION, m_strDescription.c_str());
}

void CEPGDlg::OnRec()
{
    POSITION pos = m_EventList.GetFirstSelectedItemPosition();
    if (!pos || !m_pMainDlg)
        return;
    const int item = m_EventList.GetNextSelectedItem(pos);
    // Keeps a row without a matching event from indexing past the array.
    if (item < 0 || item >= int(m_EventArray.size()))
        return;
    const GuideEvent& event = m_EventArray[std::size_t(item)];
    const std::string errorCaption = PanelText("IDS_ERROR", "Error");

    // Only a service of the channel list can be tuned when the recording starts.
    const DVBChannelRecord* channel = FindWatchedChannel(m_pMainDlg->m_DVBChannelArray, m_pMainDlg->m_nCurTsid,
                                                         m_pMainDlg->m_nCurSid, m_pMainDlg->m_strCurrentName);
    if (!channel) {
        MessageBox(PanelText(kServiceNotListedKey, kServiceNotListedText).c_str(), errorCaption.c_str(),
                   MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // On a board with both DVB tuners the entry records from the system being watched.
    const std::int32_t sourceType =
        g_bDualDvbBoard && m_pMainDlg->m_nDvbSystem == DVB_Satellite ? kScheduleSourceDvbS : kScheduleSourceDvbT;
    const std::optional<ScheduleRecord> made = ScheduleFromEvent(event, *channel, sourceType);
    // Empty when the start does not fit the range named in the message.
    if (!made) {
        MessageBox(PanelText(kStartOutOfRangeKey, kStartOutOfRangeText).c_str(), errorCaption.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const ScheduleRecord& record = *made;

    // The new entry is compared with the existing ones before it is added, so a conflict leaves
    // the list and its file as they were.
    for (const ScheduleRecord& other : g_ScheduleList.Records()) {
        if (!CScheduleList::IsCompatible(record, other)) {
            MessageBox(PanelText("IDC_SCHEDULES_EXCLUSIVE_ERRORMSG", "The schedules are mutually exclusive!!!").c_str(),
                       errorCaption.c_str(), MB_OK);
            return;
        }
    }
    g_ScheduleList.Add(record);
    // A failed write is only logged: the entry stays in the list in memory, and the message below
    // is posted all the same.
    if (FAILED(g_ScheduleList.SaveToFile()))
        platform::OutputDebugString("CEPGDlg::OnRec(): the schedule file could not be written");
    m_pMainDlg->PostToRemoteHelper(WM_RC_SCHEDULE_CHANGED, 0, 0);
}
