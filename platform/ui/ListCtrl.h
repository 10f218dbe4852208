// The report-view list control (and its column header) over a Qt table.
//
// Rows are items, columns subitems; item data is an LPARAM per row. States: LVIS_SELECTED,
// LVIS_FOCUSED (the current row) and, with LVS_EX_CHECKBOXES, the check box as the state image
// (INDEXTOSTATEIMAGEMASK(1) unchecked, (2) checked). The selection mark is a row number of its
// own: set by SetSelectionMark and by the user's clicks, untouched by SetItemState.
//
// Notifications to the parent (WM_NOTIFY; the control sees them first through
// MapNotifyReflect): NM_CLICK, NM_DBLCLK, NM_RCLICK (NMITEMACTIVATE: row and column under the
// point, -1 on empty space), NM_SETFOCUS, NM_KILLFOCUS, LVN_COLUMNCLICK (NMLISTVIEW::iSubItem),
// LVN_ITEMCHANGED (NMLISTVIEW with old and new states, for selection, focus and check box
// changes made by the user or by code), LVN_DELETEALLITEMS, LVN_BEGINLABELEDIT and
// LVN_ENDLABELEDIT (NMLVDISPINFO; pszText null when the edit was cancelled; a TRUE result
// from the parent keeps the new text).
//
// Item rectangles and hit tests are in the control's client coordinates; the client area
// includes the column header at the top.
#pragma once

#include "platform/ui/Controls.h"

#include <string>

using POSITION = void*;

constexpr int LVSCW_AUTOSIZE = -1;
constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

class CHeaderCtrl : public CWnd {
public:
    int GetItemCount() const;
    BOOL GetItemRect(int index, RECT* rect) const;
};

class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // ---- Columns ----
    // width -1 keeps the default width; width 0 makes a hidden column that still holds text.
    int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    BOOL DeleteColumn(int column);
    int GetColumnWidth(int column) const;
    // LVSCW_AUTOSIZE fits the widest text, LVSCW_AUTOSIZE_USEHEADER also the heading.
    BOOL SetColumnWidth(int column, int width);
    CHeaderCtrl* GetHeaderCtrl() const;

    // ---- Items ----
    int GetItemCount() const;
    // Returns the new row's index (the end when `item` is past it), -1 on failure.
    int InsertItem(int item, const char* text);
    int InsertItem(const LVITEM* item);
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    BOOL SetItemText(int item, int subItem, const char* text);
    std::string GetItemText(int item, int subItem) const;
    int GetItemText(int item, int subItem, char* buffer, int size) const;
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    BOOL SetItem(const LVITEM* item);
    BOOL GetItem(LVITEM* item) const;
    // item -1 applies the state to every row.
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    BOOL GetCheck(int item) const;
    BOOL SetCheck(int item, BOOL check = TRUE);

    // ---- Selection ----
    // The next row after `start` (-1: from the top) with the LVNI_ flags; -1 when none.
    int GetNextItem(int start, UINT flags) const;
    UINT GetSelectedCount() const;
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& position) const;
    int GetSelectionMark() const;
    int SetSelectionMark(int item);

    // ---- Geometry and scrolling ----
    BOOL EnsureVisible(int item, BOOL partialOk);
    BOOL GetItemRect(int item, RECT* rect, UINT code) const;
    BOOL GetSubItemRect(int item, int subItem, int code, RECT* rect) const;
    int HitTest(POINT point, UINT* flags = nullptr) const;
    int HitTest(LVHITTESTINFO* info) const;
    int SubItemHitTest(LVHITTESTINFO* info) const;
    // Scrolls by pixels horizontally and by whole rows vertically (dy in pixels).
    BOOL Scroll(SIZE size);
    int GetTopIndex() const;
    int GetCountPerPage() const;
    BOOL RedrawItems(int first, int last);
    BOOL Update(int item);
    int GetStringWidth(const char* text) const;

    // ---- Looks ----
    COLORREF GetBkColor() const;
    BOOL SetBkColor(COLORREF color);
    COLORREF GetTextColor() const;
    BOOL SetTextColor(COLORREF color);
    COLORREF GetTextBkColor() const;
    BOOL SetTextBkColor(COLORREF color);
    DWORD GetExtendedStyle() const;
    DWORD SetExtendedStyle(DWORD exStyle);

    // ---- Label editing ----
    // Opens the in-place editor on the row's label (LVN_BEGINLABELEDIT may refuse it).
    CEdit* EditLabel(int item);
    CEdit* GetEditControl() const;
};
