// The common controls the program uses: statics, buttons (push, check, radio, group box),
// edits, combo boxes, progress bars, sliders and spin (up-down) controls. The list control
// is in ListCtrl.h, menus in Menu.h, tooltips in ToolTip.h.
//
// Each class is a thin view of a window of its kind: it holds no state of its own, so
// `static_cast<CComboBox*>(GetDlgItem(1179))` works as in the class library. Controls send
// their notifications to the parent as WM_COMMAND (BN_CLICKED, EN_CHANGE, EN_SETFOCUS,
// EN_KILLFOCUS, CBN_SELCHANGE for user choices, CBN_DROPDOWN, CBN_CLOSEUP, CBN_EDITCHANGE,
// CBN_SETFOCUS, CBN_KILLFOCUS, STN_CLICKED with SS_NOTIFY), WM_NOTIFY (UDN_DELTAPOS) and
// WM_HSCROLL/WM_VSCROLL (sliders and spin controls). Setting a value from code does not send
// the "user chose" notifications (CBN_SELCHANGE, BN_CLICKED), but EN_CHANGE follows every
// text change, as the system does. Each call also exists as its message (CB_SELECTSTRING,
// EM_SETSEL, BM_SETCHECK, PBM_SETPOS, TBM_SETPOS, UDM_SETPOS...).
#pragma once

#include "platform/ui/Window.h"

#include <string>

// Static control messages.
constexpr UINT STM_SETIMAGE = 0x0172;
constexpr UINT STM_GETIMAGE = 0x0173;

class CStatic : public CWnd {
public:
    BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    // SS_BITMAP statics show the bitmap (the caller keeps it alive). Returns the previous one.
    HBITMAP SetBitmap(HBITMAP bitmap);
    HBITMAP GetBitmap() const;
};

class CButton : public CWnd {
public:
    BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetState() const;
    void SetState(BOOL highlight);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT style, BOOL redraw = TRUE);
    // Presses the button: BN_CLICKED follows, and an automatic check or radio box toggles.
    void Click();
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // 0 lifts the limit.
    void LimitText(int maxChars = 0);
    void SetLimitText(UINT maxChars) { LimitText(int(maxChars)); }
    UINT GetLimitText() const;
    // end == -1 selects to the end; start == -1 removes the selection.
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;
    void ReplaceSel(const char* text, BOOL canUndo = FALSE);
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    int GetLineCount() const;
    BOOL GetModify() const;
    void SetModify(BOOL modified = TRUE);
};

class CComboBox : public CWnd {
public:
    // The rectangle's height includes the drop-down list, as in a dialog template.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Sorted insert with CBS_SORT, else appended. Returns the index.
    int AddString(const char* text);
    // index -1 appends. Returns the index, CB_ERR when the index is past the end.
    int InsertString(int index, const char* text);
    // Returns the count left, or CB_ERR.
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    // -1 clears the selection. Returns the index or CB_ERR.
    int SetCurSel(int select);
    int GetLBText(int index, std::string& text) const;
    std::string GetLBText(int index) const;
    int GetLBTextLen(int index) const;
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    // Case-insensitive search for an item that starts with `prefix` (FindStringExact: equals
    // `text`), after `startAfter` (-1: from the top) and around; CB_ERR when none.
    int FindString(int startAfter, const char* prefix) const;
    int FindStringExact(int startAfter, const char* text) const;
    // Selects the item FindString finds; the selection stays when none matches.
    int SelectString(int startAfter, const char* prefix);
    BOOL LimitText(int maxChars);
    void ShowDropDown(BOOL show = TRUE);
    BOOL GetDroppedState() const;
    void GetDroppedControlRect(RECT* rect) const;
    DWORD GetEditSel() const;
    BOOL SetEditSel(int start, int end);
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // Positions are held inside the range. Each returns the previous position.
    int SetPos(int position);
    int GetPos() const;
    int OffsetPos(int delta);
    int SetStep(int step);
    // Past the upper end it starts again from the lower end.
    int StepIt();
};

class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void GetRange(int& minimum, int& maximum) const;
    void SetRangeMin(int minimum, BOOL redraw = FALSE);
    void SetRangeMax(int maximum, BOOL redraw = FALSE);
    int GetRangeMin() const;
    int GetRangeMax() const;
    int GetPos() const;
    void SetPos(int position);
    void SetTicFreq(int frequency);
    int SetPageSize(int size);
    int SetLineSize(int size);
};

class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    // With UDS_SETBUDDYINT the buddy shows the position, and GetPos reads it back from there.
    int SetPos(int position);
    int GetPos() const;
    int SetPos32(int position) { return SetPos(position); }
    int GetPos32() const { return GetPos(); }
    CWnd* SetBuddy(CWnd* buddy);
    CWnd* GetBuddy() const;
};
