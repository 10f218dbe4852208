// Date and time pickers over QDateTimeEdit.
#include "platform/ui/DateTimeCtrl.h"

#include "platform/ui/Controls_p.h"

#include <QDateTimeEdit>

using namespace platform::ui::detail;
using namespace platform::ui::controls;

namespace {

// Runs a date or time picker on a QDateTimeEdit. The class methods only send DTM_ messages;
// PickerProc answers them by reading or changing the widget. User edits take the other way: the
// widget's change signal becomes a DTN_DATETIMECHANGE to the parent. Both ways share codeDepth,
// which is above zero while a message handler changes the widget, so that such changes are not
// reported as the user's.
struct PickerState : ControlState {
    int codeDepth = 0;
};

// Makes the state on first use. The cast holds only while a picker's record carries a PickerState
// and no other ControlState.
PickerState& StateOf(WindowRecord& r)
{
    if (!r.control)
        r.control = std::make_unique<PickerState>();
    return static_cast<PickerState&>(*r.control);
}

QDateTimeEdit* Picker(WindowRecord& r)
{
    return qobject_cast<QDateTimeEdit*>(r.widget.data());
}

bool IsTimePicker(DWORD style)
{
    // DTS_TIMEFORMAT has two bits and one of them is DTS_UPDOWN, so the whole mask is compared:
    // style 0x0001 gives 1, not 9, and stays a date picker.
    return (style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
}

platform::SYSTEMTIME ToSystemTime(const QDateTime& t)
{
    platform::SYSTEMTIME st;
    st.wYear = WORD(t.date().year());
    st.wMonth = WORD(t.date().month());
    st.wDay = WORD(t.date().day());
    // Qt counts Monday as 1 to Sunday as 7, while SYSTEMTIME has Sunday as 0: 7 % 7 = 0, and
    // Saturday stays 6.
    st.wDayOfWeek = WORD(t.date().dayOfWeek() % 7);
    st.wHour = WORD(t.time().hour());
    st.wMinute = WORD(t.time().minute());
    st.wSecond = WORD(t.time().second());
    return st;
}

QDateTime FromSystemTime(const platform::SYSTEMTIME& st)
{
    // The day of the week is ignored. A date that does not exist, such as 30 February, gives an
    // invalid QDateTime.
    return QDateTime(QDate(st.wYear, st.wMonth, st.wDay), QTime(st.wHour, st.wMinute, st.wSecond));
}

void ApplyFormat(WindowRecord& r, QDateTimeEdit* picker)
{
    picker->setDisplayFormat(IsTimePicker(r.style) ? "HH:mm:ss" : "yyyy/MM/dd");
    picker->setCalendarPopup(!IsTimePicker(r.style) && !(r.style & DTS_UPDOWN));
}

QWidget* CreatePicker(WindowRecord& r, QWidget* parent, const char*)
{
    const HWND hwnd = Hwnd(r);
    auto* picker = new QDateTimeEdit(parent);
    picker->setTimeSpec(Qt::LocalTime);
    picker->setDateTime(QDateTime::currentDateTime());
    ApplyFormat(r, picker);
    Filter(picker);
    StateOf(r);
    // Connected after the first value and format are set, so creation sends no notification. The
    // lambda keeps the handle and looks the record up each time, as the window may be gone by
    // then.
    QObject::connect(picker, &QDateTimeEdit::dateTimeChanged, picker, [hwnd](const QDateTime& value) {
        RecordPtr record = RecordOf(hwnd);
        if (!record || StateOf(*record).codeDepth > 0)
            return;
        NMDATETIMECHANGE change;
        change.st = ToSystemTime(value);
        NotifyParent(hwnd, &change.nmhdr, DTN_DATETIMECHANGE);
    });
    return picker;
}

bool PickerProc(WindowRecord& r, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    QDateTimeEdit* picker = Picker(r);
    if (!picker)
        return false;
    PickerState& state = StateOf(r);
    switch (message) {
    case DTM_GETSYSTEMTIME: {
        auto* out = reinterpret_cast<platform::SYSTEMTIME*>(lParam);
        if (!out) {
            *result = LRESULT(GDT_ERROR);
            return true;
        }
        *out = ToSystemTime(picker->dateTime());
        *result = GDT_VALID;
        return true;
    }
    case DTM_SETSYSTEMTIME: {
        const auto* in = reinterpret_cast<const platform::SYSTEMTIME*>(lParam);
        const QDateTime value = in ? FromSystemTime(*in) : QDateTime();
        // A null pointer has become an invalid value above, so it is refused like GDT_NONE or an
        // impossible date, and the picker keeps its value.
        if (wParam != GDT_VALID || !value.isValid()) {
            *result = FALSE;
            return true;
        }
        ++state.codeDepth;
        picker->setDateTime(value);
        --state.codeDepth;
        *result = TRUE;
        return true;
    }
    case DTM_SETRANGE: {
        const auto* range = reinterpret_cast<const platform::SYSTEMTIME*>(lParam);
        // A new limit can push the current value inside the range, which also emits
        // dateTimeChanged.
        ++state.codeDepth;
        if ((wParam & GDTR_MIN) && range)
            picker->setMinimumDateTime(FromSystemTime(range[0]));
        if ((wParam & GDTR_MAX) && range)
            picker->setMaximumDateTime(FromSystemTime(range[1]));
        --state.codeDepth;
        *result = TRUE;
        return true;
    }
    case kStyleChangedMessage:
        ApplyFormat(r, picker);
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace platform::ui::detail {

const KindOps& DateTimePickerOps()
{
    static const KindOps ops{CreatePicker, PickerProc, Make<CDateTimeCtrl>};
    return ops;
}

}  // namespace platform::ui::detail

BOOL CDateTimeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateControl(this, WindowKind::DateTimePicker, "SysDateTimePick32", "", style, rect, parent, id);
}

DWORD CDateTimeCtrl::GetTime(platform::SYSTEMTIME* time) const
{
    return DWORD(platform::ui::SendMessage(m_hWnd, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
}

BOOL CDateTimeCtrl::SetTime(const platform::SYSTEMTIME* time)
{
    return BOOL(SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(time)));
}

BOOL CDateTimeCtrl::SetRange(const platform::SYSTEMTIME* minimum, const platform::SYSTEMTIME* maximum)
{
    // An entry without its flag is not read by the handler, so a null argument leaves that limit
    // as it was.
    platform::SYSTEMTIME range[2];
    DWORD flags = 0;
    if (minimum) {
        range[0] = *minimum;
        flags |= GDTR_MIN;
    }
    if (maximum) {
        range[1] = *maximum;
        flags |= GDTR_MAX;
    }
    return BOOL(SendMessage(DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(range)));
}
