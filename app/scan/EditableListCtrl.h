// The report-view list control of the program's channel lists, with in-place editing of a
// cell: a click on a cell of the focused row opens a drop-down combo box (combo columns,
// filled by the parent) or an edit box (every other column that is not read-only) over it.
//
// The two editors, CCellComboBox and CCellEdit, exist once each in the whole program and are
// shared by every list control; they are created on first use and live until a list control
// is destroyed. They are child windows of the list control they edit and reach it as their
// parent.
//
// Requests to the list's parent (common/Messages.h), both sent and both with their result
// ignored:
//   WM_LISTCELL_GETITEMS (column, std::vector<std::string>*): just before a combo opens; the
//       parent fills the empty vector with the combo's items in display order.
//   WM_LISTCELL_CHANGED (list control id, NMLVDISPINFO*): after an edit ended and the cell
//       took its text (the old text when the edit was cancelled); the block lives only
//       during the call.
//
// Everything runs on the UI thread.
#pragma once

#include "platform/ui/ListCtrl.h"

#include <array>
#include <string>
#include <vector>

// ---- In-place editors -------------------------------------------------------------------------

// The drop-down list over a combo cell. Esc cancels (the cell keeps its text), Enter, a choice
// in the drop-down list or a click elsewhere ends the edit.
class CCellComboBox : public CComboBox {
public:
    // The program's instance, created on first use.
    static CCellComboBox* GetInstance();
    // Deletes the instance (and its window), if any.
    static void DeleteInstance();

    // Takes the cell (row, column), the items and the cell's text, and creates the window over
    // `rect` unless it exists already. No item is selected afterwards. FALSE when the window
    // could not be created.
    BOOL Open(DWORD style, const RECT& rect, CWnd* parent, UINT id, int row, int column,
              const std::vector<std::string>& items, const std::string& text);

    int m_nRow = -1;
    int m_nColumn = -1;
    bool m_bCancelled = false;
    std::string m_strOldText;
    std::vector<std::string> m_Items;

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    CCellComboBox();
    int OnCreate(CREATESTRUCT* create) override;
    void OnKillFocus(CWnd* newWindow) override;
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
    void OnCloseUp();

private:
    static CCellComboBox* s_pInstance;
};

// The edit box over a text cell. Esc cancels, Enter or a click elsewhere ends the edit. With a
// set of allowed characters, typed characters outside it are refused with a beep (the control
// characters of copy, backspace, paste and cut always pass; pasted text is not filtered).
class CCellEdit : public CEdit {
public:
    static CCellEdit* GetInstance();
    static void DeleteInstance();

    // Takes the cell, its allowed characters (empty: any) and its text, and creates the window
    // over `rect` unless it exists already. FALSE when the window could not be created.
    BOOL Open(DWORD style, const RECT& rect, CWnd* parent, UINT id, int row, int column,
              const std::string& allowedChars, const std::string& text);

    int m_nRow = -1;
    int m_nColumn = -1;
    bool m_bCancelled = false;
    std::string m_strAllowedChars;
    std::string m_strOldText;

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    CCellEdit() = default;
    int OnCreate(CREATESTRUCT* create) override;
    void OnKillFocus(CWnd* newWindow) override;
    void OnChar(UINT ch, UINT repeat, UINT flags) override;

private:
    static CCellEdit* s_pInstance;
};

// ---- The list control -------------------------------------------------------------------------

class CEditableListCtrl : public CListCtrl {
public:
    // Columns from this index on have no allowed-character set.
    static constexpr int kAllowedCharColumns = 100;
    // A combo column narrower than this never opens its combo.
    static constexpr int kMinComboColumnWidth = 10;
    // The drop-down list is sized for at most this many items.
    static constexpr int kMaxDropDownItems = 10;
    // Styles of the in-place editors.
    static constexpr DWORD kEditStyle = ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL;
    static constexpr DWORD kComboStyle =
        WS_CHILD | WS_VISIBLE | WS_BORDER | CBS_DROPDOWNLIST | CBS_AUTOHSCROLL | CBS_OEMCONVERT | CBS_DISABLENOSCROLL;

    CEditableListCtrl();
    // Destroys both editor instances (combo first); they are made again on the next use.
    ~CEditableListCtrl() override;

    // The list control's column insertion; also counts the column.
    int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    int GetColumnCount() const { return m_nColumnCount; }

    void SetComboColumn(int column, bool on);
    void SetReadOnlyColumn(int column, bool on);
    bool IsComboColumn(int column) const;
    bool IsReadOnlyColumn(int column) const;
    // Adds or removes WS_VSCROLL in the style of combos opened from now on.
    void SetComboVScroll(bool on);
    DWORD GetComboStyle() const { return m_dwComboStyle; }
    DWORD GetEditStyle() const { return m_dwEditStyle; }
    // The characters the edit box accepts in `column` (0-99); empty accepts any.
    void SetAllowedChars(int column, const std::string& chars);
    std::string GetAllowedChars(int column) const;

    // True, with the cell's row and column, when `point` (client coordinates) lies on a cell
    // of a report view. A point on the border of two columns belongs to the left one.
    bool HitTestCell(CPoint point, int& row, int& column) const;
    // The cell's rectangle in client coordinates, after scrolling its column into view.
    bool GetCellRect(int column, int row, CRect& rect);
    // Scrolls horizontally so that `column` is shown, and sets rect.left and rect.right to the
    // column's edges (`rect` is the row's bounds before the scroll).
    void ScrollColumnIntoView(int column, CRect& rect);
    // Opens the combo over the cell; null when it could not be opened.
    CCellComboBox* ShowCellCombo(int row, int column, const std::vector<std::string>& items, const std::string& text);
    // Opens the edit box over the cell; null when it could not be opened.
    CCellEdit* ShowCellEdit(int row, int column, const std::string& text);

protected:
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnHScroll(UINT code, UINT position, CWnd* bar) override;
    void OnVScroll(UINT code, UINT position, CWnd* bar) override;
    // Refuses the list's own label editing in a read-only column.
    void OnBeginLabelEdit(NMHDR* header, LRESULT* result);
    // Writes the edit's text into the cell and tells the parent.
    void OnEndLabelEdit(NMHDR* header, LRESULT* result);

private:
    static void SetColumnIn(std::vector<int>& columns, int column, bool on);
    static bool HasColumn(const std::vector<int>& columns, int column);

    std::vector<int> m_ComboColumns;
    std::vector<int> m_ReadOnlyColumns;
    DWORD m_dwEditStyle = kEditStyle;
    DWORD m_dwComboStyle = kComboStyle;
    std::array<std::string, kAllowedCharColumns> m_AllowedChars;
    int m_nColumnCount = 0;
};
