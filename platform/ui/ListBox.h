// The list box over a Qt list: single selection, multiple selection (LBS_MULTIPLESEL: each
// click toggles its item) and extended selection (LBS_EXTENDEDSEL: a click selects only its
// item, Ctrl toggles, Shift extends from the anchor).
//
// The anchor is the item the user last clicked without Shift (or the one LB_SETANCHORINDEX
// named). With LBS_NOTIFY the parent gets LBN_SELCHANGE (WM_COMMAND) after each selection
// change the user makes; changes made from code do not notify.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <string>
#include <vector>

constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;

constexpr int LB_OKAY = 0;
constexpr int LB_ERR = -1;

constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_DBLCLK = 2;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr UINT LB_GETSELITEMS = 0x0191;
constexpr UINT LB_SETANCHORINDEX = 0x019C;
constexpr UINT LB_GETANCHORINDEX = 0x019D;

class CListBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Sorted insert with LBS_SORT, else appended. Returns the index.
    int AddString(const char* text);
    // index -1 appends. Returns the index, LB_ERR when the index is past the end.
    int InsertString(int index, const char* text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    std::string GetText(int index) const;
    // Single selection: the selected item (LB_ERR for none); -1 clears it.
    int GetCurSel() const;
    int SetCurSel(int select);
    // Multiple and extended selection: item `index` (-1: every item) selected or not.
    int SetSel(int index, BOOL select = TRUE);
    // > 0 selected, 0 not, LB_ERR for a bad index.
    int GetSel(int index) const;
    int GetSelCount() const;
    std::vector<int> GetSelItems() const;
    int GetAnchorIndex() const;
    void SetAnchorIndex(int index);
};

namespace dlg {
inline DialogControl ListBox(int id, int x, int y, int cx, int cy,
                             DWORD style = LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP)
{
    return Control("", id, "ListBox", kChildVisible | style, x, y, cx, cy);
}
}  // namespace dlg
