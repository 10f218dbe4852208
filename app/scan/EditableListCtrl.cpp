/*
 * Lets the cells of a report-style list be edited in place, with a drop-down list for combo
 * columns and a text box for other columns that are not read-only. A plain click finds the cell,
 * scrolls its column into view and opens the editor over it. Each kind of editor is one shared
 * object, made on first use, that holds the row, column and old text of the current edit. An edit
 * ends when the editor loses the focus: OnKillFocus sends the text to the list as an
 * end-label-edit notification and posts the editor's close. The list then writes the cell and
 * informs its own parent.
 */
#include "app/scan/EditableListCtrl.h"

#include "common/Messages.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>

namespace {

// High bit of a key state: the key is down.
constexpr SHORT kKeyDown = SHORT(0x8000);
// The column lists grow in blocks of this many entries.
constexpr std::size_t kColumnBlock = 10;

// Characters that pass the edit box's character filter whatever the column allows:
// copy, backspace, paste and cut.
constexpr UINT kCharCopy = 0x03;
constexpr UINT kCharBackspace = 0x08;
constexpr UINT kCharPaste = 0x16;
constexpr UINT kCharCut = 0x18;
constexpr UINT kCharReturn = 0x0D;
constexpr UINT kCharEscape = 0x1B;

bool IsAlwaysAllowed(UINT ch)
{
    return ch == kCharCopy || ch == kCharBackspace || ch == kCharPaste || ch == kCharCut;
}

bool IsKeyDown(int virtualKey)
{
    return (platform::ui::GetKeyState(virtualKey) & kKeyDown) != 0;
}

// Ends the edit of an in-place editor: the end-of-edit block goes to the list control (the
// editor's parent) as its own end-label-edit notification, which writes the text into the
// cell and tells the list's parent.
void ReportEndOfEdit(CWnd& editor, int row, int column, std::string text)
{
    // With no live parent window there is no cell to write to, so the text is dropped.
    CWnd* list = editor.GetParent();
    if (!list || !list->m_hWnd)
        return;
    NMLVDISPINFO block;
    block.hdr.hwndFrom = list->m_hWnd;
    block.hdr.idFrom = UINT_PTR(editor.GetDlgCtrlID());
    block.hdr.code = LVN_ENDLABELEDIT;
    block.item.mask = LVIF_TEXT;
    block.item.iItem = row;
    block.item.iSubItem = column;
    // Points into this function's own copy of the text, so it is valid only during the SendMessage
    // below. The message must not be posted instead, and a receiver that wants to keep the text
    // has to copy it.
    block.item.pszText = text.data();
    block.item.cchTextMax = int(text.size());
    list->SendMessage(WM_NOTIFY, WPARAM(list->GetDlgCtrlID()), reinterpret_cast<LPARAM>(&block));
}

// Moving the focus is what ends an edit, because it makes the editor's OnKillFocus run. Anything
// that handler reads, above all `m_bCancelled`, has to be set before this call.
void GiveFocusBack(CWnd& editor)
{
    if (CWnd* list = editor.GetParent())
        list->SetFocus();
}

}  // namespace

// ---- CCellComboBox ------------------------------------------------------------------------------

CCellComboBox* CCellComboBox::s_pInstance = nullptr;

CCellComboBox::CCellComboBox()
{
    // The combo box's close-up notification is meant for its parent; reflection brings it back
    // here, so the list needs no handler for it.
    MapControlReflect(CBN_CLOSEUP, [this] { OnCloseUp(); });
}

CCellComboBox* CCellComboBox::GetInstance()
{
    if (!s_pInstance)
        s_pInstance = new CCellComboBox;
    return s_pInstance;
}

void CCellComboBox::DeleteInstance()
{
    delete s_pInstance;
    // Cleared so that the next GetInstance makes a new object instead of returning a deleted one.
    s_pInstance = nullptr;
}

BOOL CCellComboBox::Open(DWORD style, const RECT& rect, CWnd* parent, UINT id, int row, int column,
                         const std::vector<std::string>& items, const std::string& text)
{
    // The edit's data is stored before Create, because OnCreate runs inside that call and fills
    // the drop-down list from `m_Items`.
    m_nRow = row;
    m_nColumn = column;
    m_bCancelled = false;
    m_Items = items;
    m_strOldText = text;
    if (!platform::ui::IsWindow(m_hWnd) && !Create(style, rect, parent, id))
        return FALSE;
    // Starts with nothing selected; the caller then selects the item that matches the cell's text.
    SetCurSel(-1);
    return TRUE;
}

int CCellComboBox::OnCreate(CREATESTRUCT* create)
{
    // Returning -1 makes the window's creation fail, and Open then returns FALSE.
    if (CComboBox::OnCreate(create) == -1)
        return -1;
    if (CWnd* list = GetParent())
        SetFont(list->GetFont());
    SetFocus();
    ResetContent();
    for (const std::string& item : m_Items)
        AddString(item.c_str());
    return 0;
}

void CCellComboBox::OnKillFocus(CWnd* newWindow)
{
    CComboBox::OnKillFocus(newWindow);
    // GetCurSel gives a negative index when nothing is selected, and the chosen text is then
    // empty.
    const int selected = GetCurSel();
    const std::string chosen = selected >= 0 ? GetLBText(selected) : std::string();
    // A cancelled edit is reported too, with the old text, so the cell is rewritten with what it
    // held when the edit opened.
    ReportEndOfEdit(*this, m_nRow, m_nColumn, m_bCancelled ? m_strOldText : chosen);
    // Posted rather than sent, so that the window is not destroyed while it is still handling its
    // loss of focus.
    PostMessage(WM_CLOSE);
}

void CCellComboBox::OnChar(UINT ch, UINT repeat, UINT flags)
{
    if (ch == kCharEscape) {
        // Set before the focus moves, since OnKillFocus reads it to choose between the old and the
        // new text.
        m_bCancelled = true;
        GiveFocusBack(*this);
        return;
    }
    if (ch == kCharReturn) {
        GiveFocusBack(*this);
        return;
    }
    CComboBox::OnChar(ch, repeat, flags);
}

BOOL CCellComboBox::PreTranslateMessage(MSG* msg)
{
    // Enter and Esc end the edit here; the dialog must not take them as OK or Cancel.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        // The key goes straight to the combo box. Returning TRUE stops the usual translation of
        // the key into a character, so the WM_CHAR is sent by hand, and OnChar then ends the edit.
        SendMessage(msg->message, msg->wParam, msg->lParam);
        SendMessage(WM_CHAR, msg->wParam == VK_RETURN ? kCharReturn : kCharEscape, msg->lParam);
        return TRUE;
    }
    return CComboBox::PreTranslateMessage(msg);
}

void CCellComboBox::OnCloseUp()
{
    // Picking an item in the drop-down list ends the edit.
    GiveFocusBack(*this);
}

// ---- CCellEdit ------------------------------------------------------------------------------------

CCellEdit* CCellEdit::s_pInstance = nullptr;

CCellEdit* CCellEdit::GetInstance()
{
    if (!s_pInstance)
        s_pInstance = new CCellEdit;
    return s_pInstance;
}

void CCellEdit::DeleteInstance()
{
    delete s_pInstance;
    s_pInstance = nullptr;
}

BOOL CCellEdit::Open(DWORD style, const RECT& rect, CWnd* parent, UINT id, int row, int column,
                     const std::string& allowedChars, const std::string& text)
{
    // Stored before Create, because OnCreate runs inside it and puts `m_strOldText` into the box.
    m_nRow = row;
    m_nColumn = column;
    m_strAllowedChars = allowedChars;
    m_strOldText = text;
    m_bCancelled = false;
    if (!platform::ui::IsWindow(m_hWnd) && !Create(style | WS_CHILD, rect, parent, id))
        return FALSE;
    return TRUE;
}

int CCellEdit::OnCreate(CREATESTRUCT* create)
{
    if (CEdit::OnCreate(create) == -1)
        return -1;
    if (CWnd* list = GetParent())
        SetFont(list->GetFont());
    ShowWindow(SW_SHOW);
    SetWindowText(m_strOldText);
    // The caret is brought into view before the whole text is selected: the window layer's
    // caret scroll moves the caret and so drops a selection made before it.
    SendMessage(EM_SCROLLCARET);
    // With the whole text selected, the first character typed replaces it.
    SetSel(0, -1);
    SetFocus();
    return 0;
}

void CCellEdit::OnKillFocus(CWnd* newWindow)
{
    CEdit::OnKillFocus(newWindow);
    // The text is read from the window, so this has to happen before the close is handled.
    const std::string typed = GetWindowText();
    ReportEndOfEdit(*this, m_nRow, m_nColumn, m_bCancelled ? m_strOldText : typed);
    PostMessage(WM_CLOSE);
}

void CCellEdit::OnChar(UINT ch, UINT repeat, UINT flags)
{
    // An empty set allows every character. With "0123456789", '5' passes while 'a' beeps and is
    // dropped. The test against 0xFF must precede the cast to char, which would cut 0x131 down to
    // 0x31 and let it pass as '1'.
    if (!m_strAllowedChars.empty() && !IsAlwaysAllowed(ch) &&
        (ch > 0xFF || m_strAllowedChars.find(char(ch)) == std::string::npos)) {
        platform::ui::MessageBeep(MB_ICONEXCLAMATION);
        return;
    }
    CEdit::OnChar(ch, repeat, flags);
}

BOOL CCellEdit::PreTranslateMessage(MSG* msg)
{
    // Unlike the combo box, the edit ends right here without a WM_CHAR. Returning TRUE keeps the
    // dialog from taking the keys as OK or Cancel.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        if (msg->wParam == VK_ESCAPE)
            m_bCancelled = true;
        GiveFocusBack(*this);
        return TRUE;
    }
    return CEdit::PreTranslateMessage(msg);
}

// ---- CEditableListCtrl ---------------------------------------------------------------------------

CEditableListCtrl::CEditableListCtrl()
{
    // The list handles its own label-edit notifications. The end handler serves both the list's
    // built-in label edit and the reports of the two cell editors.
    MapNotifyReflect(LVN_BEGINLABELEDIT, [this](NMHDR* header, LRESULT* result) { OnBeginLabelEdit(header, result); });
    MapNotifyReflect(LVN_ENDLABELEDIT, [this](NMHDR* header, LRESULT* result) { OnEndLabelEdit(header, result); });
}

CEditableListCtrl::~CEditableListCtrl()
{
    // The editors are shared objects that outlive a single edit, so the list deletes them as it
    // goes; a later GetInstance makes new ones.
    CCellComboBox::DeleteInstance();
    CCellEdit::DeleteInstance();
}

int CEditableListCtrl::InsertColumn(int column, const char* heading, int format, int width, int subItem)
{
    const int inserted = CListCtrl::InsertColumn(column, heading, format, width, subItem);
    // Counted only when the insertion succeeded; a negative index means failure.
    if (inserted >= 0)
        ++m_nColumnCount;
    return inserted;
}

// Keeps each column in the list at most once, so a single erase is enough to remove it. Adding a
// column that is there or removing one that is not changes nothing.
void CEditableListCtrl::SetColumnIn(std::vector<int>& columns, int column, bool on)
{
    const auto it = std::find(columns.begin(), columns.end(), column);
    if (on && it == columns.end()) {
        // Space is added only when the block is full: the first column reserves room for 10, the
        // eleventh for 20.
        if (columns.size() == columns.capacity())
            columns.reserve(columns.size() + kColumnBlock);
        columns.push_back(column);
    } else if (!on && it != columns.end()) {
        columns.erase(it);
        if (columns.empty())
            columns.shrink_to_fit();
    }
}

bool CEditableListCtrl::HasColumn(const std::vector<int>& columns, int column)
{
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

void CEditableListCtrl::SetComboColumn(int column, bool on)
{
    SetColumnIn(m_ComboColumns, column, on);
}

void CEditableListCtrl::SetReadOnlyColumn(int column, bool on)
{
    SetColumnIn(m_ReadOnlyColumns, column, on);
}

bool CEditableListCtrl::IsComboColumn(int column) const
{
    return HasColumn(m_ComboColumns, column);
}

bool CEditableListCtrl::IsReadOnlyColumn(int column) const
{
    return HasColumn(m_ReadOnlyColumns, column);
}

// Changes only the stored style, which is used when a combo box window is next created.
void CEditableListCtrl::SetComboVScroll(bool on)
{
    if (on)
        m_dwComboStyle |= WS_VSCROLL;
    else
        m_dwComboStyle &= ~WS_VSCROLL;
}

void CEditableListCtrl::SetAllowedChars(int column, const std::string& chars)
{
    // A column outside the array is ignored; GetAllowedChars returns an empty set for it, which
    // means no restriction.
    if (column >= 0 && column < kAllowedCharColumns)
        m_AllowedChars[std::size_t(column)] = chars;
}

std::string CEditableListCtrl::GetAllowedChars(int column) const
{
    if (column < 0 || column >= kAllowedCharColumns)
        return {};
    return m_AllowedChars[std::size_t(column)];
}

bool CEditableListCtrl::HitTestCell(CPoint point, int& row, int& column) const
{
    // Both results stay -1 unless a cell is found.
    row = -1;
    column = -1;
    if ((GetStyle() & LVS_TYPEMASK) != LVS_REPORT)
        return false;
    const int hit = HitTest(point);
    if (hit < 0)
        return false;
    CRect bounds;
    if (!GetItemRect(hit, &bounds, LVIR_BOUNDS) || !bounds.PtInRect(point))
        return false;
    const CHeaderCtrl* header = GetHeaderCtrl();
    const int columns = header ? header->GetItemCount() : 0;
    // The row's left edge is in client coordinates and goes negative when the list is scrolled
    // sideways, so adding up widths from it allows for the scroll. With an edge of -50 and widths
    // of 100 and 80, column 0 spans -50 to 50 and column 1 spans 50 to 130. A point at exactly 50
    // goes to column 0, the first match.
    int left = bounds.left;
    for (int c = 0; c < columns; ++c) {
        const int width = GetColumnWidth(c);
        if (point.x >= left && point.x <= left + width) {
            row = hit;
            column = c;
            return true;
        }
        left += width;
    }
    return false;
}

// Not a plain query: it may scroll the list sideways, and `rect` then describes the cell after the
// scroll.
bool CEditableListCtrl::GetCellRect(int column, int row, CRect& rect)
{
    if (!GetItemRect(row, &rect, LVIR_BOUNDS))
        return false;
    CRect client;
    GetClientRect(&client);
    if (rect.right > client.right)
        rect.right = client.right;
    ScrollColumnIntoView(column, rect);
    return true;
}

// On entry `rect` is the row's rectangle, on return the cell's. In a client area 300 wide with the
// row at 0 and widths of 200 and 150, column 1 starts at 200 and ends at 350, so the list scrolls
// by 50 and the cell becomes 150 to 300.
void CEditableListCtrl::ScrollColumnIntoView(int column, CRect& rect)
{
    const int width = GetColumnWidth(column);
    int offset = 0;
    for (int c = 0; c < column; ++c)
        offset += GetColumnWidth(c);
    const int x = rect.left + offset;
    CRect client;
    GetClientRect(&client);
    int distance = 0;
    // The column starts outside the view, so its left edge is brought to client position 0. An `x`
    // of -120 scrolls by -120, which moves the content to the right.
    if (x < client.left || x > client.right)
        distance = x;
    else if (x + width > client.right)
        distance = x + width - client.right;
    if (distance != 0)
        SendMessage(LVM_SCROLL, WPARAM(distance), 0);
    // The scroll does not update `rect`, so the distance is taken off by hand. `left` has to be
    // set first, as `right` is computed from it.
    rect.left = rect.left + offset - distance;
    rect.right = rect.left + width;
}

CCellComboBox* CEditableListCtrl::ShowCellCombo(int row, int column, const std::vector<std::string>& items,
                                                const std::string& text)
{
    // The row is scrolled into view before its rectangle is read, as the scroll would make an
    // earlier one stale.
    if (!EnsureVisible(row, TRUE))
        return nullptr;
    const CHeaderCtrl* header = GetHeaderCtrl();
    const int columns = header ? header->GetItemCount() : 0;
    if (column < 0 || column >= columns || GetColumnWidth(column) < kMinComboColumnWidth)
        return nullptr;
    CRect rect;
    if (!GetCellRect(column, row, rect))
        return nullptr;
    const int cellHeight = rect.Height();
    // A combo box's window height includes its drop-down list, so the rectangle is extended below
    // the cell. Three items in cells 20 high add (3 + 1) * 20 = 80, provided the limit is at least
    // 3.
    const int listRows = std::min(int(items.size()), kMaxDropDownItems) + 1;
    rect.bottom += listRows * cellHeight;
    CCellComboBox* combo = CCellComboBox::GetInstance();
    if (!combo->Open(m_dwComboStyle, rect, this, 0, row, column, items, text))
        return nullptr;
    return combo;
}

CCellEdit* CEditableListCtrl::ShowCellEdit(int row, int column, const std::string& text)
{
    CCellEdit* edit = CCellEdit::GetInstance();
    CRect rect;
    if (!GetCellRect(column, row, rect))
        return nullptr;
    if (!edit->Open(m_dwEditStyle, rect, this, 0, row, column, GetAllowedChars(column), text))
        return nullptr;
    return edit;
}

void CEditableListCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    int row = -1;
    int column = -1;
    // A click beside every cell changes nothing at all, not even the selection.
    if (!HitTestCell(point, row, column))
        return;
    // The base class handles the click first, so that the row's focus state tested below reflects
    // this click.
    CListCtrl::OnLButtonDown(flags, point);
    // Clicks with Shift or Ctrl serve to extend or change the selection, so they open no editor.
    if (IsKeyDown(VK_SHIFT) || IsKeyDown(VK_CONTROL))
        return;
    const std::string text = GetItemText(row, column);
    if (row < 0 || row >= GetItemCount() || !(GetItemState(row, LVIS_FOCUSED) & LVIS_FOCUSED) ||
        !(GetStyle() & LVS_EDITLABELS))
        return;
    // Tested before the read-only list, so a column set as both gets the drop-down list.
    if (IsComboColumn(column)) {
        std::vector<std::string> items;
        // The parent fills the local vector through the pointer while SendMessage waits; it must
        // not keep that pointer afterwards.
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_LISTCELL_GETITEMS, WPARAM(column), reinterpret_cast<LPARAM>(&items));
        // Searches from the first item for one that begins with the cell's text and selects it, so
        // the drop-down list opens on the current value.
        if (CCellComboBox* combo = ShowCellCombo(row, column, items, text))
            combo->SendMessage(CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(text.c_str()));
        return;
    }
    if (!IsReadOnlyColumn(column))
        ShowCellEdit(row, column, text);
}

void CEditableListCtrl::OnHScroll(UINT code, UINT position, CWnd* bar)
{
    // Scrolling ends an open edit: the editor loses the focus to the list.
    if (CWnd::GetFocus() != this)
        SetFocus();
    CListCtrl::OnHScroll(code, position, bar);
}

void CEditableListCtrl::OnVScroll(UINT code, UINT position, CWnd* bar)
{
    // An open editor sits at a fixed place computed when it was opened and would not follow its
    // row, so the edit is ended before the list scrolls.
    if (CWnd::GetFocus() != this)
        SetFocus();
    CListCtrl::OnVScroll(code, position, bar);
}

void CEditableListCtrl::OnBeginLabelEdit(NMHDR* header, LRESULT* result)
{
    // A TRUE result forbids the list's own label edit, which keeps a read-only column closed to
    // that route as well.
    const auto* info = reinterpret_cast<const NMLVDISPINFO*>(header);
    *result = IsReadOnlyColumn(info->item.iSubItem) ? TRUE : FALSE;
}

void CEditableListCtrl::OnEndLabelEdit(NMHDR* header, LRESULT* result)
{
    auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
    // The list's own label edit reports a cancel without text; the cell then stays as it is.
    if (info->item.pszText)
        SetItemText(info->item.iItem, info->item.iSubItem, info->item.pszText);
    // Sent after the cell is written, so the parent can already read the new text from the list.
    // It is also sent for a cancelled edit, and `info` is valid only during the call.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_LISTCELL_CHANGED, WPARAM(GetDlgCtrlID()), reinterpret_cast<LPARAM>(info));
    *result = 0;
}
