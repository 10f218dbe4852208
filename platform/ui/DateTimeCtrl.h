// The date and time picker over a Qt date-time editor: a date (DTS_SHORTDATEFORMAT) or a time
// of day (DTS_TIMEFORMAT) picker. The picker holds a whole date and time; each shows and edits
// its part. The parent gets DTN_DATETIMECHANGE (WM_NOTIFY) when the user changes the value;
// values set from code do not notify.
#pragma once

#include "platform/core/Clock.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000;
constexpr DWORD DTS_UPDOWN = 0x0001;
constexpr DWORD DTS_LONGDATEFORMAT = 0x0004;
constexpr DWORD DTS_TIMEFORMAT = 0x0009;

constexpr DWORD GDT_ERROR = DWORD(-1);
constexpr DWORD GDT_VALID = 0;
constexpr DWORD GDT_NONE = 1;
constexpr DWORD GDTR_MIN = 0x0001;
constexpr DWORD GDTR_MAX = 0x0002;

constexpr UINT DTM_GETSYSTEMTIME = 0x1001;
constexpr UINT DTM_SETSYSTEMTIME = 0x1002;
constexpr UINT DTM_SETRANGE = 0x1004;

constexpr UINT DTN_DATETIMECHANGE = NotifyCode(-759);

struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags = GDT_VALID;
    platform::SYSTEMTIME st;
};

class CDateTimeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // GDT_VALID with the value in `time` (milliseconds 0).
    DWORD GetTime(platform::SYSTEMTIME* time) const;
    BOOL SetTime(const platform::SYSTEMTIME* time);
    // The earliest and latest values the user may choose (either may be null).
    BOOL SetRange(const platform::SYSTEMTIME* minimum, const platform::SYSTEMTIME* maximum);
};

namespace dlg {
inline DialogControl DateTimePicker(int id, int x, int y, int cx, int cy, DWORD style = DTS_SHORTDATEFORMAT | WS_TABSTOP)
{
    return Control("", id, "SysDateTimePick32", kChildVisible | style, x, y, cx, cy);
}
}  // namespace dlg
