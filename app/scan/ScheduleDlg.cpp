/*
 * Lets the user view and change the recording schedule: a property page lists the entries and a
 * modal dialog adds or edits one. The page copies g_ScheduleList into g_EditScheduleList when it
 * opens, both classes then work on that copy, and OnApply copies it back, saves it and notifies
 * the companion window. The dialog takes its mode from g_nScheduleEditMode together with
 * m_nEditIndex, so OnEdit sets both before DoModal. KindOfSourceType gives each source type number
 * its meaning, and rows of the channel combo serve as indexes into g_ScheduleChannelLists.
 */
#include "app/scan/ScheduleDlg.h"

#include "app/scan/ListColumns.h"
#include "app/scan/ScheduleList.h"
#include "app/ui/PanelText.h"
#include "common/AppGlobals.h"
#include "common/Messages.h"
#include "platform/core/Clock.h"
#include "platform/core/Debug.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

// Only read here. The dialog turns a channel combo row straight into an index of one of these
// vectors, so a vector must keep its order and size while the dialog is open.
ScheduleChannelLists g_ScheduleChannelLists;
// 1 while OnEdit has the dialog open, otherwise 0. The value alone does not select edit mode:
// m_nEditIndex must also be a valid row of g_EditScheduleList.
int g_nScheduleEditMode = 0;

namespace {

// ---- Templates ----

constexpr int kPageWidth = 520;
constexpr int kPageHeight = 330;
constexpr int kFrameLeft = 10;
constexpr int kFrameTop = 8;
constexpr int kFrameWidth = 500;
constexpr int kFrameHeight = 245;
constexpr int kListLeft = 20;
constexpr int kListTop = 28;
constexpr int kListWidth = 480;
constexpr int kListHeight = 180;
constexpr int kPageButtonTop = 216;
constexpr int kPageButtonWidth = 90;
constexpr int kButtonHeight = 26;
constexpr int kCheckTop = 262;
constexpr int kCheckStep = 24;
constexpr int kCheckWidth = 490;
constexpr int kCheckHeight = 20;
// Without the power hardware the check boxes go and the table takes their room.
constexpr int kPowerRowsHeight = 45;

const DialogTemplate& PageTemplate()
{
    static const DialogTemplate t = {
        "Schedule Recording", kPageWidth, kPageHeight, WS_CHILD | DS_MODALFRAME, 0, {
            dlg::GroupBox("Schedule Table", IDC_SCHEDULE_FRAME, kFrameLeft, kFrameTop, kFrameWidth, kFrameHeight),
            dlg::ListView(IDC_SCHEDULE_LIST, kListLeft, kListTop, kListWidth, kListHeight,
                          LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP),
            dlg::PushButton("Add", IDC_SCHEDULE_ADD, 210, kPageButtonTop, kPageButtonWidth, kButtonHeight),
            dlg::PushButton("Edit", IDC_SCHEDULE_EDIT, 310, kPageButtonTop, kPageButtonWidth, kButtonHeight),
            dlg::PushButton("Delete", IDC_SCHEDULE_DELETE, 410, kPageButtonTop, kPageButtonWidth, kButtonHeight),
            dlg::CheckBox("Automatic Power-On For Schedule Recording (need mainboard support)", IDC_SCHEDULE_POWER_ON,
                          kFrameLeft + 4, kCheckTop, kCheckWidth, kCheckHeight),
            dlg::CheckBox("Automatic Power-Off After Schedule Recording", IDC_SCHEDULE_POWER_OFF, kFrameLeft + 4,
                          kCheckTop + kCheckStep, kCheckWidth, kCheckHeight),
        }};
    return t;
}

constexpr int kLabelX = 14;
constexpr int kFieldX = 110;
constexpr int kFieldWidth = 200;
constexpr int kRowHeight = 24;
constexpr int kRowStep = 32;
constexpr int kFirstRow = 14;
constexpr int kTypeX = 330;
constexpr int kTypeWidth = 150;

// Top of row n: Row(0) is 14 and Row(5) is 14 + 5 * 32 = 174. With controls 24 high this leaves a
// gap of 8 between rows.
constexpr int Row(int n)
{
    return kFirstRow + n * kRowStep;
}

const DialogTemplate& AddTemplate()
{
    static const DialogTemplate t = {
        "Schedule Setting", 500, 260, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, {
            dlg::LText("Source :", IDC_ADD_SCHEDULE_SOURCE_LABEL, kLabelX, Row(0) + 4, 90, kRowHeight),
            dlg::ComboBox(IDC_ADD_SCHEDULE_SOURCE, kFieldX, Row(0), kFieldWidth, 160),
            dlg::LText("Channel :", IDC_ADD_SCHEDULE_CHANNEL_LABEL, kLabelX, Row(1) + 4, 90, kRowHeight),
            dlg::ComboBox(IDC_ADD_SCHEDULE_CHANNEL, kFieldX, Row(1), kFieldWidth, 240),
            dlg::LText("Date :", IDC_ADD_SCHEDULE_DATE_LABEL, kLabelX, Row(2) + 4, 90, kRowHeight),
            dlg::DateTimePicker(IDC_ADD_SCHEDULE_DATE, kFieldX, Row(2), kFieldWidth, kRowHeight),
            dlg::LText("Start Time :", IDC_ADD_SCHEDULE_TIME_LABEL, kLabelX, Row(3) + 4, 90, kRowHeight),
            dlg::DateTimePicker(IDC_ADD_SCHEDULE_TIME, kFieldX, Row(3), kFieldWidth, kRowHeight, DTS_TIMEFORMAT | WS_TABSTOP),
            dlg::LText("Duration :", IDC_ADD_SCHEDULE_DURATION_LABEL, kLabelX, Row(4) + 4, 90, kRowHeight),
            dlg::EditText(IDC_ADD_SCHEDULE_DURATION, kFieldX, Row(4), 80, kRowHeight),
            dlg::LText("mins.", IDC_ADD_SCHEDULE_MINS_LABEL, kFieldX + 90, Row(4) + 4, 60, kRowHeight),
            dlg::LText("File Name :", IDC_ADD_SCHEDULE_FILE_LABEL, kLabelX, Row(5) + 4, 90, kRowHeight),
            dlg::EditText(IDC_ADD_SCHEDULE_FILE, kFieldX, Row(5), kFieldWidth, kRowHeight),
            dlg::GroupBox("Schedule Type", IDC_ADD_SCHEDULE_TYPE_FRAME, kTypeX, Row(0) - 6, kTypeWidth, 190),
            dlg::ListBox(IDC_ADD_SCHEDULE_TYPE, kTypeX + 10, Row(0) + 14, kTypeWidth - 20, 160,
                         LBS_NOTIFY | LBS_MULTIPLESEL | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP),
            dlg::DefPushButton("Add", IDOK, 290, 220, 90, kButtonHeight),
            dlg::PushButton("Cancel", IDCANCEL, 390, 220, 90, kButtonHeight),
        }};
    return t;
}

// Called while the constructor prepares the base class argument, so the template is registered
// before the base class receives its id. The static local registers it on the first call only;
// later calls just return the id.
UINT PageTemplateId()
{
    static const bool registered = RegisterDialogTemplate(kSchedulePageTemplate, PageTemplate());
    (void)registered;
    return kSchedulePageTemplate;
}

UINT AddTemplateId()
{
    static const bool registered = RegisterDialogTemplate(kAddScheduleTemplate, AddTemplate());
    (void)registered;
    return kAddScheduleTemplate;
}

// ---- Sources ----

enum class SourceKind { Dvb, Analog, Fm, None };

// The numbers depend on the board. With a single DVB type, 0 is DVB, 1 analog and 2 FM; with a
// dual board, 0 and 1 are DVB, 2 analog and 3 FM. A stored number therefore changes its meaning
// with g_bDualDvbBoard. Whatever lies outside, such as the -1 of an empty selection, is None.
SourceKind KindOfSourceType(int sourceType)
{
    const int dvbTypes = g_bDualDvbBoard ? 2 : 1;
    if (sourceType >= 0 && sourceType < dvbTypes)
        return SourceKind::Dvb;
    if (sourceType == dvbTypes)
        return SourceKind::Analog;
    if (sourceType == dvbTypes + 1)
        return SourceKind::Fm;
    return SourceKind::None;
}

// Call it only for a type that KindOfSourceType reports as Dvb: on a dual board every number other
// than the DVB-S one gets the terrestrial list. The result refers to the global vector itself, not
// to a copy.
const std::vector<DVBChannelRecord>& DvbListOf(int sourceType)
{
    if (!g_bDualDvbBoard)
        return g_ScheduleChannelLists.dvb;
    return sourceType == kScheduleSourceDvbS ? g_ScheduleChannelLists.satellite : g_ScheduleChannelLists.terrestrial;
}

// The type list: item 0 "One time", items 1 to 7 the weekdays (mask bit n).
constexpr int kOneTimeItem = 0;
struct TypeItem {
    const char* key;
    const char* text;
};
// The position in this array is the list item number and also the weekday bit in the mask, so
// reordering the rows would change which days a stored mask means.
constexpr TypeItem kTypeItems[] = {
    {"IDC_ONETIME", "One time"}, {"IDC_SUNDAY", "Sunday"},     {"IDC_MONDAY", "Monday"}, {"IDC_TUESDAY", "Tuesday"},
    {"IDC_WEDNESDAY", "Wednesday"}, {"IDC_THURSDAY", "Thursday"}, {"IDC_FRIDAY", "Friday"}, {"IDC_SATURDAY", "Saturday"},
};

// Four digits allow up to 9999 minutes, which is still less than the 10080 minutes of a week.
constexpr int kMaxDurationChars = 4;
constexpr int kMaxFileNameChars = kScheduleFileNameSize - 1;
// startTime is a 32-bit count of seconds: the date picker offers what it can hold.
constexpr WORD kFirstPickerYear = 1971;
// A signed 32-bit count of seconds from 1970 ends in January 2038, so 2037 is the last year it
// covers completely.
constexpr WORD kLastPickerYear = 2037;
constexpr const char* kForbiddenFileNameCharacters = "\\/:*?\"<>|";

constexpr DWORD kPowerOnBit = 0x1;
constexpr DWORD kPowerOffBit = 0x2;

// Finds the companion by its window title and posts without waiting for it to handle the message.
// When there is no such window, nothing is sent.
void PostScheduleChanged()
{
    if (const HWND companion = platform::ui::FindWindow(nullptr, kRemoteControlTitle))
        platform::ui::PostMessage(companion, WM_RC_SCHEDULE_CHANGED, 0, 0);
}

void ShowChooseOneBox(CWnd* owner)
{
    owner->MessageBox(PanelText("IDC_CHOSE_SCHEDULES_ERRORMSG", "Please Chose One Schedule!!!").c_str(),
                      PanelText("IDS_ERROR", "Error").c_str(), MB_OK);
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------------------------------

std::string ScheduleTimeText(std::int64_t t)
{
    // The time is shown in the local zone. Every field has a fixed width with leading zeros, as in
    // 2030/04/05-07:08:09, which is the same shape as the sample text that sizes the Record Time
    // column.
    const platform::SYSTEMTIME st = platform::LocalTimeAt(t);
    return platform::text::Format("%04d/%02d/%02d-%02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                                  st.wSecond);
}

// Reads the name from the one channel member that belongs to the entry's source type; the other
// two may hold leftovers from an earlier edit. A type with no kind gives an empty name.
std::string ScheduleChannelName(const ScheduleRecord& entry)
{
    switch (KindOfSourceType(entry.sourceType)) {
    case SourceKind::Dvb: return entry.dvbChannel.ServiceName();
    case SourceKind::Analog: return entry.analogChannel.ChannelName();
    case SourceKind::Fm: return entry.fmStation.Name();
    case SourceKind::None: break;
    }
    return {};
}

bool HasForbiddenFileNameCharacter(std::string_view name)
{
    return name.find_first_of(kForbiddenFileNameCharacters) != std::string_view::npos;
}

// ---- The Schedule Setting dialog -----------------------------------------------------------------------

CAddScheduleDlg::CAddScheduleDlg(CWnd* parent) : CDialog(AddTemplateId(), parent)
{
    // Both handlers keep dependent controls in step with the user's choice: the date with the
    // schedule type, and the channel list with the source.
    MapControl(LBN_SELCHANGE, IDC_ADD_SCHEDULE_TYPE, &CAddScheduleDlg::OnTypeListChange);
    MapControl(CBN_SELCHANGE, IDC_ADD_SCHEDULE_SOURCE, &CAddScheduleDlg::OnSourceChange);
}

// Only the two edit fields travel as values; the combos, pickers and type list are attached as
// controls and read directly. The duration stays text so that OnOK can parse it and show its own
// message.
void CAddScheduleDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ADD_SCHEDULE_SOURCE, m_SourceCombo);
    DDX_Control(pDX, IDC_ADD_SCHEDULE_CHANNEL, m_ChannelCombo);
    DDX_Control(pDX, IDC_ADD_SCHEDULE_DATE, m_DatePicker);
    DDX_Control(pDX, IDC_ADD_SCHEDULE_TIME, m_TimePicker);
    DDX_Control(pDX, IDC_ADD_SCHEDULE_TYPE, m_TypeList);
    DDX_Text(pDX, IDC_ADD_SCHEDULE_DURATION, m_strDuration);
    DDX_Text(pDX, IDC_ADD_SCHEDULE_FILE, m_strFileName);
}

// Fills the fixed lists and limits first, since they serve both modes, and then branches: a new
// entry starts from the current time and the first source, an edited one from its stored values.
BOOL CAddScheduleDlg::OnInitDialog()
{
    // The base class call runs DoDataExchange, which attaches the member controls. It has to come
    // before the first use of m_SourceCombo, m_TypeList or the pickers.
    CDialog::OnInitDialog();
    SetWindowText(PanelText("IDD_ADDSCHEDULEDLG", "Schedule Setting"));
    const struct {
        int id;
        const char* key;
        const char* text;
    } texts[] = {
        {IDC_ADD_SCHEDULE_SOURCE_LABEL, "IDC_STATIC_SOURCE", "Source :"},
        {IDC_ADD_SCHEDULE_CHANNEL_LABEL, "IDC_STATIC_CHANNEL", "Channel :"},
        {IDC_ADD_SCHEDULE_DATE_LABEL, "IDC_STATIC_DATE", "Date :"},
        {IDC_ADD_SCHEDULE_TIME_LABEL, "IDC_START_TIME", "Start Time :"},
        {IDC_ADD_SCHEDULE_DURATION_LABEL, "IDC_STATIC_DURATION", "Duration :"},
        {IDC_ADD_SCHEDULE_MINS_LABEL, "IDC_STATIC_MINS", "mins."},
        {IDC_ADD_SCHEDULE_FILE_LABEL, "IDC_STATIC_FILENAME", "File Name :"},
        {IDC_ADD_SCHEDULE_TYPE_FRAME, "IDC_STATIC_SCHEDULETYPE", "Schedule Type"},
        {IDCANCEL, "IDCANCEL", "Cancel"},
    };
    for (const auto& t : texts)
        SetDlgItemText(t.id, PanelText(t.key, t.text).c_str());

    // The source type is kept as item data because the row number may differ from it. On a single
    // board without analog TV, FM sits in row 1 but its type is 2.
    auto addSource = [&](const char* key, const char* text, int sourceType) {
        const int item = m_SourceCombo.AddString(PanelText(key, text).c_str());
        m_SourceCombo.SetItemData(item, DWORD_PTR(sourceType));
    };
    int next = 0;
    if (g_bDualDvbBoard) {
        addSource("IDC_DVBT", "DVB-T", next++);
        addSource("IDC_DVBS", "DVB-S", next++);
    } else {
        addSource("IDS_DVB", "DVB", next++);
    }
    // The number is used up even when analog TV is not offered, so FM keeps the value that
    // KindOfSourceType expects.
    const int analogType = next++;
    if (!g_bNoAnalogTv)
        addSource("IDC_ANALOGTV", "Analog TV", analogType);
    if (!g_bNoFm)
        addSource("IDS_FM", "FM", next);

    for (const TypeItem& item : kTypeItems)
        m_TypeList.AddString(PanelText(item.key, item.text).c_str());
    if (CEdit* duration = static_cast<CEdit*>(GetDlgItem(IDC_ADD_SCHEDULE_DURATION)))
        duration->LimitText(kMaxDurationChars);
    if (CEdit* file = static_cast<CEdit*>(GetDlgItem(IDC_ADD_SCHEDULE_FILE)))
        file->LimitText(kMaxFileNameChars);
    platform::SYSTEMTIME first;
    first.wYear = kFirstPickerYear;
    first.wMonth = first.wDay = 1;
    platform::SYSTEMTIME last;
    last.wYear = kLastPickerYear;
    last.wMonth = 12;
    last.wDay = 31;
    last.wHour = 23;
    last.wMinute = last.wSecond = 59;
    m_DatePicker.SetRange(&first, &last);

    // An index outside the list falls back to adding. OnOK repeats this test, and the two must
    // agree, or the dialog would show one mode and store in the other.
    const bool edit = g_nScheduleEditMode == 1 && m_nEditIndex >= 0 && m_nEditIndex < g_EditScheduleList.GetSize();
    if (!edit) {
        SetDlgItemText(IDOK, PanelText("IDC_BUTTON_ADD", "Add").c_str());
        const platform::SYSTEMTIME now = platform::GetLocalTime();
        m_DatePicker.SetTime(&now);
        m_TimePicker.SetTime(&now);
        // Selecting by code sends no CBN_SELCHANGE, so OnSourceChange does not run and the channel
        // list has to be filled explicitly. No schedule type is preselected for a new entry, and
        // OnOK insists on one.
        m_SourceCombo.SetCurSel(0);
        FillChannelCombo(SelectedSourceType());
        EnableDate(true);
        return TRUE;
    }

    const ScheduleRecord& entry = g_EditScheduleList.GetAt(m_nEditIndex);
    SetDlgItemText(IDOK, PanelText("IDC_BUTTON_EDIT", "Edit").c_str());
    // Mask bits and list items share their numbers, so a bit can be passed to SetSel as it is: bit
    // 2 selects item 2, Monday.
    if (entry.IsWeekly()) {
        for (int bit = kFirstWeekdayBit; bit <= kLastWeekdayBit; ++bit)
            if (entry.HasWeekday(bit))
                m_TypeList.SetSel(bit, TRUE);
    } else {
        m_TypeList.SetSel(kOneTimeItem, TRUE);
    }
    EnableDate(!entry.IsWeekly());
    const platform::SYSTEMTIME start = platform::LocalTimeAt(entry.startTime);
    m_DatePicker.SetTime(&start);
    m_TimePicker.SetTime(&start);
    SetDlgItemText(IDC_ADD_SCHEDULE_DURATION, std::to_string(entry.durationMinutes).c_str());
    SetDlgItemText(IDC_ADD_SCHEDULE_FILE, entry.FileName().c_str());
    // Compares the stored type with the item data, not with the row. If the entry's source is not
    // offered on this machine, nothing gets selected, the channel list stays empty and OnOK asks
    // for a channel.
    for (int i = 0; i < m_SourceCombo.GetCount(); ++i)
        if (int(m_SourceCombo.GetItemData(i)) == entry.sourceType)
            m_SourceCombo.SetCurSel(i);
    // The channels must be in the combo before SelectEntryChannel runs, since it selects by row
    // and also searches the combo's texts.
    FillChannelCombo(SelectedSourceType());
    SelectEntryChannel(entry);
    return TRUE;
}

// Returns -1 when no source is selected; KindOfSourceType maps that to None, so callers need no
// check of their own.
int CAddScheduleDlg::SelectedSourceType() const
{
    const int item = m_SourceCombo.GetCurSel();
    return item < 0 ? -1 : int(m_SourceCombo.GetItemData(item));
}

void CAddScheduleDlg::SelectEntryChannel(const ScheduleRecord& entry)
{
    // The entry's own channel first: the same service (several rows may share a name, one per
    // audio track), then the row of exactly its name, then one whose name begins with it.
    int match = CB_ERR;
    // Each search below ends at its first hit, because the loop also tests match against CB_ERR.
    // The index found in the vector is used as the combo row, which holds because FillChannelCombo
    // adds one row for each element in the same order.
    const int type = SelectedSourceType();
    switch (KindOfSourceType(type)) {
    case SourceKind::Dvb: {
        const auto& list = DvbListOf(type);
        const DVBChannelRecord& c = entry.dvbChannel;
        for (int i = 0; i < int(list.size()) && match == CB_ERR; ++i) {
            const DVBChannelRecord& r = list[std::size_t(i)];
            // The audio PID and the AC-3 flag are part of the test because rows of one service may
            // differ only in their audio track. Without them the first track would be chosen
            // whatever the entry had recorded.
            if (r.frequencyKHz == c.frequencyKHz && r.transportStreamId == c.transportStreamId && r.serviceId == c.serviceId &&
                r.CurrentAudioPid() == c.CurrentAudioPid() && r.ac3Selected == c.ac3Selected &&
                r.ServiceName() == c.ServiceName())
                match = i;
        }
        break;
    }
    case SourceKind::Analog: {
        const auto& list = g_ScheduleChannelLists.analog;
        for (int i = 0; i < int(list.size()) && match == CB_ERR; ++i)
            if (list[std::size_t(i)].channelNumber == entry.analogChannel.channelNumber &&
                list[std::size_t(i)].ChannelName() == entry.analogChannel.ChannelName())
                match = i;
        break;
    }
    case SourceKind::Fm: {
        const auto& list = g_ScheduleChannelLists.fm;
        for (int i = 0; i < int(list.size()) && match == CB_ERR; ++i)
            if (list[std::size_t(i)].frequencyHz == entry.fmStation.frequencyHz &&
                list[std::size_t(i)].Name() == entry.fmStation.Name())
                match = i;
        break;
    }
    case SourceKind::None:
        break;
    }
    // Reached without a match when the lists no longer hold the channel as it was stored, for
    // instance at another frequency. An entry named News then takes a row News, or failing that
    // one such as News 24. If this fails too, no row is selected and OnOK asks for a channel.
    const std::string name = ScheduleChannelName(entry);
    if (match == CB_ERR)
        match = m_ChannelCombo.FindStringExact(-1, name.c_str());
    if (match == CB_ERR)
        match = m_ChannelCombo.FindString(-1, name.c_str());
    if (match != CB_ERR)
        m_ChannelCombo.SetCurSel(match);
}

// Rebuilds the list from nothing, which also drops the selection, so after a change of source the
// user has to pick a channel again before OnOK accepts the entry.
void CAddScheduleDlg::FillChannelCombo(int sourceType)
{
    m_ChannelCombo.ResetContent();
    switch (KindOfSourceType(sourceType)) {
    case SourceKind::Dvb:
        for (const DVBChannelRecord& r : DvbListOf(sourceType))
            m_ChannelCombo.AddString(r.ServiceName().c_str());
        break;
    case SourceKind::Analog:
        for (const AnalogChannelRecord& r : g_ScheduleChannelLists.analog)
            m_ChannelCombo.AddString(r.ChannelName().c_str());
        break;
    case SourceKind::Fm:
        for (const FMChannelRecord& r : g_ScheduleChannelLists.fm)
            m_ChannelCombo.AddString(r.Name().c_str());
        break;
    case SourceKind::None:
        break;
    }
}

void CAddScheduleDlg::OnSourceChange()
{
    FillChannelCombo(SelectedSourceType());
}

// Only the date is switched. The time picker stays usable because a weekly entry still needs its
// time of day.
void CAddScheduleDlg::EnableDate(bool enable)
{
    if (CWnd* label = GetDlgItem(IDC_ADD_SCHEDULE_DATE_LABEL))
        label->EnableWindow(enable);
    m_DatePicker.EnableWindow(enable);
}

// Keeps One time and the weekdays exclusive. The anchor tells whether One time is the item just
// clicked: if so the weekdays are cleared, otherwise One time is. With One time selected, a click
// on Tuesday therefore leaves Tuesday alone and greys the date. SetSel sends no LBN_SELCHANGE, so
// the handler does not call itself.
void CAddScheduleDlg::OnTypeListChange()
{
    if (m_TypeList.GetSel(kOneTimeItem) > 0 && m_TypeList.GetAnchorIndex() == kOneTimeItem) {
        for (int item = kFirstWeekdayBit; item <= kLastWeekdayBit; ++item)
            m_TypeList.SetSel(item, FALSE);
        EnableDate(true);
    } else {
        m_TypeList.SetSel(kOneTimeItem, FALSE);
        EnableDate(false);
    }
}

// Callers return straight after this, which leaves the dialog open with the user's input in place.
void CAddScheduleDlg::ShowError(const char* key, const char* text)
{
    MessageBox(PanelText(key, text).c_str(), PanelText("IDS_ERROR", "Error").c_str(), MB_OK);
}

// Checks the input step by step and collects it in local records. The shared list is written only
// at the very end, so a failed check leaves it as it was.
void CAddScheduleDlg::OnOK()
{
    UpdateData(TRUE);
    const std::vector<int> types = m_TypeList.GetSelItems();
    if (types.empty()) {
        ShowError("IDC_CHOSE_TYPE_ERRORMSG", "Chose Scedule Type");
        return;
    }
    // Stays 0 for a one-time entry. Monday and Friday are items 2 and 6 and give 4 + 64 = 68; bit
    // 0 is never set.
    std::int32_t mask = 0;
    if (m_TypeList.GetSel(kOneTimeItem) <= 0)
        for (int item : types)
            if (item >= kFirstWeekdayBit && item <= kLastWeekdayBit)
                mask |= 1 << item;

    const int channel = m_ChannelCombo.GetCurSel();
    if (channel < 0) {
        ShowError("IDC_CHOSE_CHANNEL_ERRORMSG", "Chose Channel");
        return;
    }
    const bool edit = g_nScheduleEditMode == 1 && m_nEditIndex >= 0 && m_nEditIndex < g_EditScheduleList.GetSize();
    // An edited entry starts as a copy of the stored one, so fields that the dialog does not show
    // keep their values.
    ScheduleRecord record = edit ? g_EditScheduleList.GetAt(m_nEditIndex) : ScheduleRecord{};
    const int sourceType = SelectedSourceType();
    switch (KindOfSourceType(sourceType)) {
    case SourceKind::Dvb: {
        const auto& list = DvbListOf(sourceType);
        if (channel < int(list.size()))
            record.dvbChannel = list[std::size_t(channel)];
        break;
    }
    // Only the channel number comes from the list; the name is taken from the combo. Audio mode,
    // country, input and standard are the values in force now, so editing an analog entry also
    // replaces the ones it was saved with.
    case SourceKind::Analog:
        if (channel < int(g_ScheduleChannelLists.analog.size()))
            record.analogChannel.channelNumber = g_ScheduleChannelLists.analog[std::size_t(channel)].channelNumber;
        record.analogChannel.SetChannelName(m_ChannelCombo.GetLBText(channel));
        record.analogChannel.audioMode = g_nTvAudioMode;
        record.countryCode = g_nCountryCode;
        record.inputType = g_nInputType;
        record.tvStandard = g_nTvStandard;
        break;
    case SourceKind::Fm:
        if (channel < int(g_ScheduleChannelLists.fm.size()))
            record.fmStation = g_ScheduleChannelLists.fm[std::size_t(channel)];
        break;
    case SourceKind::None:
        break;
    }
    record.sourceType = sourceType;

    // Parsing stops at the first character that is not a digit: "90x" counts as 90. Empty text or
    // plain letters give 0 and are refused along with negative numbers.
    const long minutes = std::strtol(m_strDuration.c_str(), nullptr, 10);
    if (minutes <= 0) {
        ShowError("IDC_ENTER_DURATION_ERRORMSG", "Enter Duration Time");
        return;
    }

    platform::SYSTEMTIME date;
    platform::SYSTEMTIME time;
    m_DatePicker.GetTime(&date);
    m_TimePicker.GetTime(&time);
    // The day comes from one picker and the time of day from the other. The date picker is read
    // even when it is greyed, so a weekly entry also gets a full start time.
    const std::int64_t start = schedule::LocalTime(schedule::LocalDate{date.wYear, date.wMonth, date.wDay},
                                                   schedule::LocalTimeOfDay{time.wHour, time.wMinute, time.wSecond});
    ScheduleRecord candidate = record;
    candidate.startTime = static_cast<std::int32_t>(start);
    candidate.durationMinutes = static_cast<std::int32_t>(minutes);
    candidate.weekdayMask = mask;
    // The candidate must fit with every other entry, and the first conflict ends the check. An
    // edited entry is not compared with its own old version, since that would usually overlap it
    // and block even a change of name.
    for (int i = 0; i < g_EditScheduleList.GetSize(); ++i) {
        if (edit && i == m_nEditIndex)
            continue;
        if (!CScheduleList::IsCompatible(candidate, g_EditScheduleList.GetAt(i))) {
            ShowError("IDC_SCHEDULES_EXCLUSIVE_ERRORMSG", "The schedules are mutually exclusive!!!");
            return;
        }
    }

    // The name as the record stores it: a character without a Windows-1252 form becomes '?',
    // which no file name may hold.
    const std::string stored = platform::text::Utf8ToCp1252(m_strFileName);
    // Tested on the converted bytes, because these are what SetFileNameBytes puts into the record.
    if (stored.empty()) {
        ShowError("IDC_FILE_NAME_NULL_ERRORMSG", "File Name Can't be Null!!!");
        return;
    }
    if (HasForbiddenFileNameCharacter(stored)) {
        ShowError("IDC_FILE_NAME_ERRORMSG", "Can't Include \\, /, :, *, ?, \", <, >, |.");
        return;
    }

    // An edited entry becomes Ready again, even if it was cancelled or finished before.
    candidate.status = kScheduleReady;
    candidate.SetFileNameBytes(stored);
    // SetAt keeps the entry's place, so the row that OnEdit remembers stays right. Add puts a new
    // entry at the end, where OnAdd looks for it.
    if (edit)
        g_EditScheduleList.SetAt(m_nEditIndex, candidate);
    else
        g_EditScheduleList.Add(candidate);
    EndDialog(IDOK);
}

// ---- The schedule page ----------------------------------------------------------------------------------

CScheduleDlg::CScheduleDlg() : CPropertyPage(PageTemplateId())
{
    MapCommand(IDC_SCHEDULE_ADD, &CScheduleDlg::OnAdd);
    MapCommand(IDC_SCHEDULE_EDIT, &CScheduleDlg::OnEdit);
    MapCommand(IDC_SCHEDULE_DELETE, &CScheduleDlg::OnDelete);
}

void CScheduleDlg::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SCHEDULE_LIST, m_ScheduleList);
}

BOOL CScheduleDlg::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    const struct {
        int id;
        const char* key;
        const char* text;
    } texts[] = {
        {IDC_SCHEDULE_ADD, "IDC_BUTTON_ADD", "Add"},
        {IDC_SCHEDULE_EDIT, "IDC_BUTTON_EDIT", "Edit"},
        {IDC_SCHEDULE_DELETE, "IDC_BUTTON_DELETE", "Delete"},
        {IDC_SCHEDULE_FRAME, "IDC_SCHEDULE_TABLE", "Schedule Table"},
        {IDC_SCHEDULE_POWER_ON, "IDC_SPOCHECK", "Automatic Power-On For Schedule Recording (need mainboard support)"},
        {IDC_SCHEDULE_POWER_OFF, "IDC_AUTOPWROFF", "Automatic Power-Off After Schedule Recording"},
    };
    for (const auto& t : texts)
        SetDlgItemText(t.id, PanelText(t.key, t.text).c_str());

    // Each rectangle arrives in screen coordinates and is converted first, because MoveWindow
    // expects those of the parent. The frame and table grow by 45 and the buttons move down by the
    // same 45, so the gap between the table's bottom at 28 + 180 = 208 and the buttons at 216
    // stays as it was.
    if (!g_bRemotePowerBoard) {
        for (int id : {int(IDC_SCHEDULE_POWER_ON), int(IDC_SCHEDULE_POWER_OFF)})
            if (CWnd* box = GetDlgItem(id))
                box->ShowWindow(SW_HIDE);
        for (int id : {int(IDC_SCHEDULE_FRAME), int(IDC_SCHEDULE_LIST)}) {
            if (CWnd* control = GetDlgItem(id)) {
                CRect r;
                control->GetWindowRect(&r);
                ScreenToClient(&r);
                control->MoveWindow(r.left, r.top, r.Width(), r.Height() + kPowerRowsHeight);
            }
        }
        for (int id : {int(IDC_SCHEDULE_ADD), int(IDC_SCHEDULE_EDIT), int(IDC_SCHEDULE_DELETE)}) {
            if (CWnd* button = GetDlgItem(id)) {
                CRect r;
                button->GetWindowRect(&r);
                ScreenToClient(&r);
                button->MoveWindow(r.left, r.top + kPowerRowsHeight, r.Width(), r.Height());
            }
        }
    }

    // A column is never narrower than its heading and its widest fixed text.
    const struct {
        const char* key;
        const char* text;
        int width;
        const char* widest;
    } columns[] = {
        {"IDC_STATUS", "Status", 40, "Cancel"},
        {"IDC_CHANNEL_NAME", "Program Name", 100, ""},
        {"IDC_RECORD_TIME", "Record Time", 120, "0000/00/00-00:00:00"},
        {"IDC_STATIC_FILENAME", "File Name", 70, ""},
        {"IDC_STATIC_DURATION", "Duration", 120, ""},
    };
    // The position in the array becomes the column number, so its order has to agree with the
    // column constants that FillList writes to.
    for (int c = 0; c < int(std::size(columns)); ++c) {
        const std::string heading = PanelText(columns[c].key, columns[c].text);
        InsertFittedColumn(m_ScheduleList, c, heading.c_str(), columns[c].width, columns[c].widest);
    }
    m_ScheduleList.SetExtendedStyle(m_ScheduleList.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);

    // Work starts on a copy. Until OnApply runs, additions, edits and deletions leave
    // g_ScheduleList alone.
    g_EditScheduleList.Copy(g_ScheduleList);
    FillList();
    if (m_ScheduleList.GetItemCount() > 0)
        SelectRow(0);
    else
        EnableEditButtons(false);

    if (g_bRemotePowerBoard) {
        platform::RegKey key;
        DWORD power = 0;
        if (key.Create(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) == ERROR_SUCCESS) {
            // A missing value is created as 0, which leaves both boxes unchecked. If the key
            // cannot be opened, power is also still 0.
            if (const auto value = key.QueryDword("SchedulePower"))
                power = *value;
            else
                key.SetDword("SchedulePower", 0);
        }
        CheckDlgButton(IDC_SCHEDULE_POWER_ON, (power & kPowerOnBit) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(IDC_SCHEDULE_POWER_OFF, (power & kPowerOffBit) ? BST_CHECKED : BST_UNCHECKED);
    }
    return TRUE;
}

// Rebuilds all rows in list order, so a row number is always the index in g_EditScheduleList. The
// rebuild loses the selection, and callers have to set it again.
void CScheduleDlg::FillList()
{
    m_ScheduleList.DeleteAllItems();
    const std::int64_t now = platform::CurrentTime();
    for (int i = 0; i < g_EditScheduleList.GetSize(); ++i) {
        const ScheduleRecord& e = g_EditScheduleList.GetAt(i);
        // Indexed by the status itself, so Ready, Cancel and Finish must stay numbered 0 to 2 in
        // this order. The range test guards the array; another status appears as its number.
        static constexpr const char* kStatus[] = {"Ready", "Cancel", "Finish"};
        const std::string status =
            e.status >= kScheduleReady && e.status <= kScheduleFinish ? kStatus[e.status] : std::to_string(e.status);
        m_ScheduleList.InsertItem(i, status.c_str());
        m_ScheduleList.SetItemText(i, kProgramColumn, ScheduleChannelName(e).c_str());
        // A weekly entry shows its next occurrence counted from now, not the stored start, so the
        // text may change each time the list is filled.
        const std::int64_t start = e.IsWeekly() ? schedule::NextWeeklyStart(e, now) : e.startTime;
        m_ScheduleList.SetItemText(i, kRecordTimeColumn, ScheduleTimeText(start).c_str());
        m_ScheduleList.SetItemText(i, kFileColumn, e.FileName().c_str());
        m_ScheduleList.SetItemText(i, kDurationColumn, std::to_string(e.durationMinutes).c_str());
    }
}

void CScheduleDlg::SelectRow(int row)
{
    // Index -1 addresses every row. Clearing them all first leaves exactly one selected, which is
    // what OnEdit demands.
    m_ScheduleList.SetItemState(-1, 0, LVIS_SELECTED);
    m_ScheduleList.SetSelectionMark(row);
    m_ScheduleList.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_ScheduleList.EnsureVisible(row, FALSE);
    m_ScheduleList.SetFocus();
}

void CScheduleDlg::EnableEditButtons(bool enable)
{
    for (int id : {int(IDC_SCHEDULE_DELETE), int(IDC_SCHEDULE_EDIT)})
        if (CWnd* button = GetDlgItem(id))
            button->EnableWindow(enable);
}

// The lowest selected row, or -1 when there is none.
int CScheduleDlg::SelectedRow() const
{
    return m_ScheduleList.GetNextItem(-1, LVNI_SELECTED);
}

// The mode is set before the dialog is built, as its OnInitDialog reads it.
void CScheduleDlg::OnAdd()
{
    g_nScheduleEditMode = 0;
    CAddScheduleDlg dialog(this);
    if (dialog.DoModal() == IDOK) {
        FillList();
        SetModified(TRUE);
    }
    // Runs after Cancel as well. After OK the last row is the new entry; the buttons are enabled
    // because the list may have been empty before.
    const int rows = m_ScheduleList.GetItemCount();
    if (rows > 0) {
        SelectRow(rows - 1);
        EnableEditButtons(true);
    }
}

// Needs exactly one selected row. Both ways out put the mode back to 0, so that the value 1 does
// not outlive the edit.
void CScheduleDlg::OnEdit()
{
    g_nScheduleEditMode = 1;
    if (m_ScheduleList.GetSelectedCount() != 1) {
        ShowChooseOneBox(this);
        g_nScheduleEditMode = 0;
        return;
    }
    const int row = SelectedRow();
    CAddScheduleDlg dialog(this);
    dialog.m_nEditIndex = row;
    if (dialog.DoModal() == IDOK) {
        FillList();
        SetModified(TRUE);
    }
    g_nScheduleEditMode = 0;
    // FillList has dropped the selection, but an edit never moves an entry, so the old row number
    // is still valid.
    SelectRow(row);
}

void CScheduleDlg::OnDelete()
{
    const int row = SelectedRow();
    if (row < 0 || row >= g_EditScheduleList.GetSize()) {
        ShowChooseOneBox(this);
        return;
    }
    // The row must be read before FillList clears the selection. With three rows, deleting row 2
    // leaves two and selects row 1, while deleting row 0 selects the new row 0.
    g_EditScheduleList.RemoveAt(row);
    FillList();
    const int rows = m_ScheduleList.GetItemCount();
    if (rows > 0) {
        // The same row number, or the new last row when the last one went.
        const int next = row < rows ? row : rows - 1;
        SelectRow(next);
    } else {
        EnableEditButtons(false);
    }
    SetModified(TRUE);
}

// Makes the working copy the live schedule. The order matters: the list is copied and saved before
// the companion is told that it has changed.
BOOL CScheduleDlg::OnApply()
{
    g_ScheduleList.Copy(g_EditScheduleList);
    // A failed save is only logged. The new schedule stays in force in memory, and the remaining
    // steps still run.
    if (FAILED(g_ScheduleList.SaveToFile()))
        platform::OutputDebugString("CScheduleDlg::OnApply(): recsche.dat could not be written");
    if (g_bRemotePowerBoard) {
        platform::RegKey key;
        if (key.Create(platform::RegRoot::LocalMachine, platform::paths::kProgramKey) == ERROR_SUCCESS) {
            // Both boxes share one value: power-on alone stores 1, power-off alone 2, both
            // together 3. OnInitDialog reads the same bits back.
            const DWORD power = (IsDlgButtonChecked(IDC_SCHEDULE_POWER_ON) ? kPowerOnBit : 0) |
                                (IsDlgButtonChecked(IDC_SCHEDULE_POWER_OFF) ? kPowerOffBit : 0);
            key.SetDword("SchedulePower", power);
        }
    }
    PostScheduleChanged();
    return CPropertyPage::OnApply();
}
